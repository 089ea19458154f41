// The nodes of the project tree: the active projects, the trash node, and the trashed projects
// as the trash node's children, over the workspace's two project lists.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <vector>

class TRssProjectList;
struct TRssProject;

enum TNodeKind { nkNone, nkProject, nkTrashedProject, nkTrash };

// A node knows its project only by its row, the project's index in its list; the project is
// looked up in the list when asked. So every change to the lists' membership or order happens
// between BeginRebuild and EndRebuild, or is followed by RefreshNode for the rows that moved.
// A node keeps the name it was last given, as a node of its own would: a project's new name
// shows once its node is refreshed.
class TProjectTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    TProjectTreeModel(const TRssProjectList& active, const TRssProjectList& trash,
                      QObject* parent = nullptr);

    // Every node goes at the beginning; the lists may change in between; the end builds the
    // nodes from the lists. Before the first rebuild the tree has no nodes, not even the trash.
    void BeginRebuild();
    void EndRebuild();
    // Removes the trash node's children, before the projects that they show are destroyed.
    void RemoveTrashedNodes();
    // Gives the node the name of the project now at its row.
    void RefreshNode(const QModelIndex& node);

    QModelIndex TrashNode() const;
    // Positions in tree order: the active projects, the trash node, then the trash's children,
    // whether the trash node is expanded or not.
    int NodeCount() const;
    QModelIndex NodeAt(int position) const;
    TNodeKind NodeKind(const QModelIndex& node) const;
    // The project of an active or a trashed project's node; null for any other node.
    TRssProject* NodeProject(const QModelIndex& node) const;
    // The node of a project of either list; invalid when neither holds it.
    QModelIndex ProjectNode(const TRssProject* project) const;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool IsTrashNode(const QModelIndex& node) const;
    bool IsTrashedNode(const QModelIndex& node) const;
    static QString ProjectName(const TRssProject& project);

    const TRssProjectList& active_;
    const TRssProjectList& trash_;
    bool built_ = false;
    // The names the nodes show, one per row; their sizes are the rows the views know of.
    std::vector<QString> activeNames_;
    std::vector<QString> trashedNames_;
    QIcon projectIcon_;
    QIcon trashIcon_;
};
