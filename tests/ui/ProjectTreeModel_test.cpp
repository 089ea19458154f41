// The project tree's nodes over the two project lists: positions, kinds and projects of every
// node, and a model that stays consistent for views through rebuilds and removals.
#include "model/RssObj.h"
#include "platform/Cp932.h"
#include "ui/main/ProjectTreeModel.h"

#include <QAbstractItemModelTester>
#include <QtTest>
#include <memory>

namespace {

std::unique_ptr<TRssProject> Project(const char* title) {
    auto project = std::make_unique<TRssProject>();
    project->SetTitle(std::string(title));
    return project;
}

struct TNode {
    QString text;
    TNodeKind kind;
    const TRssProject* project;
    bool inTrash;
};

// Every position in tree order, as the model reports it.
QList<TNode> Nodes(const TProjectTreeModel& model) {
    QList<TNode> nodes;
    for (int p = 0; p < model.NodeCount(); ++p) {
        const QModelIndex node = model.NodeAt(p);
        nodes.append({node.data().toString(), model.NodeKind(node), model.NodeProject(node),
                      node.parent() == model.TrashNode() && node.parent().isValid()});
    }
    return nodes;
}

} // namespace

class ProjectTreeModelTest : public QObject {
    Q_OBJECT
private slots:
    void positionsFollowTheTwoLists();
    void nodesKeepTheirNamesUntilRefreshed();
    void staysConsistentThroughChanges();
};

void ProjectTreeModelTest::positionsFollowTheTwoLists() {
    TRssProjectList active, trash;
    active.Add(Project("A"));
    active.Add(Project("日記"));
    trash.Add(Project("X"));
    trash.Add(Project("Y"));
    TProjectTreeModel model(active, trash);
    QCOMPARE(model.NodeCount(), 0); // nothing, not even the trash, before the first build
    QVERIFY(!model.TrashNode().isValid());
    QCOMPARE(model.rowCount(), 0);

    model.BeginRebuild();
    model.EndRebuild();
    struct {
        const char* text;
        TNodeKind kind;
        const TRssProject* project;
        bool inTrash;
    } const expected[] = {{"A", nkProject, active.Items(0), false},
                          {"日記", nkProject, active.Items(1), false},
                          {"ごみ箱", nkTrash, nullptr, false},
                          {"X", nkTrashedProject, trash.Items(0), true},
                          {"Y", nkTrashedProject, trash.Items(1), true}};
    const QList<TNode> nodes = Nodes(model);
    QCOMPARE(nodes.size(), qsizetype(std::size(expected)));
    for (qsizetype p = 0; p < nodes.size(); ++p) {
        const auto& want = expected[p];
        QCOMPARE(nodes[p].text, QString::fromUtf8(want.text));
        QCOMPARE(nodes[p].kind, want.kind);
        QCOMPARE(nodes[p].project, want.project);
        QCOMPARE(nodes[p].inTrash, want.inTrash);
        const QModelIndex node = model.NodeAt(int(p));
        QVERIFY(!node.data(Qt::DecorationRole).value<QIcon>().isNull());
        if (want.project)
            QCOMPARE(model.ProjectNode(want.project), node);
    }
    QCOMPARE(model.TrashNode(), model.NodeAt(2));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.rowCount(model.TrashNode()), 2);
    for (int outside : {-1, 5})
        QVERIFY(!model.NodeAt(outside).isValid());
    QCOMPARE(model.NodeKind(QModelIndex()), nkNone);
    QCOMPARE(model.NodeProject(QModelIndex()), nullptr);
    TRssProject stranger;
    QVERIFY(!model.ProjectNode(&stranger).isValid());
}

void ProjectTreeModelTest::nodesKeepTheirNamesUntilRefreshed() {
    TRssProjectList active, trash;
    active.Add(Project("A"));
    active.Add(Project("B"));
    TProjectTreeModel model(active, trash);
    model.BeginRebuild();
    model.EndRebuild();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Exchanged projects: each node finds the project now at its position, and shows its name
    // once refreshed.
    active.Exchange(0, 1);
    QCOMPARE(model.NodeProject(model.NodeAt(0)), active.Items(0));
    QCOMPARE(model.NodeAt(0).data().toString(), QStringLiteral("A"));
    model.RefreshNode(model.NodeAt(0));
    model.RefreshNode(model.NodeAt(1));
    QCOMPARE(model.NodeAt(0).data().toString(), QStringLiteral("B"));
    QCOMPARE(model.NodeAt(1).data().toString(), QStringLiteral("A"));
    QCOMPARE(changed.size(), 2);

    // The trash node has no project and no name of a project to take.
    model.RefreshNode(model.TrashNode());
    QCOMPARE(model.TrashNode().data().toString(), QStringLiteral("ごみ箱"));
    QCOMPARE(changed.size(), 2);
}

void ProjectTreeModelTest::staysConsistentThroughChanges() {
    TRssProjectList active, trash;
    active.Add(Project("A"));
    trash.Add(Project("X"));
    TProjectTreeModel model(active, trash);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.BeginRebuild();
    model.EndRebuild();

    // Deleted to the trash, restored, emptied: as the window's commands change the lists.
    model.BeginRebuild();
    trash.Insert(0, active.Delete(0));
    model.EndRebuild();
    QCOMPARE(Nodes(model).size(), 3);
    QCOMPARE(model.NodeKind(model.NodeAt(0)), nkTrash);

    model.BeginRebuild();
    active.Add(trash.Delete(1));
    model.EndRebuild();
    QCOMPARE(model.NodeAt(0).data().toString(), QStringLiteral("X"));
    QCOMPARE(model.NodeAt(2).data().toString(), QStringLiteral("A"));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.RemoveTrashedNodes();
    // Until the list lets the projects go, no node may still lead to one of them.
    QCOMPARE(model.NodeCount(), 2);
    QCOMPARE(model.rowCount(model.TrashNode()), 0);
    trash.Clear();
    QCOMPARE(removed.size(), 1);
    model.RemoveTrashedNodes(); // nothing left: no signal
    QCOMPARE(removed.size(), 1);
}

QTEST_MAIN(ProjectTreeModelTest)
#include "ProjectTreeModel_test.moc"
