/*
 * Extends QTreeView to announce a selection change before it happens and to accept drops on nodes
 * that a rule allows. setModel installs a selection model whose select() works out the result
 * first and emits selectionChanging if it differs. Drag moves and the drop itself both go through
 * DropTarget for the node and the action; the drop then emits itemsDropped and leaves the work on
 * the data to the receiver.
 */
#include "ui/main/RssTreeView.h"

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSet>

// Every selection change of a view passes through select(); announcing it here is the one place
// that sees clicks, keys and calls alike before they take effect.
class TRssTreeView::TChangingSelectionModel : public QItemSelectionModel {
public:
    TChangingSelectionModel(QAbstractItemModel* model, TRssTreeView* view)
        : QItemSelectionModel(model, view), view_(view) {}
    using QItemSelectionModel::select;

    void select(const QItemSelection& selection, SelectionFlags command) override {
        // A handler of selectionChanging may change the selection itself; the flag lets that
        // nested call through without a second announcement.
        if (!inChanging_ && WouldChange(selection, command)) {
            inChanging_ = true;
            emit view_->selectionChanging();
            inChanging_ = false;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    TRssTreeView* view_;
    bool inChanging_ = false;

    // Cells are reduced to column 0, so that a row counts once however many of its cells are
    // selected.
    static QSet<QPersistentModelIndex> Rows(const QModelIndexList& indexes) {
        QSet<QPersistentModelIndex> rows;
        for (const QModelIndex& i : indexes)
            rows.insert(i.siblingAtColumn(0));
        return rows;
    }

    // Plays the command through on sets of rows. If row 2 is selected, ClearAndSelect on row 2
    // starts from an empty set, ends at {2} and is no change; on row 5 it ends at {5} and is one.
    bool WouldChange(const QItemSelection& selection, SelectionFlags command) const {
        if (command == NoUpdate)
            return false;
        const QSet<QPersistentModelIndex> now = Rows(selectedIndexes());
        const QSet<QPersistentModelIndex> given = Rows(selection.indexes());
        QSet<QPersistentModelIndex> next = (command & Clear) ? QSet<QPersistentModelIndex>() : now;
        if (command & Toggle) {
            for (const auto& i : given) {
                if (next.contains(i))
                    next.remove(i);
                else
                    next.insert(i);
            }
        } else if (command & Select) {
            next.unite(given);
        } else if (command & Deselect) {
            next.subtract(given);
        }
        return next != now;
    }
};

TRssTreeView::TRssTreeView(QWidget* parent) : QTreeView(parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
}

void TRssTreeView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    // QTreeView::setModel has just put in a default selection model, so the replacement must come
    // after it. Qt does not delete the replaced one, hence the delete. Connections to the
    // selection model have to be made after this call.
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new TChangingSelectionModel(model, this));
    delete old;
}

void TRssTreeView::mousePressEvent(QMouseEvent* event) {
    // Any button selects, so the context menu opens for the node that was clicked.
    const QModelIndex node = indexAt(event->position().toPoint());
    if (!node.isValid()) {
        event->accept(); // a click on empty space keeps the selection
        return;
    }
    setCurrentIndex(node);
    QTreeView::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags TRssTreeView::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    // Ctrl+click on the selected node would otherwise deselect it and leave the tree without a
    // selection.
    if (index.isValid() && (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)))
        flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

QModelIndex TRssTreeView::DropTarget(QDropEvent* event, Qt::DropAction& action) const {
    const QModelIndex node = indexAt(event->position().toPoint());
    if (!node.isValid() || !dropRule_ || !dropRule_(node, event->mimeData()))
        return {};
    // A plain drag moves, as a file manager does between folders; Shift or Ctrl copies.
    const bool copy = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    action = copy ? Qt::CopyAction : Qt::MoveAction;
    // A source that offers only copying turns a plain drag into a copy. The reverse does not hold:
    // with Ctrl held over a source that offers only moving, the action becomes IgnoreAction and
    // the drop is refused.
    if (!(event->possibleActions() & action))
        action = (event->possibleActions() & Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
    return action == Qt::IgnoreAction ? QModelIndex() : node;
}

void TRssTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends no move events to a widget that ignored the enter event, so this accepts before any
    // node is known.
    if (dropRule_ && event->mimeData())
        event->acceptProposedAction(); // the node under the pointer decides in dragMoveEvent
    else
        event->ignore();
}

void TRssTreeView::dragMoveEvent(QDragMoveEvent* event) {
    Qt::DropAction action = Qt::IgnoreAction;
    const QModelIndex node = DropTarget(event, action);
    if (!node.isValid()) {
        // The rectangle tells Qt where this answer holds, so it need not ask again while the
        // pointer stays inside it.
        event->ignore(visualRect(indexAt(event->position().toPoint())));
        return;
    }
    event->setDropAction(action);
    event->accept(visualRect(node));
}

void TRssTreeView::dropEvent(QDropEvent* event) {
    Qt::DropAction action = Qt::IgnoreAction;
    // Worked out afresh, since the modifier keys decide the action and the rule may answer
    // differently by now.
    const QModelIndex node = DropTarget(event, action);
    if (!node.isValid()) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
    emit itemsDropped(node, event->mimeData(), action);
}
