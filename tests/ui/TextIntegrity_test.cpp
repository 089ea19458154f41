// Text typed, pasted or found in old files keeps its characters through the real window, the
// store and the feeds, and nothing that XML forbids gets through.
#include "feed/FeedEncoding.h"
#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"
#include "tests/common/UnicodeTable.h"
#include "text/FeedText.h"

#include <QClipboard>
#include <QInputMethodEvent>

using namespace harness;

class TextIntegrityTest : public QObject {
    Q_OBJECT

private slots:
    void everyCharacterSurvivesEditRestartHistoryAndFeeds_data();
    void everyCharacterSurvivesEditRestartHistoryAndFeeds();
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

void TextIntegrityTest::everyCharacterSurvivesEditRestartHistoryAndFeeds_data() {
    QTest::addColumn<QString>("typed");
    for (const TUnicodeRow& row : UnicodeTable())
        QTest::newRow(row.name) << QString::fromStdString("x" + row.text + "y");
}

void TextIntegrityTest::everyCharacterSurvivesEditRestartHistoryAndFeeds() {
    QFETCH(QString, typed);
    const std::string expected = typed.toStdString();
    Workspace ws;
    SaveOneItemWorkspace(ws);
    ModalAnswerer answerer;
    {
        auto form = ws.Open();
        QWidget* f = form.get();
        CommitFromInputMethod(TitleField(f), typed);
        Press(Qt::Key_Return);
        CommitFromInputMethod(DescriptionField(f), typed);
        QTest::mouseClick(TitleField(f)->lineEdit(), Qt::LeftButton);
        Press(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!form->Modified());
        // The field shows what the item holds: nothing was changed on its way in.
        QCOMPARE(TitleField(f)->currentText(), typed);
        QVERIFY(form->close());
    }

    // A new start: the store, the editor and the input history give back every character.
    auto form = ws.Open();
    const TRssItem& item = *form->RssProjects().Items(0)->Items.Items(0);
    QCOMPARE(item.Title, expected);
    QCOMPARE(item.Description, TStringList{expected});
    QCOMPARE(TitleField(form.get())->currentText(), typed);
    QCOMPARE(DescriptionField(form.get())->toPlainText(), typed + u'\n');
    QVERIFY(!form->InputHistory().TitleHistory().empty());
    QCOMPARE(form->InputHistory().TitleHistory().front(), expected);

    // Both feeds carry every character, and an import reads each one back.
    TRssProject project;
    project.Items.Add(std::make_unique<TRssItem>(item));
    project.Options.RssTitle = expected;
    for (const char* encoding : {"UTF-8", "EUC-JP"}) {
        project.Options.RssEncoding = encoding;
        TRssProject imported;
        ReadRss(imported, BuildRss(project));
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
    QCOMPARE(item.Title, std::string("pqr\u301C"));
    QCOMPARE(item.Description, TStringList{"pqr\u301C"});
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
