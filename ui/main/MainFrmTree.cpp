// The project tree: its nodes and selection, and the commands on projects and the trash.
#include "ui/main/MainFrm.h"

#include "ui/common/SjisQt.h"
#include "ui/dialogs/RssProjectFrm.h"
#include "ui/main/ItemListModel.h"
#include "ui/main/MainFrmImages.h"
#include "ui/main/RssTreeView.h"

#include <QMenu>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Nodes

TRssProject* TMainForm::NodeProject(const QTreeWidgetItem* node) {
    if (!node)
        return nullptr;
    return reinterpret_cast<TRssProject*>(node->data(0, Qt::UserRole).value<quintptr>());
}

TNodeKind TMainForm::NodeKind(const QTreeWidgetItem* node) const {
    if (!node)
        return nkNone;
    if (node == TrashNode)
        return nkTrash;
    if (!NodeProject(node))
        return nkNone;
    return TrashNode && node->parent() == TrashNode ? nkTrashedProject : nkProject;
}

QTreeWidgetItem* TMainForm::SelectedNode() const {
    const QList<QTreeWidgetItem*> selected = RssTreeView->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

TRssProject* TMainForm::SelectedProject() const {
    return NodeProject(SelectedNode());
}

// Positions count the active projects, then the trash node, then the trash's children, whether
// the trash node is expanded or not.
int TMainForm::NodeCount() const {
    return RssTreeView->topLevelItemCount() + (TrashNode ? TrashNode->childCount() : 0);
}

QTreeWidgetItem* TMainForm::NodeAt(int position) const {
    const int topLevel = RssTreeView->topLevelItemCount();
    if (position < 0)
        return nullptr;
    if (position < topLevel)
        return RssTreeView->topLevelItem(position);
    return TrashNode ? TrashNode->child(position - topLevel) : nullptr;
}

QTreeWidgetItem* TMainForm::AddProjectNode(QTreeWidgetItem* parent, TRssProject* project) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(RssTreeView);
    node->setText(0, SjisToQString(project->GetTitle()));
    node->setIcon(0, TreeImage(0));
    node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(project)));
    return node;
}

void TMainForm::RefreshProjectTree() {
    const bool trashExpanded = TrashNode && TrashNode->isExpanded();
    // Removing the nodes takes the selection away too; the editor belongs to it until then.
    if (SelectedNode())
        RssTreeViewChanging();
    TUpdating updating(*this);
    TrashNode = nullptr;
    RssTreeView->clear();
    for (int i = 0; i < rssProjects_.Count(); ++i)
        AddProjectNode(nullptr, rssProjects_.Items(i));
    TrashNode = new QTreeWidgetItem(RssTreeView);
    TrashNode->setText(0, QStringLiteral("ごみ箱"));
    TrashNode->setIcon(0, TreeImage(1));
    for (int i = 0; i < trashProjects_.Count(); ++i)
        AddProjectNode(TrashNode, trashProjects_.Items(i));
    TrashNode->setExpanded(trashExpanded);
}

void TMainForm::SelectNode(int index) {
    const int count = NodeCount();
    if (index < 0 || count == 0)
        return;
    QTreeWidgetItem* node = NodeAt(std::min(index, count - 1));
    TUpdating updating(*this);
    RssTreeView->setCurrentItem(node);
}

void TMainForm::RefreshNodeText(int index) {
    if (index >= NodeCount() || index < -1)
        return;
    QTreeWidgetItem* node = index == -1 ? SelectedNode() : NodeAt(index);
    if (const TRssProject* project = NodeProject(node))
        node->setText(0, SjisToQString(project->GetTitle()));
}

// ---------------------------------------------------------------------------------------------
// Showing and selecting

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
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
    rssProjects_.Insert(0, std::make_unique<TRssProject>());
    RefreshProjectTree();
    SelectNode(0);
    RefreshItemList();
    LoadEditor();
    actRssProjectOptionsExecute();
}

void TMainForm::actRssProjectOptionsExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    TRssProjectForm form(this, rssProjects_);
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
    trashProjects_.Insert(0, rssProjects_.Delete(index));
    RefreshProjectTree();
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
    rssProjects_.Add(trashProjects_.Delete(k));
    RefreshProjectTree();
    // The trashed project that followed; past the end, the last node: the last project left in
    // the trash, or the trash node itself.
    SelectNode(k + rssProjects_.Count() + 1);
    RefreshItemList();
    LoadEditor();
    SetModified(true);
}

void TMainForm::actEmptyTrashExecute() {
    // The nodes go first, so that no node refers to a destroyed project.
    if (TrashNode)
        qDeleteAll(TrashNode->takeChildren());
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
    // The nodes change their projects below; an edit in progress goes into its item first.
    CommitItemEdits();
    rssProjects_.Exchange(i, j);
    NodeAt(i)->setData(0, Qt::UserRole,
                       QVariant::fromValue(reinterpret_cast<quintptr>(rssProjects_.Items(i))));
    NodeAt(j)->setData(0, Qt::UserRole,
                       QVariant::fromValue(reinterpret_cast<quintptr>(rssProjects_.Items(j))));
    RefreshNodeText(i);
    RefreshNodeText(j);
    SelectNode(j);
    SetModified(true);
}
