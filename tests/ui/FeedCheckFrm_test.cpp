// The feed check and preview of the main window, driven with real events: the findings list and
// its double-click, the status bar when a faulty feed goes out, the reader's view of the feed.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"
#include "ui/dialogs/FeedCheckFrm.h"
#include "ui/dialogs/FeedPreviewFrm.h"

#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTreeWidget>

using namespace harness;

namespace {

// A project whose channel is complete; its items are the test's.
std::unique_ptr<TRssProject> FeedProject(const char* title, std::initializer_list<ItemData> items) {
    auto p = MakeProject(title, items);
    p->Options.RssTitle = std::string(title);
    p->Options.SiteUrl = "https://example.jp/";
    p->Options.RssUrl = std::string("https://example.jp/") + title + ".rdf";
    p->Options.RssDescription = std::string("説明");
    return p;
}

// Rows of the findings list as "subject | message".
QStringList FindingRows(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(1) + " | " + list->topLevelItem(i)->text(2);
    return rows;
}

QTreeWidgetItem* FindingRow(QTreeWidget* list, const QString& subject) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == subject)
            return list->topLevelItem(i);
    return nullptr;
}

void DoubleClick(QTreeWidget* list, QTreeWidgetItem* row) {
    QVERIFY(row);
    list->scrollToItem(row);
    const QPoint at = list->visualItemRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

void TypeFileName(QFileDialog* dialog, const QString& folder, const QString& name) {
    dialog->setDirectory(folder);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides accept()
}

} // namespace

class FeedCheckFrmTest : public QObject {
    Q_OBJECT

private slots:
    void checkListsFindingsAndDoubleClickSelectsTheItem();
    void exportOfAFaultyFeedSaysSoInTheStatusBar();
    void previewShowsTheFeedAsWritten();
};

void FeedCheckFrmTest::checkListsFindingsAndDoubleClickSelectsTheItem() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(FeedProject("A", {{"good", Date(2026, 3, 3), true, "https://example.jp/1"},
                                   {"bad", Date(2026, 3, 2), true, "example.jp/2"},
                                   {"old", Date(1990, 3, 1), true, "https://example.jp/3"}}));
    projects.Add(FeedProject("B", {{"fine", Date(2026, 3, 1), true, "https://example.jp/4"}}));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    // The command sits in the tools menu under its own name.
    QAction* check = Act(f, "actCheckFeed");
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("フィードを検査(&K)..."));
    QMenu* tools = nullptr;
    for (QAction* menu : form->menuBar()->actions())
        if (menu->text() == QStringLiteral("ツール(&T)"))
            tools = menu->menu();
    QVERIFY(tools && tools->actions().contains(check));

    ClickNode(Tree(f), "A");
    ClickRow(List(f), 0);
    ClickToolButton(f, "actCheckFeed");
    // A window of its own, so that the main window can come up over it at the item.
    QCOMPARE(OwnWindows<TFeedCheckForm>().size(), 1);
    auto* dialog = OwnWindows<TFeedCheckForm>()[0];
    QVERIFY(dialog->isVisible());
    QVERIFY(!(dialog->windowFlags() & Qt::WindowStaysOnTopHint));
    auto* findings = Child<QTreeWidget>(dialog, "lvFindings");
    QCOMPARE(FindingRows(findings),
             (QStringList{"アイテム 2「bad」 | URL が http:// か https:// で始まる完全な URL "
                          "ではありません: example.jp/2",
                          "アイテム 3「old」 | 日付が 1995 年より前です: 1990/03/01"}));
    QCOMPARE(Child<QLabel>(dialog, "lblSummary")->text(), QStringLiteral("エラー 1 件、警告 1 件"));

    // A double-click selects the item, also after the tree moved to another project.
    DoubleClick(findings, FindingRow(findings, "アイテム 2「bad」"));
    QTRY_VERIFY(f->isActiveWindow()); // back in the main window, at the item
    QCOMPARE(SelectedRow(List(f)), 1);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("bad"));
    ClickNode(Tree(f), "B");
    DoubleClick(findings, FindingRow(findings, "アイテム 3「old」"));
    QCOMPARE(SelectedNodeText(Tree(f)), QStringLiteral("A"));
    QCOMPARE(SelectedRow(List(f)), 2);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("old"));

    // The project of the findings is destroyed: its rows lead nowhere and break nothing.
    ClickToolButton(f, "actDeleteProject");
    ChooseFromTreeMenu(f, NodeByText(Tree(f), "ごみ箱"), "actEmptyTrash");
    QCOMPARE(NodeTexts(Tree(f)), (QStringList{"B", "ごみ箱"}));
    ClickNode(Tree(f), "B");
    DoubleClick(findings, FindingRow(findings, "アイテム 2「bad」"));
    QCOMPARE(SelectedNodeText(Tree(f)), QStringLiteral("B"));
    QCOMPARE(RowTitles(List(f)), QStringList{"fine"});

    // Checking again shows the selected project as it is now, in the same list.
    Idle();
    ClickToolButton(f, "actCheckFeed");
    QCOMPARE(FindingRows(findings), QStringList());
    QCOMPARE(Child<QLabel>(dialog, "lblSummary")->text(),
             QStringLiteral("問題は見つかりませんでした。"));
    QCOMPARE(OwnWindows<TFeedCheckForm>().size(), 1);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

