// The upload window against a real FTP server and a scripted one, under the offscreen platform.
#include "publish/FtpLog.h"
#include "support/UploadWindowDriver.h"
#include "ui/dialogs/AboutFrm.h"

#include "tests/support/PyFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempFolder.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <functional>

using corvane_test::OpenPassiveStore;
using corvane_test::PatternBytes;
using corvane_test::PyFtpServer;
using corvane_test::ScriptedFtpServer;
using corvane_test::ScriptedFtpSession;
using corvane_test::TempFolder;

namespace {

TRssProjectOptions OptionsFor(std::uint16_t port, const std::string& user,
                              const std::string& password, bool passive) {
    TRssProjectOptions options;
    options.Ftp.Host = "127.0.0.1";
    options.Ftp.Port = port;
    options.Ftp.User = user;
    options.Ftp.Password = password;
    options.Ftp.Passive = passive;
    // The name on the server does not depend on the local one: the tests write $temp.rdf and find
    // it as feed.rdf.
    options.Ftp.TargetFile = "feed.rdf";
    return options;
}

// Logs the window in, answers its CWD and opens a passive store; the script then plays the
// transfer.
void StartStore(ScriptedFtpSession& s) {
    // The script has to answer in the order in which the window sends its commands: the login,
    // then CWD, then the passive store.
    s.StandardLogin();
    s.Answer("250 CWD ok");
    OpenPassiveStore(s);
}

// A transfer that stalls: the server takes the data connection but reads nothing.
void StallingStore(ScriptedFtpSession& s) {
    StartStore(s);
    // The script ends only when the client closes the session, so the window's ABOR and Quit are
    // still received and recorded.
    s.DrainUntilClosed();
}

// The last count commands the server received (fewer when it received fewer).
std::vector<std::string> LastCommands(const ScriptedFtpServer& server, size_t count) {
    // Both iterators below must come from the same vector, so the list is kept in a local.
    const std::vector<std::string> commands = server.Commands();
    // The clamp keeps the start inside the vector: with one command received and a count of 2 it
    // steps back by 1, to the beginning.
    return {commands.end() - std::min(count, commands.size()), commands.end()};
}

} // namespace

// The upload tests use a fresh server and window for every upload, then compare what the server
// received with the window's labels, bar, button and log. UploadError comes back when the upload
// has ended, while StartUpload leaves it running, so that a test can enter an event loop of its
// own. A successful upload keeps its connection open. A scripted server that waits for the close
// can therefore be joined only after the window has been told to disconnect.
class FtpFrmTest : public QObject {
    Q_OBJECT

private slots:
    void initialState();
    void successfulUpload();
    void wrongPassword();
    void abortDuringTransfer();
    void eventLoopRunsDuringUpload();
    void modalDialogNeitherStallsNorBlocksAnUpload();
    void finalReplyAfter65SecondsStillSucceeds();
    void logMasksPasswordInPieces();
};

void FtpFrmTest::initialState() {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    TFtpForm form(&owner);
    UploadControls c(form);
    // The comparisons below dereference these pointers, and a failed check leaves the test before
    // they do.
    QVERIFY(c.status && c.progress && c.bar && c.button && c.log);
    QCOMPARE(form.windowTitle(), QStringLiteral("アップロード"));
    QCOMPARE(c.status->text(), QStringLiteral("停止中"));
    QCOMPARE(c.progress->text(), QStringLiteral("0 Byte完了"));
    QVERIFY(c.progress->alignment() & Qt::AlignRight);
    QCOMPARE(c.bar->minimum(), 0);
    // The maximum before the first upload; an upload replaces it with the size of its file.
    QCOMPARE(c.bar->maximum(), 1024);
    QCOMPARE(c.button->text(), QStringLiteral("中止(&A)"));
    QCOMPARE(c.log->count(), 0);
    const Qt::WindowFlags flags = form.windowFlags();
    // A window of its own: it neither covers the main window's dialogs nor waits for them.
    QVERIFY(!(flags & Qt::WindowStaysOnTopHint));
    QVERIFY(!form.parentWidget());
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(!form.isModal());
    QVERIFY(!form.IsUploading());
}

