// Start-up of the window on a large workspace: the time from starting the process to the first
// paint of the item list, and to its first paint with the workspace in it (the window shows
// before a large workspace has been read, and fills when the load ends), and the peak memory at
// that second moment above that of an empty window, as a multiple of the store file. Each start
// is a fresh process (the real window under Qt's offscreen platform, started as main() starts
// it); starts on the workspace and on an empty data folder alternate, and the medians are
// compared. Workspaces of 1x, 2x and 4x of 100 projects x 1,000 items.
//
// ui_window_bench [--rounds=N] [--scales=1,2,4]
#include "BenchTable.h"
#include "WorkspaceGenerator.h"
#include "app/window/WindowStart.h"
#include "ui/common/JapaneseUi.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QTreeView>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Notes the first paint of the item list's viewport, and the first one after the workspace is
// in the window; once that paint is done, prints both times and the peak memory, and ends.
class PaintWatch : public QObject {
public:
    PaintWatch(TMainForm* form, QWidget* viewport, double startMs)
        : form_(form), viewport_(viewport), startMs_(startMs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != viewport_ || event->type() != QEvent::Paint || done_)
            return false;
        const double ms = bench::WallMs() - startMs_;
        if (firstMs_ < 0)
            firstMs_ = ms;
        if (!form_->Loading()) {
            done_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("%.3f %.3f %ld\n", firstMs_, bench::WallMs() - startMs_,
                            bench::StatusKb("VmHWM") * 1024);
                std::fflush(stdout);
                std::_Exit(0); // taking a large workspace apart is not part of the start
            });
        }
        return false;
    }

private:
    TMainForm* form_;
    QWidget* viewport_;
    double startMs_;
    double firstMs_ = -1;
    bool done_ = false;
};

int RunChild(int argc, char** argv, const char* folder, double startMs) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<TWorkspace> workspace = PrepareWorkspace(folder); // as main() does
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    InstallJapaneseUi();
    TMainForm* form = OpenMainWindow(std::move(workspace)).release();
    if (!form)
        return 1;
    auto* list = form->findChild<QTreeView*>(QStringLiteral("ItemListView"));
    if (!list)
        return 1;
    PaintWatch watcher(form, list->viewport(), startMs);
    list->viewport()->installEventFilter(&watcher);
    form->show();
    QTimer::singleShot(120000, [] { std::_Exit(3); });
    return app.exec();
}

struct Start {
    bool ok = false;
    double firstMs = 0; // the first paint
    double shownMs = 0; // the first paint with the workspace in the window
    double cpuMs = 0;
    double peakBytes = 0;
};

Start StartWindow(const std::string& folder) {
    std::string out;
    const double t0 = bench::WallMs();
    const bench::ToolRun run =
        bench::RunToolCapturing({"/proc/self/exe", "--child", folder, bench::Fixed(t0, 3)}, out);
    Start s;
    char* end = nullptr;
    s.firstMs = std::strtod(out.c_str(), &end);
    s.shownMs = std::strtod(end, &end);
    s.peakBytes = std::strtod(end, nullptr);
    s.cpuMs = run.cpuMs;
    s.ok = run.ok && s.firstMs > 0 && s.shownMs > 0 && s.peakBytes > 0;
    return s;
}

void WindowRows(int scale, int rounds, const std::string& base) {
    const std::string empty = base + "/empty/user/bench";
    const std::string full = base + "/full/user/bench";
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(full);
    const std::string store = full + "/rss.xml";
    {
        TRssProjectList list;
        bench::MakeWorkspace(list, 100 * scale, 1000);
        list.SaveToFile(store);
    }
    const double size = static_cast<double>(bench::FileSize(store));
    const std::string label = std::to_string(scale) + "x (" + bench::MB(size) + ")";

    std::vector<double> emptyMs, fullMs, fullShownMs, emptyPeak, fullPeak, fullCpu;
    for (int r = 0; r < rounds; ++r) {
        const Start e = StartWindow(empty);
        const Start f = StartWindow(full);
        if (!e.ok || !f.ok) {
            std::fprintf(stderr, "the window did not start\n");
            std::exit(1);
        }
        emptyMs.push_back(e.shownMs);
        fullMs.push_back(f.firstMs);
        fullShownMs.push_back(f.shownMs);
        fullCpu.push_back(f.cpuMs);
        emptyPeak.push_back(e.peakBytes);
        fullPeak.push_back(f.peakBytes);
    }
    std::filesystem::remove_all(base + "/empty");
    std::filesystem::remove_all(base + "/full");

    const double mFull = bench::Median(fullMs), mEmpty = bench::Median(emptyMs);
    const double mShown = bench::Median(fullShownMs);
    const double growth = bench::Median(fullPeak) - bench::Median(emptyPeak);
    std::printf("# %s: first paint %s, with the workspace in it %s (process cpu to exit %s), "
                "empty window %s; peak %s, empty window's peak %s\n",
                label.c_str(), bench::Ms(mFull).c_str(), bench::Ms(mShown).c_str(),
                bench::Ms(bench::Median(fullCpu)).c_str(), bench::Ms(mEmpty).c_str(),
                bench::MB(bench::Median(fullPeak)).c_str(),
                bench::MB(bench::Median(emptyPeak)).c_str());
    bench::Table("start-up to first paint", label, bench::Ms(mFull), bench::Ms(mEmpty) + " (empty)",
                 "-", "<= 500 ms", mFull <= 500);
    bench::Table("start-up until the workspace is shown", label, bench::Ms(mShown),
                 bench::Ms(mEmpty) + " (empty)", "-", "-", "-");
    const double ratio = growth / size;
    bench::Table("window peak memory above an empty one vs file", label, bench::MB(growth),
                 bench::MB(size), bench::Fixed(ratio, 2) + "x", "<= 2x", ratio <= 2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return RunChild(argc, argv, argv[2], std::strtod(argv[3], nullptr));

    int rounds = 5;
    std::vector<int> scales = {1, 2, 4};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!bench::TakeRoundsOrScales(a, rounds, scales)) {
            std::fprintf(stderr, "usage: ui_window_bench [--rounds=N] [--scales=1,2,4]\n");
            return 2;
        }
    }
    const bench::BenchFolder base("window_bench");
    for (const int scale : scales)
        WindowRows(scale, rounds, base.Path());
    return 0;
}
