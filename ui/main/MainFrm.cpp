// The main window's frame: actions, menus, tool bar, layout, start-up and close.
#include "ui/main/MainFrm.h"

#include "ui/common/ErrorBox.h"
#include "ui/common/Icons.h"
#include "ui/common/JapaneseUi.h"
#include "ui/common/QtText.h"
#include "ui/common/WheelGuard.h"
#include "ui/common/WindowModality.h"
#include "ui/dialogs/FeedCheckFrm.h"
#include "ui/dialogs/FeedPreviewFrm.h"
#include "ui/main/EditCommands.h"
#include "ui/main/IdleWatcher.h"
#include "ui/main/ItemListModel.h"
#include "ui/main/ItemListView.h"
#include "ui/main/ItemMimeData.h"
#include "ui/main/ProjectTreeModel.h"
#include "ui/main/RssTreeView.h"
#include "ui/main/WindowShortcuts.h"
#include "ui/upload/FtpFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

namespace {

// The tool tip of a tool button: its caption up to the first "(", or nothing.
QString ToolTipOf(const QString& caption) {
    // Cuts off the mnemonic and the dots: "保存(&S)" becomes "保存", and "RSSの保存(&S)..." becomes
    // "RSSの保存".
    const qsizetype paren = caption.indexOf(u'(');
    return paren < 0 ? QString() : caption.left(paren);
}

} // namespace

TMainForm::TMainForm(const QString& dataFolder, QWidget* parent)
    : TMainForm(std::make_unique<TWorkspace>(FileNameFromQString(dataFolder)), parent) {}

// The other members are initialised from workspace_, as the parameter is empty after the move.
// Members are initialised in the order of their declaration, so workspace_ must be declared before
// them.
TMainForm::TMainForm(std::unique_ptr<TWorkspace> workspace, QWidget* parent)
    : QMainWindow(parent), workspace_(std::move(workspace)),
      dataFolder_(QFile::decodeName(workspace_->DataFolder().c_str())),
      rssProjects_(workspace_->RssProjects()), trashProjects_(workspace_->TrashProjects()),
      history_(workspace_->InputHistory()) {
    // Set for the application, so that dialogs and message boxes share the window's font.
    ApplyHouseFont();
    TWheelGuard::Install(this);
    TWindowModality::Install(this);
    resize(588, 467);

    // With an interval of zero the timer fires as soon as the event loop has dealt with what is
    // waiting. Starting it again while it runs only restarts it, so a burst of requests ends in
    // one updateActions.
    idleTimer_ = new QTimer(this);
    idleTimer_->setSingleShot(true);
    idleTimer_->setInterval(0);
    connect(idleTimer_, &QTimer::timeout, this, [this] { updateActions(); });

    // The order matters: the layout hands the edit stack to the item model, the menus and the tool
    // bar take the actions, and updateActions reads the views and the search field.
    CreateEditStack();
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateLayout();
    statusBar(); // tells of errors in a feed that goes out, and of refused input
    // Asking the clipboard can wait on another program: it is asked once per change.
    auto clipboardChanged = [this] {
        clipboardHasItems_ = HasItems(QApplication::clipboard()->mimeData());
        ScheduleUpdateActions();
    };
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, clipboardChanged);
    // dataChanged tells only of later changes, so what the clipboard holds at start-up is asked
    // for by hand.
    clipboardChanged();

    idleWatcher_ = new TIdleWatcher(this);
    connect(idleWatcher_, &TIdleWatcher::inputSeen, this, [this] { ScheduleUpdateActions(); });
    // This one does not go through the timer: updateActions decides which shortcuts are set, and a
    // key must meet those that fit the present focus.
    connect(idleWatcher_, &TIdleWatcher::shortcutComing, this, [this] { updateActions(); });

    // FormCreate sets loading_, which updateActions reads, and collects the messages that
    // ShowStartupErrors shows once the rest is set up.
    FormCreate();
    RestoreWindowState();
    UpdateCaption();
    updateActions();
    ShowStartupErrors();
}

