// Store files and the item order, side by side with the standard tools in the same run: the load
// against `xmllint --noout`, its peak memory against the file, the save against `dd conv=fsync`
// of the same bytes into the same folder, and the date sort and item copy of a large project.
// Workspaces of 1x, 2x and 4x of 100 projects x 1,000 items with Japanese text; the runs of ours
// and of the peer alternate, and the medians are compared.
//
// store_bench [--rounds=N] [--scales=1,2,4] [--only=store|sort]
// CORVANE_BENCH_DIR chooses the folder for the files (default /tmp).
#include "BenchTable.h"
#include "WorkspaceGenerator.h"
#include "model/RssObj.h"
#include "platform/DateTime.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs in a fresh process, as the load at start-up does: resets the peak to the current size,
// loads, and prints the growth of the peak in bytes and the time of the load itself. The process
// ends without taking the workspace apart, as the program does.
int MeasureLoad(const char* path) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = bench::StatusKb("VmRSS");
    auto* list = new TRssProjectList;
    const double t0 = bench::WallMs();
    list->LoadFromFile(path);
    const double ms = bench::WallMs() - t0;
    const long peak = bench::StatusKb("VmHWM");
    std::printf("%ld %.3f %d\n", (peak - before) * 1024, ms, list->Count());
    std::fflush(stdout);
    std::_Exit(0);
}

struct LoadRun {
    bench::ToolRun process;
    long peakGrowth = -1;
    double loadMs = 0;
    int projects = 0;
};

LoadRun LoadInChild(const std::string& path) {
    LoadRun r;
    std::string out;
    r.process = bench::RunToolCapturing({"/proc/self/exe", "--measure-load=" + path}, out);
    if (r.process.ok)
        std::sscanf(out.c_str(), "%ld %lf %d", &r.peakGrowth, &r.loadMs, &r.projects);
    return r;
}

void StoreRows(int scale, int rounds, const std::string& folder) {
    const int projects = 100 * scale;
    auto workspace = std::make_unique<TRssProjectList>();
    bench::MakeWorkspace(*workspace, projects, 1000);
    const std::string path = folder + "/rss.xml";
    const std::string saved = folder + "/save.xml";
    const std::string ddOut = folder + "/dd.xml";
    workspace->SaveToFile(path);
    const double size = static_cast<double>(bench::FileSize(path));
    const std::string label = std::to_string(scale) + "x (" + bench::MB(size) + ")";

    std::vector<double> load, loadCpu, loadInside, peaks, lint, lintCpu, save, dd, text;
    long lintPeakKb = 0;
    bool lintOk = true, ddOk = true;
    for (int r = 0; r < rounds; ++r) {
        // Both as whole processes, from the start to the end, each reading the file from the
        // page cache.
        const LoadRun ours = LoadInChild(path);
        if (ours.projects != projects) {
            std::fprintf(stderr, "the workspace did not load\n");
            std::exit(1);
        }
        load.push_back(ours.process.wallMs);
        loadCpu.push_back(ours.process.cpuMs);
        loadInside.push_back(ours.loadMs);
        peaks.push_back(static_cast<double>(ours.peakGrowth));
        const bench::ToolRun l = bench::RunTool({"xmllint", "--noout", path});
        lintOk = lintOk && l.ok;
        lint.push_back(l.wallMs);
        lintCpu.push_back(l.cpuMs);
        lintPeakKb = l.peakKb;

        double t0 = bench::WallMs();
        workspace->SaveToFile(saved);
        save.push_back(bench::WallMs() - t0);
        // The text alone, without the disk: where the time of a save goes.
        t0 = bench::WallMs();
        benchmark::DoNotOptimize(workspace->StoreFileBytes());
        text.push_back(bench::WallMs() - t0);

        ::unlink(ddOut.c_str()); // a new file each time, as the save's temporary file is
        const bench::ToolRun d = bench::RunTool(
            {"dd", "if=" + path, "of=" + ddOut, "bs=4M", "conv=fsync", "status=none"});
        ddOk = ddOk && d.ok;
        dd.push_back(d.wallMs);
    }
    ::unlink(ddOut.c_str());
    ::unlink(saved.c_str());
    workspace.reset();
    malloc_trim(0);

    ::unlink(path.c_str());

    const double mLoad = bench::Median(load), mLint = bench::Median(lint);
    const double mSave = bench::Median(save), mDd = bench::Median(dd);
    const double peak = bench::Median(peaks);
    std::printf("# %s: load process %s (cpu %s; the load itself %s), xmllint --noout %s (cpu %s, "
                "peak %s); save %s, "
                "dd conv=fsync %s, the save's text alone %s; load peak growth %s\n",
                label.c_str(), bench::Ms(mLoad).c_str(), bench::Ms(bench::Median(loadCpu)).c_str(),
                bench::Ms(bench::Median(loadInside)).c_str(), bench::Ms(mLint).c_str(),
                bench::Ms(bench::Median(lintCpu)).c_str(),
                bench::MB(static_cast<double>(lintPeakKb) * 1024).c_str(), bench::Ms(mSave).c_str(),
                bench::Ms(mDd).c_str(), bench::Ms(bench::Median(text)).c_str(),
                bench::MB(peak).c_str());

    std::printf("# %s: cpu time of the load against xmllint's: %.2fx; save against dd: %.2fx "
                "of its speed\n",
                label.c_str(), bench::Median(loadCpu) / bench::Median(lintCpu), mDd / mSave);
    if (lintOk) {
        const double ratio = mLoad / mLint;
        bench::Table("load vs xmllint --noout", label, bench::Ms(mLoad), bench::Ms(mLint),
                     bench::Fixed(ratio, 2) + "x", "<= 0.2x", ratio <= 0.2);
    } else {
        bench::Table("load vs xmllint --noout", label, bench::Ms(mLoad), "xmllint failed", "-",
                     "<= 0.2x", false);
    }
    const double memRatio = peak / size;
    bench::Table("load peak memory vs file", label, bench::MB(peak), bench::MB(size),
                 bench::Fixed(memRatio, 2) + "x", "<= 1.5x", peak >= 0 && memRatio <= 1.5);
    auto speed = [&](double ms) { return bench::Fixed(size / 1e3 / ms, 0) + " MB/s"; };
    if (ddOk) {
        const double ratio = mDd / mSave; // of dd's speed
        bench::Table("SaveToFile vs dd conv=fsync (speed)", label, speed(mSave), speed(mDd),
                     bench::Fixed(ratio, 2) + "x", ">= 0.5x", ratio >= 0.5);
    } else {
        bench::Table("SaveToFile vs dd conv=fsync (speed)", label, speed(mSave), "dd failed", "-",
                     ">= 0.5x", false);
    }
}

