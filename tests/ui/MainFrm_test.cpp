// The main window's frame, start-up, close sequence and project tree, driven with real key and
// mouse events against a temporary data folder.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"
#include "ui/common/ErrorBox.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolButton>
#include <sys/stat.h>

using namespace harness;

namespace {

// Text of the trash's own node. In the expected node lists of these tests, active projects stand
// before it and trashed ones after it: {"A", "X", Trash, "Y"} means A and X are active and Y is in
// the trash.
const QString Trash = QStringLiteral("ごみ箱");

// The order here matters: EnabledActions() and the expected list in actionsFollowTheSelectedNode()
// are both built by walking this array, so the two can be compared as lists. An action missing
// here, such as actUndo, is not checked by that test.
const char* const AllActions[] = {"actNewRssProject",   "actSaveFiles",  "actRssProjectOptions",
                                  "actDeleteProject",   "actExit",       "actNewItem",
                                  "actDeleteItem",      "actCopyItem",   "actUploadFile",
                                  "actImportRss",       "actExportRss",  "actAboutForm",
                                  "actUnDeleteProject", "actEmptyTrash", "actMoveUpProject",
                                  "actMoveDownProject", "actCheckFeed",  "actPreviewFeed"};

// Returns the names of the enabled actions in the order of AllActions. Idle() comes first, so the
// states are read after pending work and not straight after the click that changed the selection.
QStringList EnabledActions(QWidget* form) {
    Idle();
    QStringList enabled;
    for (const char* name : AllActions)
        if (Act(form, name)->isEnabled())
            enabled << QString::fromLatin1(name);
    return enabled;
}

// A separator becomes "-", so comparing the result checks the grouping of a menu or tool bar as
// well as the order of its actions.
QStringList ActionNames(const QList<QAction*>& actions) {
    QStringList names;
    for (QAction* a : actions)
        names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    return names;
}

// Gives the permission bits of a file or folder, or -1 if it can't be examined; -1 equals no real
// mode, so a missing path fails the comparison.
int FileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type but keeps the set-user, set-group and sticky bits, so a
    // comparison with 0700 also fails if one of those is set.
    return static_cast<int>(st.st_mode & 07777);
}

// Active projects A, B, C (A with two items) and trashed projects X, Y.
void SaveStandardWorkspace(Workspace& ws, int active = 3, int trashed = 2) {
    TRssProjectList projects, trash;
    // Three names, so active must lie between 0 and 3. A gets two items and the others one, which
    // lets a test tell from the row count or titles which project the list shows.
    const char* activeNames[] = {"A", "B", "C"};
    for (int i = 0; i < active; ++i)
        projects.Add(i == 0 ? MakeProject(activeNames[i], {{"first", Date(2026, 3, 2)},
                                                           {"second", Date(2026, 3, 1)}})
                            : MakeProject(activeNames[i], {{"only", Date(2026, 2, 1)}}));
    // Two names, so trashed may be at most 2.
    const char* trashNames[] = {"X", "Y"};
    for (int i = 0; i < trashed; ++i)
        trash.Add(MakeProject(trashNames[i], {{"gone", Date(2025, 1, 1)}}));
    // Both files are written even when a count is 0, so the form then finds an empty store instead
    // of none. Tests that need a missing store skip this helper.
    ws.Save("rss.xml", projects);
    ws.Save("trash.xml", trash);
}

// Titles in the order of the project list itself. Compared beside NodeTexts(), they show that the
// data moved along with the tree's nodes.
QStringList Titles(const TRssProjectList& list) {
    QStringList titles;
    for (int i = 0; i < list.Count(); ++i)
        titles << ToQString(list.Items(i)->GetTitle());
    return titles;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row. A test prepares its own Workspace before opening
// a form on it, and queues dialog answers before the step that raises the dialog. Workspace is
// declared ahead of the form, so the form is destroyed while its folder object still exists.
class MainFrmTest : public QObject {
    Q_OBJECT

private slots:
    void firstStartCreatesPrivateFoldersAndShowsTheTrashAlone();
    void frameHasTheCommandTableInItsPlaces();
    void actionsFollowTheSelectedNode_data();
    void actionsFollowTheSelectedNode();
    void itemActionsNeedTheListFocus();
    void newProjectIsAddedOnTopAndOpensTheSettings();
    void settingsRenameTheNodeOnlyOnOk();
    void deleteSelectsTheFollowingNode_data();
    void deleteSelectsTheFollowingNode();
    void deletedProjectsStackInTheTrash();
    void projectCommandsKeepTheTitleBeingTyped_data();
    void projectCommandsKeepTheTitleBeingTyped();
    void restoreAppendsAndSelectsTheNextTrashed_data();
    void restoreAppendsAndSelectsTheNextTrashed();
    void emptyTrashDestroysTheTrashedProjects();
    void moveUpAndDownStopAtTheEnds();
    void rightClickSelectsTheNodeForItsMenu();
    void closeAsksOnlyWithChanges_data();
    void closeAsksOnlyWithChanges();
    void closeStaysOpenWhenTheSaveFails();
    void errorBoxAppendsAPeriodAfterLaterCharacters_data();
    void errorBoxAppendsAPeriodAfterLaterCharacters();
    void errorBoxShowsCaptionIconAndOk();
    void unreadStoreFileIsKeptAsACopy_data();
    void unreadStoreFileIsKeptAsACopy();
};

// Nothing is saved into the workspace beforehand, so the form has to create its folders itself and
// starts without a project.
void MainFrmTest::firstStartCreatesPrivateFoldersAndShowsTheTrashAlone() {
    Workspace ws;
    // Created before Open(), so that a message box raised during start-up is recorded and fails
    // the check below.
    ModalAnswerer answerer;
    auto form = ws.Open();
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));

    // The user folder and the data folder inside the workspace are both open to their owner alone.
    QCOMPARE(FileMode(ws.Root() + "/exe/user"), 0700);
    QCOMPARE(FileMode(ws.Folder()), 0700);
    QCOMPARE(NodeTexts(Tree(form.get())), QStringList{Trash});
    QCOMPARE(SelectedNodeText(Tree(form.get())), Trash);
    QCOMPARE(List(form.get())->model()->rowCount(), 0);
    for (QWidget* w : std::initializer_list<QWidget*>{TitleField(form.get()), UrlField(form.get()),
                                                      DateField(form.get()), TimeField(form.get()),
                                                      DescriptionField(form.get()),
                                                      Child<QWidget>(form.get(), "btnSetDateTime")})
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    // An empty editor shows no date at all, not the zero date.
    QCOMPARE(DateField(form.get())->text(), QString());
    QCOMPARE(TimeField(form.get())->text(), QString());
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane"));
    // Opening the form does not write a project store; one appears with a save.
    QVERIFY(!ws.Exists("rss.xml"));
}