TMainForm::~TMainForm() {
    workspace_->NotifyWhenLoaded(nullptr); // a load that ends now has no window to fill
    destroying_ = true;  // handlers that the teardown may still trigger do nothing now
    delete idleWatcher_; // it stops watching the application's input
    idleWatcher_ = nullptr;
    // The windows of their own and the views go before the projects that they were given or
    // show, and those before the commands that hold projects and items out of the lists.
    for (const QPointer<TFtpForm>& form : uploads_)
        delete form.data();
    // Deleting a null pointer does nothing, so a window that was never opened needs no test.
    delete checkForm_.data();
    delete previewForm_.data();
    // Taking the widget out of the main window lets it be destroyed now, with both views. Left in
    // place, it would go only in the base class destructor, after this class's members.
    delete takeCentralWidget();
    delete edits_;
    // Modified tests this pointer, so a call during the rest of the teardown answers false instead
    // of reading a deleted stack.
    edits_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Actions, menus, tool bar

QAction* TMainForm::MakeAction(const char* name, const QString& caption, const char* category,
                               TActionImage image, void (TMainForm::*execute)()) {
    // Every command of the window is made here, so its trigger always goes through RunCommand. The
    // names are plain ASCII, while the categories are Japanese literals and are decoded as UTF-8.
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", QString::fromUtf8(category));
    action->setProperty("imageIndex", static_cast<int>(image));
    action->setToolTip(ToolTipOf(caption));
    if (image != aiNone)
        action->setIcon(ActionIcon(image));
    // The action is captured along with its method, so that RunCommand can test the very action
    // that was triggered.
    connect(action, &QAction::triggered, this,
            [this, action, execute] { RunCommand(action, execute); });
    return action;
}

// Only creates the commands: CreateMenus and CreateToolBar put them in their places, and
// updateActions decides when each is enabled.
void TMainForm::CreateActions() {
    auto& f = fileMenu_;
    f.actNewRssProject =
        MakeAction("actNewRssProject", QStringLiteral("新規RSSプロジェクト(&N)..."), "ファイル",
                   aiNewRssProject, &TMainForm::actNewRssProjectExecute);
    f.actSaveFiles = MakeAction("actSaveFiles", QStringLiteral("保存(&S)"), "ファイル", aiSaveFiles,
                                &TMainForm::actSaveFilesExecute);
    f.actRssProjectOptions =
        MakeAction("actRssProjectOptions", QStringLiteral("プロジェクト設定(&O)..."), "ファイル",
                   aiRssProjectOptions, &TMainForm::actRssProjectOptionsExecute);
    f.actDeleteProject =
        MakeAction("actDeleteProject", QStringLiteral("プロジェクトを削除(&D)"), "ファイル",
                   aiDeleteProject, &TMainForm::actDeleteProjectExecute);
    f.actMoveUpProject = MakeAction("actMoveUpProject", QStringLiteral("プロジェクトを上へ(&U)"),
                                    "ファイル", aiNone, &TMainForm::actMoveUpProjectExecute);
    f.actMoveDownProject =
        MakeAction("actMoveDownProject", QStringLiteral("プロジェクトを下へ(&W)"), "ファイル",
                   aiNone, &TMainForm::actMoveDownProjectExecute);
    // Not "元に戻す" alone: that is the undo of the edit menu now.
    f.actUnDeleteProject =
        MakeAction("actUnDeleteProject", QStringLiteral("プロジェクトを元に戻す(&R)"), "ファイル",
                   aiNone, &TMainForm::actUnDeleteProjectExecute);
    f.actEmptyTrash = MakeAction("actEmptyTrash", QStringLiteral("ごみ箱を空にする(&B)"),
                                 "ファイル", aiNone, &TMainForm::actEmptyTrashExecute);
    f.actExit = MakeAction("actExit", QStringLiteral("終了(&X)"), "ファイル", aiNone,
                           &TMainForm::actExitExecute);

    auto& e = editMenu_;
    // Their captions name the step they undo and redo (UpdateUndoCaptions).
    e.actUndo = MakeAction("actUndo", QStringLiteral("元に戻す(&U)"), "編集", aiNone,
                           &TMainForm::actUndoExecute);
    e.actRedo = MakeAction("actRedo", QStringLiteral("やり直し(&R)"), "編集", aiNone,
                           &TMainForm::actRedoExecute);
    // Their shortcuts are set by updateActions only while the item list has the focus: in a
    // field, Ctrl+X, Ctrl+C and Ctrl+V are the field's.
    e.actCut = MakeAction("actCut", QStringLiteral("アイテムの切り取り(&T)"), "編集", aiNone,
                          &TMainForm::actCutExecute);
    e.actCopy = MakeAction("actCopy", QStringLiteral("アイテムのコピー(&C)"), "編集", aiNone,
                           &TMainForm::actCopyExecute);
    e.actPaste = MakeAction("actPaste", QStringLiteral("アイテムの貼り付け(&P)"), "編集", aiNone,
                            &TMainForm::actPasteExecute);
    e.actNewItem = MakeAction("actNewItem", QStringLiteral("新規アイテム(&N)"), "編集", aiNewItem,
                              &TMainForm::actNewItemExecute);
    // Its shortcut Del is set by updateActions only while it is enabled.
    e.actDeleteItem = MakeAction("actDeleteItem", QStringLiteral("アイテムの削除(&D)"), "編集",
                                 aiDeleteItem, &TMainForm::actDeleteItemExecute);
    e.actCopyItem = MakeAction("actCopyItem", QStringLiteral("アイテムの複製(&W)"), "編集",
                               aiCopyItem, &TMainForm::actCopyItemExecute);
    e.actFind = MakeAction("actFind", QStringLiteral("検索(&F)"), "編集", aiNone,
                           &TMainForm::actFindExecute);
    e.actFindNext = MakeAction("actFindNext", QStringLiteral("次を検索(&G)"), "編集", aiNone,
                               &TMainForm::actFindNextExecute);

    auto& t = toolsMenu_;
    t.actUploadFile = MakeAction("actUploadFile", QStringLiteral("RSSをアップロード(&U)..."),
                                 "ツール", aiUploadFile, &TMainForm::actUploadFileExecute);
    t.actImportRss = MakeAction("actImportRss", QStringLiteral("RSSの取り込み(&I)..."), "ツール",
                                aiImportRss, &TMainForm::actImportRssExecute);
    t.actExportRss = MakeAction("actExportRss", QStringLiteral("RSSの保存(&S)..."), "ツール",
                                aiExportRss, &TMainForm::actExportRssExecute);
    t.actCheckFeed = MakeAction("actCheckFeed", QStringLiteral("フィードを検査(&K)..."), "ツール",
                                aiCheckFeed, &TMainForm::actCheckFeedExecute);
    t.actPreviewFeed = MakeAction("actPreviewFeed", QStringLiteral("フィードのプレビュー(&P)..."),
                                  "ツール", aiPreviewFeed, &TMainForm::actPreviewFeedExecute);

    helpMenu_.actAboutForm = MakeAction("actAboutForm", QStringLiteral("バージョン情報(&A)..."),
                                        "ヘルプ", aiNone, &TMainForm::actAboutFormExecute);

    // Comes after the last MakeAction, because it is given only the window and can find only
    // actions that exist by now.
    ApplyWindowShortcuts(this);
}

// The menus, the context menus and the tool bar share the same QAction objects, so enabling a
// command or changing its caption once shows everywhere.
void TMainForm::CreateMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->addAction(fileMenu_.actNewRssProject);
    file->addAction(fileMenu_.actSaveFiles);
    file->addAction(fileMenu_.actRssProjectOptions);
    file->addAction(fileMenu_.actDeleteProject);
    file->addSeparator();
    file->addAction(fileMenu_.actMoveUpProject);
    file->addAction(fileMenu_.actMoveDownProject);
    file->addSeparator();
    file->addAction(fileMenu_.actUnDeleteProject);
    file->addAction(fileMenu_.actEmptyTrash);
    file->addSeparator();
    file->addAction(fileMenu_.actExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    edit->addAction(editMenu_.actUndo);
    edit->addAction(editMenu_.actRedo);
    edit->addSeparator();
    edit->addAction(editMenu_.actCut);
    edit->addAction(editMenu_.actCopy);
    edit->addAction(editMenu_.actPaste);
    edit->addSeparator();
    edit->addAction(editMenu_.actNewItem);
    edit->addAction(editMenu_.actDeleteItem);
    edit->addAction(editMenu_.actCopyItem);
    edit->addSeparator();
    edit->addAction(editMenu_.actFind);
    edit->addAction(editMenu_.actFindNext);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("ツール(&T)"));
    tools->addAction(toolsMenu_.actUploadFile);
    tools->addAction(toolsMenu_.actImportRss);
    tools->addAction(toolsMenu_.actExportRss);
    tools->addSeparator();
    tools->addAction(toolsMenu_.actCheckFeed);
    tools->addAction(toolsMenu_.actPreviewFeed);

    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    help->addAction(helpMenu_.actAboutForm);

    // The context menu of the tree repeats the project commands of the file menu, without saving
    // and quitting.
    pmRssTreeView = new QMenu(this);
    pmRssTreeView->setObjectName(QStringLiteral("pmRssTreeView"));
    pmRssTreeView->addAction(fileMenu_.actNewRssProject);
    pmRssTreeView->addAction(fileMenu_.actRssProjectOptions);
    pmRssTreeView->addAction(fileMenu_.actDeleteProject);
    pmRssTreeView->addSeparator();
    pmRssTreeView->addAction(fileMenu_.actMoveUpProject);
    pmRssTreeView->addAction(fileMenu_.actMoveDownProject);
    pmRssTreeView->addSeparator();
    pmRssTreeView->addAction(fileMenu_.actUnDeleteProject);
    pmRssTreeView->addAction(fileMenu_.actEmptyTrash);

    pmItemListView = new QMenu(this);
    pmItemListView->setObjectName(QStringLiteral("pmItemListView"));
    pmItemListView->addAction(editMenu_.actCut);
    pmItemListView->addAction(editMenu_.actCopy);
    pmItemListView->addAction(editMenu_.actPaste);
    pmItemListView->addSeparator();
    pmItemListView->addAction(editMenu_.actNewItem);
    pmItemListView->addAction(editMenu_.actDeleteItem);
    pmItemListView->addAction(editMenu_.actCopyItem);
}

