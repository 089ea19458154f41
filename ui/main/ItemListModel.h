// The rows of the item list: the items of the project shown that the search finds, read on
// demand for painting; a check box set in the list goes to the item through the edit stack.
#pragma once

#include "model/RssObj.h"
#include "ui/main/ItemFilter.h"

#include <QAbstractTableModel>
#include <string>
#include <vector>

class TEditStack;

// The rows remember which item each shows, so the list keeps its membership and order until it
// is rebuilt, while titles, dates and check marks are always read from the items themselves.
// Texts are converted only for the rows that are painted, which keeps a rebuild of a large
// project cheap.
class TItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTitle = 0, ColDateTime = 1, ColumnCount = 2 };

    explicit TItemListModel(QObject* parent = nullptr);

    // Where the list's own edits (the check boxes) go; the search learns from it which items
    // changed or are gone.
    void SetEdits(TEditStack* edits);

    // Rebuilds the rows: the project's items that the search finds, in the project's order, and
    // the pinned item whether found or not. Views repaint once.
    void Show(TRssProject* project);
    // The search text; the rows are rebuilt (or narrowed, when typing on) when it finds another
    // set.
    void SetFilter(const QString& text);
    TItemFilter& Filter() { return filter_; }
    // An item that stays shown, found or not: the one being edited, or just added.
    void Pin(const TRssItem* item) { pinned_ = item; }

    void RemoveRow(int row);
    // Tells views that the item shown in row changed.
    void RefreshRow(int row);

    TRssProject* Project() const { return project_; }
    // Null for a row outside the list.
    TRssItem* ItemAt(int row) const;
    // The row that shows item, or -1.
    int RowOf(const TRssItem* item) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    void Rebuild(bool narrow);

    TEditStack* edits_ = nullptr;
    TRssProject* project_ = nullptr;
    std::vector<TRssItem*> rows_;
    TItemFilter filter_;
    const TRssItem* pinned_ = nullptr;
    // The rows that each shorter text found while the text was typed on, shortest first: a
    // Backspace goes back to them instead of reading every item again.
    struct TFound {
        std::vector<std::string> words;
        std::vector<TRssItem*> rows;
    };
    std::vector<TFound> narrowed_;
};