// Checks the frame against fixed tables: first the order of menus, pop-up menu and tool bar, then
// the properties of each action. A new or moved action needs a change in both parts.
void MainFrmTest::frameHasTheCommandTableInItsPlaces() {
    Workspace ws;
    auto form = ws.Open();
    QWidget* f = form.get();

    QCOMPARE(form->size(), QSize(588, 467));
    QCOMPARE(form->font().family(), QStringLiteral("Noto Sans CJK JP"));
    QCOMPARE(form->font().pixelSize(), 12);
    QVERIFY(form->statusBar()->currentMessage().isEmpty());

    QStringList menus;
    QList<QStringList> menuActions;
    // Top-level menu actions carry a submenu, whose actions are collected at the same index as the
    // title, so menuActions[0] belongs to menus[0].
    for (QAction* a : form->menuBar()->actions()) {
        menus << a->text();
        menuActions << ActionNames(a->menu()->actions());
    }
    QCOMPARE(menus, (QStringList{"ファイル(&F)", "編集(&E)", "ツール(&T)", "ヘルプ(&H)"}));
    QCOMPARE(menuActions[0],
             (QStringList{"actNewRssProject", "actSaveFiles", "actRssProjectOptions",
                          "actDeleteProject", "-", "actMoveUpProject", "actMoveDownProject", "-",
                          "actUnDeleteProject", "actEmptyTrash", "-", "actExit"}));
    QCOMPARE(menuActions[1], (QStringList{"actUndo", "actRedo", "-", "actCut", "actCopy",
                                          "actPaste", "-", "actNewItem", "actDeleteItem",
                                          "actCopyItem", "-", "actFind", "actFindNext"}));
    QCOMPARE(menuActions[2], (QStringList{"actUploadFile", "actImportRss", "actExportRss", "-",
                                          "actCheckFeed", "actPreviewFeed"}));
    QCOMPARE(menuActions[3], QStringList{"actAboutForm"});
    QCOMPARE(ActionNames(Child<QMenu>(f, "pmRssTreeView")->actions()),
             (QStringList{"actNewRssProject", "actRssProjectOptions", "actDeleteProject", "-",
                          "actMoveUpProject", "actMoveDownProject", "-", "actUnDeleteProject",
                          "actEmptyTrash"}));
    // Kept in a variable because the loop over the rows below asks it for the button of each
    // action with a tool tip.
    auto* toolBar = Child<QToolBar>(f, "ToolBar");
    QCOMPARE(
        ActionNames(toolBar->actions()),
        (QStringList{"actNewRssProject", "actSaveFiles", "actRssProjectOptions", "actDeleteProject",
                     "-", "actNewItem", "actDeleteItem", "actCopyItem", "-", "actUploadFile",
                     "actImportRss", "actExportRss", "-", "actCheckFeed", "actPreviewFeed"}));

    // Expected properties of one action. An image of -1 stands for an action without a picture,
    // and an empty shortcut for one without a key.
    struct Row {
        const char* name;
        const char* caption;
        const char* category;
        QKeySequence shortcut;
        int image;
        const char* toolTip; // null: not on the tool bar
    };
    const Row rows[] = {
        {"actNewRssProject",
         "新規RSSプロジェクト(&N)...",
         "ファイル",
         {},
         0,
         "新規RSSプロジェクト"},
        {"actSaveFiles", "保存(&S)", "ファイル", QKeySequence("Ctrl+S"), 1, "保存"},
        {"actRssProjectOptions", "プロジェクト設定(&O)...", "ファイル", QKeySequence("Ctrl+O"), 2,
         "プロジェクト設定"},
        {"actDeleteProject", "プロジェクトを削除(&D)", "ファイル", {}, 3, "プロジェクトを削除"},
        {"actExit", "終了(&X)", "ファイル", {}, -1, nullptr},
        {"actNewItem", "新規アイテム(&N)", "編集", QKeySequence("Ctrl+N"), 4, "新規アイテム"},
        {"actDeleteItem", "アイテムの削除(&D)", "編集", {}, 5, "アイテムの削除"},
        {"actCopyItem", "アイテムの複製(&W)", "編集", QKeySequence("Ctrl+W"), 6, "アイテムの複製"},
        {"actUploadFile", "RSSをアップロード(&U)...", "ツール", QKeySequence("Ctrl+U"), 7,
         "RSSをアップロード"},
        {"actImportRss", "RSSの取り込み(&I)...", "ツール", {}, 8, "RSSの取り込み"},
        {"actExportRss", "RSSの保存(&S)...", "ツール", QKeySequence("Ctrl+Shift+S"), 9,
         "RSSの保存"},
        {"actCheckFeed", "フィードを検査(&K)...", "ツール", {}, 10, "フィードを検査"},
        {"actPreviewFeed", "フィードのプレビュー(&P)...", "ツール", {}, 11, "フィードのプレビュー"},
        {"actAboutForm", "バージョン情報(&A)...", "ヘルプ", {}, -1, nullptr},
        // "元に戻す" alone is the undo of the edit menu.
        {"actUnDeleteProject", "プロジェクトを元に戻す(&R)", "ファイル", {}, -1, nullptr},
        {"actEmptyTrash", "ごみ箱を空にする(&B)", "ファイル", {}, -1, nullptr},
        {"actMoveUpProject", "プロジェクトを上へ(&U)", "ファイル", QKeySequence("Ctrl+Up"), -1,
         nullptr},
        {"actMoveDownProject", "プロジェクトを下へ(&W)", "ファイル", QKeySequence("Ctrl+Down"), -1,
         nullptr},
        {"actUndo", "元に戻す(&U)", "編集", QKeySequence("Ctrl+Z"), -1, nullptr},
        {"actRedo", "やり直し(&R)", "編集", QKeySequence("Ctrl+Y"), -1, nullptr},
        {"actCut", "アイテムの切り取り(&T)", "編集", {}, -1, nullptr},
        {"actCopy", "アイテムのコピー(&C)", "編集", {}, -1, nullptr},
        {"actPaste", "アイテムの貼り付け(&P)", "編集", {}, -1, nullptr},
        {"actFind", "検索(&F)", "編集", QKeySequence("Ctrl+F"), -1, nullptr},
        {"actFindNext", "次を検索(&G)", "編集", QKeySequence("F3"), -1, nullptr},
    };
    for (const Row& row : rows) {
        QAction* a = Act(f, row.name);
        // Ends the test with the action's name if the lookup finds nothing, before the pointer is
        // used.
        QVERIFY2(a, row.name);
        QCOMPARE(a->text(), QString::fromUtf8(row.caption));
        QCOMPARE(a->property("category").toString(), QString::fromUtf8(row.category));
        QCOMPARE(a->property("imageIndex").toInt(), row.image);
        // Del, Ctrl+X, Ctrl+C and Ctrl+V are the item commands' only while the list has the focus.
        if (!QByteArrayList{"actDeleteItem", "actCut", "actCopy", "actPaste"}.contains(row.name))
            QCOMPARE(a->shortcut(), row.shortcut);
        // Rows without a tool tip must be skipped: widgetForAction() returns null for an action
        // that is not on the tool bar, and the result is dereferenced.
        if (row.toolTip)
            QCOMPARE(toolBar->widgetForAction(a)->toolTip(), QString::fromUtf8(row.toolTip));
    }
}

