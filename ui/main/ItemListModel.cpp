/*
 * Keeps a vector of item pointers as the rows of a two-column table and works it out again when
 * the project or the search words change. Cell contents are read from the items when a view asks,
 * so an edited item needs only a dataChanged signal, not a rebuild. A search that narrows leaves
 * the wider row set on a stack to go back to, and whatever could make those sets stale (another
 * project, a changed or destroyed item, a removed row) empties the stack. The rows do not own
 * their items, so a row must be gone before its item is destroyed.
 */
#include "ui/main/ItemListModel.h"

#include "platform/DateTime.h"
#include "ui/common/QtText.h"
#include "ui/main/EditCommands.h"
#include "ui/main/ItemMimeData.h"

#include <QMimeData>
#include <algorithm>

TItemListModel::TItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TItemListModel::SetEdits(TEditStack* edits) {
    edits_ = edits;
    // A changed item is folded again; rows found before may no longer be what the texts find.
    connect(edits, &TEditStack::itemTextsChanged, this, [this](const TRssItem* item) {
        filter_.Forget(item);
        narrowed_.clear();
    });
    // Their addresses may come back for new items.
    connect(edits, &TEditStack::itemsForgotten, this, [this] {
        filter_.ForgetAll();
        narrowed_.clear();
    });
}

void TItemListModel::Show(TRssProject* project) {
    project_ = project;
    narrowed_.clear();
    Rebuild(false);
}

void TItemListModel::SetFilter(const QString& text) {
    // FoldedWords gives a reference into the filter, so the old words are copied before SetText
    // can replace them.
    std::vector<std::string> before = filter_.FoldedWords();
    if (filter_.SetText(text))
        return;
    const std::vector<std::string>& words = filter_.FoldedWords();
    // Searched from the end, where the longest text stands; an empty stack skips the loop. With
    // entries for "a" and "ab" while "abc" is shown, going back to "a" is found at i = 0.
    for (size_t i = narrowed_.size(); i-- > 0;) {
        if (narrowed_[i].words != words)
            continue;
        // Back to a text typed before: its rows, less an item shown then only as the one edited.
        beginResetModel();
        rows_ = std::move(narrowed_[i].rows);
        // Drops the entry just used, whose rows were moved out, and the longer texts above it,
        // which no longer lead to what is shown.
        narrowed_.resize(i);
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                                   [this](const TRssItem* item) {
                                       return item != pinned_ && !filter_.Matches(*item);
                                   }),
                    rows_.end());
        endResetModel();
        return;
    }
    if (filter_.Narrows()) {
        // The rows are copied, not moved, because Rebuild(true) filters them in place.
        narrowed_.push_back({std::move(before), rows_});
        Rebuild(true);
    } else {
        narrowed_.clear();
        Rebuild(false);
    }
}

// Narrowing only drops rows and so never brings in a pinned item that is not among them; a full
// rebuild does.
void TItemListModel::Rebuild(bool narrow) {
    beginResetModel();
    if (narrow) {
        // Typing on finds a part of what is shown: only the rows shown are looked at again.
        rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                                   [this](const TRssItem* item) {
                                       return item != pinned_ && !filter_.Matches(*item);
                                   }),
                    rows_.end());
    } else {
        rows_.clear();
        if (project_) {
            const int count = project_->Items.Count();
            // Without a search the project's count is the most rows there can be; with one, the
            // number of hits is not known beforehand.
            rows_.reserve(static_cast<size_t>(filter_.Active() ? 0 : count));
            for (int i = 0; i < count; ++i) {
                TRssItem* item = project_->Items.Items(i);
                if (item == pinned_ || filter_.Matches(*item))
                    rows_.push_back(item);
            }
        }
    }
    endResetModel();
}

void TItemListModel::RemoveRow(int row) {
    if (row < 0 || row >= rowCount())
        return;
    // A stored row set could still hold this item and would bring it back when the search text is
    // shortened.
    narrowed_.clear();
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

int TItemListModel::RowOf(const TRssItem* item) const {
    if (!item)
        return -1;
    const auto found = std::find(rows_.begin(), rows_.end(), item);
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

// The rows have no children, so a valid parent has none to report.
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
    TRssItem* item = ItemAt(index.row());
    // Refuses an item that the shown project no longer contains, since a row may outlast its
    // item's place in the project until the next rebuild.
    if (role != Qt::CheckStateRole || index.column() != ColTitle || !item || !edits_ || !project_ ||
        project_->Items.IndexOf(item) < 0)
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    // The item is not written here: a copy of its texts with the new check mark goes to the edit
    // stack.
    TItemTexts texts = TItemTexts::Of(*item);
    texts.Checked = checked;
    edits_->SetItemTexts(*project_, *item, texts,
                         checked ? QStringLiteral("公開") : QStringLiteral("公開の取り消し"));
    RefreshRow(index.row());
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
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled;
    if (index.column() == ColTitle)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QStringList TItemListModel::mimeTypes() const {
    return ItemMimeTypes();
}

QMimeData* TItemListModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<const TRssItem*> items;
    for (const QModelIndex& index : indexes) {
        // The indexes may name both columns of one row, so an item already taken is left out.
        const TRssItem* item = ItemAt(index.row());
        if (item && std::find(items.begin(), items.end(), item) == items.end())
            items.push_back(item);
    }
    if (!project_ || items.empty())
        return nullptr;
    return ItemsMimeData(*project_, items);
}

Qt::DropActions TItemListModel::supportedDragActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}
