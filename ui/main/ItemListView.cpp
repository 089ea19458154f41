/*
 * Changes how QTreeView turns presses into selection and how it starts a drag, so that a selected
 * row gives way only to another row. A press on empty space is swallowed, a command that would
 * unselect is turned into selecting that row alone, and a drag takes its data from the model.
 */
#include "ui/main/ItemListView.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

TItemListView::TItemListView(QWidget* parent) : QTreeView(parent) {
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
}

void TItemListView::mousePressEvent(QMouseEvent* event) {
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept(); // a click below the rows keeps the selection
        return;
    }
    QTreeView::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags TItemListView::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
    QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

void TItemListView::startDrag(Qt::DropActions supportedActions) {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QMimeData* data = model()->mimeData(rows);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The result is not used: QAbstractItemView's own startDrag would remove the selected rows
    // after a move.
    drag->exec(supportedActions, Qt::MoveAction);
}