void FtpFrmTest::successfulUpload() {
    PyFtpServer server("alice", "Pw-93xQ");
    TempFolder folder;
    // The size, 3145733 bytes, is odd, so sending in blocks of any even size ends with a short
    // block, which must arrive too.
    const std::string bytes = PatternBytes(3 * 1024 * 1024 + 5);
    const std::string file = folder.Write("$temp.rdf", bytes);
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    TFtpForm form(&owner);
    UploadControls c(form);

    bool uploadingSeen = false;
    QTimer probe;
    // With an interval of 0 the probe fires whenever the event loop is idle. The flag keeps its
    // value once set, because IsUploading is false again by the time UploadError returns.
    connect(&probe, &QTimer::timeout, [&] { uploadingSeen = uploadingSeen || form.IsUploading(); });
    probe.start(0);
    const auto error = UploadError(form, file, OptionsFor(server.Port(), "alice", "Pw-93xQ", true));
    probe.stop();
    QVERIFY2(!error, error ? error->c_str() : "");
    QVERIFY(uploadingSeen);
    QVERIFY(!form.IsUploading());
    QCOMPARE(server.ReadFile("feed.rdf"), bytes);

    QVERIFY(form.isVisible());
    // Centres are whole pixels, so halving odd sizes can shift them a little; hence the tolerance
    // of 2.
    QVERIFY((form.geometry().center() - owner.geometry().center()).manhattanLength() <= 2);
    QCOMPARE(c.status->text(), QStringLiteral("接続終了"));
    QCOMPARE(c.progress->text(), QStringLiteral("%1 Byte完了").arg(bytes.size()));
    QCOMPARE(c.bar->maximum(), static_cast<int>(bytes.size()));
    QCOMPARE(c.bar->value(), static_cast<int>(bytes.size()));
    QCOMPARE(c.button->text(), QStringLiteral("OK"));

    QStringList texts = c.LogTexts();
    QVERIFY(!texts.contains(QStringLiteral("?")));
    QCOMPARE(texts.first(), QStringLiteral("Connected."));
    QVERIFY(texts.contains(QStringLiteral("Sent: user alice<EOL>")));
    // The mask has a fixed width: five stars stand for a password of seven characters, so not even
    // its length shows.
    QVERIFY(texts.contains(QStringLiteral("Sent: pass  ***** <EOL>")));
    // OptionsFor sets no TargetDir, and CWD still goes out, with nothing after the space.
    QVERIFY(texts.contains(QStringLiteral("Sent: CWD <EOL>")));
    QVERIFY(texts.contains(QStringLiteral("Sent: STOR feed.rdf<EOL>")));
    // The greeting's wording belongs to the server, so only its code and the marked line end are
    // compared.
    QVERIFY(texts.indexOf(QRegularExpression(QStringLiteral("^Recv: 220 .*<EOL>$"))) >= 0);
    // The selection follows the newest row, which keeps the end of the log in view.
    QCOMPARE(c.log->currentRow(), c.log->count() - 1);

    // The connection stayed open; the button closes it and the window.
    QTest::mouseClick(c.button, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    texts = c.LogTexts();
    // The click after a finished upload adds exactly these last rows, in this order: the goodbye
    // commands precede the disconnect.
    QCOMPARE(texts.mid(texts.size() - 3),
             (QStringList{QStringLiteral("Sent: ABOR<EOL>"), QStringLiteral("Sent: Quit<EOL>"),
                          QStringLiteral("Disconnected.")}));
    // The search covers the whole rows, so the password may not turn up in any command or reply.
    for (const QString& line : c.LogLines())
        QVERIFY2(!line.contains(QStringLiteral("Pw-93xQ")), qPrintable(line));
}

void FtpFrmTest::wrongPassword() {
    PyFtpServer server("alice", "right");
    TempFolder folder;
    const std::string file = folder.Write("$temp.rdf", "<rdf/>\n");
    TFtpForm form(nullptr);
    UploadControls c(form);
    // The transfer mode plays no part here: the login is refused before a data connection is
    // needed.
    const auto error = UploadError(form, file, OptionsFor(server.Port(), "alice", "wrong", false));
    // The server's own reply tells the user what went wrong.
    QCOMPARE(error, std::optional<std::string>("接続失敗: 530 Authentication failed."));
    QCOMPARE(c.status->text(), QStringLiteral("接続失敗"));
    QCOMPARE(c.button->text(), QStringLiteral("OK"));
    QVERIFY(form.isVisible());
    const QStringList texts = c.LogTexts();
    QVERIFY(texts.contains(QStringLiteral("Sent: pass  ***** <EOL>")));
    // A failed upload has already closed its connection, unlike a successful one, so the click
    // below has only the window left to close.
    QCOMPARE(texts.last(), QStringLiteral("Disconnected."));
    for (const QString& line : c.LogLines())
        QVERIFY2(!line.contains(QStringLiteral("wrong")), qPrintable(line));
    QTest::mouseClick(c.button, Qt::LeftButton);
    QVERIFY(!form.isVisible());
}

void FtpFrmTest::abortDuringTransfer() {
    TempFolder folder;
    // 32 MiB is meant to be far more than the socket buffers take in while the server reads
    // nothing. A small file could vanish into them whole, and there would be no transfer left to
    // abort.
    const size_t size = 32 * 1024 * 1024;
    const std::string file = folder.Write("$temp.rdf", PatternBytes(size));
    ScriptedFtpServer server(StallingStore);
    TFtpForm form(nullptr);
    UploadControls c(form);
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, [&] {
        // Both conditions together place the click inside the transfer: the status alone could
        // already show before the first byte was counted.
        if (c.status->text() == QStringLiteral("アップロード中...") &&
            c.progress->text() != QStringLiteral("0 Byte完了")) {
            // The timer stops before the click, so that it cannot fire again and press the button
            // a second time.
            clicker.stop();
            QTest::mouseClick(c.button, Qt::LeftButton);
        }
    });
    clicker.start(10);
    const auto error = UploadError(form, file, OptionsFor(server.Port(), "bob", "pw", true));
    // After Join the script is over and the list of received commands is complete, which the check
    // of the last two relies on.
    server.Join();
    // An abort is no error: the status and the log's last row say it was aborted.
    QVERIFY(!error);
    QVERIFY(form.Aborted());
    QVERIFY(!form.isVisible());
    QVERIFY(!form.IsUploading());
    QCOMPARE(c.status->text(), QStringLiteral("中止しました"));
    QVERIFY(c.log->item(c.log->count() - 1)
                ->text()
                .endsWith(QStringLiteral("アップロードを中止しました")));
    QCOMPARE(c.button->text(), QStringLiteral("OK"));
    // The bar stopped short of the file's size, so the abort did hit a running transfer.
    QVERIFY(c.bar->value() < static_cast<int>(size));
    QCOMPARE(LastCommands(server, 2), (std::vector<std::string>{"ABOR", "Quit"}));
}

