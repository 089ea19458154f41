// The main window: shows the workspace (active projects and trash) and runs every command on it.
#pragma once

#include "model/InputHistory.h"
#include "model/Passwords.h"
#include "model/RssObj.h"
#include "model/Workspace.h"
#include "ui/common/Icons.h"
#include "ui/main/ProjectTreeModel.h"

#include <QDate>
#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDateEdit;
class QMenu;
class QPlainTextEdit;
class QTimeEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class TFeedCheckForm;
class TFeedPreviewForm;
class TFtpForm;
class TIdleWatcher;
class TItemListModel;
class TRssTreeView;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // dataFolder: where rss.xml, trash.xml and Corvane.ini live (created when missing).
    explicit TMainForm(const QString& dataFolder, QWidget* parent = nullptr);
    // A workspace that nothing has loaded yet (its lock may be taken already).
    explicit TMainForm(std::unique_ptr<TWorkspace> workspace, QWidget* parent = nullptr);
    ~TMainForm() override;

    // --- workspace ---
    TWorkspace& Workspace() { return *workspace_; }
    QString DataFolder() const { return dataFolder_; }
    const TRssProjectList& RssProjects() const { return rssProjects_; }
    const TRssProjectList& TrashProjects() const { return trashProjects_; }
    const TInputHistory& InputHistory() const { return history_; }
    bool Modified() const { return modified_; }
    bool EditPending() const { return editPending_; }
    bool EditorDirty() const { return editorDirty_; }
    // The workspace is still being read: the window stands empty until workspaceLoaded.
    bool Loading() const { return loading_; }

    void BeginUpdating();
    void EndUpdating();
    void SetModified(bool value);
    void UpdateCaption();
    // rss.xml, then trash.xml; then clears Modified and EditPending.
    void SaveProjectFiles();
    void DeleteUploadTempFile();

    // --- project tree ---
    TNodeKind NodeKind(const QModelIndex& node) const;
    TRssProject* SelectedProject() const;
    // changeLists, when given, changes the two lists while the nodes are rebuilt: the nodes find
    // their projects by position, so whatever the editor holds goes into its item first.
    void RefreshProjectTree(const std::function<void()>& changeLists = nullptr);
    void SelectNode(int index);
    void RefreshNodeText(int index);

    // --- item list and editor ---
    TRssItem* SelectedItem() const;
    void RefreshItemList();
    void AddItemRow(TRssItem* item);
    void RefreshItemRow(int index);
    void SelectItem(int index);
    void LoadEditor();
    void EnableEditor(bool on);
    void CommitItemTitle();
    void CommitItemUrl();
    void CommitItemDateTime();
    void CommitItemDescription();
    void CommitItemEdits();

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

    // --- window state (MainFrmWindowState.cpp) ---
    QString IniFileName() const;
    void RestoreWindowState();
    void SaveWindowState() const;

    // --- tree (MainFrmTree.cpp) ---
    QModelIndex SelectedNode() const;
    void FormShow();
    void RssTreeViewChanging();
    void RssTreeViewChange();
    void RssTreeViewContextMenu(const QPoint& pos);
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
    bool ItemListHasFocus() const;
    void FillHistoryList(QComboBox* combo, const std::vector<std::string>& history);
    void AddToHistoryList(QComboBox* combo, const std::string& text);
    void SetPickers(TDateTime value);
    void ReleaseHeldDate();
    TDateTime PickersValue() const;
    QStringList DescriptionLines() const;
    void CarryOutPendingSort();
    void ItemListViewChange(int row, bool checked);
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
    void memItemDescriptionChange();
    void memItemDescriptionExit();
    void btnSetDateTimeClick();
    void pmiSetNowClick();
    void pmiSetTimeZeroClick();
    void tmSortQueueTimer();
    void EditorTextChanged();
    void actNewItemExecute();
    void actCopyItemExecute();
    void actDeleteItemExecute();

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
    int updateCount_ = 0;
    bool modified_ = false;
    bool editPending_ = false;
    bool editorDirty_ = false;
    bool shown_ = false;
    bool loading_ = false;
    bool closing_ = false;
    bool destroying_ = false;

    QStringList startupErrors_;

    // The running upload and its project; emptying the trash puts null in place of the project
    // when it destroys it.
    QPointer<TFtpForm> runningUpload_;
    const TRssProject* uploadProject_ = nullptr;
    // While the editor is cleared and loaded, leaving a field commits nothing.
    bool editorLoading_ = false;
    // A date that the date picker cannot hold (before its minimum): the picker shows it as text
    // and the date is kept here until the user picks another.
    std::optional<QDate> heldDate_;

    QString lastExportName_; // offered again by the export's save dialog

    // --- actions, grouped by where they are placed ---
    struct {
        QAction* actNewRssProject = nullptr;
        QAction* actSaveFiles = nullptr;
        QAction* actRssProjectOptions = nullptr;
        QAction* actDeleteProject = nullptr;
        QAction* actExit = nullptr;
    } fileMenu_;
    struct {
        QAction* actNewItem = nullptr;
        QAction* actDeleteItem = nullptr;
        QAction* actCopyItem = nullptr;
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
    struct {
        QAction* actUnDeleteProject = nullptr;
        QAction* actEmptyTrash = nullptr;
    } treeMenu_;
    struct {
        QAction* actMoveUpProject = nullptr;
        QAction* actMoveDownProject = nullptr;
    } shortcutOnly_;

    // --- controls ---
    QToolBar* toolBar_ = nullptr;
    QMenu* pmRssTreeView = nullptr;
    TRssTreeView* RssTreeView = nullptr;
    TProjectTreeModel* treeModel_ = nullptr;
    QTreeView* ItemListView = nullptr;
    TItemListModel* itemModel_ = nullptr;
    QComboBox* cbItemTitle = nullptr;
    QComboBox* cbItemUrl = nullptr;
    QDateEdit* dtpItemDate = nullptr;
    QTimeEdit* dtpItemTime = nullptr;
    QToolButton* btnSetDateTime = nullptr;
    QMenu* pmSetDateTime = nullptr;
    QPlainTextEdit* memItemDescription = nullptr;
    QTimer* tmSortQueue = nullptr;
    QTimer* idleTimer_ = nullptr;
    QPointer<TFeedCheckForm> checkForm_;
    QPointer<TFeedPreviewForm> previewForm_;
    TIdleWatcher* idleWatcher_ = nullptr;
};
