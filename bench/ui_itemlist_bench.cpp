// The item list of the main window: rebuilding it for a large project, painting it once, and
// narrowing it with the search field.
#include "BenchTable.h"
#include "WorkspaceGenerator.h"
#include "ui/main/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// A data folder whose rss.xml holds one project of `items` items, and the window on it. The
// window is driven as a user drives it: through its views, its search field and its actions.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    QTreeView* tree = nullptr;
    QTreeView* list = nullptr;
    QLineEdit* search = nullptr;
    QAction* newItem = nullptr;
    QAction* copyItem = nullptr;
    QAction* find = nullptr;

    explicit Fixture(int items) {
        const QString folder = dir.path() + QStringLiteral("/user/bench");
        QDir().mkpath(folder);
        TRssProjectList projects;
        bench::MakeWorkspace(projects, 1, items);
        projects.SaveToFile(QFile::encodeName(folder + QStringLiteral("/rss.xml")).toStdString());
        form = std::make_unique<TMainForm>(folder);
        form->show(); // selects the project and fills the list
        tree = form->findChild<QTreeView*>(QStringLiteral("RssTreeView"));
        list = form->findChild<QTreeView*>(QStringLiteral("ItemListView"));
        search = form->findChild<QLineEdit*>(QStringLiteral("edtSearch"));
        list->repaint();
        newItem = form->findChild<QAction*>(QStringLiteral("actNewItem"));
        copyItem = form->findChild<QAction*>(QStringLiteral("actCopyItem"));
        find = form->findChild<QAction*>(QStringLiteral("actFind"));
    }

    // The tree's selection, as a click or a key changes it.
    void SelectNode(int row) { tree->setCurrentIndex(tree->model()->index(row, 0)); }
    void SelectRow(int row) { list->setCurrentIndex(list->model()->index(row, 0)); }
    // A key as the focused search field gets it, and the list painted after it.
    void Type(Qt::Key key, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(search, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(search, &release);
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
        fixture.SelectNode(1); // the trash node
        fixture.SelectNode(0);
        // grab() renders the list and its viewport into a pixmap, the whole first paint.
        benchmark::DoNotOptimize(fixture.list->grab());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefreshItemListAndPaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Keys typed into the search field over a large project: the rows found, shown.
void BM_SearchKeystrokes(benchmark::State& state) {
    Fixture fixture(static_cast<int>(state.range(0)));
    fixture.find->trigger();
    for (auto _ : state) {
        fixture.Type(Qt::Key_NumberSign, QStringLiteral("#"));
        fixture.Type(Qt::Key_1, QStringLiteral("1"));
        fixture.Type(Qt::Key_Escape);
    }
}
BENCHMARK(BM_SearchKeystrokes)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same user operations timed one by one at three sizes, as TABLE lines: each within its
// limit at 100,000 items, and growing no faster than n log n from 25,000 to 100,000.
struct Operation {
    const char* what;
    double limitMs;
    std::function<void(Fixture&)> run;
    std::function<void(Fixture&)> prepare = [](Fixture&) {}; // untimed, before each run
};

void TableRows(int rounds) {
    const std::vector<Operation> operations = {
        {"item list: select the project (rebuild, editor, paint)", 10,
         [](Fixture& f) {
             f.SelectNode(1);
             f.SelectNode(0);
             f.list->repaint();
         }},
        {"item list: new item (insert, rebuild, editor, paint)", 10,
         [](Fixture& f) {
             f.newItem->trigger();
             f.list->repaint();
         }},
        {"item list: copy item (copy, sort, rebuild, paint)", 10,
         [](Fixture& f) {
             f.copyItem->trigger();
             f.list->repaint();
         },
         [](Fixture& f) { f.list->setFocus(); }},
        {"item list: select the last item, then the first (editor, paint)", 10,
         [](Fixture& f) {
             f.SelectRow(f.list->model()->rowCount() - 1);
             f.list->repaint();
             f.SelectRow(0);
             f.list->repaint();
         }},
        // After Ctrl+F: the first key looks through the whole project, each next one only
        // through the rows shown, Backspace and Escape through the whole project again.
        {"search: first key (\"#\", every item)", 30,
         [](Fixture& f) { f.Type(Qt::Key_NumberSign, QStringLiteral("#")); },
         [](Fixture& f) {
             f.search->clear();
             f.find->trigger();
         }},
        {"search: next key (\"#1\" -> \"#12\", rows shown)", 30,
         [](Fixture& f) { f.Type(Qt::Key_2, QStringLiteral("2")); },
         [](Fixture& f) {
             f.find->trigger();
             f.search->setText(QStringLiteral("#1"));
         }},
        {"search: Backspace (\"#12\" -> \"#1\", every item)", 30,
         [](Fixture& f) { f.Type(Qt::Key_Backspace); },
         [](Fixture& f) {
             f.find->trigger();
             f.search->setText(QStringLiteral("#12"));
         }},
        {"search: Escape (every item shown again)", 30, [](Fixture& f) { f.Type(Qt::Key_Escape); },
         [](Fixture& f) {
             f.find->trigger();
             f.search->setText(QStringLiteral("#12"));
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
                operations[k].prepare(fixture);
                QApplication::processEvents();
                const double c0 = bench::ThreadCpuMs();
                const double t0 = bench::WallMs();
                const int before = fixture.list->model()->rowCount();
                operations[k].run(fixture);
                // The first key of the search finds every item: the count stays.
                ran[k] += fixture.list->model()->rowCount() != before || k == 0 || k == 3 || k == 4;
                times.push_back(bench::WallMs() - t0);
                cpuTimes.push_back(bench::ThreadCpuMs() - c0);
            }
            medians[k].push_back(bench::Median(times));
            cpuMedians[k].push_back(bench::Median(cpuTimes));
        }
    }
    for (size_t k = 0; k < operations.size(); ++k) {
        if (ran[k] == 0) {
            bench::Table(operations[k].what, "-", "did not run", "-", "-",
                         "<= " + bench::Ms(operations[k].limitMs), false);
            continue;
        }
        for (size_t i = 0; i < std::size(sizes); ++i) {
            const double ms = medians[k][i];
            bench::Table(operations[k].what, std::to_string(sizes[i]) + " items",
                         bench::Ms(ms) + " (cpu " + bench::Ms(cpuMedians[k][i]) + ")", "-", "-",
                         "<= " + bench::Ms(operations[k].limitMs), ms <= operations[k].limitMs);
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