void TMainForm::CreateToolBar() {
    toolBar_ = addToolBar(QString());
    toolBar_->setObjectName(QStringLiteral("ToolBar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolBar_->addAction(fileMenu_.actNewRssProject);
    toolBar_->addAction(fileMenu_.actSaveFiles);
    toolBar_->addAction(fileMenu_.actRssProjectOptions);
    toolBar_->addAction(fileMenu_.actDeleteProject);
    toolBar_->addSeparator();
    toolBar_->addAction(editMenu_.actNewItem);
    toolBar_->addAction(editMenu_.actDeleteItem);
    toolBar_->addAction(editMenu_.actCopyItem);
    toolBar_->addSeparator();
    toolBar_->addAction(toolsMenu_.actUploadFile);
    toolBar_->addAction(toolsMenu_.actImportRss);
    toolBar_->addAction(toolsMenu_.actExportRss);
    toolBar_->addSeparator();
    toolBar_->addAction(toolsMenu_.actCheckFeed);
    toolBar_->addAction(toolsMenu_.actPreviewFeed);
    // QMainWindow offers this action in its own context menu; hidden, it leaves the user no entry
    // there to switch the tool bar off.
    toolBar_->toggleViewAction()->setVisible(false);
}

void TMainForm::CreateLayout() {
    // The tree stands on the left; on the right a second splitter holds the search field and the
    // item list above the editor.
    auto* mainSplitter = new QSplitter(Qt::Horizontal, this);
    mainSplitter->setObjectName(QStringLiteral("TreeSplitter"));
    mainSplitter->setChildrenCollapsible(false);

    treeModel_ = new TProjectTreeModel(rssProjects_, trashProjects_, this);
    RssTreeView = new TRssTreeView(mainSplitter);
    RssTreeView->setObjectName(QStringLiteral("RssTreeView"));
    RssTreeView->setModel(treeModel_);
    RssTreeView->setHeaderHidden(true);
    RssTreeView->setIndentation(19);
    RssTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RssTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    RssTreeView->setIconSize(QSize(16, 16));
    RssTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectHandler(RssTreeView, &TRssTreeView::selectionChanging, &TMainForm::RssTreeViewChanging);
    // The view's own selection model was replaced; its signal is the one that always comes.
    ConnectHandler(RssTreeView->selectionModel(), &QItemSelectionModel::selectionChanged,
                   &TMainForm::RssTreeViewChange);
    connect(RssTreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { RssTreeViewContextMenu(pos); });
    RssTreeView->SetDropRule([this](const QModelIndex& node, const QMimeData* data) {
        return CanDropItems(node, data);
    });
    connect(RssTreeView, &TRssTreeView::itemsDropped, this,
            [this](const QModelIndex& node, const QMimeData* data, Qt::DropAction action) {
                // The drop's arguments are captured by reference, which holds because RunHandler
                // calls the function before it returns.
                RunHandler([&] { RssTreeViewDrop(node, data, action); });
            });

    auto* rightSplitter = new QSplitter(Qt::Vertical, mainSplitter);
    rightSplitter->setObjectName(QStringLiteral("ItemSplitter"));
    rightSplitter->setChildrenCollapsible(false);

    auto* listPanel = new QWidget(rightSplitter);
    listPanel->setObjectName(QStringLiteral("ItemListPanel"));
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    // Must come before the layout is filled: edtSearch is added to it below and measured for the
    // splitter sizes further down.
    CreateSearchField(listPanel);
    itemModel_ = new TItemListModel(this);
    itemModel_->SetEdits(edits_);
    ItemListView = new TItemListView(listPanel);
    listLayout->addWidget(edtSearch);
    listLayout->addWidget(ItemListView, 1);
    ItemListView->setObjectName(QStringLiteral("ItemListView"));
    ItemListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ItemListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ItemListViewContextMenu(pos); });
    // setModel gives the view a new selection model, so the connection to selectionModel() below
    // has to come after it.
    ItemListView->setModel(itemModel_);
    ItemListView->setRootIsDecorated(false);
    ItemListView->setItemsExpandable(false);
    // The view measures one row and takes the others to be as high, which keeps a long list quick
    // to lay out.
    ItemListView->setUniformRowHeights(true);
    ItemListView->setAllColumnsShowFocus(true);
    ItemListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ItemListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ItemListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows stand in the project's order, so the header offers no sorting, clicking or moving
    // of columns.
    ItemListView->setSortingEnabled(false);
    QHeaderView* header = ItemListView->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->resizeSection(TItemListModel::ColTitle, 250);
    header->resizeSection(TItemListModel::ColDateTime, 120);
    ConnectHandler(ItemListView->selectionModel(), &QItemSelectionModel::selectionChanged,
                   &TMainForm::ItemListViewSelectItem);

    // Both views keep showing their selection while another control has the focus.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(RssTreeView),
                                    static_cast<QAbstractItemView*>(ItemListView)}) {
        // The colours of the active window are copied into the inactive group on a copy of the
        // palette, which takes effect only when it is set on the view again.
        QPalette pal = view->palette();
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        view->setPalette(pal);
    }

    auto* editorPanel = new QWidget(rightSplitter);
    editorPanel->setObjectName(QStringLiteral("EditorPanel"));
    CreateEditor(editorPanel);

    // Both panels are in the splitter already, as they were created with it as parent. Adding them
    // again moves each to the end, which settles the order: list above, editor below.
    rightSplitter->addWidget(listPanel);
    rightSplitter->addWidget(editorPanel);
    // With factors 0 and 1, height gained by enlarging the window goes to the editor and the list
    // keeps its own.
    rightSplitter->setStretchFactor(0, 0);
    rightSplitter->setStretchFactor(1, 1);
    // The upper part is enlarged by the search field and the layout's spacing of 2, so that the
    // list itself keeps 161: a field 24 high gives 161 + 24 + 2 = 187. The splitter fits the two
    // numbers to the height it really has.
    rightSplitter->setSizes({161 + edtSearch->sizeHint().height() + 2, 400});

    mainSplitter->addWidget(RssTreeView);
    mainSplitter->addWidget(rightSplitter);
    mainSplitter->setStretchFactor(0, 0);
    mainSplitter->setStretchFactor(1, 1);
    // 150 and 438 add up to 588, the width that the constructor gives the window.
    mainSplitter->setSizes({150, 438});

    setCentralWidget(mainSplitter);

    tmSortQueue = new QTimer(this);
    tmSortQueue->setObjectName(QStringLiteral("tmSortQueue"));
    tmSortQueue->setSingleShot(true);
    // Each start puts the timeout off by another half second, so a quick series of starts ends in
    // one call of tmSortQueueTimer.
    tmSortQueue->setInterval(500);
    ConnectHandler(tmSortQueue, &QTimer::timeout, &TMainForm::tmSortQueueTimer);
}

