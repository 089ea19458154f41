// `cmake --install` into an empty prefix: the program, its desktop entry and its icon, the man
// page, the completions, the metadata and the changelog, and an entry that validates and starts the
// installed program, whatever characters the installation folder's path holds.
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An exitCode of -1 with everything else empty means that CMake did not finish in time or did not
// start.
struct Installed {
    int exitCode = -1;
    QString errors;
    QStringList entry; // lines of the installed desktop entry
    QStringList files; // every file under the prefix, relative to it
};

// Runs CMake's install step from workingDir, then reads back what is on disk whatever the exit
// code was. A missing desktop file leaves entry empty, so a caller should check exitCode first to
// get a useful message.
Installed Install(const QString& prefix, const QString& workingDir) {
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.start(QStringLiteral(CORVANE_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(CORVANE_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix});
    Installed result;
    // Waits up to two minutes. On a timeout the defaults are returned, and the QProcess destructor
    // kills the child.
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    // Resolves a relative prefix against the folder CMake ran in, so "inst" becomes
    // workingDir/inst; an absolute prefix comes through unchanged.
    const QString root = QDir(workingDir).absoluteFilePath(prefix);
    QFile file(root + QStringLiteral("/share/applications/org.corvane.Corvane.desktop"));
    if (file.open(QIODevice::ReadOnly))
        result.entry = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Hidden files are listed too, so a stray dotfile shows up in the comparison. Folders are not
    // listed, and an empty one goes unnoticed.
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        result.files << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, and the caller compares against a sorted list.
    result.files.sort();
    return result;
}

} // namespace

class DesktopEntryTest : public QObject {
    Q_OBJECT
private slots:
    void installsProgramEntryAndIcon_data();
    void installsProgramEntryAndIcon();
    void refusesAPrefixItCannotName();
};

// TryExec holds the path as it stands, while Exec holds it quoted and escaped. In the second row
// $HOME becomes \\$HOME in Exec, one backslash for the quoting and one for the key file, and %u
// becomes %%u so that it isn't read as a field code. The apostrophe, the ampersand and the
// semicolon stay as they are.
void DesktopEntryTest::installsProgramEntryAndIcon_data() {
    QTest::addColumn<QString>("prefix"); // '@' stands for the temporary folder
    QTest::addColumn<QString>("tryExec");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "@/opt/corvane"
                           << "TryExec=@/opt/corvane/bin/corvane"
                           << "Exec=\"@/opt/corvane/bin/corvane\"";
    // Inside the quotes ", ` and $ take a backslash, % doubles, and the key file escapes
    // every backslash once more.
    QTest::newRow("shell and field code characters")
        << R"(@/my apps/a&b%u;c$HOME"d'e`f)"
        << R"(TryExec=@/my apps/a&b%u;c$HOME"d'e`f/bin/corvane)"
        << R"(Exec="@/my apps/a&b%%u;c\\$HOME\\"d'e\\`f/bin/corvane")";
    // The entry must hold an absolute path even for a relative prefix, since a launcher doesn't
    // run in the installer's folder.
    QTest::newRow("relative to the caller") << "inst"
                                            << "TryExec=@/inst/bin/corvane"
                                            << "Exec=\"@/inst/bin/corvane\"";
}

void DesktopEntryTest::installsProgramEntryAndIcon() {
    QFETCH(QString, prefix);
    QFETCH(QString, tryExec);
    QFETCH(QString, exec);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The same folder goes into all three strings unescaped, which holds as long as the temporary
    // path has no character that Exec must escape. "inst" has no '@' and so reaches CMake still
    // relative.
    prefix.replace(QLatin1Char('@'), home.path());
    tryExec.replace(QLatin1Char('@'), home.path());
    exec.replace(QLatin1Char('@'), home.path());

    const Installed installed = Install(prefix, home.path());
    QVERIFY2(installed.exitCode == 0, qPrintable(installed.errors));
    // The complete list in sorted order: a newly installed file must be added at its sorted place,
    // and an extra file fails the test just as a missing one does.
    const QStringList expected{QStringLiteral("bin/corvane"),
                               QStringLiteral("libexec/corvane/corvane-window"),
                               QStringLiteral("share/applications/org.corvane.Corvane.desktop"),
                               QStringLiteral("share/bash-completion/completions/corvane"),
                               QStringLiteral("share/doc/corvane/changelog.gz"),
                               QStringLiteral("share/doc/corvane/copyright"),
                               QStringLiteral("share/icons/hicolor/scalable/apps/corvane.svg"),
                               QStringLiteral("share/man/man1/corvane.1.gz"),
                               QStringLiteral("share/metainfo/org.corvane.Corvane.metainfo.xml"),
                               QStringLiteral("share/zsh/vendor-completions/_corvane")};
    QCOMPARE(installed.files, expected);
    // QStringList::contains compares whole lines, so a line with anything before or after the
    // expected text does not match.
    QVERIFY(installed.entry.contains(tryExec));
    QVERIFY(installed.entry.contains(exec));
    QVERIFY(installed.entry.contains(QStringLiteral("Icon=corvane")));
    QVERIFY(installed.entry.contains(QStringLiteral("Name=Corvane")));
    QVERIFY(installed.entry.contains(QStringLiteral("GenericName[ja]=RSS 1.0 フィードエディタ")));

    const QString root = QDir(home.path()).absoluteFilePath(prefix);
    QVERIFY(QFileInfo(root + QStringLiteral("/bin/corvane")).isExecutable());
    QFile icon(root + QStringLiteral("/share/icons/hicolor/scalable/apps/corvane.svg"));
    QFile source(QStringLiteral(CORVANE_TEST_SOURCE_DIR "/resources/icons/corvane.svg"));
    QVERIFY(icon.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
    QCOMPARE(icon.readAll(), source.readAll());

    // Comes last because QSKIP leaves the function: the checks above have already run for this
    // row, and the other rows still get their turn.
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QCOMPARE(QProcess::execute(
                 QStringLiteral("desktop-file-validate"),
                 {root + QStringLiteral("/share/applications/org.corvane.Corvane.desktop")}),
             0);
}

void DesktopEntryTest::refusesAPrefixItCannotName() {
    // A line break would end the entry's line; CMake takes a backslash for a folder separator.
    for (const QString& name : {QStringLiteral("a\nb"), QStringLiteral("a\\b")}) {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The second name is three characters long: a, one backslash, b. Both go in as part of an
        // absolute prefix.
        const Installed installed = Install(home.filePath(name), home.path());
        QVERIFY(installed.exitCode != 0);
        QVERIFY2(installed.errors.contains(QStringLiteral("must not hold")),
                 qPrintable(installed.errors));
        // The refusal must come before anything is written, so not even the prefix folder may
        // exist.
        QVERIFY(!QFile::exists(home.filePath(name)));
    }
}

QTEST_MAIN(DesktopEntryTest)
#include "DesktopEntry_test.moc"