// Each row selects one kind of node and lists what is enabled then. No row holds actSaveFiles, as
// nothing has been edited, nor actDeleteItem and actCopyItem, as the click leaves the focus in the
// tree and not in the list.
void MainFrmTest::actionsFollowTheSelectedNode_data() {
    QTest::addColumn<int>("trashed");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("enabled");
    // Enabled whichever node is selected; each row adds its own actions to these.
    const QStringList always{"actNewRssProject", "actExit", "actAboutForm"};
    // Both move actions are enabled although A is the sole active project. They depend on the kind
    // of node and not on its position, as moveUpAndDownStopAtTheEnds() also checks.
    QTest::newRow("active project")
        << 1 << "A"
        << always + QStringList{"actRssProjectOptions", "actDeleteProject",   "actNewItem",
                                "actUploadFile",        "actImportRss",       "actExportRss",
                                "actMoveUpProject",     "actMoveDownProject", "actCheckFeed",
                                "actPreviewFeed"};
    QTest::newRow("trashed project") << 1 << "X" << always + QStringList{"actUnDeleteProject"};
    QTest::newRow("trash with a project") << 1 << Trash << always + QStringList{"actEmptyTrash"};
    // With no trashed project there is nothing to empty, so the trash node adds no action of its
    // own.
    QTest::newRow("empty trash") << 0 << Trash << always;
}

