// The project tree's view: reports a coming selection change whatever its cause, and lets any
// mouse button select the node under the pointer.
#pragma once

#include <QTreeView>

class TRssTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit TRssTreeView(QWidget* parent = nullptr);

    // The view's selection model is replaced by one that announces changes; a model set later
    // gets one too.
    void setModel(QAbstractItemModel* model) override;

signals:
    // Emitted before the selection changes, from a click, a key, or the program itself, and
    // handled at once: the selection still shows the node being left. The change always
    // follows, so there is nothing to veto.
    void selectionChanging();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // A node is never unselected by a click or a key: Ctrl+click on the selected node keeps it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    class TChangingSelectionModel;
};