void TMainForm::RunCommand(QAction* action, void (TMainForm::*execute)()) {
    // The rules are evaluated again, so a command never runs on a state that changed since idle.
    updateActions();
    // A command that is no longer allowed is dropped without a message.
    if (!action->isEnabled())
        return;
    // The answer of RunGuarded is not used, so the actions are brought up to date after a failed
    // command as well.
    RunGuarded(this, [&] { (this->*execute)(); });
    updateActions();
}

void TMainForm::RunHandler(const std::function<void()>& handler) {
    if (destroying_)
        return;
    RunGuarded(this, handler);
    // Signals of views and fields can come in bursts, so the update waits for the timer here,
    // while RunCommand does it at once.
    ScheduleUpdateActions();
}

void TMainForm::RunHandler(void (TMainForm::*handler)()) {
    RunHandler([this, handler] { (this->*handler)(); });
}

void TMainForm::ScheduleUpdateActions() {
    if (idleTimer_)
        idleTimer_->start();
}

// The one place here that sets which commands are enabled. It runs from the idle timer, around
// each command, before a shortcut and after loading, so it has to stay cheap and must give the
// same result when nothing has changed.
void TMainForm::updateActions() {
    if (destroying_)
        return;
    const TNodeKind kind = NodeKind(SelectedNode());
    const bool project = kind == nkProject;
    // itemFocused says nothing about the kind of node selected. Cutting therefore asks for a
    // project as well, while copying, duplicating and deleting do not.
    const bool itemFocused = ItemListHasFocus() && SelectedItem() != nullptr;
    const bool listFocused = ItemListHasFocus() && project;

    fileMenu_.actNewRssProject->setEnabled(!loading_);
    // Text still being typed is not a step on the undo stack yet, so Modified alone would leave
    // saving disabled until the field is left.
    fileMenu_.actSaveFiles->setEnabled(Modified() || editPending_);
    fileMenu_.actRssProjectOptions->setEnabled(project);
    fileMenu_.actDeleteProject->setEnabled(project);
    fileMenu_.actMoveUpProject->setEnabled(project);
    fileMenu_.actMoveDownProject->setEnabled(project);
    fileMenu_.actUnDeleteProject->setEnabled(kind == nkTrashedProject);
    fileMenu_.actEmptyTrash->setEnabled(kind == nkTrash && trashProjects_.Count() > 0);
    // A field being typed in is taken into its item first, and that is what the undo undoes.
    editMenu_.actUndo->setEnabled(!loading_ && (edits_->Stack().canUndo() || editPending_));
    editMenu_.actRedo->setEnabled(!loading_ && edits_->Stack().canRedo());
    editMenu_.actNewItem->setEnabled(project);
    editMenu_.actCopyItem->setEnabled(itemFocused);
    editMenu_.actDeleteItem->setEnabled(itemFocused);
    editMenu_.actCut->setEnabled(itemFocused && project);
    editMenu_.actCopy->setEnabled(itemFocused);
    editMenu_.actPaste->setEnabled(listFocused && clipboardHasItems_);
    editMenu_.actFind->setEnabled(!loading_);
    editMenu_.actFindNext->setEnabled(!loading_ && !edtSearch->text().trimmed().isEmpty());
    // Without these shortcuts the keys reach the editor fields.
    auto shortcutWhile = [](QAction* action, bool on, const QKeySequence& key) {
        // An empty key sequence takes the shortcut away. Comparing first leaves the action
        // untouched on the many runs that change nothing.
        const QKeySequence wanted = on ? key : QKeySequence();
        if (action->shortcut() != wanted)
            action->setShortcut(wanted);
    };
    // Del belongs to the list only while an item is selected in it; the three clipboard keys
    // follow the list's focus alone, even when their commands are disabled.
    shortcutWhile(editMenu_.actDeleteItem, itemFocused, QKeySequence(Qt::Key_Delete));
    shortcutWhile(editMenu_.actCut, ItemListHasFocus(), QKeySequence(Qt::CTRL | Qt::Key_X));
    shortcutWhile(editMenu_.actCopy, ItemListHasFocus(), QKeySequence(Qt::CTRL | Qt::Key_C));
    shortcutWhile(editMenu_.actPaste, ItemListHasFocus(), QKeySequence(Qt::CTRL | Qt::Key_V));
    // One upload at a time: a second one would replace the temporary file under the first.
    toolsMenu_.actUploadFile->setEnabled(project && !runningUpload_);
    toolsMenu_.actImportRss->setEnabled(project);
    toolsMenu_.actExportRss->setEnabled(project);
    toolsMenu_.actCheckFeed->setEnabled(project);
    toolsMenu_.actPreviewFeed->setEnabled(project);
}

