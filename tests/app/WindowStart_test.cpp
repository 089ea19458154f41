// Starting the window: on a data folder that another Corvane process holds, after that process
// crashed, and on a workspace that takes its time to read.
#include "../ui/support/MainFormHarness.h"
#include "../ui/support/ModalAnswerer.h"
#include "app/window/WindowStart.h"
#include "tests/support/ChildProcess.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace harness;

class WindowStartTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartSaysSoAndTouchesNothing();
    void aLockThatCannotBeTakenOpensNothing();
    void windowStandsEmptyUntilTheWorkspaceIsRead_data();
    void windowStandsEmptyUntilTheWorkspaceIsRead();
};

namespace {

// Writes bytes into the named pipe that stands in for a store file, after a pause: the load
// waits in its open until then, however slow or fast the test is.
std::thread FeedPipeLater(std::string path, std::string bytes, std::chrono::milliseconds pause) {
    return std::thread([path = std::move(path), bytes = std::move(bytes), pause] {
        std::this_thread::sleep_for(pause);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    });
}

} // namespace

void WindowStartTest::secondStartSaysSoAndTouchesNothing() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"first", Date(2026, 3, 2)}}));
    ws.Save("rss.xml", projects);
    const QByteArray store = ws.ReadBytes("rss.xml");
    const std::string folder = FileNameFromQString(ws.Folder());
    const std::string lockFile = ws.FilePath("Corvane.lock");

    corvane_test::ChildProcess first({CORVANE_EXECUTABLE, "--data-folder", folder},
                                     {"QT_QPA_PLATFORM=offscreen"});
    QVERIFY(corvane_test::WaitUntilLocked(lockFile));

    ModalAnswerer answerer;
    answerer.ExpectButton(QMessageBox::Ok);
    std::unique_ptr<TMainForm> second = OpenMainWindow(folder);
    QVERIFY(!second);
    QCOMPARE(answerer.SeenDialogs().size(), size_t(1));
    QCOMPARE(answerer.SeenDialogs()[0].title, QStringLiteral("Corvane"));
    QCOMPARE(answerer.SeenDialogs()[0].text,
             QStringLiteral("Corvane はこのデータフォルダーで既に起動しています\n\"%1\"")
                 .arg(ws.Folder()));
    QVERIFY(first.Running());
    QCOMPARE(ws.ReadBytes("rss.xml"), store);
    QVERIFY(!ws.Exists("Corvane.ini"));

    // Once the first one is gone, even by a crash, the window opens and holds the folder.
    first.Kill();
    std::unique_ptr<TMainForm> form = OpenMainWindow(folder);
    QVERIFY(form);
    if (form->Loading())
        QVERIFY(QSignalSpy(form.get(), &TMainForm::workspaceLoaded).wait(10000));
    QCOMPARE(form->RssProjects().Count(), 1);
    QVERIFY(corvane_test::FileIsLocked(lockFile));
    form.reset();
    QVERIFY(!corvane_test::FileIsLocked(lockFile));
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

void WindowStartTest::aLockThatCannotBeTakenOpensNothing() {
    // A lock file that is a link to nowhere cannot be locked: a window opened all the same could
    // share the folder with another, and one save would overwrite the other's.
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"first", Date(2026, 3, 2)}}));
    ws.Save("rss.xml", projects);
    const QByteArray store = ws.ReadBytes("rss.xml");
    const std::string folder = FileNameFromQString(ws.Folder());
    const std::string lockFile = ws.FilePath("Corvane.lock");
    QCOMPARE(::symlink("elsewhere/Corvane.lock", lockFile.c_str()), 0);

    ModalAnswerer answerer;
    answerer.ExpectButton(QMessageBox::Ok);
    QVERIFY(!OpenMainWindow(folder));
    QCOMPARE(answerer.SeenDialogs().size(), size_t(1));
    QVERIFY2(answerer.SeenDialogs()[0].text.startsWith(
                 QStringLiteral("データフォルダーをロックできないため、Corvane を起動できません\n"
                                "\"%1\": ")
                     .arg(QFile::decodeName(lockFile.c_str()))),
             qPrintable(answerer.SeenDialogs()[0].text));
    QCOMPARE(ws.ReadBytes("rss.xml"), store);
    QVERIFY(!ws.Exists("Corvane.ini"));
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

