// The upload window and the settings dialog with FTPS and SFTP projects, against real servers.
#include "platform/CurlFeatures.h"
#include "platform/Errors.h"
#include "support/UploadWindowDriver.h"
#include "ui/dialogs/RssProjectFrm.h"
#include "ui/upload/FtpFrm.h"

#include "tests/support/SecureServers.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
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

#include <memory>
#include <unistd.h>

using namespace corvane_test;

namespace {

// Answers the trust question when it shows, and keeps its text.
struct TrustAnswerer {
    // The timer belongs to this object, so polling stops when the object goes. Its lambda refers
    // to the form as well, so declare the answerer after the form; it is then destroyed first.
    QTimer timer;
    QString text;
    int asked = 0;
    TrustAnswerer(QWidget& form, bool yes) {
        // The question comes up at some point during the upload, so the form is searched for it on
        // every tick, 20 ms apart. A box that exists but is no longer visible is skipped, so an
        // answered question is not counted twice.
        QObject::connect(&timer, &QTimer::timeout, [this, &form, yes] {
            auto* box = form.findChild<QMessageBox*>("TrustQuestion");
            if (!box || !box->isVisible())
                return;
            // The count and the text are taken before the click, since the click closes the box.
            ++asked;
            text = box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        timer.start(20);
    }
};

// The upload's error is held as an exception pointer; rethrowing it is the way to reach its
// message. An empty result stands for no error.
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
    void sftpLogin_data();
    void sftpLogin();
    void protocolChoiceAndPort();
};

// A self-signed certificate: the window asks, shows the fingerprint, and on yes uploads and
// hands the fingerprint back for the project; on no the upload stops before the login.
void SecureUploadFrmTest::ftpsTrustQuestion() {
    // The folders are declared before the server, so they are destroyed after it and outlast its
    // use of them.
    TempFolder certs, home, local;
    TestCertificates ca(certs.Path());
    const std::string cert = ca.SelfSigned("self");
    PyFtpsServer server(cert, home.Path());
    const std::string file = local.Write("feed.rdf", "<rdf/>");
    const QString fingerprint = QString::fromStdString(TestCertificates::Fingerprint(cert));
    // Each round has a new form and new options with no trusted certificate in them, so the
    // question is expected once in both rounds.
    for (const bool yes : {false, true}) {
        TRssProjectOptions options;
        options.Ftp.Protocol = TUploadProtocol::Ftps;
        options.Ftp.Host = "127.0.0.1";
        options.Ftp.Port = server.Port();
        options.Ftp.User = server.User();
        options.Ftp.Password = server.Password();
        // Separate names make sure that the file read in the "yes" round was not left by the other
        // one.
        options.Ftp.TargetFile = yes ? "yes.rdf" : "no.rdf";
        TFtpForm form(nullptr);
        TrustAnswerer answerer(form, yes);
        // The spy has to exist before the upload starts, or the signal could come before anyone
        // listens.
        QSignalSpy finished(&form, &TFtpForm::UploadFinished);
        StartUpload(form, file, options);
        QVERIFY(finished.wait(60000));
        QCOMPARE(answerer.asked, 1);
        QVERIFY2(answerer.text.contains(fingerprint), qPrintable(answerer.text));
        QVERIFY(answerer.text.contains(QStringLiteral("信頼された認証局")));
        const QString status = form.findChild<QLabel*>("lblStatus")->text();
        auto* log = form.findChild<QListWidget*>("lbFtpLog");
        QString all;
        for (int i = 0; i < log->count(); ++i)
            all += log->item(i)->text() + "\n";
        // The password must not appear in the log in either round; after a yes, the PASS line is
        // expected with asterisks in its place.
        QVERIFY(!all.contains(QString::fromStdString(server.Password())));
        if (yes) {
            QVERIFY2(ErrorOf(form).empty(), ErrorOf(form).c_str());
            QCOMPARE(QString::fromStdString(form.NewlyTrustedCertificate()), fingerprint);
            QCOMPARE(status, QStringLiteral("接続終了"));
            // 6 is the length of "<rdf/>", the content that has to arrive.
            QCOMPARE(QString::fromStdString(ReadWhenComplete(home.Path() + "/yes.rdf", 6)),
                     QStringLiteral("<rdf/>"));
            QVERIFY(all.contains(QStringLiteral("Sent: PASS *****")));
        } else {
            QVERIFY(!ErrorOf(form).empty());
            QVERIFY(form.NewlyTrustedCertificate().empty());
            QCOMPARE(status, QStringLiteral("接続失敗"));
            // No USER line in the log means the refusal ended the session before a name or
            // password was sent.
            QVERIFY(!all.contains(QStringLiteral("Sent: USER")));
        }
        form.findChild<QPushButton*>("btnAbort")->click();
    }
}

void SecureUploadFrmTest::sftpLogin_data() {
    QTest::addColumn<bool>("byPassword");
    QTest::newRow("key file") << false;
    QTest::newRow("password") << true;
}

// By key file into a folder named absolutely, and by the password of an account made for the
// test into its login folder: the unknown host key is asked about and kept, the feed arrives
// unchanged and the password shows nowhere in the window's log.
void SecureUploadFrmTest::sftpLogin() {
    QFETCH(bool, byPassword);
    // The skip ends this row alone; the key file row runs without root rights.
    if (byPassword && ::geteuid() != 0)
        QSKIP("a password login needs an account of its own, and only root can make one");
    TempFolder keys, remote, homeFolder, accountHome;
    SshServer server(keys.Path());
    // The account is made for the password row alone, hence the pointer. Declared after its home
    // folder, it is destroyed before that folder.
    std::unique_ptr<LocalAccount> account;
    if (byPassword)
        account = std::make_unique<LocalAccount>(accountHome.Path());
    // The known_hosts the window uses is the one under HOME.
    struct THomeGuard {
        // The old value is read when the guard is made, so the guard must stand before the qputenv
        // below. Its destructor puts HOME back on every way out, a failed check included.
        QByteArray old = qgetenv("HOME");
        ~THomeGuard() { qputenv("HOME", old); }
    } homeGuard;
    // The new home is a fresh folder without a known_hosts, so the host key is unknown and the
    // question has to come. The known_hosts of whoever runs the test stays out of it.
    qputenv("HOME", QByteArray::fromStdString(homeFolder.Path()));
    const std::string file = homeFolder.Write("feed.rdf", "sftp feed\r\n");
    TRssProjectOptions options;
    options.Ftp.Protocol = TUploadProtocol::Sftp;
    options.Ftp.Host = "127.0.0.1";
    options.Ftp.Port = server.Port();
    if (byPassword) {
        options.Ftp.User = account->Name();
        options.Ftp.Password = account->Password();
    } else {
        options.Ftp.User = "root";
        options.Ftp.KeyFile = server.UserKey();
        // The key login names its target folder in full; the password login leaves TargetDir
        // unset, so its feed is looked for in the account's home.
        options.Ftp.TargetDir = remote.Path();
    }
    options.Ftp.TargetFile = "feed.rdf";
    TFtpForm form(nullptr);
    TrustAnswerer answerer(form, true);
    QSignalSpy finished(&form, &TFtpForm::UploadFinished);
    StartUpload(form, file, options);
    QVERIFY(finished.wait(60000));
    QVERIFY2(ErrorOf(form).empty(), ErrorOf(form).c_str());
    QCOMPARE(answerer.asked, 1);
    QVERIFY(answerer.text.contains(QString::fromStdString(server.HostKeyFingerprint())));
    const std::string folder = byPassword ? accountHome.Path() : remote.Path();
    // The CR LF at the end must arrive as it was sent, which shows that the transfer does not
    // convert line ends.
    QCOMPARE(QString::fromStdString(ReadWhole(folder + "/feed.rdf")),
             QStringLiteral("sftp feed\r\n"));
    QVERIFY(ReadWhole(homeFolder.Path() + "/.ssh/known_hosts").find("ssh-ed25519") !=
            std::string::npos);
    if (byPassword) {
        auto* log = form.findChild<QListWidget*>("lbFtpLog");
        // Without this check an empty log would pass the loop below without having shown anything.
        QVERIFY(log->count() > 0);
        for (int i = 0; i < log->count(); ++i)
            QVERIFY(!log->item(i)->text().contains(QString::fromStdString(account->Password())));
    }
    form.findChild<QPushButton*>("btnAbort")->click();
}

// The port follows the protocol until the user types one; the copy menu brings the protocol,
// the trusted certificate and the key file along.
void SecureUploadFrmTest::protocolChoiceAndPort() {
    TRssProjectList projects;
    auto source = std::make_unique<TRssProject>();
    // None of these four values is what a new project gives the dialog, so finding them in the
    // second form proves that the copy brought them.
    source->Options.Ftp.Protocol = TUploadProtocol::Sftp;
    source->Options.Ftp.Port = 2222;
    source->Options.Ftp.KeyFile = "/keys/id";
    source->Options.Ftp.TrustedCertificate = "AA:BB";
    projects.Add(std::move(source));

    TRssProjectForm form(nullptr, projects);
    auto* protocol = form.findChild<QComboBox*>("cbFtpProtocol");
    auto* port = form.findChild<QLineEdit*>("edtFtpPort");
    // The answer is queued before Execute, which blocks until OK is pressed at the end of the
    // lambda.
    QTimer::singleShot(0, &form, [&] {
        QCOMPARE(port->text(), QStringLiteral("21"));
        protocol->setCurrentIndex(2);
        QCOMPARE(port->text(), QStringLiteral("22"));
        protocol->setCurrentIndex(1);
        QCOMPARE(port->text(), QStringLiteral("21"));
        // FTPS offers active mode only with a libcurl that keeps its data connection encrypted.
        auto* passive = form.findChild<QCheckBox*>("chkFtpPassive");
        // The passive box is open to change exactly when active FTPS is possible, and it has a
        // tooltip exactly when it is not.
        QCOMPARE(passive->isEnabled(), SecureUploadLimits().ActiveFtps);
        QCOMPARE(passive->toolTip().isEmpty(), SecureUploadLimits().ActiveFtps);
        protocol->setCurrentIndex(2);
        QVERIFY(!passive->isEnabled());
        // Going back to index 1 makes the later switch to 2 a real change, one that would put 22
        // in the field had no port been typed.
        protocol->setCurrentIndex(1);
        port->clear();
        // The port is entered with keys rather than setText, because it is typing by the user that
        // stops the field from following the protocol.
        QTest::keyClicks(port, QStringLiteral("990"));
        protocol->setCurrentIndex(2);
        QCOMPARE(port->text(), QStringLiteral("990"));
        form.findChild<QPushButton*>("btnOk")->click();
    });
    QVERIFY(form.Execute(TRssProjectOptions{}));
    QCOMPARE(form.Options().Ftp.Protocol, TUploadProtocol::Sftp);
    QCOMPARE(form.Options().Ftp.Port, 990);

    TRssProjectForm copying(nullptr, projects);
    QTimer::singleShot(0, &copying, [&] {
        copying.findChild<QPushButton*>("btnCopyFtpOptions")->click();
        auto* menu = copying.findChild<QMenu*>("pmProjectList");
        // Triggering the action directly does not close the menu as a mouse click would, so it is
        // closed by hand before OK is pressed.
        menu->actions().first()->trigger();
        menu->close();
        copying.findChild<QPushButton*>("btnOk")->click();
    });
    QVERIFY(copying.Execute(TRssProjectOptions{}));
    QCOMPARE(copying.Options().Ftp.Protocol, TUploadProtocol::Sftp);
    // The copy changes the protocol to SFTP as well, and that change must not replace the copied
    // 2222 with 22.
    QCOMPARE(copying.Options().Ftp.Port, 2222);
    QCOMPARE(copying.Options().Ftp.KeyFile.str(), std::string("/keys/id"));
    QCOMPARE(copying.Options().Ftp.TrustedCertificate.str(), std::string("AA:BB"));
}

QTEST_MAIN(SecureUploadFrmTest)
#include "SecureUploadFrm_test.moc"