// ---------------------------------------------------------------------------------------------
// Workspace

void TMainForm::BeginUpdating() {
    // Calls nest: after two of these, the first EndUpdating brings the count from 2 to 1 and the
    // update still goes on.
    ++updateCount_;
}

void TMainForm::EndUpdating() {
    // An end without a begin is held at zero. A count left at -1 would make the next BeginUpdating
    // reach only 0, as if no update had begun.
    if (--updateCount_ < 0)
        updateCount_ = 0;
}

bool TMainForm::Modified() const {
    // The undo stack's clean mark decides, so undoing back to the saved step counts as unmodified
    // again. Before the stack is made and after it is deleted, nothing does.
    return edits_ && !edits_->Stack().isClean();
}

void TMainForm::UpdateCaption() {
    QString caption = QStringLiteral("Corvane");
    if (Modified() || editPending_)
        caption += QStringLiteral(" *");
    setWindowTitle(caption);
}

void TMainForm::SaveProjectFiles() {
    // A keyring that cannot take a password does not stop the save: the password stays in the
    // store file, as before, and the user hears why once the files are written.
    const std::vector<std::string> notes = passwords_.MoveForSave(*workspace_, KeyringEnabled());
    // Written after the passwords were moved, so that the files reflect the move. If this throws,
    // the lines below do not run: the stack is not marked clean and the window still counts as
    // modified.
    workspace_->SaveProjectFiles();
    passwords_.ForgetUnused(*workspace_);
    // The steps stay: what was saved can still be undone, and undoing back to it needs no save.
    edits_->Stack().setClean();
    // Cleared only after a successful write, together with the clean mark, so that the caption and
    // the question at closing agree.
    editPending_ = false;
    for (const std::string& note : notes)
        QMessageBox::warning(this, QStringLiteral("Corvane"), ToQString(note));
}