void FtpFrmTest::eventLoopRunsDuringUpload() {
    TempFolder folder;
    // The empty file also covers an upload in which no progress is ever counted.
    const std::string file = folder.Write("$temp.rdf", "");
    // The final reply comes late; meanwhile the application's timers must keep firing.
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        StartStore(s);
        s.ReceiveData();
        // The pause allows about 15 ticks of the 20 ms timer. The check below asks for only 3,
        // which leaves room for a slow machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.Reply("226 Done");
        s.DrainUntilClosed();
    });
    TFtpForm form(nullptr);
    UploadControls c(form);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    const auto error = UploadError(form, file, OptionsFor(server.Port(), "bob", "pw", true));
    timer.stop();
    QVERIFY2(!error, error ? error->c_str() : "");
    QVERIFY(ticks >= 3);
    // An empty file: the bar's maximum becomes 0 and the count never changes.
    QCOMPARE(c.bar->maximum(), 0);
    QCOMPARE(c.progress->text(), QStringLiteral("0 Byte完了"));
    QCOMPARE(c.status->text(), QStringLiteral("接続終了"));
    // This has to come before Join: the script drains the session until the window closes it, and
    // the window keeps it open after a success.
    form.btnAbortClick();
    server.Join();
}

// Holds the about box open (modal, as its command shows it) and calls tick every 10 ms inside
// its event loop until tick returns true or a minute has passed; returns whether the box was
// still open when tick returned true.
bool WhileModalIsOpen(QWidget* owner, const std::function<bool()>& tick) {
    TAboutForm about(owner);
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &about, [&] {
        // Ticks that arrive while the box is not on screen do not count; tick must run only under
        // a visible modal dialog.
        if (!about.isVisible())
            return;
        // The result is stored before the box closes, because reject ends exec and the function
        // then returns this value. When the minute runs out it is still false, and the caller's
        // QVERIFY fails instead of hanging.
        done = tick();
        if (done || clock.elapsed() > 60000)
            about.reject();
    });
    timer.start(10);
    about.exec();
    return done;
}

