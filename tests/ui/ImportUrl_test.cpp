// The URL that the import fetches: blanks around a pasted URL dropped, blanks inside encoded, and
// a URL carrying a user name or password refused before anything reaches the network.
#include "ui/dialogs/ImportUrl.h"

#include "platform/Errors.h"
#include "support/ImportDialogDriver.h"
#include "tests/support/HttpTestServer.h"

#include <QtTest>

class ImportUrlTest : public QObject {
    Q_OBJECT
private slots:
    void urlIsCleanedUp_data();
    void urlIsCleanedUp();
    void credentialsAreRefused_data();
    void credentialsAreRefused();
    void dialogFetchesTheCleanedUrlAndRefusesCredentials();
};

void ImportUrlTest::urlIsCleanedUp_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fetched");
    QTest::newRow("as is") << "http://a.example/feed.rdf"
                           << "http://a.example/feed.rdf";
    QTest::newRow("blanks around") << " \thttp://a.example/feed.rdf \r\n"
                                   << "http://a.example/feed.rdf";
    QTest::newRow("ideographic blank around")
        << QStringLiteral("\u3000http://a.example/f.rdf\u3000") << "http://a.example/f.rdf";
    QTest::newRow("blank inside") << " http://a.example/my feed.rdf?q=a b "
                                  << "http://a.example/my%20feed.rdf?q=a%20b";
    QTest::newRow("ideographic blank inside")
        << QStringLiteral("http://a.example/a\u3000b") << "http://a.example/a%E3%80%80b";
    QTest::newRow("@ in the path") << "http://a.example/users/@me/feed.rdf"
                                   << "http://a.example/users/@me/feed.rdf";
    QTest::newRow("@ in the query") << "http://a.example/?mail=a@b.example"
                                    << "http://a.example/?mail=a@b.example";
}

void ImportUrlTest::urlIsCleanedUp() {
    QFETCH(QString, typed);
    QFETCH(QString, fetched);
    QCOMPARE(ImportRequestUrl(typed), fetched);
}

void ImportUrlTest::credentialsAreRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("user and password") << "http://user:secret@a.example/feed.rdf";
    QTest::newRow("user only") << "http://user@a.example/feed.rdf";
    QTest::newRow("empty password") << " https://user:@a.example:8080 ";
    QTest::newRow("no scheme") << "user:secret@a.example/feed.rdf";
    QTest::newRow("no path") << "HTTP://user:secret@a.example";
}

void ImportUrlTest::credentialsAreRefused() {
    QFETCH(QString, typed);
    try {
        ImportRequestUrl(typed);
        QFAIL("accepted");
    } catch (const ENetworkError& e) {
        QVERIFY(!std::string(e.what()).empty());
        QVERIFY(std::string(e.what()).find("secret") == std::string::npos);
    }
}

void ImportUrlTest::dialogFetchesTheCleanedUrlAndRefusesCredentials() {
    THttpTestServer server({THttpTestServer::Ok("<rdf/>")});
    const QString base = QStringLiteral("127.0.0.1:%1").arg(server.Port());

    {
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        boxes.afterError = [&] {
            QVERIFY(d.form.isVisible() && d.btnOk->isEnabled()); // the user may correct the URL
            d.form.reject();
        };
        QCOMPARE(d.Run(QStringLiteral("http://user:secret@%1/feed.rdf").arg(base)),
                 int(QDialog::Rejected));
        QCOMPARE(boxes.texts,
                 QStringList{QStringLiteral("ユーザー名やパスワードを含むURLからは取り込めません。"
                                            "URLから「ユーザー名:パスワード@」を除いてください.")});
        QVERIFY(server.Requests().empty());
    }
    {
        ImportDialog d;
        ErrorBoxAnswerer boxes;
        QCOMPARE(d.Run(QStringLiteral("  http://%1/my feed.rdf \n").arg(base)),
                 int(QDialog::Accepted));
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(d.form.RssStream(), std::string("<rdf/>"));
        QCOMPARE(server.Requests().size(), size_t{1});
        QVERIFY2(server.Requests()[0].rfind("GET /my%20feed.rdf HTTP/1.1\r\n", 0) == 0,
                 server.Requests()[0].c_str());
    }
}

QTEST_MAIN(ImportUrlTest)
#include "ImportUrl_test.moc"