// The item order in a large project: the re-sort after a date was changed, and the copy command's
// work on the list (copy, insert at the top, re-sort).
void SortRows(int scale, int rounds) {
    const int items = 100000 * scale;
    std::mt19937 rng(777);
    std::unique_ptr<TRssProject> project = bench::MakeProject(rng, 0, items);
    TRssItemList& list = project->Items;
    list.SortByDate();

    std::vector<double> resort, copy, resortCpu, copyCpu;
    for (int r = 0; r < rounds * 4; ++r) {
        // One item gets another date-time, somewhere in the list's range.
        TRssItem* edited = list.Items(static_cast<int>(rng() % static_cast<unsigned>(items)));
        edited->DateTime = list.Items(items - 1)->DateTime +
                           (list.Items(0)->DateTime - list.Items(items - 1)->DateTime) *
                               static_cast<double>(rng() % 1000) / 1000.0;
        double c0 = bench::ThreadCpuMs();
        double t0 = bench::WallMs();
        list.SortByDate();
        resort.push_back(bench::WallMs() - t0);
        resortCpu.push_back(bench::ThreadCpuMs() - c0);

        c0 = bench::ThreadCpuMs();
        t0 = bench::WallMs();
        TRssItem* source = list.Items(static_cast<int>(rng() % static_cast<unsigned>(items)));
        auto item = std::make_unique<TRssItem>();
        item->Assign(*source);
        item->DateTime = Now();
        list.Insert(0, std::move(item));
        list.SortByDate();
        copy.push_back(bench::WallMs() - t0);
        copyCpu.push_back(bench::ThreadCpuMs() - c0);
        list.Delete(0); // the copy goes again (destroyed here), so every round sees the same size
    }
    char size[64];
    std::snprintf(size, sizeof size, "%dx (%d items)", scale, items);
    // The CPU time beside the wall-clock time: on a busy machine the two part.
    const double mResort = bench::Median(resort), mCopy = bench::Median(copy);
    const std::string cpuResort = " (cpu " + bench::Ms(bench::Median(resortCpu)) + ")";
    const std::string cpuCopy = " (cpu " + bench::Ms(bench::Median(copyCpu)) + ")";
    bench::Table("date sort after a date edit", size, bench::Ms(mResort) + cpuResort, "-", "-",
                 "<= 20 ms", mResort <= 20);
    bench::Table("item copy (copy, insert, sort)", size, bench::Ms(mCopy) + cpuCopy, "-", "-",
                 "<= 20 ms", mCopy <= 20);
}

} // namespace

int main(int argc, char** argv) {
    const std::string measure = "--measure-load=";
    if (argc == 2 && std::strncmp(argv[1], measure.c_str(), measure.size()) == 0)
        return MeasureLoad(argv[1] + measure.size());

    int rounds = 5;
    std::vector<int> scales = {1, 2, 4};
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (bench::TakeRoundsOrScales(a, rounds, scales))
            continue;
        if (a.rfind("--only=", 0) == 0) {
            only = a.substr(7);
        } else {
            std::fprintf(stderr, "usage: store_bench [--rounds=N] [--scales=1,2,4] "
                                 "[--only=store|sort]\n");
            return 2;
        }
    }

    const bench::BenchFolder folder("store_bench");
    for (const int scale : scales) {
        if (only.empty() || only == "store")
            StoreRows(scale, rounds, folder.Path());
        if (only.empty() || only == "sort")
            SortRows(scale, rounds);
    }
    return 0;
}
