// The feed import dialog, driven like a user would, against files and a loopback HTTP server.
#include "ui/dialogs/ImportRssFrm.h"

#include "support/ImportDialogDriver.h"
#include "tests/support/HttpTestServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

using Response = THttpTestServer::Response;

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too: with a truncated file a test would fail later and
    // point at the dialog.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// Each test opens its own dialog, and Run enters a text and gives back the dialog's result once it
// closes. Run blocks for that long, so whatever has to happen meanwhile is set up beforehand, as a
// timer or as the afterError hook of ErrorBoxAnswerer. Afterwards the stream, the error texts and
// the server's requests are compared.
class ImportRssFrmTest : public QObject {
    Q_OBJECT
private slots:
    void looksAsItShould();
    void emptyTextDoesNothing();
    void httpBodyIsHandedOver();
    void errorStatusShowsTheErrorAndHandsThePageOver();
    void cancelDuringSlowResponseEndsPromptly();
    void failedFetchKeepsTheDialogOpenForAnotherTry();
    void otherSchemesAreNotFetched();
    void localFileGetsCrLfLineEndsAndStopsAtNul();
    void missingFileIsTriedAsUrl();
    void fileTooLargeIsAnErrorAndTheDialogStays();
    void browseFillsTheEditWithTheChosenFile();
};

void ImportRssFrmTest::looksAsItShould() {
    ImportDialog d;
    QVERIFY(d.edtUri && d.btnOk && d.btnCancel && d.btnBrowse);
    QCOMPARE(d.form.windowTitle(), QStringLiteral("RSSファイルの取り込み"));
    auto* label = d.form.findChild<QLabel*>();
    QVERIFY(label);
    QCOMPARE(label->text(),
             QStringLiteral("RSSファイルのURL、またはファイル名を指定してください(&U)"));
    // The buddy is what makes the label's &U shortcut move the focus into the edit.
    QCOMPARE(label->buddy(), d.edtUri);
    QCOMPARE(d.btnBrowse->text(), QStringLiteral("..."));
    QCOMPARE(d.btnOk->text(), QStringLiteral("OK"));
    QCOMPARE(d.btnCancel->text(), QStringLiteral("キャンセル"));
    QVERIFY(d.btnOk->isDefault());
    d.form.show();
    QCOMPARE(d.form.minimumSize(), d.form.maximumSize());

    // Escape cancels when nothing is being fetched.
    QTest::keyClick(&d.form, Qt::Key_Escape);
    QVERIFY(!d.form.isVisible());
    QCOMPARE(d.form.result(), int(QDialog::Rejected));
}

void ImportRssFrmTest::emptyTextDoesNothing() {
    ImportDialog d;
    d.form.show();
    d.btnOk->click();
    QVERIFY(d.form.isVisible());
    QVERIFY(d.btnOk->isEnabled());
    QVERIFY(d.form.RssStream().empty());
}

void ImportRssFrmTest::httpBodyIsHandedOver() {
    // The feed mixes both kinds of line end and has none after its last line, so any conversion
    // would show.
    const std::string feed = "<rdf:RDF>\n<item/>\r\n</rdf:RDF>";
    THttpTestServer server({THttpTestServer::Ok(feed)});
    // A scheme in capitals is not the "http" prefix, but is fetched all the same.
    for (const QString& url : {QString::fromStdString(server.Url("/feed.rdf")),
                               QStringLiteral("HTTP://127.0.0.1:%1/feed.rdf").arg(server.Port())}) {
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        QCOMPARE(d.Run(url), int(QDialog::Accepted));
        QCOMPARE(d.form.RssStream(), feed); // bytes as sent: no line-end change
        QVERIFY(boxes.texts.isEmpty());
        QVERIFY(!d.form.Downloading());
    }
    // One request for each address: the one in capitals reached the server as well.
    QCOMPARE(server.Requests().size(), size_t{2});
}

void ImportRssFrmTest::errorStatusShowsTheErrorAndHandsThePageOver() {
    const struct {
        Response response;
        QString shown;
        std::string page;
    } cases[] = {
        {THttpTestServer::Status("404 Not Found", "<html>no feed here</html>"),
         QStringLiteral("404 Not Found."), "<html>no feed here</html>"},
        // A redirect with no place to go: one with a Location is followed.
        {THttpTestServer::Status("302 Found", "<a>moved</a>"), QStringLiteral("302 Found."),
         "<a>moved</a>"},
    };
    for (const auto& c : cases) {
        // The second response is bait: had the dialog asked again or followed the redirect, its
        // stream would hold "followed" and the server would count two requests.
        THttpTestServer server({c.response, THttpTestServer::Ok("followed")});
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        // An error status still ends in Accepted: the user sees the status line, and the page's
        // body is handed over like a feed.
        QCOMPARE(d.Run(QString::fromStdString(server.Url("/feed.rdf"))), int(QDialog::Accepted));
        QCOMPARE(boxes.texts, QStringList{c.shown});
        QCOMPARE(d.form.RssStream(), c.page);
        QCOMPARE(server.Requests().size(), size_t{1});
    }
}

