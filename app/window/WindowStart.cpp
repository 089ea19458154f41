/*
 * Takes a data folder's lock before its files are read, then turns the outcome into a main window
 * or an error message. The overload taking a folder name runs both steps in a row, while a caller
 * with a display to set up can run them apart. The workspace moves by unique_ptr from the first
 * step to the second and on into the window.
 */
#include "app/window/WindowStart.h"

#include "ui/common/ErrorBox.h"

#include <QFile>
#include <cstdio>

std::unique_ptr<TWorkspace> PrepareWorkspace(const std::string& dataFolder) {
    auto workspace = std::make_unique<TWorkspace>(dataFolder);
    workspace->CreateDataFolder();
    // Without the lock nothing is loaded, yet the workspace is still returned, so that
    // OpenMainWindow can report the reason.
    if (workspace->Lock() == TFileLock::TState::Held)
        workspace->StartLoading();
    return workspace;
}

std::unique_ptr<TMainForm> OpenMainWindow(const std::string& dataFolder) {
    return OpenMainWindow(PrepareWorkspace(dataFolder));
}

std::unique_ptr<TMainForm> OpenMainWindow(std::unique_ptr<TWorkspace> workspace) {
    const TFileLock::TState state = workspace->Lock();
    if (state == TFileLock::TState::Held)
        return std::make_unique<TMainForm>(std::move(workspace));
    // Without the lock a second window could open on the folder, and one save would overwrite
    // the other's: nothing is opened, as the command line refuses to save.
    const QString folder = QFile::decodeName(workspace->DataFolder().c_str());
    // Both values go into one arg call, so a "%2" inside the file name is not taken for the second
    // placeholder.
    const QString message =
        state == TFileLock::TState::Busy
            ? QStringLiteral("Corvane はこのデータフォルダーで既に起動しています\n\"%1\"")
                  .arg(folder)
            : QStringLiteral("データフォルダーをロックできないため、Corvane を起動できません\n"
                             "\"%1\": %2")
                  .arg(QFile::decodeName(workspace->FilePath(TWorkspace::LockFileName).c_str()),
                       QString::fromLocal8Bit(workspace->LockError().c_str()));
    std::fprintf(stderr, "corvane: %s\n",
                 QString(message).replace(u'\n', u' ').toUtf8().constData());
    ShowErrorBox(nullptr, message);
    return nullptr;
}
