// The main window: shows the workspace (active projects and trash) and runs every command on it.
#pragma once

#include "model/InputHistory.h"
#include "model/Passwords.h"
#include "model/RssObj.h"
#include "model/Workspace.h"
#include "ui/common/Icons.h"
#include "ui/main/ProjectTreeModel.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QTimer;
class QToolBar;
class QToolButton;
class TDateTimeField;
class TEditStack;
class TFeedCheckForm;
class TFeedPreviewForm;
class TFtpForm;
class TIdleWatcher;
class TItemListModel;
class TItemListView;
class TRssTreeView;
struct TEditScope;
struct TProjectLists;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // dataFolder: where rss.xml, trash.xml and Corvane.ini live (created when missing).
    explicit TMainForm(const QString& dataFolder, QWidget* parent = nullptr);
    // A workspace that nothing has loaded yet (its lock may be taken already).
    explicit TMainForm(std::unique_ptr<TWorkspace> workspace, QWidget* parent = nullptr);
    ~TMainForm() override;

    const TRssProjectList& RssProjects() const { return rssProjects_; }
    const TRssProjectList& TrashProjects() const { return trashProjects_; }
    const TInputHistory& InputHistory() const { return history_; }
    // The workspace differs from what its files hold (undoing back to the last save clears it).
    bool Modified() const;
    // A field of the item editor holds text that is not in the item yet.
    bool EditPending() const { return editPending_; }
    // The workspace is still being read: the window stands empty until workspaceLoaded.
    bool Loading() const { return loading_; }

