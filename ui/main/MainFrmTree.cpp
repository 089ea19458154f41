// The project tree: its nodes and selection, the commands on projects and the trash, and items
// dropped on a project.
#include "ui/main/MainFrm.h"

#include "platform/ScopeGuard.h"
#include "ui/common/QtText.h"
#include "ui/dialogs/RssProjectFrm.h"
#include "ui/main/EditCommands.h"
#include "ui/main/ItemListModel.h"
#include "ui/main/ItemMimeData.h"
#include "ui/main/ProjectTreeModel.h"
#include "ui/main/RssTreeView.h"

#include <QMenu>
#include <QMimeData>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <optional>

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

void TMainForm::RefreshProjectTree() {
    const QModelIndex trash = treeModel_->TrashNode();
    const bool trashExpanded = trash.isValid() && RssTreeView->isExpanded(trash);
    // Removing the nodes takes the selection away too; the editor belongs to it until then.
    if (SelectedNode().isValid())
        RssTreeViewChanging();
    TUpdating updating(*this);
    treeModel_->BeginRebuild();
    treeModel_->EndRebuild();
    RssTreeView->setExpanded(treeModel_->TrashNode(), trashExpanded);
}

void TMainForm::ChangeLists(const TProjectLists& after,
                            std::vector<std::unique_ptr<TRssProject>> added,
                            const TEditScope& redoScope, const TEditScope& undoScope,
                            const QString& name) {
    // The nodes find their projects by position: whatever the editor holds goes into its item
    // while the selected node still shows it.
    if (SelectedNode().isValid())
        RssTreeViewChanging();
    edits_->SetLists(after, std::move(added), redoScope, undoScope, name);
}

void TMainForm::SelectNode(int index) {
    const int count = treeModel_->NodeCount();
    if (index < 0 || count == 0)
        return;
    const QModelIndex node = treeModel_->NodeAt(std::min(index, count - 1));
    TUpdating updating(*this);
    RssTreeView->setCurrentIndex(node);
}

void TMainForm::SelectProjectNode(const TRssProject* project, int fallback) {
    const QModelIndex node = treeModel_->ProjectNode(project);
    if (!node.isValid()) {
        SelectNode(fallback);
        return;
    }
    if (node.parent().isValid())
        RssTreeView->expand(node.parent()); // a project in the trash is shown where it went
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
    LoadEditor();
}

void TMainForm::RssTreeViewChanging() {
    // An undo or a redo selects what it changed; nothing is to be committed in between.
    if (applyingEdit_)
        return;
    CommitItemEdits();
    RssTreeView->setFocus();
}

void TMainForm::RssTreeViewChange() {
    if (updateCount_ > 0)
        return;
    CarryOutPendingSort();
    RefreshItemList();
    LoadEditor();
}

