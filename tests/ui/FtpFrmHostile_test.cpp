// The upload window against hostile scripted FTP servers on 127.0.0.1: a silent server is
// stopped with the window's button, and replies without end stop the upload with the window's
// log bounded; each time the window ends in its failure state and can upload again.
#include "support/UploadWindowDriver.h"

#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempFolder.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <optional>

using corvane_test::PatternBytes;
using corvane_test::ScriptedFtpServer;
using corvane_test::ScriptedFtpSession;
using corvane_test::ServePassiveStore;
using corvane_test::TempFolder;

namespace {

TRssProjectOptions OptionsFor(std::uint16_t port) {
    TRssProjectOptions options;
    options.Ftp.Host = "127.0.0.1";
    options.Ftp.Port = port;
    options.Ftp.User = "bob";
    options.Ftp.Password = "pw";
    options.Ftp.Passive = true;
    options.Ftp.TargetDir = "pub";
    options.Ftp.TargetFile = "feed.rdf";
    return options;
}

struct Window {
    TFtpForm form{nullptr};
    UploadControls ui{form};

    // The window, after a failed upload, uploads to a normal server.
    void ExpectNormalUpload() {
        TempFolder folder;
        const std::string bytes = PatternBytes(40000, 5);
        const std::string file = folder.Write("$temp.rdf", bytes);
        ScriptedFtpServer good([](ScriptedFtpSession& s) {
            s.StandardLogin();
            s.Answer("250 CWD ok");
            ServePassiveStore(s);
        });
        const auto error = UploadError(form, file, OptionsFor(good.Port()));
        QVERIFY2(!error, error ? error->c_str() : "");
        QCOMPARE(ui.status->text(), QStringLiteral("接続終了"));
        QTest::mouseClick(ui.button, Qt::LeftButton);
        good.Join();
        QCOMPARE(good.Data(), bytes);
    }
};

} // namespace

class FtpFrmHostileTest : public QObject {
    Q_OBJECT

private slots:
    void silentServerIsStoppedWithTheButton();
    void endlessRepliesEndTheUploadWithTheLogBounded();
};

void FtpFrmHostileTest::silentServerIsStoppedWithTheButton() {
    TempFolder folder;
    const std::string file = folder.Write("$temp.rdf", "<rdf/>\n");
    // Takes the connection and never says a word.
    ScriptedFtpServer silent([](ScriptedFtpSession& s) { s.DrainUntilClosed(); });
    Window w;
    // A click waits in the queue until the upload lets the event loop run; so the time is taken
    // from when the click was due, not from when it was handled.
    constexpr qint64 ClickDue = 300;
    qint64 clickedAt = -1;
    bool sawConnecting = false;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(ClickDue, &w.form, [&] {
        sawConnecting = w.form.IsUploading() && w.ui.status->text() == QStringLiteral("接続中...");
        clickedAt = clock.elapsed();
        QTest::mouseClick(w.ui.button, Qt::LeftButton);
    });
    const auto error = UploadError(w.form, file, OptionsFor(silent.Port()));
    const qint64 dueToEnd = clock.elapsed() - ClickDue;
    silent.Join();
    std::printf("[ figure ] silent server: the click handled %lld ms after it was due, the upload "
                "ended %lld ms after it was due\n",
                static_cast<long long>(clickedAt - ClickDue), static_cast<long long>(dueToEnd));
    QVERIFY(sawConnecting);
    QVERIFY(dueToEnd < 3000);
    // What the user broke off is no error.
    QVERIFY(!error);
    QVERIFY(w.form.Aborted());
    QVERIFY(!w.form.IsUploading());
    QCOMPARE(w.ui.status->text(), QStringLiteral("中止しました"));
    QCOMPARE(w.ui.button->text(), QStringLiteral("OK"));
    QVERIFY(!w.form.isVisible());
    const QStringList log = w.ui.LogLines();
    QVERIFY(log.size() >= 2);
    QVERIFY(log[log.size() - 2].endsWith(QStringLiteral(": Disconnected.")));
    QVERIFY(log.last().endsWith(QStringLiteral("アップロードを中止しました")));
    QCOMPARE(silent.Commands(), (std::vector<std::string>{"ABOR", "Quit"}));

    w.ExpectNormalUpload();
}

void FtpFrmHostileTest::endlessRepliesEndTheUploadWithTheLogBounded() {
    TempFolder folder;
    const std::string file = folder.Write("$temp.rdf", "<rdf/>\n");
    const std::string longLine = "220-" + std::string(60000, 'x') + "\r\n";
    const struct {
        const char* name;
        std::string first;
        std::string endless;
    } cases[] = {
        {"endless greeting of long lines", "220-Welcome\r\n", longLine},
        {"one line of megabytes", "220 ", std::string(65536, 'x')},
    };
    for (const auto& c : cases) {
        ScriptedFtpServer server([&](ScriptedFtpSession& s) {
            s.Send(c.first);
            s.SendEndlessly(c.endless);
        });
        Window w;
        QElapsedTimer clock;
        clock.start();
        const auto error = UploadError(w.form, file, OptionsFor(server.Port()));
        const qint64 ms = clock.elapsed();
        server.Join();
        qsizetype logChars = 0, longestRow = 0;
        for (const QString& line : w.ui.LogLines()) {
            logChars += line.size();
            longestRow = std::max(longestRow, line.size());
        }
        std::printf("[ figure ] %s: upload ended after %lld ms, log of %d rows, %lld characters\n",
                    c.name, static_cast<long long>(ms), static_cast<int>(w.ui.log->count()),
                    static_cast<long long>(logChars));
        QVERIFY2(ms < 5000, c.name);
        // The window says the connection failed, and why.
        QVERIFY2(error, c.name);
        QVERIFY2(error->rfind("接続失敗: ", 0) == 0, error->c_str());
        QCOMPARE(w.ui.status->text(), QStringLiteral("接続失敗"));
        QCOMPARE(w.ui.button->text(), QStringLiteral("OK"));
        QVERIFY2(w.form.isVisible(), c.name);
        // A row shows the start of a long read, not all of it.
        QVERIFY2(longestRow <= 1024 + 3, c.name);
        QVERIFY2(w.ui.LogLines().last().endsWith(QStringLiteral(": Disconnected.")), c.name);
        QTest::mouseClick(w.ui.button, Qt::LeftButton);
        QVERIFY2(!w.form.isVisible(), c.name);

        w.ExpectNormalUpload();
    }
}

QTEST_MAIN(FtpFrmHostileTest)
#include "FtpFrmHostile_test.moc"
