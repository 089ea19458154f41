// Start-up on X11 waits for a display that answers late, and gives up on one that never does,
// against real X servers (Xvfb) started by the test.
#include "ui/common/DisplayWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// A display number that no server holds now.
int FreeDisplay() {
    for (int n = 300; n < 400; ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            return n;
    return -1;
}

} // namespace

class DisplayWaitTest : public QObject {
    Q_OBJECT
private slots:
    void lateDisplayIsWaitedFor();
    void absentDisplayGivesUp();
    void programWithoutDisplayEndsWithAMessage();
    void failedPlatformStartIsRetriedThenEndsWithAMessage();
};

void DisplayWaitTest::lateDisplayIsWaitedFor() {
    const int n = FreeDisplay();
    QVERIFY(n > 0);
    const QString display = QStringLiteral(":%1").arg(n);
    // The server comes up while the program is already trying to connect.
    QProcess server;
    server.setProgram(QStringLiteral("/bin/sh"));
    server.setArguments({QStringLiteral("-c"),
                         QStringLiteral("sleep 0.5; exec Xvfb %1 -screen 0 640x480x24 -nolisten "
                                        "tcp")
                             .arg(display)});
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    QVERIFY(server.waitForStarted());
    const bool reached = WaitForDisplay(display.toStdString(), 100, 100);
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
    QVERIFY(reached);
}

void DisplayWaitTest::absentDisplayGivesUp() {
    const int n = FreeDisplay();
    QVERIFY(n > 0);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!WaitForDisplay(QStringLiteral(":%1").arg(n).toStdString(), 3, 50));
    QVERIFY(timer.elapsed() >= 100);
}

void DisplayWaitTest::programWithoutDisplayEndsWithAMessage() {
    const int n = FreeDisplay();
    QVERIFY(n > 0);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(n));
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane"), {});
    QVERIFY(program.waitForFinished(30000));
    // Not Qt's abort: a normal exit with a message that says why.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QStringLiteral("Corvane: ディスプレイ \":%1\" に接続できません\n").arg(n));
}

void DisplayWaitTest::failedPlatformStartIsRetriedThenEndsWithAMessage() {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    program.setProcessEnvironment(env);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane"), {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    // Started afresh each time: Qt's complaint comes once per attempt, the message once.
    QCOMPARE(errors.count(QStringLiteral("no-such-platform")) >= 6, true);
    QCOMPARE(errors.count(QStringLiteral("に接続できません")), 1);
}

QTEST_GUILESS_MAIN(DisplayWaitTest)
#include "DisplayWait_test.moc"
