// Undo and redo: every change to the workspace goes through the edit stack, and the window shows
// what an undo or a redo changed.
#include "ui/main/MainFrm.h"

#include "platform/ScopeGuard.h"
#include "ui/main/EditCommands.h"
#include "ui/main/ItemListModel.h"
#include "ui/main/ProjectTreeModel.h"
#include "ui/main/RssTreeView.h"

#include <QAction>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>

void TMainForm::CreateEditStack() {
    edits_ = new TEditStack(rssProjects_, trashProjects_, this);
    edits_->SetHooks(
        {[this](const TEditScope& scope) { EditAboutToChange(scope); },
         [this](const TEditScope& scope, bool firstTime) { EditChanged(scope, firstTime); }});
    QUndoStack& stack = edits_->Stack();
    connect(&stack, &QUndoStack::cleanChanged, this, [this] { UpdateCaption(); });
    connect(&stack, &QUndoStack::indexChanged, this, [this] {
        UpdateCaption();
        UpdateUndoCaptions();
        ScheduleUpdateActions();
    });
}

void TMainForm::EditAboutToChange(const TEditScope& scope) {
    applyingEdit_ = true;
    BeginUpdating();
    if (scope.kind == TEditScope::ProjectLists) {
        const QModelIndex trash = treeModel_->TrashNode();
        trashWasExpanded_ = trash.isValid() && RssTreeView->isExpanded(trash);
        treeModel_->BeginRebuild();
    }
}

void TMainForm::EditChanged(const TEditScope& scope, bool firstTime) {
    TScopeGuard done([this] {
        EndUpdating();
        applyingEdit_ = false;
    });
    switch (scope.kind) {
    case TEditScope::ProjectLists:
        treeModel_->EndRebuild();
        RssTreeView->setExpanded(treeModel_->TrashNode(), trashWasExpanded_);
        break;
    case TEditScope::ProjectOptions:
        treeModel_->RefreshNode(treeModel_->ProjectNode(scope.project));
        break;
    case TEditScope::ItemFields:
        RefreshItemRow(scope.item);
        break;
    case TEditScope::Items:
        break;
    }
    // A change being made is shown by the command that makes it.
    if (!firstTime)
        ShowEditScope(scope);
}

void TMainForm::ShowEditScope(const TEditScope& scope) {
    TRssProject* project = scope.project;
    const bool held =
        project && (rssProjects_.IndexOf(project) >= 0 || trashProjects_.IndexOf(project) >= 0);
    const bool sameProject =
        held && SelectedProject() == project && itemModel_->Project() == project;
    if (held)
        SelectProjectNode(project, scope.node);
    else
        SelectNode(scope.node);
    // The item changed, or the one that took its row.
    const TRssItem* item = nullptr;
    if (held && scope.item && project->Items.IndexOf(scope.item) >= 0)
        item = scope.item;
    else if (held && project->Items.Count() > 0)
        item = project->Items.Items(std::clamp(scope.row, 0, project->Items.Count() - 1));
    if (!(sameProject && scope.kind == TEditScope::ItemFields))
        RefreshItemList();
    if (item)
        SelectItem(item);
    LoadEditor();
}

void TMainForm::actUndoExecute() {
    // What is being typed is a change too: it is taken into the item, and that is undone first.
    CommitItemEdits();
    editPending_ = false;
    if (tmSortQueue->isActive()) // the re-sort that waits belongs to the step before
        tmSortQueueTimer();
    edits_->Stack().undo();
    UpdateCaption();
}

void TMainForm::actRedoExecute() {
    CommitItemEdits();
    if (tmSortQueue->isActive())
        tmSortQueueTimer();
    edits_->Stack().redo();
    UpdateCaption();
}

void TMainForm::UpdateUndoCaptions() {
    const QUndoStack& stack = edits_->Stack();
    const QString undo = stack.canUndo() ? stack.undoText() : QString();
    const QString redo = stack.canRedo() ? stack.redoText() : QString();
    editMenu_.actUndo->setText(undo.isEmpty() ? QStringLiteral("元に戻す(&U)")
                                              : QStringLiteral("元に戻す(&U): ") + undo);
    editMenu_.actRedo->setText(redo.isEmpty() ? QStringLiteral("やり直し(&R)")
                                              : QStringLiteral("やり直し(&R): ") + redo);
}
