// The window's place, size, tool bar state and splitter positions, kept across starts in a
// section of the settings file of its own; any other line stays as it is.
#include "ui/main/MainFrm.h"

#include "platform/DataFolder.h"
#include "platform/IniFile.h"
#include "ui/common/QtText.h"

#include <QByteArray>
#include <QFile>
#include <QSplitter>

namespace {

const char Section[] = "Window";

QByteArray ReadValue(const TIniFile& ini, const char* key) {
    const std::optional<std::string> value = ini.ReadString(Section, key);
    if (!value)
        return {};
    return QByteArray::fromBase64(QByteArray::fromStdString(*value));
}

void WriteValue(TIniFile& ini, const char* key, const QByteArray& value) {
    ini.WriteString(Section, key, value.toBase64().toStdString());
}

} // namespace

QString TMainForm::IniFileName() const {
    // The window's state is the desktop's business, not data: it stays on this machine when the
    // data folder travels. Without a home folder it stays beside the history, as it used to.
    const std::string folder = SettingsFolder();
    if (folder.empty())
        return dataFolder_ + QStringLiteral("/Corvane.ini");
    return QFile::decodeName(folder.c_str()) + QStringLiteral("/settings.ini");
}

void TMainForm::RestoreWindowState() {
    TIniFile ini;
    try {
        ini.LoadFromFile(FileNameFromQString(IniFileName()));
    } catch (const std::exception&) {
        return; // reading the history reports this file's trouble
    }
    // A value that does not restore leaves the initial layout; nothing here is worth an error.
    restoreGeometry(ReadValue(ini, "Geometry"));
    restoreState(ReadValue(ini, "State"));
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("TreeSplitter")))
        splitter->restoreState(ReadValue(ini, "TreeSplitter"));
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("ItemSplitter")))
        splitter->restoreState(ReadValue(ini, "ItemSplitter"));
}

void TMainForm::SaveWindowState() const {
    const std::string path = FileNameFromQString(IniFileName());
    MakeOwnerFolders(SettingsFolder());
    TIniFile ini;
    ini.LoadFromFile(path);
    WriteValue(ini, "Geometry", saveGeometry());
    WriteValue(ini, "State", saveState());
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("TreeSplitter")))
        WriteValue(ini, "TreeSplitter", splitter->saveState());
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("ItemSplitter")))
        WriteValue(ini, "ItemSplitter", splitter->saveState());
    ini.SaveToFile(path);
}
