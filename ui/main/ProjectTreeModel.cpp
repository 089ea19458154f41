/*
 * Shows two project lists to Qt views as a two-level tree, with cached names standing between the
 * lists and the views. EndRebuild fills the caches; from then on row counts come from them, while
 * projects are looked up in the lists, so a lookup checks its row against both. An index holds a
 * row and a level id, not a project pointer. BeginRebuild and EndRebuild are called as a pair
 * around a change to the lists.
 */
#include "ui/main/ProjectTreeModel.h"

#include "model/RssObj.h"
#include "ui/common/Icons.h"
#include "ui/common/QtText.h"

namespace {

// What an index's internal id says: on which level its row counts.
constexpr quintptr TopLevelId = 0;
constexpr quintptr TrashedId = 1;

int Rows(const std::vector<QString>& names) {
    return static_cast<int>(names.size());
}

} // namespace

TProjectTreeModel::TProjectTreeModel(const TRssProjectList& active, const TRssProjectList& trash,
                                     QObject* parent)
    : QAbstractItemModel(parent), active_(active), trash_(trash), projectIcon_(TreeIcon(tiProject)),
      trashIcon_(TreeIcon(tiTrash)) {}

QString TProjectTreeModel::ProjectName(const TRssProject& project) {
    return ToQString(project.GetTitle());
}

// The reset is announced while the old rows still stand. With built_ false, the node lookups and
// rowCount answer as an empty tree until EndRebuild.
void TProjectTreeModel::BeginRebuild() {
    beginResetModel();
    built_ = false;
    activeNames_.clear();
    trashedNames_.clear();
}

void TProjectTreeModel::EndRebuild() {
    activeNames_.reserve(static_cast<size_t>(active_.Count()));
    for (int i = 0; i < active_.Count(); ++i)
        activeNames_.push_back(ProjectName(*active_.Items(i)));
    trashedNames_.reserve(static_cast<size_t>(trash_.Count()));
    for (int i = 0; i < trash_.Count(); ++i)
        trashedNames_.push_back(ProjectName(*trash_.Items(i)));
    // Set before the reset ends, because views ask for rows as soon as endResetModel signals them
    // and would otherwise be told there are none.
    built_ = true;
    endResetModel();
}

void TProjectTreeModel::RemoveTrashedNodes() {
    // With no children the last row below would be -1, which is not a range that beginRemoveRows
    // accepts.
    if (trashedNames_.empty())
        return;
    beginRemoveRows(TrashNode(), 0, Rows(trashedNames_) - 1);
    trashedNames_.clear();
    endRemoveRows();
}

void TProjectTreeModel::RefreshNode(const QModelIndex& node) {
    // A null project covers the trash node and rows past either the names or the list, so the
    // write into names below stays in range.
    const TRssProject* project = NodeProject(node);
    if (!project)
        return;
    std::vector<QString>& names = IsTrashedNode(node) ? trashedNames_ : activeNames_;
    names[static_cast<size_t>(node.row())] = ProjectName(*project);
    emit dataChanged(node, node, {Qt::DisplayRole});
}

// ---------------------------------------------------------------------------------------------
// Nodes and positions

bool TProjectTreeModel::IsTrashNode(const QModelIndex& node) const {
    // The trash node follows the active projects: with 3 active names it is top-level row 3, with
    // none it is row 0.
    return node.isValid() && node.internalId() == TopLevelId && node.row() == Rows(activeNames_);
}

bool TProjectTreeModel::IsTrashedNode(const QModelIndex& node) const {
    return node.isValid() && node.internalId() == TrashedId;
}

QModelIndex TProjectTreeModel::TrashNode() const {
    return built_ ? createIndex(Rows(activeNames_), 0, TopLevelId) : QModelIndex();
}

int TProjectTreeModel::NodeCount() const {
    return built_ ? Rows(activeNames_) + 1 + Rows(trashedNames_) : 0;
}

QModelIndex TProjectTreeModel::NodeAt(int position) const {
    if (position < 0 || position >= NodeCount())
        return {};
    // With 3 active and 2 trashed names topLevel is 4: positions 0 to 2 are active, 3 is the trash
    // node, and 4 and 5 are its children at rows 0 and 1.
    const int topLevel = Rows(activeNames_) + 1;
    if (position < topLevel)
        return createIndex(position, 0, TopLevelId);
    return createIndex(position - topLevel, 0, TrashedId);
}

TNodeKind TProjectTreeModel::NodeKind(const QModelIndex& node) const {
    // Tested first, since the trash node has no project and would come out as nkNone below.
    if (IsTrashNode(node))
        return nkTrash;
    if (!NodeProject(node))
        return nkNone;
    return IsTrashedNode(node) ? nkTrashedProject : nkProject;
}

TRssProject* TProjectTreeModel::NodeProject(const QModelIndex& node) const {
    if (!node.isValid() || node.model() != this || node.column() != 0)
        return nullptr;
    const int row = node.row();
    if (IsTrashedNode(node))
        return row < Rows(trashedNames_) && row < trash_.Count() ? trash_.Items(row) : nullptr;
    // The names and the list can differ in length while a change is under way. If a fourth project
    // has joined 3 names, row 3 is still the trash node, and the test against the names returns
    // null for it.
    return row < Rows(activeNames_) && row < active_.Count() ? active_.Items(row) : nullptr;
}

QModelIndex TProjectTreeModel::ProjectNode(const TRssProject* project) const {
    if (!built_ || !project)
        return {};
    // A project beyond the names has no node yet; without the second test, an index equal to their
    // count would yield the trash node.
    if (const int i = active_.IndexOf(project); i >= 0 && i < Rows(activeNames_))
        return createIndex(i, 0, TopLevelId);
    if (const int k = trash_.IndexOf(project); k >= 0 && k < Rows(trashedNames_))
        return createIndex(k, 0, TrashedId);
    return {};
}

// ---------------------------------------------------------------------------------------------
// The model's interface for views

QModelIndex TProjectTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return {};
    // hasIndex goes by rowCount, so a valid parent that gets this far is the trash node.
    return createIndex(row, column, parent.isValid() ? TrashedId : TopLevelId);
}

QModelIndex TProjectTreeModel::parent(const QModelIndex& child) const {
    return IsTrashedNode(child) ? TrashNode() : QModelIndex();
}

int TProjectTreeModel::rowCount(const QModelIndex& parent) const {
    // An invalid parent has column -1 and passes this test, so the top level is still counted.
    if (!built_ || parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return Rows(activeNames_) + 1;
    return IsTrashNode(parent) ? Rows(trashedNames_) : 0;
}

int TProjectTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TProjectTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const bool trash = IsTrashNode(index);
    switch (role) {
    case Qt::DisplayRole:
        if (trash)
            return QStringLiteral("ごみ箱");
        return IsTrashedNode(index) ? trashedNames_[static_cast<size_t>(index.row())]
                                    : activeNames_[static_cast<size_t>(index.row())];
    case Qt::DecorationRole:
        return trash ? trashIcon_ : projectIcon_;
    default:
        return {};
    }
}

Qt::ItemFlags TProjectTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No drop flag is given here; TRssTreeView's own drag handlers decide about drops without
    // asking for flags.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
