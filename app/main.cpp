// Program entry: a subcommand of the command line, or the application with its main window.
#include "app/CommandLine.h"
#include "app/WindowStart.h"
#include "platform/DataFolder.h"
#include "ui/common/DisplayWait.h"
#include "ui/common/Icons.h"
#include "ui/common/JapaneseUi.h"
#include "ui/common/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
    // A subcommand runs before any Qt object exists, so it needs no display.
    TDataFolderChoice folder;
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv, folder))
        return *exitCode;
    if (!folder.notice.empty())
        PrintNotice(stderr, folder.notice);
    // The desktop's folder may be the first of its kind on a new account (no ~/.local yet).
    if (folder.kind == TDataFolderChoice::TKind::Desktop)
        MakeOwnerFolders(folder.path);

    // The workspace is read while the display and the window are set up.
    std::unique_ptr<TWorkspace> workspace = PrepareWorkspace(folder.path);

    // A display that does not answer at once is given a few seconds; one that never answers
    // ends the start with a message instead of Qt's abort.
    if (UsesX11Display() && !WaitForDisplay(std::string(), 50, 100)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "Corvane: ディスプレイ \"%s\" に接続できません\n",
                     display ? display : "");
        return 1;
    }
    BeginDisplayStart(argv);
    QApplication app(argc, argv);
    EndDisplayStart();
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    // Lets Wayland compositors match the windows with the installed desktop entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral("org.corvane.Corvane"));
    QApplication::setWindowIcon(AppIcon());
    InstallJapaneseUi();

    // Never deleted: the close sequence has written everything the user keeps, and taking a
    // large workspace apart object by object only kept the process alive for seconds after its
    // window had closed. The system frees the memory at once, and drops the data folder's lock
    // with the process; Qt still shuts down in order.
    TMainForm* mainForm = OpenMainWindow(std::move(workspace)).release();
    if (!mainForm)
        return 1;
    mainForm->show();
    if (!folder.notice.empty())
        QTimer::singleShot(0, mainForm, [mainForm, notice = ToQString(folder.notice)] {
            QMessageBox::information(mainForm, QStringLiteral("Corvane"), notice);
        });
    return app.exec();
}