void TMainForm::RssTreeViewContextMenu(const QPoint& pos) {
    updateActions();
    pmRssTreeView->popup(RssTreeView->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------------------------
// Items dropped on a project

bool TMainForm::CanDropItems(const QModelIndex& node, const QMimeData* data) const {
    if (loading_ || NodeKind(node) != nkProject || !HasItems(data))
        return false;
    // Items go to another project; within their own they are where they belong.
    const std::optional<TItemsSource> source = ItemsSourceOf(data);
    return !source || source->project != treeModel_->NodeProject(node);
}

void TMainForm::RssTreeViewDrop(const QModelIndex& node, const QMimeData* data,
                                Qt::DropAction action) {
    TRssProject* target = treeModel_->NodeProject(node);
    if (!target || !CanDropItems(node, data))
        return;
    CommitItemEdits();
    const std::optional<TItemsSource> source = ItemsSourceOf(data);
    TRssProject* from = nullptr;
    std::vector<TRssItem*> items;
    if (action == Qt::MoveAction && source) {
        for (TRssProjectList* list : {&rssProjects_, &trashProjects_})
            if (const int i = list->IndexOf(source->project); i >= 0)
                from = list->Items(i);
        // Items that left the project since the drag began are not moved.
        for (const TRssItem* item : source->items)
            if (from && from->Items.IndexOf(item) >= 0)
                items.push_back(from->Items.Items(from->Items.IndexOf(item)));
    }
    const QString name = ToQString(target->GetTitle());
    const bool listShowsSource = from && itemModel_->Project() == from;
    const int firstRow = items.empty() ? -1 : itemModel_->RowOf(items.front());
    if (from && !items.empty()) {
        edits_->MoveItems(*from, items, *target, QStringLiteral("アイテムの移動"));
        statusBar()->showMessage(
            QStringLiteral("%1 件のアイテムを「%2」へ移動しました").arg(items.size()).arg(name));
    } else {
        std::vector<std::unique_ptr<TRssItem>> copies = ItemsFromMimeData(data);
        const size_t count = copies.size();
        if (count == 0)
            return;
        edits_->InsertItems(*target, std::move(copies), 0, true,
                            QStringLiteral("アイテムのコピー"));
        statusBar()->showMessage(
            QStringLiteral("%1 件のアイテムを「%2」へコピーしました").arg(count).arg(name));
    }
    // The list goes on showing the project it showed; a moved item leaves its row to the next.
    if (listShowsSource || itemModel_->Project() == target) {
        const TRssItem* selected = SelectedItem();
        RefreshItemList();
        if (selected)
            SelectItem(selected);
        else if (firstRow >= 0)
            SelectRow(firstRow);
        LoadEditor();
    }
}

// ---------------------------------------------------------------------------------------------
// Project commands

void TMainForm::actNewRssProjectExecute() {
    CommitItemEdits();
    // The new project and the settings the dialog gives it are one step of the undo.
    edits_->BeginGroup(QStringLiteral("新規RSSプロジェクト"));
    TScopeGuard endGroup([this] { edits_->EndGroup(); });
    auto project = std::make_unique<TRssProject>();
    TRssProject* added = project.get();
    TProjectLists after = edits_->Lists();
    after.active.insert(after.active.begin(), added);
    std::vector<std::unique_ptr<TRssProject>> newProjects;
    newProjects.push_back(std::move(project));
    ChangeLists(after, std::move(newProjects), {TEditScope::ProjectLists, added, nullptr, 0, 0},
                {TEditScope::ProjectLists, nullptr, nullptr, 0, 0},
                QStringLiteral("新規RSSプロジェクト"));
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
    if (form.Execute(project->Options))
        edits_->SetOptions(*project, form.Options(), QStringLiteral("プロジェクト設定の変更"));
}

void TMainForm::actDeleteProjectExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    const int index = rssProjects_.IndexOf(project);
    if (index < 0)
        return;
    TProjectLists after = edits_->Lists();
    after.active.erase(after.active.begin() + index);
    after.trash.insert(after.trash.begin(), project);
    ChangeLists(after, {}, {TEditScope::ProjectLists, project, nullptr, 0, 0},
                {TEditScope::ProjectLists, project, nullptr, 0, 0},
                QStringLiteral("プロジェクトの削除"));
    SelectNode(index); // the project that followed, or the trash node
    RefreshItemList();
    LoadEditor();
}

void TMainForm::actUnDeleteProjectExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    const int k = trashProjects_.IndexOf(project);
    if (k < 0)
        return;
    TProjectLists after = edits_->Lists();
    after.trash.erase(after.trash.begin() + k);
    after.active.push_back(project);
    ChangeLists(after, {}, {TEditScope::ProjectLists, project, nullptr, 0, 0},
                {TEditScope::ProjectLists, project, nullptr, 0, 0},
                QStringLiteral("プロジェクトを元に戻す"));
    // The trashed project that followed; past the end, the last node: the last project left in
    // the trash, or the trash node itself.
    SelectNode(k + rssProjects_.Count() + 1);
    RefreshItemList();
    LoadEditor();
}

void TMainForm::actEmptyTrashExecute() {
    TProjectLists after = edits_->Lists();
    after.trash.clear();
    // The trash node, before and after: its position is the number of active projects.
    const TEditScope trash{TEditScope::ProjectLists, nullptr, nullptr, 0, rssProjects_.Count()};
    ChangeLists(after, {}, trash, trash, QStringLiteral("ごみ箱を空にする"));
    SelectNode(rssProjects_.Count());
    RefreshItemList();
    LoadEditor();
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
    TProjectLists after = edits_->Lists();
    std::swap(after.active[static_cast<size_t>(i)], after.active[static_cast<size_t>(j)]);
    // The project stays selected and the field being typed in keeps the focus: the edit goes
    // into its item, and the nodes are rebuilt around it.
    CommitItemEdits();
    const TEditScope scope{TEditScope::ProjectLists, project, nullptr, 0, 0};
    edits_->SetLists(after, {}, scope, scope, QStringLiteral("プロジェクトの移動"));
    SelectNode(j); // the list goes on showing the moved project's items
}