void MainFrmTest::actionsFollowTheSelectedNode() {
    QFETCH(int, trashed);
    QFETCH(QString, node);
    QFETCH(QStringList, enabled);
    Workspace ws;
    SaveStandardWorkspace(ws, 1, trashed);
    auto form = ws.Open();
    ClickNode(Tree(form.get()), node);
    QCOMPARE(SelectedNodeText(Tree(form.get())), node);

    // Puts the row's names into the order of AllActions, so a data row may list them in any order.
    // A name that is not in AllActions drops out here, so a new action has to be added there too.
    QStringList expected;
    for (const char* name : AllActions)
        if (enabled.contains(QString::fromLatin1(name)))
            expected << QString::fromLatin1(name);
    QCOMPARE(EnabledActions(form.get()), expected);
}

// Moves the focus from the list to the title field and then to the tree, and checks after each
// step that the item commands follow it.
void MainFrmTest::itemActionsNeedTheListFocus() {
    Workspace ws;
    SaveStandardWorkspace(ws, 1, 0);
    auto form = ws.Open();
    QWidget* f = form.get();
    QAction* del = Act(f, "actDeleteItem");
    QAction* copy = Act(f, "actCopyItem");

    ClickRow(List(f), 1);
    Idle();
    QVERIFY(del->isEnabled() && copy->isEnabled());
    // The key belongs to the action just while the list has the focus; it is checked to be gone
    // once the title field takes over.
    QCOMPARE(del->shortcut(), QKeySequence(Qt::Key_Delete));

    // The click goes to the line edit inside the combo box, while the focus is checked on the
    // combo box, which is the focus proxy of its line edit.
    QTest::mouseClick(TitleField(f)->lineEdit(), Qt::LeftButton);
    QVERIFY(TitleField(f)->hasFocus());
    Idle();
    QVERIFY(!del->isEnabled() && !copy->isEnabled());
    // Being disabled is not enough: the shortcut itself is removed, which leaves the Del key to
    // the text field.
    QVERIFY(del->shortcut().isEmpty());

    // With the tree focused the item commands are off as well, though a row is selected.
    ClickNode(Tree(f), "A");
    Idle();
    QVERIFY(!del->isEnabled() && !copy->isEnabled());
}

