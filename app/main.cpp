// Program entry: the application object, its title, and the one main window.
#include "model/CommonFuncs.h"
#include "ui/common/Icons.h"
#include "ui/common/JapaneseUi.h"
#include "ui/main/MainFrm.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    // Lets Wayland compositors match the windows with the installed corvane.desktop and its icon.
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(AppIcon());
    InstallJapaneseUi();

    // The data folder sits beside the executable, one per login name.
    const QString dataFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/user/") +
                               QString::fromLocal8Bit(GetLoginUserName());
    TMainForm mainForm(dataFolder);
    mainForm.show();
    return app.exec();
}