void ImportRssFrmTest::cancelDuringSlowResponseEndsPromptly() {
    // Headers, then a body that never comes; and a server that never answers at all.
    const Response slowBody{{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<rdf", 0}}, true};
    const Response silent{{}, true};
    // The button, Escape and closing the window must all end a running fetch in the same way.
    const std::function<void(ImportDialog&)> cancels[] = {
        [](ImportDialog& d) { d.btnCancel->click(); },
        [](ImportDialog& d) { QTest::keyClick(&d.form, Qt::Key_Escape); },
        [](ImportDialog& d) { d.form.close(); },
    };
    // Two kinds of response and three ways to cancel give six runs, each with a new server and
    // dialog.
    for (const Response& response : {slowBody, silent}) {
        for (const auto& cancel : cancels) {
            THttpTestServer server({response});
            ImportDialog d;
            ErrorBoxAnswerer boxes;
            bool sawFetching = false;
            // The timer fires inside the dialog's own event loop, so this also shows that a fetch
            // does not block it.
            QTimer::singleShot(300, &d.form, [&] {
                // The file dialog of "..." would wait on top of the fetch.
                sawFetching =
                    d.form.Downloading() && !d.btnOk->isEnabled() && !d.btnBrowse->isEnabled();
                cancel(d);
            });
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(d.Run(QString::fromStdString(server.Url("/slow.rdf"))),
                     int(QDialog::Rejected));
            QVERIFY(clock.elapsed() < 5000); // the server would hold on for a minute
            QVERIFY(sawFetching);
            QVERIFY(boxes.texts.isEmpty());
            // For the slow body this means that the four bytes already received, "<rdf", are
            // thrown away.
            QVERIFY(d.form.RssStream().empty());
            QVERIFY(!d.form.Downloading());
            QVERIFY(d.btnBrowse->isEnabled());
        }
    }
}

void ImportRssFrmTest::failedFetchKeepsTheDialogOpenForAnotherTry() {
    std::string refusedUrl;
    {
        // The server lives just long enough to be given a port. Once it is gone nothing listens
        // there, and the connection is refused.
        THttpTestServer gone({});
        refusedUrl = gone.Url("/feed.rdf");
    }
    // The first try breaks off in the middle of its body, the second is refused.
    THttpTestServer broken(
        {{{{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<rdf:RDF>partial", 0}}, false}});
    THttpTestServer good({THttpTestServer::Ok("<rdf:RDF/>")});

    ImportDialog d;
    ErrorBoxAnswerer boxes;
    QStringList urls{QString::fromStdString(refusedUrl), QString::fromStdString(good.Url("/"))};
    // The hook runs after each error box: the broken answer leads to the refused address, and the
    // refusal to the good server.
    boxes.afterError = [&] {
        QVERIFY(d.form.isVisible());
        QVERIFY(d.btnOk->isEnabled());
        QVERIFY(d.form.RssStream().empty());
        d.edtUri->setText(urls.takeFirst());
        d.btnOk->click();
    };
    QCOMPARE(d.Run(QString::fromStdString(broken.Url("/feed.rdf"))), int(QDialog::Accepted));
    QCOMPARE(boxes.texts.size(), 2);
    // Nothing of the first try's "<rdf:RDF>partial" is left in front of the new body.
    QCOMPARE(d.form.RssStream(), std::string("<rdf:RDF/>"));
}

void ImportRssFrmTest::otherSchemesAreNotFetched() {
    THttpTestServer server({THttpTestServer::Ok("secret")});
    // The ftp address carries the HTTP server's port, so a fetch that ignored the scheme would
    // show up among its requests.
    for (const QString& url : {QStringLiteral("ftp://127.0.0.1:%1/feed.rdf").arg(server.Port()),
                               QStringLiteral("file:///etc/passwd")}) {
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        boxes.afterError = [&] { d.btnCancel->click(); };
        QCOMPARE(d.Run(url), int(QDialog::Rejected));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts[0].contains(QStringLiteral("には対応していません")),
                 qPrintable(boxes.texts[0]));
        QVERIFY(d.form.RssStream().empty());
    }
    QVERIFY(server.Requests().empty());
}

void ImportRssFrmTest::localFileGetsCrLfLineEndsAndStopsAtNul() {
    QTemporaryDir dir;
    // In the first case "\r\n", "\r" and "\n" each become one "\r\n", and the unfinished last line
    // "d" gets one too. An empty file stays empty. The explicit length of 21 in the third case is
    // needed because a QByteArray built from a plain literal would stop at the NUL.
    const struct {
        QByteArray bytes;
        std::string stream;
    } cases[] = {
        {QByteArray("a\r\nb\rc\nd"), "a\r\nb\r\nc\r\nd\r\n"},
        {QByteArray("a\n\n", 3), "a\r\n\r\n"},
        {QByteArray("<x>\r\n\0after the nul\r\n", 21), "<x>\r\n"},
        {QByteArray(), ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The name has characters outside ASCII, so the path must also survive its way through the
        // edit.
        const QString path = WriteFile(dir, QStringLiteral("取り込み%1.rdf").arg(++n), c.bytes);
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        QCOMPARE(d.Run(path), int(QDialog::Accepted));
        QCOMPARE(d.form.RssStream(), c.stream);
        QVERIFY(boxes.texts.isEmpty());
    }
}

void ImportRssFrmTest::missingFileIsTriedAsUrl() {
    QTemporaryDir dir;
    {
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        boxes.afterError = [&] { d.btnCancel->click(); };
        // The path names no file, and fetching it as an address fails as well, so a single error
        // box covers both attempts.
        QCOMPARE(d.Run(dir.filePath(QStringLiteral("missing.rdf"))), int(QDialog::Rejected));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(d.form.RssStream().empty());
    }
    {
        // Not a file here, so the text goes to the server as host, port and path.
        THttpTestServer server({THttpTestServer::Ok("<rdf:RDF/>")});
        ImportDialog d;
        QCOMPARE(d.Run(QStringLiteral("127.0.0.1:%1/missing.rdf").arg(server.Port())),
                 int(QDialog::Accepted));
        QCOMPARE(d.form.RssStream(), std::string("<rdf:RDF/>"));
        QCOMPARE(server.Requests().size(), size_t{1});
        // The host and port serve for the connection, and only the path appears in the request
        // line.
        QVERIFY(server.Requests()[0].rfind("GET /missing.rdf HTTP/1.1\r\n", 0) == 0);
    }
}

void ImportRssFrmTest::fileTooLargeIsAnErrorAndTheDialogStays() {
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("huge.rdf"), QByteArray());
    // 256 << 20 is 268435456 bytes, so this file is one byte larger than 256 MiB.
    QVERIFY(QFile::resize(path, (qint64{256} << 20) + 1)); // sparse: nothing is written
    ImportDialog d;
    ErrorBoxAnswerer boxes;
    bool stayedOpen = false;
    // The state is noted while the dialog is still up, since the cancel that follows closes it.
    boxes.afterError = [&] {
        stayedOpen = d.form.isVisible() && d.btnOk->isEnabled();
        d.btnCancel->click();
    };
    QCOMPARE(d.Run(path), int(QDialog::Rejected));
    QVERIFY(stayedOpen);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains(QStringLiteral("huge.rdf")), qPrintable(boxes.texts[0]));
}

void ImportRssFrmTest::browseFillsTheEditWithTheChosenFile() {
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("chosen.rdf"), "<rdf:RDF/>");
    ImportDialog d;
    QStringList filters;
    // The click does not return while the file dialog is open, so it is queued to run once exec
    // has started, and the timer below handles the file dialog.
    QTimer::singleShot(0, &d.form, [&] { d.btnBrowse->click(); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, &d.form, [&] {
        // The import dialog is modal itself and may be the one found; the cast then gives null and
        // the poll tries again.
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!files)
            return;
        poll.stop();
        filters = files->nameFilters();
        QCOMPARE(files->selectedNameFilter(), filters.value(0));
        files->selectFile(path);
        // accept is protected in QFileDialog, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(files, "accept");
        // The browse handler is still waiting for the file dialog here, so closing the form is
        // queued instead of done at once.
        QTimer::singleShot(0, &d.form, [&] { d.form.reject(); });
    });
    poll.start(10);
    d.form.exec();
    QCOMPARE(filters, (QStringList{QStringLiteral("RDFファイル (*.rdf)"),
                                   QStringLiteral("XMLファイル (*.xml)"),
                                   QStringLiteral("対応ファイル (*.rdf *.xml)"),
                                   QStringLiteral("すべてのファイル (*)")}));
    QCOMPARE(d.edtUri->text(), path);
}

QTEST_MAIN(ImportRssFrmTest)
#include "ImportRssFrm_test.moc"
