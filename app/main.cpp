// Program entry: a subcommand of the command line, or the application with its main window.
#include "app/CommandLine.h"
#include "app/WindowStart.h"
#include "ui/common/Icons.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // A subcommand runs before any Qt object exists, so it needs no display.
    std::string dataFolder;
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv, dataFolder))
        return *exitCode;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    // Lets Wayland compositors match the windows with the installed corvane.desktop and its icon.
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(AppIcon());

    const std::unique_ptr<TMainForm> mainForm = OpenMainWindow(dataFolder);
    if (!mainForm)
        return 1;
    mainForm->show();
    return app.exec();
}
