// The upload command of the main window against FTP servers on 127.0.0.1: a real one for the
// ordinary road, a scripted one to hold an upload open while the window is used or closed.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "ui/upload/FtpFrm.h"

#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <atomic>
#include <thread>

using namespace harness;
using corvane_test::ScriptedFtpServer;
using corvane_test::ScriptedFtpSession;

namespace {

// Project A uploads to 127.0.0.1:port and writes A.rdf into the data folder after an upload.
void SaveUploadingWorkspace(Workspace& ws, std::uint16_t port, const std::string& user = "bob",
                            const std::string& password = "pw") {
    TRssProjectList projects;
    auto project = MakeProject("A", {{"stored", Date(2026, 3, 1)}});
    TRssProjectOptions& o = project->Options;
    o.Ftp.Host = "127.0.0.1";
    o.Ftp.Port = port;
    o.Ftp.User = user;
    o.Ftp.Password = password;
    o.Ftp.Passive = true;
    o.Ftp.TargetDir = "/";
    o.Ftp.TargetFile = "a.rdf";
    o.ExportOnUpload = true;
    o.ExportTarget = FromQString(ws.File("A.rdf"));
    projects.Add(std::move(project));
    projects.Add(MakeProject("B"));
    ws.Save("rss.xml", projects);
}

TFtpForm* RunningUpload(QWidget* form) {
    Q_UNUSED(form);
    for (TFtpForm* upload : OwnWindows<TFtpForm>())
        if (upload->IsUploading())
            return upload;
    return nullptr;
}

// A port on which nothing listens.
std::uint16_t ClosedPort() {
    std::uint16_t port = 0;
    ::close(corvane_test::ListenOnLoopback(port));
    return port;
}

} // namespace

class MainFrmUploadTest : public QObject {
    Q_OBJECT

private slots:
    void uploadCommitsSendsTheFeedAndExportsAfterward();
    void failedUploadShowsTheErrorAndSkipsTheExport();
    void trashEmptiedDuringAnUploadIsHarmless();
    void closeDuringAnUploadAbortsItAndWaitsForIt();
    void uploadWindowIsDeletedOnceOverAndClosed();
};

