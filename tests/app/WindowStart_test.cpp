// Starting the window on a data folder that another Corvane process holds, and after that
// process crashed.
#include "../ui/support/MainFormHarness.h"
#include "../ui/support/ModalAnswerer.h"
#include "app/WindowStart.h"
#include "tests/support/ChildProcess.h"

#include <QMessageBox>

using namespace harness;

class WindowStartTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartSaysSoAndTouchesNothing();
};

void WindowStartTest::secondStartSaysSoAndTouchesNothing() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"first", Date(2026, 3, 2)}}));
    ws.Save("rss.xml", projects);
    const QByteArray store = ws.ReadBytes("rss.xml");
    const std::string folder = QStringToFileName(ws.Folder());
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
    QCOMPARE(form->RssProjects().Count(), 1);
    QVERIFY(corvane_test::FileIsLocked(lockFile));
    form.reset();
    QVERIFY(!corvane_test::FileIsLocked(lockFile));
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

QTEST_MAIN(WindowStartTest)
#include "WindowStart_test.moc"
