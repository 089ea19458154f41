// The window with a real Secret Service (gnome-keyring-daemon on a bus of the test's own): a save
// takes the passwords out of every file the window writes, the settings dialog shows where the
// password is without holding it, and an upload reads it back from the keyring.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/PyFtpServer.h"
#include "ui/dialogs/RssProjectFrm.h"
#include "ui/upload/FtpFrm.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>

using namespace harness;

namespace {

const std::string Password = "Wq4-window-keyring-pw-8812";

} // namespace

class MainFrmKeyringTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { corvane_test::PrivateKeyring::Shared().Clear(); }
    void saveMovesThePasswordOutOfEveryFile();
};

void MainFrmKeyringTest::saveMovesThePasswordOutOfEveryFile() {
    corvane_test::PyFtpServer server("feeds", Password);
    Workspace ws;
    TRssProjectList projects;
    auto project = MakeProject("A", {{"stored", Date(2026, 3, 1)}});
    TRssProjectOptions& o = project->Options;
    o.Ftp.Host = "127.0.0.1";
    o.Ftp.Port = server.Port();
    o.Ftp.User = server.User();
    o.Ftp.Password = Password;
    o.Ftp.Passive = true;
    o.Ftp.TargetFile = "a.rdf";
    projects.Add(std::move(project));
    ws.Save("rss.xml", projects);
    QVERIFY(ws.ReadBytes("rss.xml").contains("<password>"));

    ModalAnswerer answerer;
    auto form = ws.Open();
    TypeInto(TitleField(form.get()), QStringLiteral("typed"));
    Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!form->Modified());
    const QByteArray rss = ws.ReadBytes("rss.xml");
    QVERIFY(rss.contains("<password></password>"));
    QVERIFY(rss.contains("<keyring>"));
    QCOMPARE(corvane_test::PrivateKeyring::Shared().Entries().size(), size_t(1));
    QCOMPARE(corvane_test::PrivateKeyring::Shared().Entries()[0].secret, Password);

    // The dialog says the keyring holds it, and has no copy of it.
    answerer.Expect([](QWidget* modal) {
        auto* dialog = qobject_cast<TRssProjectForm*>(modal);
        QVERIFY(dialog);
        auto* field = modal->findChild<QLineEdit*>(QStringLiteral("edtFtpPassword"));
        QCOMPARE(field->text(), QString());
        QVERIFY(field->placeholderText().contains(QStringLiteral("キーリング")));
        QVERIFY(
            modal->findChild<QAction*>(QStringLiteral("actForgetKeyringPassword"))->isVisible());
        dialog->reject();
    });
    Act(form.get(), "actRssProjectOptions")->trigger();

    // The upload gets it from the keyring.
    Press(Qt::Key_U, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(
        OwnWindows<TFtpForm>().size() == 1 && !OwnWindows<TFtpForm>()[0]->IsUploading(), 30000);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
    QVERIFY(QByteArray::fromStdString(server.ReadFile("a.rdf")).contains("typed"));

    // The project stops using the keyring: the entry goes with the next save.
    answerer.Expect([](QWidget* modal) {
        modal->findChild<QAction*>(QStringLiteral("actForgetKeyringPassword"))->trigger();
        auto* field = modal->findChild<QLineEdit*>(QStringLiteral("edtFtpPassword"));
        QCOMPARE(field->placeholderText(), QString());
        modal->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    });
    Act(form.get(), "actRssProjectOptions")->trigger();
    QTRY_VERIFY(form->Modified());
    Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!ws.ReadBytes("rss.xml").contains("<keyring>"));
    QVERIFY(corvane_test::PrivateKeyring::Shared().Entries().empty());

    QVERIFY(form->close());
    form.reset();
    const QByteArray password = QByteArray::fromStdString(Password);
    QVERIFY(!ws.ReadBytes("rss.xml").contains(password));
    QVERIFY(!ws.ReadBytes("Corvane.ini").isEmpty());
    QVERIFY(!ws.ReadBytes("Corvane.ini").contains(password));
    QVERIFY(ws.SettingsBytes().contains("[Window]"));
    QVERIFY(!ws.SettingsBytes().contains(password));
}

QTEST_MAIN(MainFrmKeyringTest)
#include "MainFrmKeyring_test.moc"
