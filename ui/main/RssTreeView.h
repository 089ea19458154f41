// The project tree widget: reports a coming selection change whatever its cause, and lets any
// mouse button select the node under the pointer.
#pragma once

#include <QTreeWidget>
#include <functional>

class TRssTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TRssTreeView(QWidget* parent = nullptr);

    // Runs before the selection changes, from a click, a key, or the program itself.
    void SetChangingHandler(std::function<void()> handler);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // A node is never unselected by a click or a key: Ctrl+click on the selected node keeps it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
};
