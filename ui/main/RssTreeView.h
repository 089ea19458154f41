// The project tree's view: reports a coming selection change whatever its cause, lets any mouse
// button select the node under the pointer, and takes items dropped on a project.
#pragma once

#include <QTreeView>
#include <functional>

class QMimeData;

class TRssTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TRssTreeView(QWidget* parent = nullptr);

    // The view's selection model is replaced by one that announces changes; a model set later
    // gets one too.
    void setModel(QAbstractItemModel* model) override;

    // Whether the items that data carries may be dropped on node.
    void SetDropRule(std::function<bool(const QModelIndex& node, const QMimeData* data)> rule) {
        dropRule_ = std::move(rule);
    }

signals:
    // Items were dropped on node: moved, or copied when Shift or Ctrl was held.
    void itemsDropped(const QModelIndex& node, const QMimeData* data, Qt::DropAction action);

    // Emitted before the selection changes, from a click, a key, or the program itself, and
    // handled at once: the selection still shows the node being left. The change always
    // follows, so there is nothing to veto.
    void selectionChanging();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // A node is never unselected by a click or a key: Ctrl+click on the selected node keeps it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    class TChangingSelectionModel;

    // The node under the pointer that takes the drag, or an invalid index; the action it gets.
    QModelIndex DropTarget(QDropEvent* event, Qt::DropAction& action) const;

    std::function<bool(const QModelIndex&, const QMimeData*)> dropRule_;
};
