/*
 * Opens the main window on a data folder in two steps, first preparing the workspace and then
 * handing its ownership to the form, unless the folder's lock is busy, in which case the caller
 * gets null.
 */
#include "app/WindowStart.h"

#include "ui/common/ErrorBox.h"

#include <QFile>
#include <cstdio>

std::unique_ptr<TWorkspace> PrepareWorkspace(const std::string& dataFolder) {
    auto workspace = std::make_unique<TWorkspace>(dataFolder);
    workspace->CreateDataFolder();
    // Only Busy holds loading back; the workspace is returned even then, since OpenMainWindow
    // takes the folder's path from it for the message.
    if (workspace->Lock() != TFileLock::TState::Busy)
        workspace->StartLoading();
    return workspace;
}

std::unique_ptr<TMainForm> OpenMainWindow(const std::string& dataFolder) {
    return OpenMainWindow(PrepareWorkspace(dataFolder));
}

std::unique_ptr<TMainForm> OpenMainWindow(std::unique_ptr<TWorkspace> workspace) {
    if (workspace->Lock() == TFileLock::TState::Busy) {
        const std::string& dataFolder = workspace->DataFolder();
        const QString message =
            QStringLiteral("Corvane はこのデータフォルダーで既に起動しています\n\"%1\"")
                .arg(QFile::decodeName(dataFolder.c_str()));
        // replace() changes a string in place, so it works on a copy: stderr gets one line, and
        // the box keeps its line break.
        std::fprintf(stderr, "corvane: %s\n",
                     QString(message).replace(u'\n', u' ').toUtf8().constData());
        ShowErrorBox(nullptr, message);
        return nullptr;
    }
    return std::make_unique<TMainForm>(std::move(workspace));
}
