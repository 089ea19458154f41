// The project tree: its nodes and selection, and the commands on projects and the trash.
#include "ui/main/MainFrm.h"

#include "platform/ScopeGuard.h"
#include "ui/dialogs/RssProjectFrm.h"
#include "ui/main/ItemListModel.h"
#include "ui/main/ProjectTreeModel.h"
#include "ui/main/RssTreeView.h"

#include <QMenu>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Nodes

TNodeKind TMainForm::NodeKind(const QModelIndex& node) const {
    return treeModel_->NodeKind(node);
}

QModelIndex TMainForm::SelectedNode() const {
    const QModelIndexList selected = RssTreeView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

TRssProject* TMainForm::SelectedProject() const {
    return treeModel_->NodeProject(SelectedNode());
}

void TMainForm::RefreshProjectTree(const std::function<void()>& changeLists) {
    const QModelIndex trash = treeModel_->TrashNode();
    const bool trashExpanded = trash.isValid() && RssTreeView->isExpanded(trash);
    // Removing the nodes takes the selection away too; the editor belongs to it until then.
    if (SelectedNode().isValid())
        RssTreeViewChanging();
    TUpdating updating(*this);
    {
        treeModel_->BeginRebuild();
        // The nodes are read again from whatever the lists hold, also when the change fails
        // halfway, so that no node stands at a position whose project moved.
        TScopeGuard rebuilt([this] { treeModel_->EndRebuild(); });
        if (changeLists)
            changeLists();
    }
    RssTreeView->setExpanded(treeModel_->TrashNode(), trashExpanded);
}

void TMainForm::SelectNode(int index) {
    const int count = treeModel_->NodeCount();
    if (index < 0 || count == 0)
        return;
    const QModelIndex node = treeModel_->NodeAt(std::min(index, count - 1));
    TUpdating updating(*this);
    RssTreeView->setCurrentIndex(node);
}

void TMainForm::RefreshNodeText(int index) {
    if (index >= treeModel_->NodeCount() || index < -1)
        return;
    treeModel_->RefreshNode(index == -1 ? SelectedNode() : treeModel_->NodeAt(index));
}

// ---------------------------------------------------------------------------------------------
// Showing and selecting

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        if (!loading_) // else the end of the load fills the window
            RunHandler([this] { FormShow(); });
    }
}

void TMainForm::FormShow() {
    UpdateCaption();
    RefreshProjectTree();
    SelectNode(0);
    RefreshItemList();
    if (const TRssProject* project = SelectedProject(); project && project->Items.Count() > 0)
        SelectItem(0);
    LoadEditor();
}

void TMainForm::RssTreeViewChanging() {
    CommitItemEdits();
    RssTreeView->setFocus();
}

void TMainForm::RssTreeViewChange() {
    if (updateCount_ > 0)
        return;
    CarryOutPendingSort();
    RefreshItemList();
    SelectItem(0);
    LoadEditor();
}

void TMainForm::RssTreeViewContextMenu(const QPoint& pos) {
    updateActions();
    pmRssTreeView->popup(RssTreeView->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------------------------
// Project commands

void TMainForm::actNewRssProjectExecute() {
    CommitItemEdits();
    SetModified(true);
    RefreshProjectTree([this] { rssProjects_.Insert(0, std::make_unique<TRssProject>()); });
    SelectNode(0);
    RefreshItemList();
    LoadEditor();
    actRssProjectOptionsExecute();
}

void TMainForm::actRssProjectOptionsExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    TRssProjectForm form(this, rssProjects_, workspace_->DataFolder());
    if (form.Execute(project->Options)) {
        project->Options = form.Options();
        SetModified(true);
        RefreshNodeText(-1);
    }
}

void TMainForm::actDeleteProjectExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    const int index = rssProjects_.IndexOf(project);
    if (index < 0)
        return;
    RefreshProjectTree([&] { trashProjects_.Insert(0, rssProjects_.Delete(index)); });
    SelectNode(index); // the project that followed, or the trash node
    RefreshItemList();
    SelectItem(0);
    LoadEditor();
    SetModified(true);
}

void TMainForm::actUnDeleteProjectExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    const int k = trashProjects_.IndexOf(project);
    if (k < 0)
        return;
    RefreshProjectTree([&] { rssProjects_.Add(trashProjects_.Delete(k)); });
    // The trashed project that followed; past the end, the last node: the last project left in
    // the trash, or the trash node itself.
    SelectNode(k + rssProjects_.Count() + 1);
    RefreshItemList();
    LoadEditor();
    SetModified(true);
}

void TMainForm::actEmptyTrashExecute() {
    // The nodes go first, so that no node shows a destroyed project.
    treeModel_->RemoveTrashedNodes();
    if (uploadProject_ && trashProjects_.IndexOf(uploadProject_) >= 0)
        uploadProject_ = nullptr;
    const bool listShowsTrash =
        itemModel_->Project() && trashProjects_.IndexOf(itemModel_->Project()) >= 0;
    if (listShowsTrash) {
        TUpdating updating(*this);
        itemModel_->BeginRebuild(nullptr);
        itemModel_->EndRebuild();
    }
    trashProjects_.Clear();
    SetModified(true);
}

void TMainForm::actMoveUpProjectExecute() {
    MoveProject(-1);
}

void TMainForm::actMoveDownProjectExecute() {
    MoveProject(+1);
}

void TMainForm::MoveProject(int delta) {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    const int i = rssProjects_.IndexOf(project);
    const int j = i + delta;
    if (i < 0 || j < 0 || j >= rssProjects_.Count())
        return;
    // The nodes at i and j show the projects now at those positions; an edit in progress goes
    // into its item while the selected node still shows it.
    CommitItemEdits();
    rssProjects_.Exchange(i, j);
    RefreshNodeText(i);
    RefreshNodeText(j);
    SelectNode(j);
    SetModified(true);
}
