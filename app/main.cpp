// Program entry: a subcommand of the command line, or the application with its main window.
#include "app/CommandLine.h"
#include "app/WindowStart.h"
#include "ui/common/DisplayWait.h"
#include "ui/common/Icons.h"
#include "ui/common/JapaneseUi.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
    // A subcommand runs before any Qt object exists, so it needs no display.
    std::string dataFolder;
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv, dataFolder))
        return *exitCode;

    // The workspace is read while the display and the window are set up.
    std::unique_ptr<TWorkspace> workspace = PrepareWorkspace(dataFolder);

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
    // Lets Wayland compositors match the windows with the installed corvane.desktop and its icon.
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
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
    return app.exec();
}
