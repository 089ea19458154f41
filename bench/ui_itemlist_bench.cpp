// The item list of the main window: rebuilding it for a large project and painting it once.
#include "BenchTable.h"
#include "WorkspaceGenerator.h"
#include "ui/main/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// A data folder whose rss.xml holds one project of `items` items, and the window on it.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    QTreeView* list = nullptr;
    QAction* newItem = nullptr;
    QAction* copyItem = nullptr;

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
        newItem = form->findChild<QAction*>(QStringLiteral("actNewItem"));
        copyItem = form->findChild<QAction*>(QStringLiteral("actCopyItem"));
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

// The same user operations timed one by one at three sizes, as TABLE lines: each at most 10 ms
// at 100,000 items, and growing no faster than n log n from 25,000 to 100,000.
struct Operation {
    const char* what;
    std::function<void(Fixture&)> run;
};

void TableRows(int rounds) {
    const std::vector<Operation> operations = {
        {"item list: select the project (rebuild, editor, paint)",
         [](Fixture& f) {
             f.form->SelectNode(1);
             f.form->RefreshItemList();
             f.form->SelectNode(0);
             f.form->RefreshItemList();
             f.form->SelectItem(0);
             f.form->LoadEditor();
             f.list->repaint();
         }},
        {"item list: new item (insert, rebuild, editor, paint)",
         [](Fixture& f) {
             f.newItem->trigger();
             f.list->repaint();
         }},
        {"item list: copy item (copy, sort, rebuild, paint)",
         [](Fixture& f) {
             f.copyItem->trigger();
             f.list->repaint();
         }},
        {"item list: select the last item, then the first (editor, paint)",
         [](Fixture& f) {
             f.form->SelectItem(f.list->model()->rowCount() - 1);
             f.form->LoadEditor();
             f.list->repaint();
             f.form->SelectItem(0);
             f.form->LoadEditor();
             f.list->repaint();
         }},
    };
    const int sizes[] = {25000, 50000, 100000};
    std::vector<std::vector<double>> medians(operations.size()), cpuMedians(operations.size());
    std::vector<int> ran(operations.size(), 0);
    for (const int n : sizes) {
        Fixture fixture(n);
        fixture.form->activateWindow();
        QApplication::setActiveWindow(fixture.form.get());
        for (size_t k = 0; k < operations.size(); ++k) {
            std::vector<double> times, cpuTimes;
            for (int r = 0; r < rounds; ++r) {
                // What the application does while it waits for the user: the idle update that
                // enables the commands, and focus changes.
                if (k == 2)
                    fixture.list->setFocus();
                QApplication::processEvents();
                const double c0 = bench::ThreadCpuMs();
                const double t0 = bench::WallMs();
                const int before = fixture.list->model()->rowCount();
                operations[k].run(fixture);
                ran[k] += fixture.list->model()->rowCount() != before || k == 0 || k == 3;
                times.push_back(bench::WallMs() - t0);
                cpuTimes.push_back(bench::ThreadCpuMs() - c0);
            }
            medians[k].push_back(bench::Median(times));
            cpuMedians[k].push_back(bench::Median(cpuTimes));
        }
    }
    for (size_t k = 0; k < operations.size(); ++k) {
        if (ran[k] == 0) {
            bench::Table(operations[k].what, "-", "did not run", "-", "-", "<= 10 ms", false);
            continue;
        }
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const double ms = medians[k][i];
            bench::Table(operations[k].what, std::to_string(sizes[i]) + " items",
                         bench::Ms(ms) + " (cpu " + bench::Ms(cpuMedians[k][i]) + ")", "-", "-",
                         "<= 10 ms", ms <= 10);
        }
        // n log n from the smallest size to the largest: 4 x log(100000) / log(25000).
        const double limit = 4.0 * std::log(100000.0) / std::log(25000.0);
        const double growth = medians[k][2] / medians[k][0];
        bench::Table(std::string(operations[k].what) + ": growth 25,000 -> 100,000", "4x items",
                     bench::Fixed(growth, 2) + "x", "-", "-",
                     "<= " + bench::Fixed(limit, 2) + "x (n log n)", growth <= limit);
    }
}

} // namespace

// Without arguments: the TABLE lines. --gbench [Google Benchmark flags]: the benchmarks above.
int main(int argc, char** argv) {
    // Runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 2 && std::string(argv[1]) == "--gbench") {
        argv[1] = argv[0];
        --argc;
        ++argv;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    TableRows(argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7);
    return 0;
}
