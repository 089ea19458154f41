// The upload window and the settings dialog with FTPS and SFTP projects, against real servers.
#include "platform/Errors.h"
#include "ui/dialogs/RssProjectFrm.h"
#include "ui/upload/FtpFrm.h"

#include "tests/support/SecureServers.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace corvane_test;

namespace {

// Answers the trust question when it shows, and keeps its text.
struct TrustAnswerer {
    QTimer timer;
    QString text;
    int asked = 0;
    TrustAnswerer(QWidget& form, bool yes) {
        QObject::connect(&timer, &QTimer::timeout, [this, &form, yes] {
            auto* box = form.findChild<QMessageBox*>("TrustQuestion");
            if (!box || !box->isVisible())
                return;
            ++asked;
            text = box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        timer.start(20);
    }
};

std::string ErrorOf(const TFtpForm& form) {
    try {
        if (form.UploadError())
            std::rethrow_exception(form.UploadError());
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

class SecureUploadFrmTest : public QObject {
    Q_OBJECT

private slots:
    void ftpsTrustQuestion();
    void sftpByKey();
    void protocolChoiceAndPort();
};

// A self-signed certificate: the window asks, shows the fingerprint, and on yes uploads and
// hands the fingerprint back for the project; on no the upload stops before the login.
void SecureUploadFrmTest::ftpsTrustQuestion() {
    TempFolder certs, home, local;
    TestCertificates ca(certs.Path());
    const std::string cert = ca.SelfSigned("self");
    PyFtpsServer server(cert, home.Path());
    const std::string file = local.Write("feed.rdf", "<rdf/>");
    const QString fingerprint = QString::fromStdString(TestCertificates::Fingerprint(cert));
    for (const bool yes : {false, true}) {
        TRssProjectOptions options;
        options.FtpProtocol = TUploadProtocol::Ftps;
        options.FtpHost = "127.0.0.1";
        options.FtpPort = server.Port();
        options.FtpUser = server.User();
        options.FtpPassword = server.Password();
        options.FtpTargetFile = yes ? "yes.rdf" : "no.rdf";
        TFtpForm form(nullptr);
        TrustAnswerer answerer(form, yes);
        QSignalSpy finished(&form, &TFtpForm::UploadFinished);
        form.Upload(file, options);
        QVERIFY(finished.wait(60000));
        QCOMPARE(answerer.asked, 1);
        QVERIFY2(answerer.text.contains(fingerprint), qPrintable(answerer.text));
        QVERIFY(answerer.text.contains(QStringLiteral("信頼された認証局")));
        const QString status = form.findChild<QLabel*>("lblStatus")->text();
        auto* log = form.findChild<QListWidget*>("lbFtpLog");
        QString all;
        for (int i = 0; i < log->count(); ++i)
            all += log->item(i)->text() + "\n";
        QVERIFY(!all.contains(QString::fromStdString(server.Password())));
        if (yes) {
            QVERIFY2(ErrorOf(form).empty(), ErrorOf(form).c_str());
            QCOMPARE(QString::fromStdString(form.NewlyTrustedCertificate()), fingerprint);
            QCOMPARE(status, QStringLiteral("接続終了"));
            QCOMPARE(QString::fromStdString(ReadWhenComplete(home.Path() + "/yes.rdf", 6)),
                     QStringLiteral("<rdf/>"));
            QVERIFY(all.contains(QStringLiteral("Sent: PASS *****")));
        } else {
            QVERIFY(!ErrorOf(form).empty());
            QVERIFY(form.NewlyTrustedCertificate().empty());
            QCOMPARE(status, QStringLiteral("接続失敗"));
            QVERIFY(!all.contains(QStringLiteral("Sent: USER")));
        }
        form.findChild<QPushButton*>("btnAbort")->click();
    }
}

void SecureUploadFrmTest::sftpByKey() {
    TempFolder keys, remote, homeFolder;
    SshServer server(keys.Path());
    // The known_hosts the window uses is the one under HOME.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(homeFolder.Path()));
    const std::string file = homeFolder.Write("feed.rdf", "sftp feed\r\n");
    TRssProjectOptions options;
    options.FtpProtocol = TUploadProtocol::Sftp;
    options.FtpHost = "127.0.0.1";
    options.FtpPort = server.Port();
    options.FtpUser = "root";
    options.FtpKeyFile = server.UserKey();
    options.FtpTargetDir = remote.Path();
    options.FtpTargetFile = "feed.rdf";
    TFtpForm form(nullptr);
    TrustAnswerer answerer(form, true);
    QSignalSpy finished(&form, &TFtpForm::UploadFinished);
    form.Upload(file, options);
    const bool ended = finished.wait(60000);
    qputenv("HOME", oldHome);
    QVERIFY(ended);
    QVERIFY2(ErrorOf(form).empty(), ErrorOf(form).c_str());
    QCOMPARE(answerer.asked, 1);
    QVERIFY(answerer.text.contains(QString::fromStdString(server.HostKeyFingerprint())));
    QCOMPARE(QString::fromStdString(ReadWhole(remote.Path() + "/feed.rdf")),
             QStringLiteral("sftp feed\r\n"));
    QVERIFY(ReadWhole(homeFolder.Path() + "/.ssh/known_hosts").find("ssh-ed25519") !=
            std::string::npos);
    form.findChild<QPushButton*>("btnAbort")->click();
}

// The port follows the protocol until the user types one; the copy menu brings the protocol,
// the trusted certificate and the key file along.
void SecureUploadFrmTest::protocolChoiceAndPort() {
    TRssProjectList projects;
    auto source = std::make_unique<TRssProject>();
    source->Options.FtpProtocol = TUploadProtocol::Sftp;
    source->Options.FtpPort = 2222;
    source->Options.FtpKeyFile = "/keys/id";
    source->Options.FtpTrustedCertificate = "AA:BB";
    projects.Add(std::move(source));

    TRssProjectForm form(nullptr, projects);
    auto* protocol = form.findChild<QComboBox*>("cbFtpProtocol");
    auto* port = form.findChild<QLineEdit*>("edtFtpPort");
    QTimer::singleShot(0, &form, [&] {
        QCOMPARE(port->text(), QStringLiteral("21"));
        protocol->setCurrentIndex(2);
        QCOMPARE(port->text(), QStringLiteral("22"));
        protocol->setCurrentIndex(1);
        QCOMPARE(port->text(), QStringLiteral("21"));
        port->clear();
        QTest::keyClicks(port, QStringLiteral("990"));
        protocol->setCurrentIndex(2);
        QCOMPARE(port->text(), QStringLiteral("990"));
        form.findChild<QPushButton*>("btnOk")->click();
    });
    QVERIFY(form.Execute(TRssProjectOptions{}));
    QCOMPARE(form.Options().FtpProtocol, TUploadProtocol::Sftp);
    QCOMPARE(form.Options().FtpPort, 990);

    TRssProjectForm copying(nullptr, projects);
    QTimer::singleShot(0, &copying, [&] {
        copying.findChild<QPushButton*>("btnCopyFtpOptions")->click();
        auto* menu = copying.findChild<QMenu*>("pmProjectList");
        menu->actions().first()->trigger();
        menu->close();
        copying.findChild<QPushButton*>("btnOk")->click();
    });
    QVERIFY(copying.Execute(TRssProjectOptions{}));
    QCOMPARE(copying.Options().FtpProtocol, TUploadProtocol::Sftp);
    QCOMPARE(copying.Options().FtpPort, 2222);
    QCOMPARE(copying.Options().FtpKeyFile.str(), std::string("/keys/id"));
    QCOMPARE(copying.Options().FtpTrustedCertificate.str(), std::string("AA:BB"));
}

QTEST_MAIN(SecureUploadFrmTest)
#include "SecureUploadFrm_test.moc"
