// The window's program, which corvane starts when it is given no command: the main window on
// the data folder that corvane chose (--data-folder DIR), with the notice it has to give about
// that folder (--notice TEXT), if any.
#include "app/window/WindowStart.h"
#include "ui/common/DisplayWait.h"
#include "ui/common/Icons.h"
#include "ui/common/JapaneseUi.h"
#include "ui/common/QtText.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[]) {
    std::string dataFolder, notice;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data-folder") == 0)
            dataFolder = argv[i + 1];
        else if (std::strcmp(argv[i], "--notice") == 0)
            notice = argv[i + 1];
    }
    if (dataFolder.empty()) {
        std::fprintf(stderr, "corvane-window: corvane から起動してください\n");
        return 2;
    }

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
    if (!notice.empty())
        QTimer::singleShot(0, mainForm, [mainForm, text = ToQString(notice)] {
            QMessageBox::information(mainForm, QStringLiteral("Corvane"), text);
        });
    return app.exec();
}
