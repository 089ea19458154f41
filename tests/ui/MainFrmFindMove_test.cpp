// Finding items (the search field over the item list and find next through every project) and
// moving them to another project by a drag onto the tree, driven with real events.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStatusBar>

using namespace harness;

namespace {

// Project A: three items, one titled in full-width letters; project B: two; the trash: one.
void SaveFindWorkspace(Workspace& ws) {
    TRssProjectList projects;
    projects.Add(
        MakeProject("A", {{"Ｃｏｒｖａｎｅ日記", Date(2026, 3, 3), true, "http://a.example/1"},
                          {"weather", Date(2026, 3, 2), true, "http://a.example/corvane"},
                          {"lunch", Date(2026, 3, 1), true, "http://a.example/3"}}));
    projects.Add(
        MakeProject("B", {{"news", Date(2026, 2, 2), true, "http://b.example/1"},
                          {"CORVANE release", Date(2026, 2, 1), true, "http://b.example/2"}}));
    ws.Save("rss.xml", projects);
}

QLineEdit* SearchField(QWidget* form) {
    return Child<QLineEdit>(form, "edtSearch");
}

// Drops the items selected in the list onto node of the tree, as the window system delivers a
// drag: enter, move, drop.
Qt::DropAction DropSelectedItems(QWidget* form, const QString& node,
                                 Qt::KeyboardModifiers modifiers) {
    QTreeView* list = List(form);
    QTreeView* tree = Tree(form);
    std::unique_ptr<QMimeData> data(
        list->model()->mimeData(list->selectionModel()->selectedRows()));
    const QPoint at = tree->visualRect(NodeByText(tree, node)).center();
    const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at, offered, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(at, offered, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(tree->viewport(), &move);
    if (!move.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(at, offered, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(tree->viewport(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace

class MainFrmFindMoveTest : public QObject {
    Q_OBJECT

private slots:
    void searchFiltersAsTypedFoldingCaseAndWidth();
    void findNextGoesThroughEveryProject();
    void dragMovesOrCopiesItemsToAnotherProject();
};

void MainFrmFindMoveTest::searchFiltersAsTypedFoldingCaseAndWidth() {
    Workspace ws;
    SaveFindWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    ClickRow(List(f), 2);
    Press(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(SearchField(f)->hasFocus());

    // Full-width letters in a title, a URL in lower case: both found by "CORVANE".
    QTest::keyClicks(SearchField(f), QStringLiteral("CORVANE"));
    QCOMPARE(RowTitles(List(f)), (QStringList{"Ｃｏｒｖａｎｅ日記", "weather"}));
    QCOMPARE(SelectedRow(List(f)), 0); // the item shown was not found: the first row is
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("Ｃｏｒｖａｎｅ日記"));
    QTest::keyClicks(SearchField(f), QStringLiteral(" xyz")); // every word must be found
    QCOMPARE(RowTitles(List(f)), QStringList());
    QVERIFY(!TitleField(f)->isEnabled());
    QVERIFY(!form->statusBar()->currentMessage().isEmpty());

    // Escape clears the search; the list shows every item again with the selection kept.
    QTest::keyClick(SearchField(f), Qt::Key_Backspace);
    QTest::keyClick(SearchField(f), Qt::Key_Backspace);
    QTest::keyClick(SearchField(f), Qt::Key_Backspace);
    QTest::keyClick(SearchField(f), Qt::Key_Backspace);
    QCOMPARE(RowTitles(List(f)), (QStringList{"Ｃｏｒｖａｎｅ日記", "weather"})); // back again
    ClickRow(List(f), 1);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("weather"));
    QTest::mouseClick(SearchField(f), Qt::LeftButton);
    QTest::keyClick(SearchField(f), Qt::Key_Escape);
    QCOMPARE(SearchField(f)->text(), QString());
    QCOMPARE(RowTitles(List(f)), (QStringList{"Ｃｏｒｖａｎｅ日記", "weather", "lunch"}));
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("weather"));
    QVERIFY(!form->Modified()); // searching changes nothing

    // An item is found by the texts it has now, not those it had when first searched.
    Press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(SearchField(f), QStringLiteral("lunch"));
    QCOMPARE(RowTitles(List(f)), QStringList{"lunch"});
    TypeAndEnter(TitleField(f), QStringLiteral("dinner"));
    Press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(SearchField(f), QStringLiteral("dinner"));
    QCOMPARE(RowTitles(List(f)), QStringList{"dinner"});
    QTest::keyClick(SearchField(f), Qt::Key_Escape);
    Press(Qt::Key_Z, Qt::ControlModifier); // the undo puts the old title back: found by it again
    Press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(SearchField(f), QStringLiteral("lunch"));
    QCOMPARE(RowTitles(List(f)), QStringList{"lunch"});
}

void MainFrmFindMoveTest::findNextGoesThroughEveryProject() {
    Workspace ws;
    SaveFindWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    Press(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(SearchField(f), QStringLiteral("corvane"));
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("Ｃｏｒｖａｎｅ日記"));
    QTest::keyClick(SearchField(f), Qt::Key_Return);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("weather"));
    Press(Qt::Key_F3);
    QCOMPARE(SelectedNodeText(Tree(f)), QStringLiteral("B")); // on in the next project
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("CORVANE release"));
    Press(Qt::Key_F3);
    QCOMPARE(SelectedNodeText(Tree(f)), QStringLiteral("A")); // round to the first again
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("Ｃｏｒｖａｎｅ日記"));
}

void MainFrmFindMoveTest::dragMovesOrCopiesItemsToAnotherProject() {
    Workspace ws;
    SaveFindWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    const TRssProject& a = *form->RssProjects().Items(0);
    const TRssProject& b = *form->RssProjects().Items(1);

    // Onto its own project, or the trash node: refused.
    ClickRow(List(f), 1);
    QCOMPARE(DropSelectedItems(f, QStringLiteral("A"), {}), Qt::IgnoreAction);
    QCOMPARE(DropSelectedItems(f, QStringLiteral("ごみ箱"), {}), Qt::IgnoreAction);

    // A plain drag moves the item; the list selects the row that followed it.
    QCOMPARE(DropSelectedItems(f, QStringLiteral("B"), {}), Qt::MoveAction);
    QCOMPARE(RowTitles(List(f)), (QStringList{"Ｃｏｒｖａｎｅ日記", "lunch"}));
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("lunch"));
    QCOMPARE(a.Items.Count(), 2);
    QCOMPARE(b.Items.Count(), 3);
    QCOMPARE(ToQString(b.Items.Items(0)->Title), QStringLiteral("weather")); // sorted by date
    QVERIFY(form->Modified());

    // With Shift held it copies, texts, date and check mark alike.
    ClickRow(List(f), 0);
    QCOMPARE(DropSelectedItems(f, QStringLiteral("B"), Qt::ShiftModifier), Qt::CopyAction);
    QCOMPARE(a.Items.Count(), 2);
    QCOMPARE(b.Items.Count(), 4);
    QCOMPARE(b.Items.Items(0)->Title, a.Items.Items(0)->Title);
    QCOMPARE(b.Items.Items(0)->Url, a.Items.Items(0)->Url);
    QCOMPARE(b.Items.Items(0)->DateTime, a.Items.Items(0)->DateTime);

    // Both are steps of the undo.
    Press(Qt::Key_Z, Qt::ControlModifier);
    Press(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->RssProjects().Items(0)->Items.Count(), 3);
    QCOMPARE(form->RssProjects().Items(1)->Items.Count(), 2);
    QVERIFY(!form->Modified());
}

QTEST_MAIN(MainFrmFindMoveTest)
#include "MainFrmFindMove_test.moc"
