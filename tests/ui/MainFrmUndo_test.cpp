// Undo and redo of every command of the menus, driven with real events: each command is done,
// undone and redone, and the store files saved after each step are compared byte for byte with
// those before and after the command.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <functional>

using namespace harness;

namespace {

// The path comes in as a compile definition, so the tests need no particular working directory;
// only the import command reads from it.
const QString Fixtures = QStringLiteral(CORVANE_TEST_FIXTURES);

// Project A with items a, b (unchecked), c; project B with z; the trash holds T with t.
void SaveUndoWorkspace(Workspace& ws) {
    // The dates fall from a to c and the list puts the newest first, so a, b and c stand in rows
    // 0, 1 and 2. The commands below pick items by these row numbers; changing a date here can
    // make them act on another item.
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"a", Date(2026, 3, 3, 9), true, "http://a.example/"},
                                   {"b", Date(2026, 3, 2, 9), false, "http://b.example/"},
                                   {"c", Date(2026, 3, 1, 9), true, "http://c.example/"}}));
    projects.Add(MakeProject("B", {{"z", Date(2026, 1, 1)}}));
    ws.Save("rss.xml", projects);
    TRssProjectList trash;
    trash.Add(MakeProject("T", {{"t", Date(2025, 1, 1)}}));
    ws.Save("trash.xml", trash);
}

QByteArray Stored(const Workspace& ws) {
    // Both stores are joined because a command may change either one, and some move a project
    // between them. The separator line keeps content that shifts from the end of one file to the
    // start of the other from comparing equal.
    return ws.ReadBytes("rss.xml") + "\n--- trash ---\n" + ws.ReadBytes("trash.xml");
}

// The settings dialog: a new name for the project, then OK.
ModalAnswerer::Handler RenameAnswer(const QString& name) {
    // The name is captured by value: the handler runs later, when the dialog opens, and by then
    // the caller's temporary string is gone.
    return [name](QWidget* dialog) {
        auto* title = Child<QLineEdit>(dialog, "edtProjectTitle");
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(5, 5));
        // Selecting everything first makes the typed name replace the old title instead of being
        // inserted into it.
        QTest::keyClick(title, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(title, name);
        QTest::mouseClick(Child<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
    };
}

void ChooseFromDateMenu(QWidget* f, const char* entry) {
    auto* button = Child<QToolButton>(f, "btnSetDateTime");
    auto* menu = Child<QMenu>(f, "pmSetDateTime");
    QTest::mouseClick(button, Qt::LeftButton);
    // The entry's geometry is usable only once the menu is laid out and shown. On a timeout the
    // macro returns from this helper alone, and the calling test goes on.
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(Child<QAction>(f, entry)).center());
}

// Asks the style where it draws the check box, since that place differs between styles. The
// rectangle is in viewport coordinates, so the click must go to the viewport and not to the list
// itself.
void ClickCheckBox(QTreeView* list, int row) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(list->model()->index(row, 0));
    // Without this feature flag the style reserves no room for a check box and the rectangle would
    // not be the one on screen.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

struct Command {
    // The test also compares this name, to find the command that takes two undo steps; renaming
    // that row means changing the test too.
    const char* name;    // the row of the table
    const char* caption; // what the undo command's caption names
    std::function<void(QWidget* form, ModalAnswerer& answerer)> run;
};