void FtpFrmTest::modalDialogNeitherStallsNorBlocksAnUpload() {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    {
        // Several megabytes go to a real server while the box is open, and the upload ends
        // before anyone closes it.
        PyFtpServer server("alice", "Pw-93xQ");
        TempFolder folder;
        const std::string bytes = PatternBytes(8 * 1024 * 1024 + 3);
        const std::string file = folder.Write("$temp.rdf", bytes);
        TFtpForm form(&owner);
        UploadControls c(form);
        // The spy is connected before the upload starts, so that the signal cannot be missed
        // however early it comes.
        QSignalSpy finished(&form, &TFtpForm::UploadFinished);
        QElapsedTimer clock;
        clock.start();
        StartUpload(form, file, OptionsFor(server.Port(), "alice", "Pw-93xQ", true));
        // The box is closed only once the signal has been counted, so a pass means that the upload
        // ended while the box was open.
        QVERIFY(WhileModalIsOpen(&owner, [&] { return finished.count() == 1; }));
        std::printf("[ figure ] %zu bytes uploaded in %lld ms under an open modal dialog\n",
                    bytes.size(), static_cast<long long>(clock.elapsed()));
        QVERIFY(!form.UploadError());
        QCOMPARE(server.ReadFile("feed.rdf"), bytes);
        QCOMPARE(c.progress->text(), QStringLiteral("%1 Byte完了").arg(bytes.size()));
        QCOMPARE(c.status->text(), QStringLiteral("接続終了"));
        form.btnAbortClick();
    }
    {
        // A transfer that stalls is aborted by the window's button while the box is open.
        TempFolder folder;
        const std::string file = folder.Write("$temp.rdf", PatternBytes(32 * 1024 * 1024));
        ScriptedFtpServer server(StallingStore);
        TFtpForm form(&owner);
        UploadControls c(form);
        QSignalSpy finished(&form, &TFtpForm::UploadFinished);
        StartUpload(form, file, OptionsFor(server.Port(), "bob", "pw", true));
        bool clicked = false;
        QVERIFY(WhileModalIsOpen(&owner, [&] {
            // The flag allows a single click: the poll goes on until the upload has finished, and
            // the count stays above zero after the abort.
            if (!clicked && c.progress->text() != QStringLiteral("0 Byte完了")) {
                clicked = true;
                c.button->click();
            }
            return finished.count() == 1;
        }));
        server.Join();
        // An abort is reported through Aborted and leaves UploadError empty, also when a modal
        // dialog's loop drives the upload.
        QVERIFY(form.Aborted());
        QVERIFY(!form.UploadError());
        QVERIFY(!form.isVisible());
        QCOMPARE(c.button->text(), QStringLiteral("OK"));
        QCOMPARE(LastCommands(server, 2), (std::vector<std::string>{"ABOR", "Quit"}));
    }
}

