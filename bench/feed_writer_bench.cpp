// Throughput of the feed writer on a large project: composing in memory, and writing the file.
#include "WorkspaceGenerator.h"
#include "feed/RssWriter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

// 10,000 items, all checked and all exported.
std::unique_ptr<TRssProject> LargeProject(bool eucJp, bool fullText) {
    std::mt19937 rng(2026);
    auto project = bench::MakeProject(rng, 0, 10000);
    for (int i = 0; i < project->Items.Count(); ++i)
        project->Items.Items(i)->Checked = true;
    project->Options.NumExportItems = project->Items.Count();
    project->Options.RssEncoding = eucJp ? "EUC-JP" : "UTF-8";
    project->Options.ContentEncoded = fullText;
    project->Options.StyleSheet = "https://www.example.jp/rss.xsl";
    return project;
}

void BM_BuildRss(benchmark::State& state) {
    const auto project = LargeProject(state.range(0) != 0, state.range(1) != 0);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string feed = BuildRss(*project);
        bytes = feed.size();
        benchmark::DoNotOptimize(feed.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_WriteRss(benchmark::State& state) {
    const auto project = LargeProject(state.range(0) != 0, state.range(1) != 0);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/feed.rdf";
    for (auto _ : state)
        WriteRss(*project, path);
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
    std::filesystem::remove_all(dir);
}

} // namespace

// Arguments: EUC-JP (0/1), full text (0/1).
BENCHMARK(BM_BuildRss)
    ->ArgNames({"euc", "full"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
// Wall-clock time: the write waits for the disk (fsync of the file and its folder).
BENCHMARK(BM_WriteRss)
    ->ArgNames({"euc", "full"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
