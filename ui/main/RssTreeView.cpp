#include "ui/main/RssTreeView.h"

#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSet>

namespace {

// Every selection change of a view passes through select(); asking here is the one place that
// sees clicks, keys and calls alike before they take effect.
class TChangingSelectionModel : public QItemSelectionModel {
public:
    using QItemSelectionModel::QItemSelectionModel;
    using QItemSelectionModel::select;

    std::function<void()> changing;

    void select(const QItemSelection& selection, SelectionFlags command) override {
        if (changing && !inChanging_ && WouldChange(selection, command)) {
            inChanging_ = true;
            changing();
            inChanging_ = false;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    bool inChanging_ = false;

    static QSet<QPersistentModelIndex> Rows(const QModelIndexList& indexes) {
        QSet<QPersistentModelIndex> rows;
        for (const QModelIndex& i : indexes)
            rows.insert(i.siblingAtColumn(0));
        return rows;
    }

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

} // namespace

TRssTreeView::TRssTreeView(QWidget* parent) : QTreeWidget(parent) {
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new TChangingSelectionModel(model(), this));
    delete old;
}

void TRssTreeView::SetChangingHandler(std::function<void()> handler) {
    static_cast<TChangingSelectionModel*>(selectionModel())->changing = std::move(handler);
}

void TRssTreeView::mousePressEvent(QMouseEvent* event) {
    // Any button selects, so the context menu opens for the node that was clicked.
    QTreeWidgetItem* node = itemAt(event->position().toPoint());
    if (!node) {
        event->accept(); // a click on empty space keeps the selection
        return;
    }
    setCurrentItem(node);
    QTreeWidget::mousePressEvent(event);
}

QItemSelectionModel::SelectionFlags TRssTreeView::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    QItemSelectionModel::SelectionFlags flags = QTreeWidget::selectionCommand(index, event);
    if (index.isValid() && (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)))
        flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}
