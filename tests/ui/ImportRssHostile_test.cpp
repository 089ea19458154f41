// The feed import dialog against hostile HTTP servers on 127.0.0.1: a body without end and
// servers that stall end on Cancel, a broken chunked body ends in an error box; nothing of such
// a response is handed over, and the same dialog then fetches a good feed.
#include "ui/dialogs/ImportRssFrm.h"

#include "support/ImportDialogDriver.h"
#include "tests/support/HttpTestServer.h"

#include <QElapsedTimer>
#include <QtTest>
#include <cstdio>

namespace {

using Response = THttpTestServer::Response;

const std::string Feed = "<rdf:RDF><item/></rdf:RDF>";
const std::string Ok = "HTTP/1.1 200 OK\r\nContent-Type: application/rdf+xml\r\n";

} // namespace

class ImportRssHostileTest : public QObject {
    Q_OBJECT
private slots:
    void cancelEndsEndlessBodiesAndStalls();
    void brokenChunkedBodyShowsAnErrorAndHandsNothingOver();
};

void ImportRssHostileTest::cancelEndsEndlessBodiesAndStalls() {
    const struct {
        const char* name;
        Response response;
    } cases[] = {
        // Paced, so that Cancel and not the body cap ends it however fast the machine is.
        {"a body without end", {{{Ok + "\r\n", 0}}, false, std::string(16384, 'x'), 2}},
        {"headers, then nothing", {{{Ok + "Content-Length: 100\r\n\r\n<rdf", 0}}, true}},
        {"nothing at all after accept", {{}, true}},
    };
    for (const auto& c : cases) {
        // The second connection, the user's next try, gets a good feed.
        THttpTestServer server({c.response, THttpTestServer::Ok(Feed)});
        const QString url = QString::fromStdString(server.Url("/feed.rdf"));
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        bool sawFetching = false;
        // A click waits in the queue until the fetch lets the event loop run; so the time is
        // taken from when the click was due, not from when it was handled.
        constexpr qint64 ClickDue = 300;
        qint64 clickedAt = -1;
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(ClickDue, &d.form, [&] {
            sawFetching = d.form.Downloading() && !d.btnOk->isEnabled();
            clickedAt = clock.elapsed();
            QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        });
        QCOMPARE(d.Run(url), int(QDialog::Rejected));
        const qint64 dueToEnd = clock.elapsed() - ClickDue;
        std::printf("[ figure ] %s: Cancel handled %lld ms after it was due, dialog ended %lld ms "
                    "after it was due\n",
                    c.name, static_cast<long long>(clickedAt - ClickDue),
                    static_cast<long long>(dueToEnd));
        QVERIFY2(clickedAt >= 0, c.name);
        QVERIFY2(dueToEnd < 3000, c.name);
        QVERIFY2(sawFetching, c.name);
        QVERIFY2(boxes.texts.isEmpty(), c.name);
        QVERIFY2(d.form.RssStream().empty(), c.name);
        QVERIFY2(!d.form.Downloading(), c.name);
        QVERIFY2(d.btnOk->isEnabled(), c.name);

        QCOMPARE(d.Run(url), int(QDialog::Accepted));
        QCOMPARE(d.form.RssStream(), Feed);
        QVERIFY2(boxes.texts.isEmpty(), c.name);
    }
}

void ImportRssHostileTest::brokenChunkedBodyShowsAnErrorAndHandsNothingOver() {
    const std::string chunked = Ok + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* name;
        std::string bytes;
        QString shown;
    } cases[] = {
        // libcurl's own words, which change from one of its versions to the next.
        {"a chunk size that is no number", chunked + "9\r\n<rdf:RDF>\r\nzz\r\n<item/>\r\n",
         QString()},
        {"closed in the middle of a chunk", chunked + "9\r\n<rdf:RDF>\r\n40\r\n<item/>",
         QStringLiteral("transfer closed with outstanding read data remaining.")},
    };
    for (const auto& c : cases) {
        THttpTestServer server({Response({{c.bytes, 0}}), THttpTestServer::Ok(Feed)});
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        bool openWithNothing = false;
        // The user reads the error, then tries again with OK.
        boxes.afterError = [&] {
            openWithNothing = d.form.isVisible() && d.btnOk->isEnabled() && !d.form.Downloading() &&
                              d.form.RssStream().empty();
            QTest::mouseClick(d.btnOk, Qt::LeftButton);
        };
        QCOMPARE(d.Run(QString::fromStdString(server.Url("/feed.rdf"))), int(QDialog::Accepted));
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(!boxes.texts[0].isEmpty(), c.name);
        if (!c.shown.isEmpty())
            QCOMPARE(boxes.texts[0], c.shown);
        QVERIFY2(openWithNothing, c.name);
        QCOMPARE(d.form.RssStream(), Feed);
        QCOMPARE(server.Requests().size(), size_t{2});
    }
}

QTEST_MAIN(ImportRssHostileTest)
#include "ImportRssHostile_test.moc"