// The table is built once, on the first call, so an index taken by the data function still means
// the same command when the test body looks it up.
const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"title", "タイトルの変更",
         [](QWidget* f, ModalAnswerer&) {
             ClickRow(List(f), 1);
             TypeAndEnter(TitleField(f), QStringLiteral("new title"));
         }},
        {"url", "URLの変更",
         [](QWidget* f, ModalAnswerer&) {
             ClickRow(List(f), 0);
             TypeAndEnter(UrlField(f), QStringLiteral("http://new.example/"));
         }},
        {"description", "記述の変更",
         [](QWidget* f, ModalAnswerer&) {
             ClickRow(List(f), 2);
             TypeInto(DescriptionField(f), QStringLiteral("two"));
             // Return adds a line here instead of ending the edit, so it is the click on another
             // row that commits the text.
             Press(Qt::Key_Return);
             QTest::keyClicks(DescriptionField(f), QStringLiteral("lines"));
             ClickRow(List(f), 0);
         }},
        {"typed date", "更新日時の変更",
         [](QWidget* f, ModalAnswerer&) {
             // c is the oldest item, in row 2; the date in 2027 makes it the newest, so it moves
             // to row 0.
             ClickRow(List(f), 2);
             TypeAndEnter(DateField(f), QStringLiteral("2027/01/02"));
             QTRY_COMPARE(RowTitles(List(f)).first(), QStringLiteral("c")); // re-sorted
         }},
        {"midnight", "更新日時の変更",
         [](QWidget* f, ModalAnswerer&) {
             // b is dated 2 March at 9 o'clock, so midnight is a real change, and b still sorts
             // between a and c.
             ClickRow(List(f), 1);
             ChooseFromDateMenu(f, "pmiSetTimeZero");
         }},
        {"check box", "公開", [](QWidget* f, ModalAnswerer&) { ClickCheckBox(List(f), 1); }},
        {"new item", "新規アイテム",
         [](QWidget*, ModalAnswerer&) { Press(Qt::Key_N, Qt::ControlModifier); }},
        {"copy item", "アイテムの複製",
         [](QWidget* f, ModalAnswerer&) {
             ClickRow(List(f), 2);
             Press(Qt::Key_W, Qt::ControlModifier);
         }},
        {"delete item", "アイテムの削除",
         [](QWidget* f, ModalAnswerer&) {
             ClickRow(List(f), 1); // b is not checked: it goes at once
             Press(Qt::Key_Delete);
         }},
        {"withdraw checked item", "公開の取り消し",
         [](QWidget* f, ModalAnswerer&) {
             // a is checked, so Delete withdraws it first instead of removing it, unlike b above.
             ClickRow(List(f), 0);
             Press(Qt::Key_Delete);
         }},
        {"cut and paste to B", "アイテムの貼り付け",
         [](QWidget* f, ModalAnswerer&) {
             ClickRow(List(f), 0);
             Press(Qt::Key_X, Qt::ControlModifier);
             ClickNode(Tree(f), QStringLiteral("B"));
             ClickRow(List(f), 0);
             Press(Qt::Key_V, Qt::ControlModifier);
             // Cut and paste are two steps: the cut is undone too, so the test undoes it last.
         }},
        {"new project", "新規RSSプロジェクト",
         [](QWidget* f, ModalAnswerer& answerer) {
             // The answer is queued before the click, because a modal dialog holds up the click
             // until it is closed.
             answerer.Expect(RenameAnswer(QStringLiteral("N")));
             ClickToolButton(f, "actNewRssProject");
         }},
        {"project settings", "プロジェクト設定の変更",
         [](QWidget* f, ModalAnswerer& answerer) {
             ClickNode(Tree(f), QStringLiteral("B"));
             answerer.Expect(RenameAnswer(QStringLiteral("B2")));
             Press(Qt::Key_O, Qt::ControlModifier);
         }},
        {"delete project", "プロジェクトの削除",
         [](QWidget* f, ModalAnswerer&) { ClickToolButton(f, "actDeleteProject"); }},
        {"move project down", "プロジェクトの移動",
         [](QWidget* f, ModalAnswerer&) {
             ClickNode(Tree(f), QStringLiteral("A"));
             Press(Qt::Key_Down, Qt::ControlModifier);
         }},
        {"restore project", "プロジェクトを元に戻す",
         [](QWidget* f, ModalAnswerer&) {
             // T lies under the trash node and has a visible row to open the menu on only while
             // that node is expanded.
             Tree(f)->setExpanded(NodeByText(Tree(f), QStringLiteral("ごみ箱")), true);
             ChooseFromTreeMenu(f, NodeByText(Tree(f), QStringLiteral("T")), "actUnDeleteProject");
         }},
        {"empty trash", "ごみ箱を空にする",
         [](QWidget* f, ModalAnswerer&) {
             ChooseFromTreeMenu(f, NodeByText(Tree(f), QStringLiteral("ごみ箱")), "actEmptyTrash");
         }},
        {"import", "RSSの取り込み",
         [](QWidget* f, ModalAnswerer& answerer) {
             answerer.Expect([](QWidget* dialog) {
                 Child<QLineEdit>(dialog, "edtUri")->setText(Fixtures + "/two-items.rdf");
                 QTest::mouseClick(Child<QPushButton>(dialog, "btnOk"), Qt::LeftButton);
             });
             ClickToolButton(f, "actImportRss");
         }},
    };
    return commands;
}