void FeedCheckFrmTest::exportOfAFaultyFeedSaysSoInTheStatusBar() {
    Workspace ws;
    TRssProjectList projects;
    auto faulty = FeedProject("A", {{"", Date(2026, 3, 3), true, "example.jp/1"}});
    faulty->Options.RssTitle = "";
    projects.Add(std::move(faulty));
    projects.Add(FeedProject("B", {{"fine", Date(2026, 3, 1), true, "https://example.jp/4"}}));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    ClickNode(Tree(f), "A");
    answerer.Expect([&](QWidget* modal) {
        TypeFileName(qobject_cast<QFileDialog*>(modal), ws.Folder(), "a.rdf");
    });
    Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(ws.Exists("a.rdf")); // the export goes on
    QCOMPARE(form->statusBar()->currentMessage(),
             QStringLiteral(
                 "このフィードにはエラーが 2 件あります（「フィードを検査」で確認できます）"));

    ClickNode(Tree(f), "B");
    answerer.Expect([&](QWidget* modal) {
        TypeFileName(qobject_cast<QFileDialog*>(modal), ws.Folder(), "b.rdf");
    });
    Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(ws.Exists("b.rdf"));
    QCOMPARE(form->statusBar()->currentMessage(), QString());
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

void FeedCheckFrmTest::previewShowsTheFeedAsWritten() {
    Workspace ws;
    TRssProjectList projects;
    auto p = FeedProject("A", {{"first", Date(2026, 3, 4, 9, 5), true, "https://example.jp/1"},
                               {"hidden", Date(2026, 3, 3), false, "https://example.jp/2"},
                               {"second", Date(2026, 3, 2), true, "https://example.jp/3"},
                               {"beyond", Date(2026, 3, 1), true, "https://example.jp/4"}});
    p->Options.NumExportItems = 2;
    p->Options.RssEncoding = "EUC-JP";
    p->Items.Items(0)->Description = {std::string("本文 <b>そのまま</b>"),
                                      "<img src=\"file:///etc/hostname\">"};
    projects.Add(std::move(p));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();

    ClickNode(Tree(f), "A");
    ClickRow(List(f), 2);
    TypeInto(TitleField(f), QStringLiteral("typed")); // not committed yet: the preview commits
    ClickToolButton(f, "actPreviewFeed");
    auto* dialog = f->findChild<TFeedPreviewForm*>(QStringLiteral("FeedPreviewFrm"));
    QVERIFY(dialog && dialog->isVisible());
    auto* browser = Child<QTextBrowser>(dialog, "PreviewBrowser");
    const QString text = browser->toPlainText();
    const qsizetype first = text.indexOf("first");
    const qsizetype second = text.indexOf("typed");
    QVERIFY2(first > 0 && second > first, qPrintable(text));
    QVERIFY(!text.contains("hidden") && !text.contains("beyond"));
    QVERIFY(text.contains("2026/03/04 9:05:00"));
    QVERIFY(text.contains("本文 <b>そのまま</b>")); // plain text stays plain text
    const QString html = dialog->PageHtml();
    QVERIFY(html.contains("href=\"https://example.jp/1\""));
    QVERIFY(!html.contains("<img")); // a plain description is shown, its markup not obeyed
    // A description's own HTML may name files and addresses: the view loads none of them.
    QVERIFY(
        browser->loadResource(QTextDocument::ImageResource, QUrl::fromLocalFile(ws.File("rss.xml")))
            .isNull());
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

QTEST_MAIN(FeedCheckFrmTest)
#include "FeedCheckFrm_test.moc"