void MainFrmUploadTest::uploadCommitsSendsTheFeedAndExportsAfterward() {
    corvane_test::PyFtpServer server;
    Workspace ws;
    SaveUploadingWorkspace(ws, server.Port(), server.User(), server.Password());
    ModalAnswerer answerer;
    auto form = ws.Open();

    TypeInto(TitleField(form.get()), QStringLiteral("typed before upload"));
    Press(Qt::Key_U, Qt::ControlModifier);
    QVERIFY(RunningUpload(form.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!RunningUpload(form.get()), 30000);

    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
    const QByteArray sent = QByteArray::fromStdString(server.ReadFile("a.rdf"));
    QVERIFY(sent.contains("typed before upload"));
    // The ASCII transfer type lets the server store its own line ends.
    const QByteArray written = ws.ReadBytes("$temp.rdf");
    QCOMPARE(QByteArray(written).replace("\r\n", "\n"), sent);
    QCOMPARE(ws.ReadBytes("A.rdf"), written);
    QVERIFY(form->Modified()); // the commit changed the item; the upload itself changes nothing
    auto uploads = OwnWindows<TFtpForm>();
    QCOMPARE(uploads.size(), 1);
    QVERIFY(uploads[0]->isVisible()); // left open for the user to read

    // Each upload has a window of its own.
    Press(Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(OwnWindows<TFtpForm>().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!RunningUpload(form.get()), 30000);
}

void MainFrmUploadTest::failedUploadShowsTheErrorAndSkipsTheExport() {
    Workspace ws;
    SaveUploadingWorkspace(ws, ClosedPort());
    ModalAnswerer answerer;
    // The box belongs to the upload window, which stays open with its log: it opens above it.
    QWidget* owner = nullptr;
    answerer.Expect([&](QWidget* box) {
        owner = box->parentWidget();
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    auto form = ws.Open();
    ClickToolButton(form.get(), "actUploadFile");
    QTRY_VERIFY_WITH_TIMEOUT(!RunningUpload(form.get()), 30000);

    QTRY_COMPARE(answerer.SeenDialogs().size(), size_t(1));
    QVERIFY(qobject_cast<TFtpForm*>(owner));
    QCOMPARE(answerer.SeenDialogs()[0].title, QStringLiteral("Corvane"));
    QVERIFY2(answerer.SeenDialogs()[0].text.startsWith(QStringLiteral("接続失敗: 127.0.0.1:")),
             qPrintable(answerer.SeenDialogs()[0].text));
    QVERIFY(!ws.Exists("A.rdf"));
    QVERIFY(ws.Exists("$temp.rdf")); // until the window closes
    QVERIFY(!form->Modified());

    form->close();
    QVERIFY(!form->isVisible());
    QVERIFY(!ws.Exists("$temp.rdf"));
}

void MainFrmUploadTest::trashEmptiedDuringAnUploadIsHarmless() {
    std::atomic<bool> released{false};
    // The greeting waits until the test has destroyed the project meanwhile.
    ScriptedFtpServer server([&](ScriptedFtpSession& s) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!released && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.StandardLogin();
        s.Answer("250 CWD ok");
        corvane_test::ServePassiveStore(s, "150 Go ahead\r\n", "226 Done\r\n");
    });
    Workspace ws;
    SaveUploadingWorkspace(ws, server.Port());
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    bool uploadWasDisabled = false;
    QTimer::singleShot(50, f, [&] {
        QVERIFY(RunningUpload(f));
        Idle();
        uploadWasDisabled = !Act(f, "actUploadFile")->isEnabled();
        ClickToolButton(f, "actDeleteProject");
        ClickNode(Tree(f), QStringLiteral("ごみ箱"));
        Idle();
        Act(f, "actEmptyTrash")->trigger();
        QCOMPARE(form->TrashProjects().Count(), 0);
        released = true;
    });
    ClickToolButton(f, "actUploadFile");
    QTRY_VERIFY_WITH_TIMEOUT(!RunningUpload(f), 30000);
    // The connection stays open after an upload until the user presses OK.
    auto uploads = OwnWindows<TFtpForm>();
    QCOMPARE(uploads.size(), 1);
    QTest::mouseClick(Child<QPushButton>(uploads[0], "btnAbort"), Qt::LeftButton);
    server.Join();

    QVERIFY(released);
    QVERIFY(uploadWasDisabled);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
    QCOMPARE(QByteArray::fromStdString(server.Data()), ws.ReadBytes("$temp.rdf"));
    QVERIFY(!ws.Exists("A.rdf")); // its project is gone: no export
    QCOMPARE(NodeTexts(Tree(f)), (QStringList{"B", "ごみ箱"}));
}

void MainFrmUploadTest::closeDuringAnUploadAbortsItAndWaitsForIt() {
    // A server that never greets: the upload waits until it is aborted.
    ScriptedFtpServer server([](ScriptedFtpSession& s) { s.DrainUntilClosed(); });
    Workspace ws;
    SaveUploadingWorkspace(ws, server.Port());
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();
    TypeInto(TitleField(f), QStringLiteral("changed"));
    ClickToolButton(f, "actUploadFile");
    TFtpForm* upload = RunningUpload(f);
    QVERIFY(upload);

    // The save question comes while the upload goes on; Cancel keeps both.
    answerer.ExpectButton(QMessageBox::Cancel);
    form->close();
    QVERIFY(form->isVisible());
    QCOMPARE(RunningUpload(f), upload);

    answerer.ExpectButton(QMessageBox::No);
    form->close();
    QVERIFY(!form->isVisible());
    // The worker has ended: the upload is over and its window no longer runs one.
    QVERIFY(!RunningUpload(f));
    server.Join();
    QCOMPARE(server.Commands(), (std::vector<std::string>{"ABOR", "Quit"}));
    Idle();
    // The abort is no news to a user who is closing: only the save questions were shown.
    QCOMPARE(answerer.SeenDialogs().size(), size_t(2));
    for (const auto& seen : answerer.SeenDialogs())
        QCOMPARE(seen.title, QStringLiteral("保存の確認"));
    QVERIFY(!ws.Exists("$temp.rdf"));
    QVERIFY(!ws.Exists("A.rdf"));
    QVERIFY(ws.ReadBytes("rss.xml").contains("stored"));
}

void MainFrmUploadTest::uploadWindowIsDeletedOnceOverAndClosed() {
    corvane_test::PyFtpServer server;
    Workspace ws;
    SaveUploadingWorkspace(ws, server.Port(), server.User(), server.Password());
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();
    // Closed during the upload, or once it is over: either way the window goes when both
    // have happened, and only then.
    for (const bool closeFirst : {true, false}) {
        ClickToolButton(f, "actUploadFile");
        QPointer<TFtpForm> upload = RunningUpload(f);
        QVERIFY(upload);
        auto* button = Child<QPushButton>(upload, "btnAbort");
        if (closeFirst) {
            button->click(); // an abort is no error: the status bar says it, no box
            QVERIFY(upload);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!upload->IsUploading(), 30000);
            Idle();
            QVERIFY(upload);
            button->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!upload, 30000);
        QVERIFY(OwnWindows<TFtpForm>().isEmpty());
        if (closeFirst)
            QCOMPARE(form->statusBar()->currentMessage(),
                     QStringLiteral("アップロードを中止しました"));
    }
    QVERIFY(answerer.SeenDialogs().empty());
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

QTEST_MAIN(MainFrmUploadTest)
#include "MainFrmUpload_test.moc"
