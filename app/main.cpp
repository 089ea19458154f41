// Program entry: the application object, its title, and the one main window.
#include "model/CommonFuncs.h"
#include "ui/common/DisplayWait.h"
#include "ui/common/Icons.h"
#include "ui/common/JapaneseUi.h"
#include "ui/main/MainFrm.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[]) {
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

    // The data folder sits beside the executable, one per login name.
    const QString dataFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/user/") +
                               QString::fromLocal8Bit(GetLoginUserName());
    // Never deleted: the close sequence has written everything the user keeps, and taking a
    // large workspace apart object by object only kept the process alive for seconds after its
    // window had closed. The system frees the memory at once; Qt still shuts down in order.
    auto* mainForm = new TMainForm(dataFolder);
    mainForm->show();
    return app.exec();
}