void FtpFrmTest::finalReplyAfter65SecondsStillSucceeds() {
    // A server that checks a stored file for a long while before it confirms the store: the
    // window sets no limit of its own on a reply.
    TempFolder folder;
    const std::string file = folder.Write("$temp.rdf", "<rdf/>\n");
    ScriptedFtpServer server([](ScriptedFtpSession& s) {
        StartStore(s);
        s.ReceiveData();
        // 65 seconds lies just beyond a full minute, so a limit of 60 seconds on the wait for a
        // reply would make this upload fail.
        std::this_thread::sleep_for(std::chrono::seconds(65));
        s.Reply("226 Scanned and stored");
        s.DrainUntilClosed();
    });
    TFtpForm form(nullptr);
    UploadControls c(form);
    const auto error = UploadError(form, file, OptionsFor(server.Port(), "bob", "pw", true));
    QVERIFY2(!error, error ? error->c_str() : "");
    QCOMPARE(c.status->text(), QStringLiteral("接続終了"));
    QVERIFY(c.LogTexts().contains(QStringLiteral("Recv: 226 Scanned and stored<EOL>")));
    // The script waits for the session to close, so the window must disconnect before the server
    // is joined.
    form.btnAbortClick();
    server.Join();
    QCOMPARE(server.Data(), std::string("<rdf/>\n"));
}

void FtpFrmTest::logMasksPasswordInPieces() {
    // One fixed time for all entries lets the expected list be built with a single stamp.
    const TDateTime now = 46000.5;
    TFtpLog log;
    std::vector<std::string> entries;
    auto add = [&](const TFtpLog::TEntries& more) {
        entries.insert(entries.end(), more.begin(), more.end());
    };
    add(log.Connected(now));
    add(log.Sent("user alice\r\n", now));
    // The pieces join to "pass Secret" and "type A", with breaks inside the command word, inside
    // the password and just after a line end. An entry appears only for a complete line, so no
    // piece of the password is logged on its own.
    for (const char* piece : {"pa", "ss Sec", "ret\r\nty", "pe A\r\n"})
        add(log.Sent(piece, now));
    // Two reply lines received in one read become one entry, with each line end marked inside it.
    add(log.Received("220-a\r\n220 b\r\n", now));
    add(log.Sent("pass \r\n", now)); // an empty password
    // The line has no end yet, so nothing is logged for it; the reply that follows gets its entry
    // first.
    add(log.Sent("pass Unfinis", now));
    add(log.Received("421 bye\r\n", now)); // does not split the pending line
    add(log.Sent("hed", now));
    // Disconnecting flushes the pending "pass Unfinished", masked like a finished line, ahead of
    // the "Disconnected." entry.
    add(log.Disconnected(now));
    const std::string stamp = FormatShortDate(now) + " " + FormatLongTime(now) + ": ";
    const std::vector<std::string> expected = {
        stamp + "Connected.",
        stamp + "Sent: user alice<EOL>",
        stamp + "Sent: pass  ***** <EOL>",
        stamp + "Sent: type A<EOL>",
        stamp + "Recv: 220-a<EOL>220 b<EOL>",
        stamp + "Sent: pass  ***** <EOL>",
        stamp + "Recv: 421 bye<EOL>",
        stamp + "Sent: pass  ***** <EOL>",
        stamp + "Disconnected.",
    };
    // The whole list is compared, so a missing, additional or misplaced entry fails as well as a
    // wrong text.
    QCOMPARE(entries, expected);
}

QTEST_MAIN(FtpFrmTest)
#include "FtpFrm_test.moc"
