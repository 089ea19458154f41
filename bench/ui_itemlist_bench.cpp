// The item list of the main window: rebuilding it for a large project and painting it once.
#include "WorkspaceGenerator.h"
#include "ui/main/MainFrm.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

namespace {

// A data folder whose rss.xml holds one project of `items` items, and the window on it.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    QTreeView* list = nullptr;

    explicit Fixture(int items) {
        const QString folder = dir.path() + QStringLiteral("/user/bench");
        QDir().mkpath(folder);
        TRssProjectList projects;
        bench::MakeWorkspace(projects, 1, items);
        projects.SaveToFile(QFile::encodeName(folder + QStringLiteral("/rss.xml")).toStdString());
        form = std::make_unique<TMainForm>(folder);
        form->show(); // selects the project and fills the list
        list = form->findChild<QTreeView*>(QStringLiteral("ItemListView"));
        list->repaint();
    }
};

// What a user waits for when selecting the project: the list rebuilt and shown.
void BM_RefreshItemListAndPaint(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    if (fixture.list->model()->rowCount() != state.range(0)) {
        state.SkipWithError("the list does not show the project");
        return;
    }
    for (auto _ : state) {
        fixture.form->RefreshItemList();
        // grab() renders the list and its viewport into a pixmap, the whole first paint.
        benchmark::DoNotOptimize(fixture.list->grab());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefreshItemListAndPaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Selecting another project and back, through the tree as a click does: commit, re-sort check,
// rebuild, selection of the first row, editor load and paint.
void BM_SelectLargeProject(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        fixture.form->SelectNode(1); // the trash node
        fixture.form->RefreshItemList();
        fixture.form->SelectNode(0);
        fixture.form->RefreshItemList();
        fixture.form->SelectItem(0);
        fixture.form->LoadEditor();
        fixture.list->repaint();
    }
}
BENCHMARK(BM_SelectLargeProject)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