void MainFrmTest::newProjectIsAddedOnTopAndOpensTheSettings() {
    Workspace ws;
    SaveStandardWorkspace(ws, 1, 0);
    ModalAnswerer answerer;
    auto form = ws.Open();
    // Queued before the click, because the settings dialog is modal and the click does not return
    // until it has been closed.
    answerer.ExpectReject();
    ClickToolButton(form.get(), "actNewRssProject");

    QCOMPARE(answerer.SeenDialogs().size(), size_t(1));
    QCOMPARE(answerer.SeenDialogs()[0].className, QStringLiteral("TRssProjectForm"));
    // Rejecting the settings does not take the project back: it stays at the top with its default
    // title, selected and counted as a change.
    QCOMPARE(NodeTexts(Tree(form.get())), (QStringList{"新規RSSファイル", "A", Trash}));
    QCOMPARE(SelectedNodeText(Tree(form.get())), QStringLiteral("新規RSSファイル"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane *"));
    QVERIFY(form->Modified());
    // The new project has no items yet, so the list is empty and there is no item for the editor
    // to work on.
    QCOMPARE(List(form.get())->model()->rowCount(), 0);
    QVERIFY(!TitleField(form.get())->isEnabled());
}

// Runs the settings dialog twice with the same new title, once cancelled and once accepted, so any
// difference in the outcome comes from the button.
void MainFrmTest::settingsRenameTheNodeOnlyOnOk() {
    Workspace ws;
    SaveStandardWorkspace(ws, 2, 0);
    ModalAnswerer answerer;
    auto form = ws.Open();
    // Builds the handler that fills in the open dialog. The inner lambda copies ok, since it runs
    // later, when the parameter of the outer call no longer exists.
    auto rename = [](bool ok) {
        return [ok](QWidget* dialog) {
            auto* title = Child<QLineEdit>(dialog, "edtProjectTitle");
            title->setText(QStringLiteral("日記"));
            auto* button = Child<QPushButton>(dialog, ok ? "btnOk" : "btnCancel");
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    ClickNode(Tree(form.get()), "B");
    answerer.Expect(rename(false));
    Press(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(NodeTexts(Tree(form.get())), (QStringList{"A", "B", Trash}));
    // A cancelled dialog must not mark the projects as modified, even though its title field was
    // changed.
    QVERIFY(!form->Modified());

    answerer.Expect(rename(true));
    Press(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(NodeTexts(Tree(form.get())), (QStringList{"A", "日記", Trash}));
    // Index 1 is the former B. The title is read from the project as well, since the node text
    // alone would not show that the data changed.
    QCOMPARE(ToQString(form->RssProjects().Items(1)->GetTitle()), QStringLiteral("日記"));
    QVERIFY(form->Modified());
    QVERIFY(answerer.Unexpected().isEmpty());
}

// The node that follows the deleted one gets the selection. Deleting B from A, B, C selects C;
// after C comes the trash node, so deleting C selects that and not B, and so does deleting a sole
// A.
void MainFrmTest::deleteSelectsTheFollowingNode_data() {
    QTest::addColumn<int>("active");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("selected");
    QTest::newRow("middle") << 3 << "B" << QStringList{"A", "C", Trash, "B"} << "C";
    QTest::newRow("last of three") << 3 << "C" << QStringList{"A", "B", Trash, "C"} << Trash;
    QTest::newRow("only") << 1 << "A" << QStringList{Trash, "A"} << Trash;
}

void MainFrmTest::deleteSelectsTheFollowingNode() {
    QFETCH(int, active);
    QFETCH(QString, deleted);
    QFETCH(QStringList, nodes);
    QFETCH(QString, selected);
    Workspace ws;
    SaveStandardWorkspace(ws, active, 0);
    auto form = ws.Open();
    ClickNode(Tree(form.get()), deleted);
    ClickToolButton(form.get(), "actDeleteProject");

    QCOMPARE(NodeTexts(Tree(form.get())), nodes);
    QCOMPARE(SelectedNodeText(Tree(form.get())), selected);
    QVERIFY(form->Modified());
    // The list and editor follow the new node.
    const TRssProject* shown = ShownProject(*form);
    // When the selection ends on the trash there is no shown project, so no rows and a disabled
    // editor are expected. In the "middle" row C is shown, with one row and the title "only".
    QCOMPARE(List(form.get())->model()->rowCount(), shown ? shown->Items.Count() : 0);
    QCOMPARE(TitleField(form.get())->isEnabled(), shown != nullptr);
    if (shown)
        QCOMPARE(TitleField(form.get())->currentText(), ToQString(shown->Items.Items(0)->Title));
}

// Newly deleted projects go to the top of the trash: A is deleted first and B second, which gives
// B, A.
void MainFrmTest::deletedProjectsStackInTheTrash() {
    Workspace ws;
    SaveStandardWorkspace(ws, 3, 0);
    auto form = ws.Open();
    ClickNode(Tree(form.get()), "A");
    ClickToolButton(form.get(), "actDeleteProject");
    ClickNode(Tree(form.get()), "B");
    ClickToolButton(form.get(), "actDeleteProject");
    QCOMPARE(NodeTexts(Tree(form.get())), (QStringList{"C", Trash, "B", "A"}));
    // The trash list has to have the same order as the nodes.
    QCOMPARE(Titles(form->TrashProjects()), (QStringList{"B", "A"}));
}

// These commands delete a project, insert one above the others, or swap two. Each shifts positions
// in the tree while the editor still holds uncommitted text.
void MainFrmTest::projectCommandsKeepTheTitleBeingTyped_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("delete") << "actDeleteProject";
    QTest::newRow("new project") << "actNewRssProject";
    QTest::newRow("move down") << "actMoveDownProject";
}

// The commands move projects under the nodes while the title field keeps the focus: what was
// typed goes into the item of the project that the editor showed.
void MainFrmTest::projectCommandsKeepTheTitleBeingTyped() {
    QFETCH(QString, command);
    Workspace ws;
    SaveStandardWorkspace(ws, 3, 0);
    ModalAnswerer answerer;
    auto form = ws.Open();
    ClickNode(Tree(form.get()), "B");
    // Taken before the command and read after it. This relies on the commands moving the project
    // object itself, to the trash or to another position, instead of replacing it with a copy.
    const TRssProject* edited = ShownProject(*form);
    TypeInto(TitleField(form.get()), QStringLiteral("typed"));
    if (command == QLatin1String("actNewRssProject"))
        answerer.ExpectReject();
    // Triggered directly, without a mouse click or key press, so no other input commits the typed
    // title before the command runs.
    Act(form.get(), qPrintable(command))->trigger();

    QCOMPARE(ToQString(edited->Items.Items(0)->Title), QStringLiteral("typed"));
    QVERIFY(form->Modified());
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

// A restored project goes to the end of the active ones, and the selection stays in the trash
// while something is left there. Restoring X from X, Y selects Y; restoring Y, which has none
// after it, selects X; restoring a sole X selects the trash node.
void MainFrmTest::restoreAppendsAndSelectsTheNextTrashed_data() {
    QTest::addColumn<int>("trashed");
    QTest::addColumn<QString>("restored");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("selected");
    QTest::newRow("first of two") << 2 << "X" << QStringList{"A", "X", Trash, "Y"} << "Y";
    QTest::newRow("second of two") << 2 << "Y" << QStringList{"A", "Y", Trash, "X"} << "X";
    QTest::newRow("only") << 1 << "X" << QStringList{"A", "X", Trash} << Trash;
}

void MainFrmTest::restoreAppendsAndSelectsTheNextTrashed() {
    QFETCH(int, trashed);
    QFETCH(QString, restored);
    QFETCH(QStringList, nodes);
    QFETCH(QString, selected);
    Workspace ws;
    SaveStandardWorkspace(ws, 1, trashed);
    auto form = ws.Open();
    QTreeView* tree = Tree(form.get());
    // The trashed nodes are children of the trash node and have no place on screen until it is
    // expanded, so a menu could not be opened on them.
    tree->setExpanded(NodeByText(tree, Trash), true);
    ChooseFromTreeMenu(form.get(), NodeByText(tree, restored), "actUnDeleteProject");

    QCOMPARE(NodeTexts(tree), nodes);
    QCOMPARE(SelectedNodeText(tree), selected);
    // Appended behind A in the project list too, and not just in the tree.
    QCOMPARE(Titles(form->RssProjects()).last(), restored);
    QVERIFY(form->Modified());
    // The list never stands without a selection while it has rows.
    const TRssProject* shown = ShownProject(*form);
    QCOMPARE(TitleField(form.get())->isEnabled(), shown && shown->Items.Count() > 0);
}

void MainFrmTest::emptyTrashDestroysTheTrashedProjects() {
    Workspace ws;
    SaveStandardWorkspace(ws, 1, 2);
    // No answer is queued: emptying the trash asks nothing, and a question would turn up in
    // Unexpected() at the end.
    ModalAnswerer answerer;
    auto form = ws.Open();
    QTreeView* tree = Tree(form.get());
    ChooseFromTreeMenu(form.get(), NodeByText(tree, Trash), "actEmptyTrash");

    QCOMPARE(NodeTexts(tree), (QStringList{"A", Trash}));
    QCOMPARE(SelectedNodeText(tree), Trash);
    QCOMPARE(form->TrashProjects().Count(), 0);
    QVERIFY(form->Modified());
    Idle();
    QVERIFY(!Act(form.get(), "actEmptyTrash")->isEnabled());

    // Saving carries the change to disk: trash.xml is written with no projects, and rss.xml still
    // holds the one active project.
    Press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(ws.Load("trash.xml")->Count(), 0);
    QCOMPARE(ws.Load("rss.xml")->Count(), 1);
    QVERIFY(answerer.Unexpected().isEmpty());
}

// At either end a move does nothing, yet its action stays enabled. Between the ends it swaps the
// project with its neighbour and keeps it selected.
void MainFrmTest::moveUpAndDownStopAtTheEnds() {
    Workspace ws;
    SaveStandardWorkspace(ws, 3, 0);
    auto form = ws.Open();
    QTreeView* tree = Tree(form.get());
    ClickNode(tree, "A");

    Press(Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(NodeTexts(tree), (QStringList{"A", "B", "C", Trash}));
    QCOMPARE(SelectedNodeText(tree), QStringLiteral("A"));
    // A move that goes nowhere must not count as a change, or closing would ask to save for no
    // reason.
    QVERIFY(!form->Modified());
    Idle();
    QVERIFY(Act(form.get(), "actMoveUpProject")->isEnabled());

    Press(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(NodeTexts(tree), (QStringList{"B", "A", "C", Trash}));
    // Starting from A, B, C, moving A down once gives B, A, C in the tree and in the project list
    // alike.
    QCOMPARE(Titles(form->RssProjects()), (QStringList{"B", "A", "C"}));
    QCOMPARE(SelectedNodeText(tree), QStringLiteral("A"));
    QVERIFY(form->Modified());
    // The list still shows the moved project.
    QCOMPARE(RowTitles(List(form.get())), (QStringList{"first", "second"}));

    // C is the last active project and the trash node comes next. Moving down must not carry the
    // project past that node.
    ClickNode(tree, "C");
    Press(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(NodeTexts(tree), (QStringList{"B", "A", "C", Trash}));
    QCOMPARE(SelectedNodeText(tree), QStringLiteral("C"));
    Idle();
    QVERIFY(Act(form.get(), "actMoveDownProject")->isEnabled());
}

void MainFrmTest::rightClickSelectsTheNodeForItsMenu() {
    Workspace ws;
    SaveStandardWorkspace(ws, 2, 1);
    auto form = ws.Open();
    QTreeView* tree = Tree(form.get());
    const QModelIndex b = NodeByText(tree, "B");
    // The centre of B's row serves both the right click and the menu event, so both refer to the
    // same node.
    const QPoint pos = tree->visualRect(b).center();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, pos);
    QCOMPARE(SelectedNodeText(tree), QStringLiteral("B"));
    QCOMPARE(RowTitles(List(form.get())), QStringList{"only"});

    // The menu event is sent on its own after the click, at the same position; it also needs that
    // point in screen coordinates.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &menuEvent);
    auto* menu = Child<QMenu>(form.get(), "pmRssTreeView");
    // Waits for the pop-up menu while events are processed, as it need not be visible as soon as
    // the event has been delivered.
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(Act(form.get(), "actDeleteProject")->isEnabled());
    QVERIFY(!Act(form.get(), "actUnDeleteProject")->isEnabled());
    menu->close();

    // A click on empty space changes nothing.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                      QPoint(5, tree->viewport()->height() - 3));
    // The click was 3 pixels above the lower edge of the viewport, below the tree's few rows, so
    // it hit no node and B stays selected.
    QCOMPARE(SelectedNodeText(tree), QStringLiteral("B"));
}

// The answer in the "unchanged" row is a placeholder, as no question is asked there. "No" and
// "Cancel" both leave the store alone and differ in whether the window closes.
void MainFrmTest::closeAsksOnlyWithChanges_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("storeWritten");
    QTest::newRow("unchanged") << false << int(QMessageBox::NoButton) << true << false;
    QTest::newRow("yes") << true << int(QMessageBox::Yes) << true << true;
    QTest::newRow("no") << true << int(QMessageBox::No) << true << false;
    QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << false << false;
}

void MainFrmTest::closeAsksOnlyWithChanges() {
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(bool, storeWritten);
    Workspace ws;
    SaveStandardWorkspace(ws, 1, 1);
    // The bytes on disk before the form opens, used later to tell whether closing wrote the store.
    const QByteArray rssBefore = ws.ReadBytes("rss.xml");
    const QByteArray trashBefore = ws.ReadBytes("trash.xml");
    // A leftover temporary file, there to show that closing removes it and a cancelled close does
    // not.
    ws.WriteBytes("$temp.rdf", "left by an upload");
    ModalAnswerer answerer;
    auto form = ws.Open();
    if (changed) {
        // Typed, not committed: closing moves the focus, which commits the title.
        TypeInto(TitleField(form.get()), QStringLiteral("typed"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Corvane *"));
        // Has to be queued before close(), which shows the question and waits for its answer.
        answerer.ExpectButton(QMessageBox::StandardButton(answer));
    }
    form->close();

    QCOMPARE(answerer.SeenDialogs().size(), size_t(changed ? 1 : 0));
    if (changed) {
        const ModalAnswerer::Seen& q = answerer.SeenDialogs()[0];
        QCOMPARE(q.title, QStringLiteral("保存の確認"));
        QCOMPARE(q.text, QStringLiteral("プロジェクトが編集されています。\r\n保存しますか？"));
        QCOMPARE(q.icon, QMessageBox::NoIcon);
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(q.defaultButton, QMessageBox::Yes);
    }
    QCOMPARE(form->isVisible(), !closes);
    // Expects a change in the file exactly when the row says the store is written; the typed title
    // guarantees that a written file differs.
    QCOMPARE(ws.ReadBytes("rss.xml") != rssBefore, storeWritten);
    if (!storeWritten)
        QCOMPARE(ws.ReadBytes("trash.xml"), trashBefore);
    if (storeWritten)
        QCOMPARE(ToQString(ws.Load("rss.xml")->Items(0)->Items.Items(0)->Title),
                 QStringLiteral("typed"));
    // Removed whenever the window closes, also after "No", and kept when closing is cancelled.
    QCOMPARE(ws.Exists("$temp.rdf"), !closes);
    // Cancelling the close does not undo the commit of the title: the list shows "typed", and the
    // window stays marked as modified.
    if (!closes) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Corvane *"));
        QCOMPARE(RowTitles(List(form.get())).first(), QStringLiteral("typed"));
    }
    // The settings file is written by a close that goes through, whether or not the projects were
    // saved.
    QCOMPARE(ws.Exists("Corvane.ini"), closes);
}

// Three dialogs appear in the order in which their answers are queued: the settings of the new
// project, the question about saving, and the error box.
void MainFrmTest::closeStaysOpenWhenTheSaveFails() {
    Workspace ws;
    SaveStandardWorkspace(ws, 1, 0);
    ModalAnswerer answerer;
    auto form = ws.Open();
    answerer.ExpectReject(); // the settings of the new project
    ClickToolButton(form.get(), "actNewRssProject");
    // A folder in the way of trash.xml makes the save fail.
    QFile::remove(ws.File("trash.xml"));
    // The folder inside keeps trash.xml from being empty, so it can be neither replaced by a file
    // nor removed as an empty folder.
    QVERIFY(QDir().mkpath(ws.File("trash.xml") + "/blocked"));
    answerer.ExpectButton(QMessageBox::Yes);
    answerer.ExpectButton(QMessageBox::Ok); // the error box
    form->close();

    QCOMPARE(answerer.SeenDialogs().size(), size_t(3));
    // Index 2 is the error box, after the settings and the question.
    QCOMPARE(answerer.SeenDialogs()[2].title, QStringLiteral("Corvane"));
    QVERIFY(form->isVisible());
    // A failed save must leave the changes marked as unsaved, so that the user can try again
    // instead of losing them.
    QVERIFY(form->Modified());
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane *"));
}

// The rows fix a rule on the last character: a period is added if its code is greater than that of
// the period, 0x2E. Letters, digits and Japanese characters lie above it, so they get one; "!" is
// 0x21 and gets none.
void MainFrmTest::errorBoxAppendsAPeriodAfterLaterCharacters_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("japanese") << "取り込めるアイテムがありませんでした"
                              << "取り込めるアイテムがありませんでした.";
    QTest::newRow("period") << "Connection Closed Gracefully."
                            << "Connection Closed Gracefully.";
    QTest::newRow("letter") << "Not found"
                            << "Not found.";
    QTest::newRow("digit") << "Error 550"
                           << "Error 550.";
    QTest::newRow("before period") << "failed!"
                                   << "failed!";
    // The hyphen, 0x2D, comes directly before the period and the slash, 0x2F, directly after it,
    // so these two rows pin the limit from both sides.
    QTest::newRow("hyphen") << "a-"
                            << "a-";
    QTest::newRow("slash") << "path/"
                           << "path/.";
    // An empty message has no last character to look at and stays empty.
    QTest::newRow("empty") << ""
                           << "";
}

void MainFrmTest::errorBoxAppendsAPeriodAfterLaterCharacters() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

// Checks the path from a thrown exception to the box: RunGuarded() catches it, shows its text and
// returns false.
void MainFrmTest::errorBoxShowsCaptionIconAndOk() {
    ModalAnswerer answerer;
    answerer.ExpectButton(QMessageBox::Ok);
    const bool ran = RunGuarded(nullptr, [] { throw std::runtime_error("保存できません"); });
    QVERIFY(!ran);
    QCOMPARE(answerer.SeenDialogs().size(), size_t(1));
    const ModalAnswerer::Seen& box = answerer.SeenDialogs()[0];
    QCOMPARE(box.title, QStringLiteral("Corvane"));
    // The thrown text ends in a Japanese character, which lies after the period, so one is added.
    QCOMPARE(box.text, QStringLiteral("保存できません."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // Memory that ran out is said in the window's words.
    QVERIFY(!RunGuarded(nullptr, [] { throw std::bad_alloc(); }));
    QCOMPARE(answerer.SeenDialogs().size(), size_t(2));
    // The text of std::bad_alloc itself is not shown; a fixed message takes its place and gets its
    // period like the others.
    QCOMPARE(answerer.SeenDialogs()[1].text, QStringLiteral("メモリが足りません."));
}

// The two stores are read independently: damage to rss.xml leaves the trashed X, and damage to
// trash.xml leaves the active A.
void MainFrmTest::unreadStoreFileIsKeptAsACopy_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("badDate");
    QTest::addColumn<QStringList>("nodes");
    QTest::newRow("rss.xml not XML") << "rss.xml" << false << QStringList{Trash, "X"};
    QTest::newRow("trash.xml not XML") << "trash.xml" << false << QStringList{"A", Trash};
    // The projects before the faulty item are kept; the project being read keeps what it had.
    QTest::newRow("rss.xml bad date") << "rss.xml" << true << QStringList{"A", "B", Trash, "X"};
}

void MainFrmTest::unreadStoreFileIsKeptAsACopy() {
    QFETCH(QString, file);
    QFETCH(bool, badDate);
    QFETCH(QStringList, nodes);
    Workspace ws;
    // The bad date needs three projects: B holds the faulty item, A shows that earlier projects
    // survive, and C, absent from the expected nodes, shows that reading stops there.
    SaveStandardWorkspace(ws, badDate ? 3 : 1, 1);
    // Starts like a project store but breaks off inside an element, so it is not well-formed XML.
    QByteArray damaged = "<?xml version=\"1.0\"?><rssprojects><rssproject>cut off";
    if (badDate) {
        // The item of the second project gets a date that does not parse.
        damaged = ws.ReadBytes(file);
        // Finds the third "<datetime>". The first two belong to the two items of A; the nested
        // search finds the second of them, and the outer one goes on to the item of B. The
        // variable second refers to the second project, not the second tag.
        const qsizetype first = damaged.indexOf("<datetime>");
        const qsizetype second =
            damaged.indexOf("<datetime>", damaged.indexOf("<datetime>", first + 1) + 1);
        QVERIFY(second > 0);
        const qsizetype end = damaged.indexOf("</datetime>", second);
        // Replaces the opening tag and the date but leaves the closing tag, giving "<datetime>no
        // date</datetime>". The file stays well-formed, so what fails is the date and not the XML.
        damaged.replace(second, end - second, "<datetime>no date");
    }
    ws.WriteBytes(file, damaged);

    ModalAnswerer answerer;
    // The box appears while the form is being opened, so its answer has to be ready before Open().
    answerer.ExpectButton(QMessageBox::Ok);
    auto form = ws.Open();
    QCOMPARE(answerer.SeenDialogs().size(), size_t(1));
    const QString message = answerer.SeenDialogs()[0].text;
    const QStringList copies = QDir(ws.Folder()).entryList({file + ".*.unread"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    // The copy's name is the file name, eight digits, a hyphen, six digits and ".unread", for
    // instance rss.xml.12345678-123456.unread. The file name is escaped because its dot would
    // otherwise match any character.
    QVERIFY(
        QRegularExpression("^" + QRegularExpression::escape(file) + "\\.\\d{8}-\\d{6}\\.unread$")
            .match(copies[0])
            .hasMatch());
    // The message names the copy with its full path, so the user can find it.
    QVERIFY2(message.contains(ws.File(copies[0])), qPrintable(message));
    QCOMPARE(ws.ReadBytes(copies[0]), damaged);
    // The copy holds the user's data, so it is readable and writable by its owner alone.
    QCOMPARE(FileMode(ws.File(copies[0])), 0600);
    QCOMPARE(NodeTexts(Tree(form.get())), nodes);

    // A save replaces the store file with what was read; the copy stays as it was.
    answerer.ExpectReject();
    // Adding a project makes a change, so that the save that follows has something to write.
    ClickToolButton(form.get(), "actNewRssProject");
    Press(Qt::Key_S, Qt::ControlModifier);
    // Shows that the save went through; otherwise the comparisons below could pass or fail for
    // another reason.
    QVERIFY(!form->Modified());
    QVERIFY(ws.ReadBytes(file) != damaged);
    QCOMPARE(ws.ReadBytes(copies[0]), damaged);
    // Saving over the damaged file must not produce a second copy.
    QCOMPARE(QDir(ws.Folder()).entryList({file + ".*.unread"}, QDir::Files).size(), 1);
    QVERIFY2(answerer.Unexpected().isEmpty(), qPrintable(answerer.Unexpected().join('\n')));
}

// Supplies main() with an application object and runs the slots of the class. The moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same file.
QTEST_MAIN(MainFrmTest)
#include "MainFrm_test.moc"
