// The desktop entry installer: the entry validates and starts the installed program, whatever
// characters the installation folder's path holds.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Installed {
    int exitCode = -1;
    QString errors;
    QStringList entry; // lines of the installed corvane.desktop
};

Installed Install(const QString& dataHome, const QString& workingDir, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDir);
    process.start(
        QStringLiteral("bash"),
        QStringList{QStringLiteral(CORVANE_TEST_SOURCE_DIR "/scripts/install-desktop-entry.sh")} +
            args);
    Installed result;
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    QFile file(dataHome + QStringLiteral("/applications/corvane.desktop"));
    if (file.open(QIODevice::ReadOnly))
        result.entry = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    return result;
}

} // namespace

class DesktopEntryTest : public QObject {
    Q_OBJECT
private slots:
    void execNamesTheInstalledProgram_data();
    void execNamesTheInstalledProgram();
    void refusesAMissingPrefix();
};

void DesktopEntryTest::execNamesTheInstalledProgram_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("tryExec");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/corvane"
                           << "TryExec=/opt/corvane/corvane"
                           << "Exec=\"/opt/corvane/corvane\"";
    // Inside the quotes ", `, $ and \ take a backslash, % doubles, and the key file escapes
    // every backslash once more.
    QTest::newRow("shell and field code characters")
        << R"(/opt/my apps/a&b%u;c$HOME"d\e`f)"
        << R"(TryExec=/opt/my apps/a&b%u;c$HOME"d\\e`f/corvane)"
        << R"(Exec="/opt/my apps/a&b%%u;c\\$HOME\\"d\\\\e\\`f/corvane")";
    QTest::newRow("relative to the caller") << "inst"
                                            << "TryExec=@/inst/corvane"
                                            << "Exec=\"@/inst/corvane\"";
}

void DesktopEntryTest::execNamesTheInstalledProgram() {
    QFETCH(QString, prefix);
    QFETCH(QString, tryExec);
    QFETCH(QString, exec);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    tryExec.replace(QLatin1Char('@'), home.path());
    exec.replace(QLatin1Char('@'), home.path());

    const Installed installed = Install(home.filePath("share"), home.path(), {prefix});
    QCOMPARE(installed.exitCode, 0);
    QVERIFY2(!installed.errors.contains(QStringLiteral("does not validate")),
             qPrintable(installed.errors));
    QVERIFY(installed.entry.contains(tryExec));
    QVERIFY(installed.entry.contains(exec));
    QVERIFY(installed.entry.contains(QStringLiteral("Icon=corvane")));
    QVERIFY(QFile::exists(home.filePath("share/icons/hicolor/scalable/apps/corvane.svg")));

    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QCOMPARE(QProcess::execute(QStringLiteral("desktop-file-validate"),
                               {home.filePath("share/applications/corvane.desktop")}),
             0);
}

void DesktopEntryTest::refusesAMissingPrefix() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const Installed installed = Install(home.filePath("share"), home.path(), {});
    QCOMPARE(installed.exitCode, 2);
    QVERIFY(installed.entry.isEmpty());
}

QTEST_MAIN(DesktopEntryTest)
#include "DesktopEntry_test.moc"