void Undo() {
    // Key presses reach the shortcuts of the active window only, and a dialog closed just before
    // may have left the form inactive.
    EnsureActive();
    Press(Qt::Key_Z, Qt::ControlModifier);
}
void Redo() {
    EnsureActive();
    Press(Qt::Key_Y, Qt::ControlModifier);
}
void Save(QWidget* f) {
    // The shortcut of a disabled action does nothing, so pressing too early would leave the old
    // files in place to be compared.
    QTRY_VERIFY(Act(f, "actSaveFiles")->isEnabled()); // once the idle update has run
    Press(Qt::Key_S, Qt::ControlModifier);
}

} // namespace

class MainFrmUndoTest : public QObject {
    Q_OBJECT

private slots:
    void everyCommandIsUndoneAndRedone_data();
    void everyCommandIsUndoneAndRedone();
    void stepsSpanProjectsAndSurviveASave();
};

// A row carries just the index into the command table; the command's name becomes the row's tag in
// the test output.
void MainFrmUndoTest::everyCommandIsUndoneAndRedone_data() {
    QTest::addColumn<int>("command");
    for (size_t i = 0; i < Commands().size(); ++i)
        QTest::newRow(Commands()[i].name) << static_cast<int>(i);
}

void MainFrmUndoTest::everyCommandIsUndoneAndRedone() {
    QFETCH(int, command);
    const Command& c = Commands()[static_cast<size_t>(command)];
    Workspace ws;
    SaveUndoWorkspace(ws);
    // Read before the form opens, so the later comparison also requires the form to write an
    // unchanged workspace exactly as the fixture did.
    const QByteArray before = Stored(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();
    // Undo starts out empty; finding it empty again after the undo below shows that the command
    // left no further steps behind.
    QVERIFY(!Act(f, "actUndo")->isEnabled());

    c.run(f, answerer);
    QTRY_COMPARE(answerer.Pending(), 0);
    QVERIFY(form->Modified());
    QVERIFY2(Act(f, "actUndo")->text().contains(QString::fromUtf8(c.caption)),
             qPrintable(Act(f, "actUndo")->text()));
    Save(f);
    const QByteArray after = Stored(ws);
    // A command that changed nothing would pass the undo comparison without proving anything.
    QVERIFY(after != before);

    Undo();
    if (QByteArray(c.name) == "cut and paste to B")
        Undo();                // the cut
    QVERIFY(form->Modified()); // the files hold the command
    Save(f);
    QCOMPARE(Stored(ws), before);
    QVERIFY(!Act(f, "actUndo")->isEnabled());

    Redo();
    if (QByteArray(c.name) == "cut and paste to B")
        Redo();
    Save(f);
    QCOMPARE(Stored(ws), after);
    QVERIFY(!Act(f, "actRedo")->isEnabled());
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

// Undo goes back through the steps of several projects, a save in between; undoing to what the
// files hold makes the workspace unmodified again.
void MainFrmUndoTest::stepsSpanProjectsAndSurviveASave() {
    Workspace ws;
    SaveUndoWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    ClickRow(List(f), 0);
    TypeAndEnter(TitleField(f), QStringLiteral("A changed"));
    Save(f);
    ClickNode(Tree(f), QStringLiteral("B"));
    ClickRow(List(f), 0);
    TypeAndEnter(TitleField(f), QStringLiteral("B changed"));
    QVERIFY(form->Modified());

    // Typing not yet committed is the first thing undone.
    TypeInto(UrlField(f), QStringLiteral("http://typed/"));
    Undo();
    QCOMPARE(UrlField(f)->currentText(), QString());
    QCOMPARE(ToQString(form->RssProjects().Items(1)->Items.Items(0)->Title),
             QStringLiteral("B changed"));
    Undo();
    QCOMPARE(ToQString(form->RssProjects().Items(1)->Items.Items(0)->Title), QStringLiteral("z"));
    QVERIFY(!form->Modified()); // back to what was saved
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane"));
    // This goes back past the save: the files hold "A changed" while memory holds "a" again, so
    // the form counts as modified.
    Undo();
    QCOMPARE(ToQString(form->RssProjects().Items(0)->Items.Items(0)->Title), QStringLiteral("a"));
    QCOMPARE(SelectedNodeText(Tree(f)), QStringLiteral("A")); // the undo shows what it changed
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("a"));
    QVERIFY(form->Modified());
    // The first redo brings back "A changed", which is the saved state, and the second "B
    // changed".
    Redo();
    Redo();
    QCOMPARE(ToQString(form->RssProjects().Items(1)->Items.Items(0)->Title),
             QStringLiteral("B changed"));
}

QTEST_MAIN(MainFrmUndoTest)
#include "MainFrmUndo_test.moc"
