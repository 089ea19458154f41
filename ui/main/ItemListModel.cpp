#include "ui/main/ItemListModel.h"

#include "platform/DateTime.h"
#include "ui/common/QtText.h"

TItemListModel::TItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TItemListModel::BeginRebuild(TRssProject* project) {
    beginResetModel();
    rebuilding_ = true;
    project_ = project;
    rows_.clear();
    if (project)
        rows_.reserve(static_cast<size_t>(project->Items.Count()));
}

void TItemListModel::AppendRow(TRssItem* item) {
    if (rebuilding_) {
        rows_.push_back(item);
        return;
    }
    const int row = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    rows_.push_back(item);
    endInsertRows();
}

void TItemListModel::EndRebuild() {
    rebuilding_ = false;
    endResetModel();
}

void TItemListModel::RemoveRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TItemListModel::RefreshRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

TRssItem* TItemListModel::ItemAt(int row) const {
    if (row < 0 || row >= rowCount())
        return nullptr;
    return rows_[static_cast<size_t>(row)];
}

int TItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TItemListModel::data(const QModelIndex& index, int role) const {
    const TRssItem* item = ItemAt(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == ColTitle)
            return ToQString(item->Title);
        return QString::fromStdString(FormatListDateTime(item->DateTime));
    case Qt::CheckStateRole:
        if (index.column() == ColTitle)
            return item->Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool TItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || index.column() != ColTitle || !ItemAt(index.row()))
        return false;
    emit CheckToggled(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant TItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == ColTitle)
        return QStringLiteral("タイトル");
    if (section == ColDateTime)
        return QStringLiteral("更新日時");
    return {};
}

Qt::ItemFlags TItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == ColTitle)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