signals:
    // A workspace that was still being read when the window was made is now shown.
    void workspaceLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps the window's change handlers quiet while the window changes its own controls.
    class TUpdating {
    public:
        explicit TUpdating(TMainForm& form) : form_(form) { form_.BeginUpdating(); }
        ~TUpdating() { form_.EndUpdating(); }
        TUpdating(const TUpdating&) = delete;
        TUpdating& operator=(const TUpdating&) = delete;

    private:
        TMainForm& form_;
    };

    // --- frame (MainFrm.cpp) ---
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateLayout();
    QAction* MakeAction(const char* name, const QString& caption, const char* category,
                        TActionImage image, void (TMainForm::*execute)());
    void RunCommand(QAction* action, void (TMainForm::*execute)());
    // Runs a window event handler; an error goes to the error box.
    void RunHandler(const std::function<void()>& handler);
    void RunHandler(void (TMainForm::*handler)());
    // Runs handler, through the error guard, whenever sender emits signal; the signal's
    // arguments are not passed on.
    template <typename Sender, typename Signal>
    void ConnectHandler(Sender* sender, Signal signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this, [this, handler] { RunHandler(handler); });
    }
    void ScheduleUpdateActions();
    void updateActions();
    void FormCreate();
    void TakeLoadedWorkspace();
    void FinishLoading();
    void ShowStartupErrors();
    void actExitExecute();
    void BeginUpdating();
    void EndUpdating();
    void UpdateCaption();
    // rss.xml, then trash.xml; then the workspace counts as saved and EditPending is cleared.
    void SaveProjectFiles();
    void DeleteUploadTempFile();

    // --- window state (MainFrmWindowState.cpp) ---
    QString IniFileName() const;
    void RestoreWindowState();
    void SaveWindowState() const;

    // --- undo and redo (MainFrmEdit.cpp) ---
    void CreateEditStack();
    // Before and after each change, its undo and its redo: the tree's nodes are rebuilt around
    // a change of the lists, and an undo or a redo shows what it changed.
    void EditAboutToChange(const TEditScope& scope);
    void EditChanged(const TEditScope& scope, bool firstTime);
    void ShowEditScope(const TEditScope& scope);
    void actUndoExecute();
    void actRedoExecute();
    void UpdateUndoCaptions();

    // --- tree (MainFrmTree.cpp) ---
    TNodeKind NodeKind(const QModelIndex& node) const;
    QModelIndex SelectedNode() const;
    TRssProject* SelectedProject() const;
    // The lists become after; the nodes are rebuilt. Whatever the editor holds goes into its item
    // first.
    void ChangeLists(const TProjectLists& after, std::vector<std::unique_ptr<TRssProject>> added,
                     const TEditScope& redoScope, const TEditScope& undoScope, const QString& name);
    void RefreshProjectTree();
    void SelectNode(int index);
    void SelectProjectNode(const TRssProject* project, int fallback);
    void RefreshNodeText(int index);
    void FormShow();
    void RssTreeViewChanging();
    void RssTreeViewChange();
    void RssTreeViewContextMenu(const QPoint& pos);
    bool CanDropItems(const QModelIndex& node, const QMimeData* data) const;
    void RssTreeViewDrop(const QModelIndex& node, const QMimeData* data, Qt::DropAction action);
    void actNewRssProjectExecute();
    void actRssProjectOptionsExecute();
    void actDeleteProjectExecute();
    void actUnDeleteProjectExecute();
    void actEmptyTrashExecute();
    void actMoveUpProjectExecute();
    void actMoveDownProjectExecute();
    void MoveProject(int delta);

    // --- items (MainFrmItems.cpp) ---
    void CreateEditor(QWidget* panel);
    int SelectedRow() const;
    // The item that row shows, while it still belongs to the selected project.
    TRssItem* RowItem(int row) const;
    TRssItem* SelectedItem() const;
    bool ItemListHasFocus() const;
    // Rebuilds the rows for the selected project and selects the first one.
    void RefreshItemList();
    void RefreshItemRow(const TRssItem* item);
    void SelectRow(int row);
    // Selects the row of item, showing it even when the search does not find it.
    void SelectItem(const TRssItem* item);
    void LoadEditor();
    void EnableEditor(bool on);
    void FillHistoryList(QComboBox* combo, const std::vector<std::string>& history);
    void AddToHistoryList(QComboBox* combo, const std::string& text);
    void SetPickers(TDateTime value);
    TDateTime PickersValue() const;
    QStringList DescriptionLines() const;
    void CommitItemTitle();
    void CommitItemUrl();
    void CommitItemDateTime();
    void CommitItemDescription();
    void CommitItemEdits();
    void CarryOutPendingSort();
    void ItemListViewSelectItem();
    void cbItemTitleChange();
    void cbItemTitleExit();
    bool cbItemTitleKeyDown(int key);
    void cbItemUrlChange();
    void cbItemUrlExit();
    bool cbItemUrlKeyDown(int key);
    void dtpItemDateChange();
    bool dtpItemDateKeyDown(int key);
    void dtpItemTimeChange();
    bool dtpItemTimeKeyDown(int key);
    void DateTimeRefused(QWidget* field, const QString& why);
    void memItemDescriptionChange();
    void memItemDescriptionExit();
    void btnSetDateTimeClick();
    void pmiSetNowClick();
    void pmiSetTimeZeroClick();
    void tmSortQueueTimer();
    void EditorTextChanged();
    void ItemListViewContextMenu(const QPoint& pos);
    void actNewItemExecute();
    void actCopyItemExecute();
    void actDeleteItemExecute();
    void RemoveSelectedItem(const QString& name);
    void actCutExecute();
    void actCopyExecute();
    void actPasteExecute();

    // --- search (MainFrmSearch.cpp) ---
    void CreateSearchField(QWidget* panel);
    void edtSearchChange();
    bool edtSearchKeyDown(int key);
    void actFindExecute();
    void actFindNextExecute();

    // --- feed commands (MainFrmCommands.cpp), faces over the jobs of publish/ ---
    QString RunSaveDialog1();
    void actSaveFilesExecute();
    void actExportRssExecute();
    void actUploadFileExecute();
    // The end of the running upload: the error box, or the automatic export.
    void FtpFormUploadFinished(TFtpForm* form);
    void actImportRssExecute();
    void actAboutFormExecute();

    // --- feed check and preview (MainFrmCheck.cpp) ---
    void actCheckFeedExecute();
    void actPreviewFeedExecute();
    void FeedFindingActivated(const TRssProject* project, const TRssItem* item);
    // Before a feed goes out: its error count in the status bar, or nothing when it has none.
    void ReportFeedErrors(const TRssProject& project);

    // --- workspace state ---
    std::unique_ptr<TWorkspace> workspace_;
    TPasswordKeeper passwords_; // which keyring entries this window may remove
    QString dataFolder_;
    TRssProjectList& rssProjects_;
    TRssProjectList& trashProjects_;
    TInputHistory& history_;
    TEditStack* edits_ = nullptr;
    int updateCount_ = 0;
    bool editPending_ = false;
    bool editorDirty_ = false;
    bool shown_ = false;
    bool loading_ = false;
    bool closing_ = false;
    bool destroying_ = false;
    bool clipboardHasItems_ = false;
    // A command, its undo or its redo is changing the workspace and showing the change.
    bool applyingEdit_ = false;
    bool trashWasExpanded_ = false;

    QStringList startupErrors_;

    // The upload windows, which stand on their own (a dialog of the main window must not block
    // their Abort), and the running upload with its project; a project the trash held is looked
    // up again before it is used.
    std::vector<QPointer<TFtpForm>> uploads_;
    QPointer<TFtpForm> runningUpload_;
    const TRssProject* uploadProject_ = nullptr;
    // While the editor is cleared and loaded, leaving a field commits nothing.
    bool editorLoading_ = false;

    QString lastExportName_; // offered again by the export's save dialog

    // --- actions, grouped by where they are placed ---
    struct {
        QAction* actNewRssProject = nullptr;
        QAction* actSaveFiles = nullptr;
        QAction* actRssProjectOptions = nullptr;
        QAction* actDeleteProject = nullptr;
        QAction* actMoveUpProject = nullptr;
        QAction* actMoveDownProject = nullptr;
        QAction* actUnDeleteProject = nullptr;
        QAction* actEmptyTrash = nullptr;
        QAction* actExit = nullptr;
    } fileMenu_;
    struct {
        QAction* actUndo = nullptr;
        QAction* actRedo = nullptr;
        QAction* actCut = nullptr;
        QAction* actCopy = nullptr;
        QAction* actPaste = nullptr;
        QAction* actNewItem = nullptr;
        QAction* actDeleteItem = nullptr;
        QAction* actCopyItem = nullptr;
        QAction* actFind = nullptr;
        QAction* actFindNext = nullptr;
    } editMenu_;
    struct {
        QAction* actUploadFile = nullptr;
        QAction* actImportRss = nullptr;
        QAction* actExportRss = nullptr;
        QAction* actCheckFeed = nullptr;
        QAction* actPreviewFeed = nullptr;
    } toolsMenu_;
    struct {
        QAction* actAboutForm = nullptr;
    } helpMenu_;

    // --- controls ---
    QToolBar* toolBar_ = nullptr;
    QMenu* pmRssTreeView = nullptr;
    QMenu* pmItemListView = nullptr;
    TRssTreeView* RssTreeView = nullptr;
    TProjectTreeModel* treeModel_ = nullptr;
    QLineEdit* edtSearch = nullptr;
    TItemListView* ItemListView = nullptr;
    TItemListModel* itemModel_ = nullptr;
    QComboBox* cbItemTitle = nullptr;
    QComboBox* cbItemUrl = nullptr;
    TDateTimeField* dtpItemDate = nullptr;
    TDateTimeField* dtpItemTime = nullptr;
    QToolButton* btnDateCalendar = nullptr;
    QToolButton* btnSetDateTime = nullptr;
    QMenu* pmSetDateTime = nullptr;
    QPlainTextEdit* memItemDescription = nullptr;
    QTimer* tmSortQueue = nullptr;
    QTimer* idleTimer_ = nullptr;
    QPointer<TFeedCheckForm> checkForm_;
    QPointer<TFeedPreviewForm> previewForm_;
    TIdleWatcher* idleWatcher_ = nullptr;
};