void TMainForm::DeleteUploadTempFile() {
    workspace_->DeleteUploadTempFile();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TMainForm::FormCreate() {
    updateCount_ = 0;
    editPending_ = false;
    editorDirty_ = false;

    workspace_->CreateDataFolder();
    // A large workspace still being read does not keep the window from showing: it stands
    // empty, with the commands that change the lists off, until the load has ended.
    loading_ = workspace_->NotifyWhenLoaded([this] {
        // The queued call runs in the window's own thread, where widgets may be touched, wherever
        // the load ended. Qt drops it if the window is destroyed before it is delivered.
        QMetaObject::invokeMethod(
            this, [this] { RunHandler([this] { FinishLoading(); }); }, Qt::QueuedConnection);
    });
    // False means that there is nothing to wait for: the workspace is taken at once, and
    // FinishLoading, if it were still called, would return at its first test.
    if (loading_) {
        statusBar()->showMessage(QStringLiteral("プロジェクトを読み込んでいます..."));
        setCursor(Qt::BusyCursor);
        EnableEditor(false);
    } else {
        TakeLoadedWorkspace();
    }
}

void TMainForm::TakeLoadedWorkspace() {
    // The messages are only collected here, because this also runs inside the constructor, before
    // the window is complete; ShowStartupErrors shows them later.
    for (const std::string& message : workspace_->Load())
        startupErrors_ << ToQString(message);
    // Passwords and histories are read from the workspace, so they come after Load.
    passwords_.Remember(*workspace_);
    FillHistoryList(cbItemTitle, history_.TitleHistory());
    FillHistoryList(cbItemUrl, history_.UrlHistory());
}

void TMainForm::FinishLoading() {
    // This can be called twice: closeEvent finishes a load itself while the queued call may still
    // be waiting. The later call finds loading_ false and does nothing.
    if (!loading_)
        return;
    loading_ = false;
    TakeLoadedWorkspace();
    statusBar()->clearMessage();
    unsetCursor();
    if (shown_)
        FormShow();
    // The commands that loading_ held back are enabled before any error box opens.
    updateActions();
    ShowStartupErrors();
    emit workspaceLoaded();
}

void TMainForm::ShowStartupErrors() {
    // The member is emptied before the first box opens, so a second call, even one made while a
    // box is open, shows nothing twice. While a load is running, the constructor's call finds the
    // list empty and the messages come with FinishLoading.
    const QStringList errors = std::exchange(startupErrors_, {});
    for (const QString& error : errors)
        ShowErrorBox(this, error);
}

// ---------------------------------------------------------------------------------------------
// Close

void TMainForm::actExitExecute() {
    // Quitting takes the same way as the window's close button, through closeEvent with its commit
    // and its question.
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Once the closing has been decided, a further close event must not ask or save again.
    if (closing_) {
        event->accept();
        return;
    }
    // The history and the window's state are saved below into the file that the load reads,
    // and whatever the load reports must still be seen: it ends first.
    if (loading_)
        RunHandler([this] { FinishLoading(); });
    // Leaving the field commits it; the explicit commit covers a window without the focus.
    RssTreeView->setFocus();
    // When the typed text cannot be taken into its item, the window stays open so that the text is
    // not lost.
    if (!RunGuarded(this, [this] { CommitItemEdits(); })) {
        event->ignore();
        return;
    }
    UpdateCaption();

    if (Modified() || editPending_) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("保存の確認"),
                        QStringLiteral("プロジェクトが編集されています。\r\n保存しますか？"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("SaveQuestionBox"));
        box.setDefaultButton(QMessageBox::Yes);
        const int answer = box.exec();
        if (answer == QMessageBox::Yes) {
            // A failed save cancels the closing, as the edits exist only in this window; the
            // caption is set again to match the state after the attempt.
            if (!RunGuarded(this, [this] { SaveProjectFiles(); })) {
                UpdateCaption();
                event->ignore();
                return;
            }
        } else if (answer != QMessageBox::No) {
            // Cancel ends up here, and so does leaving the box with Esc: only No goes on without
            // saving.
            event->ignore();
            return;
        }
    }

    // Nothing below ignores the event any more, so a failure from here on does not keep the window
    // open.
    closing_ = true;
    BeginUpdating(); // never ended: the window's handlers stay quiet from here on
    // A timeout still to come would otherwise call its handler in a window that is closing.
    tmSortQueue->stop();
    // The window's state goes into the same file: one error box is enough when it fails.
    if (RunGuarded(this, [this] { workspace_->SaveInputHistory(); }))
        RunGuarded(this, [this] { SaveWindowState(); });
    // A running upload still reads the temporary file: it ends first, and no worker outlives
    // the window.
    for (const QPointer<TFtpForm>& form : uploads_) {
        // The pointer is null when the upload window has been deleted in the meantime.
        if (!form)
            continue;
        form->AbortAndWait();
        form->hide();
    }
    // Only hidden here; the destructor deletes these windows, before the views and the edit stack.
    if (checkForm_)
        checkForm_->hide();
    if (previewForm_)
        previewForm_->hide();
    // Stands after the loop above, when no upload has the file in use any more.
    DeleteUploadTempFile();
    event->accept();
}
