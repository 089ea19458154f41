// Text typed, pasted or found in old files keeps its characters through the real window, the
// store and the feeds, and nothing that XML forbids gets through.
#include "feed/FeedEncoding.h"
#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"
#include "text/SjisText.h"

#include <QClipboard>
#include <QInputMethodEvent>

using namespace harness;

class TextIntegrityTest : public QObject {
    Q_OBJECT

private slots:
    void bestFitCharactersSurviveEditStoreAndFeeds_data();
    void bestFitCharactersSurviveEditStoreAndFeeds();
    void pastedControlCharactersAreDropped();
    void oldStoreWithControlCharactersLoadsAndSaysSo();
};

namespace {

void SaveOneItemWorkspace(Workspace& ws) {
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"a", Date(2026, 3, 3, 9), true, "http://a.example/"}}));
    ws.Save("rss.xml", projects);
}

// Clicks into a field, selects its text and replaces it by what an input method commits, the way
// Japanese text (and the characters of this test) arrives on a Linux desktop.
void CommitFromInputMethod(QWidget* field, const QString& text) {
    TypeInto(field, QString());
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(QApplication::focusWidget(), &commit);
}

} // namespace

void TextIntegrityTest::bestFitCharactersSurviveEditStoreAndFeeds_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("cp932");
    QTest::newRow("wave dash") << QStringLiteral("\u301C") << QByteArray("\x81\x60");
    QTest::newRow("double vertical line") << QStringLiteral("\u2016") << QByteArray("\x81\x61");
    QTest::newRow("minus sign") << QStringLiteral("\u2212") << QByteArray("\x81\x7C");
    QTest::newRow("cent sign") << QStringLiteral("\u00A2") << QByteArray("\x81\x91");
    QTest::newRow("pound sign") << QStringLiteral("\u00A3") << QByteArray("\x81\x92");
    QTest::newRow("not sign") << QStringLiteral("\u00AC") << QByteArray("\x81\xCA");
    QTest::newRow("em dash") << QStringLiteral("\u2014") << QByteArray("\x81\x5C");
}

void TextIntegrityTest::bestFitCharactersSurviveEditStoreAndFeeds() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, cp932);
    const std::string expected = "x" + cp932.toStdString() + "y";
    Workspace ws;
    SaveOneItemWorkspace(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    CommitFromInputMethod(TitleField(f), QStringLiteral("x") + typed + QStringLiteral("y"));
    Press(Qt::Key_Return);
    CommitFromInputMethod(DescriptionField(f), QStringLiteral("x") + typed + QStringLiteral("y"));
    QTest::mouseClick(TitleField(f)->lineEdit(), Qt::LeftButton);
    Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!form->Modified());
    const TRssItem& edited = *form->RssProjects().Items(0)->Items.Items(0);
    QCOMPARE(edited.Title, expected);
    QCOMPARE(edited.Description, TStringList{expected});

    const auto reloaded = ws.Load("rss.xml");
    TRssProject& project = *reloaded->Items(0);
    QCOMPARE(project.Items.Items(0)->Title, expected);
    QCOMPARE(project.Items.Items(0)->Description, TStringList{expected});

    for (const char* encoding : {"UTF-8", "EUC-JP"}) {
        project.Options.RssEncoding = encoding;
        const std::string feed = BuildRss(project);
        const std::string written = IsEucJp(project) ? SjisToEuc(expected) : SjisToUtf8(expected);
        QVERIFY2(feed.find("<title>" + written + "</title>") != std::string::npos, encoding);
        TRssProject imported;
        ReadRss(imported, feed);
        QCOMPARE(imported.Items.Count(), 1);
        QCOMPARE(imported.Items.Items(0)->Title, expected);
        QCOMPARE(imported.Items.Items(0)->Description, TStringList{expected});
    }
    QVERIFY(answerer.Unexpected().isEmpty());
}

void TextIntegrityTest::pastedControlCharactersAreDropped() {
    Workspace ws;
    SaveOneItemWorkspace(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    QApplication::clipboard()->setText(QStringLiteral("p\x01q\x0Br\x1B\u301C"));
    TypeInto(TitleField(f), QString());
    Press(Qt::Key_V, Qt::ControlModifier);
    Press(Qt::Key_Return);
    TypeInto(DescriptionField(f), QString());
    Press(Qt::Key_V, Qt::ControlModifier);
    QTest::mouseClick(TitleField(f)->lineEdit(), Qt::LeftButton);

    const TRssItem& item = *form->RssProjects().Items(0)->Items.Items(0);
    QCOMPARE(item.Title, std::string("pqr\x81\x60"));
    QCOMPARE(item.Description, TStringList{"pqr\x81\x60"});
    QVERIFY(answerer.Unexpected().isEmpty());
}

void TextIntegrityTest::oldStoreWithControlCharactersLoadsAndSaysSo() {
    Workspace ws;
    SaveOneItemWorkspace(ws);
    QByteArray old = ws.ReadBytes("rss.xml");
    old.replace("<title>A</title>", QByteArray("<title>A\x0B"
                                               "B</title>"));
    old.replace("<title>a</title>", QByteArray("<title>a\x00"
                                               "b</title>",
                                               18));
    ws.WriteBytes("rss.xml", old);

    ModalAnswerer answerer;
    answerer.ExpectButton(QMessageBox::Ok);
    auto form = ws.Open();
    QCOMPARE(answerer.SeenDialogs().size(), size_t(1));
    const QString message = answerer.SeenDialogs()[0].text;
    QVERIFY2(message.contains(QStringLiteral("制御文字を取り除いて読み込みました")) &&
                 message.contains(ws.File(QStringLiteral("rss.xml"))),
             qPrintable(message));
    QCOMPARE(NodeTexts(Tree(form.get())).first(), QStringLiteral("AB"));
    QCOMPARE(form->RssProjects().Items(0)->Items.Items(0)->Title, std::string("ab"));
    // Nothing was lost, so no copy of the old file is kept.
    QVERIFY(QDir(ws.Folder()).entryList({"rss.xml.*.unread"}, QDir::Files).isEmpty());

    // The next save writes the file clean.
    answerer.ExpectReject();
    ClickToolButton(form.get(), "actNewRssProject");
    Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!form->Modified());
    TRssProjectList saved;
    QCOMPARE(saved.LoadFromFile(ws.FilePath("rss.xml")), TLoadResult::Loaded);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

QTEST_MAIN(TextIntegrityTest)
#include "TextIntegrity_test.moc"