void WindowStartTest::windowStandsEmptyUntilTheWorkspaceIsRead_data() {
    QTest::addColumn<bool>("closeWhileLoading");
    QTest::newRow("the load ends") << false;
    QTest::newRow("closed while loading") << true;
}

void WindowStartTest::windowStandsEmptyUntilTheWorkspaceIsRead() {
    QFETCH(bool, closeWhileLoading);
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"first", Date(2026, 3, 2)}, {"second", Date(2026, 3, 1)}}));
    projects.Add(MakeProject("B", {}));
    const std::string store = projects.StoreFileBytes();
    ws.Save("trash.xml", TRssProjectList());
    TInputHistory history;
    history.AddTitleHistory(std::string("前に使った題"));
    history.SaveInputHistory(ws.FilePath("Corvane.ini"));
    const std::string pipe = ws.FilePath("rss.xml");
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);

    ModalAnswerer answerer; // no question and no error is expected
    std::unique_ptr<TMainForm> form = OpenMainWindow(FileNameFromQString(ws.Folder()));
    QVERIFY(form);
    QSignalSpy loaded(form.get(), &TMainForm::workspaceLoaded);
    QVERIFY(form->Loading());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    // Shown at once, with nothing in it that the load is still filling, and nothing to change.
    QVERIFY(form->Loading());
    QCOMPARE(NodeTexts(Tree(form.get())), QStringList());
    QCOMPARE(RowTitles(List(form.get())), QStringList());
    QVERIFY(!Act(form.get(), "actNewRssProject")->isEnabled());
    QVERIFY(!Act(form.get(), "actSaveFiles")->isEnabled());
    QVERIFY(!TitleField(form.get())->isEnabled());
    QVERIFY(!form->statusBar()->currentMessage().isEmpty());

    std::thread feeder = FeedPipeLater(pipe, store, std::chrono::milliseconds(300));
    if (closeWhileLoading) {
        // The close waits for the load, and then saves what it always saves from what was read.
        QVERIFY(form->close());
        feeder.join();
        QVERIFY(!form->Loading());
        QCOMPARE(form->RssProjects().Count(), 2);
        const auto saved = std::make_unique<TInputHistory>();
        saved->LoadInputHistory(ws.FilePath("Corvane.ini"));
        QCOMPARE(saved->TitleHistory(), std::vector<std::string>{std::string("前に使った題")});
        QVERIFY(ws.SettingsBytes().contains("[Window]"));
    } else {
        QVERIFY(loaded.wait(10000));
        feeder.join();
        QVERIFY(!form->Loading());
        QCOMPARE(NodeTexts(Tree(form.get())).mid(0, 2), (QStringList{"A", "B"}));
        QCOMPARE(SelectedNodeText(Tree(form.get())), QStringLiteral("A"));
        QCOMPARE(RowTitles(List(form.get())), (QStringList{"first", "second"}));
        QVERIFY(Act(form.get(), "actNewRssProject")->isEnabled());
        QVERIFY(TitleField(form.get())->isEnabled());
        QCOMPARE(TitleField(form.get())->currentText(), QStringLiteral("first"));
        QCOMPARE(TitleField(form.get())->itemText(0), QStringLiteral("前に使った題"));
        QVERIFY(form->statusBar()->currentMessage().isEmpty());
        QVERIFY(form->close());
    }
    QCOMPARE(loaded.count(), 1);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
    QCOMPARE(answerer.SeenDialogs().size(), size_t(0));
}

QTEST_MAIN(WindowStartTest)
#include "WindowStart_test.moc"
