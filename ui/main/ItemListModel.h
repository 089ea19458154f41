// The rows of the item list: one row per item of the project shown, read on demand for painting.
#pragma once

#include "model/RssObj.h"

#include <QAbstractTableModel>
#include <vector>

// The rows remember which item each shows, so the list keeps its membership and order until it
// is rebuilt, while titles, dates and check marks are always read from the items themselves.
// Texts are converted only for the rows that are painted, which keeps a rebuild of a large
// project cheap.
class TItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTitle = 0, ColDateTime = 1, ColumnCount = 2 };

    explicit TItemListModel(QObject* parent = nullptr);

    // Rebuilding: every row is removed, rows are appended, and views repaint once at the end.
    void BeginRebuild(TRssProject* project);
    void AppendRow(TRssItem* item);
    void EndRebuild();

    void RemoveRow(int row);
    // Tells views that the item shown in row changed.
    void RefreshRow(int row);

    TRssProject* Project() const { return project_; }
    // Null for a row outside the list.
    TRssItem* ItemAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The user set or cleared the check box of row; the item is not changed here.
    void CheckToggled(int row, bool checked);

private:
    TRssProject* project_ = nullptr;
    std::vector<TRssItem*> rows_;
    bool rebuilding_ = false;
};
