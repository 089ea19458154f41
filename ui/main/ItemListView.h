// The item list's view: its selection is never emptied by a click or a key while it has rows, and
// its items are dragged to another project (moved, or copied with Shift or Ctrl held).
#pragma once

#include <QTreeView>

class TItemListView : public QTreeView {
    Q_OBJECT
public:
    explicit TItemListView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // A row is never unselected by a click or a key: Ctrl+click on the selected row keeps it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    // The drop decides what happens to the items; the list itself removes nothing afterwards.
    void startDrag(Qt::DropActions supportedActions) override;
};
