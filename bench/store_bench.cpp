// Speed of writing and reading store files, and the peak memory of a load against the file's size.
#include "WorkspaceGenerator.h"
#include "model/RssObj.h"
#include "platform/AtomicFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int Projects = 100;
constexpr int ItemsPerProject = 1000;

std::string& BenchFolder() {
    static std::string folder = [] {
        char tmpl[] = "/tmp/corvane_store_bench_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (made == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return std::string(made);
    }();
    return folder;
}

const TRssProjectList& Workspace() {
    static TRssProjectList list = [] {
        TRssProjectList l;
        bench::MakeWorkspace(l, Projects, ItemsPerProject);
        return l;
    }();
    return list;
}

// The workspace written once, for the readers.
const std::string& StoreFile() {
    static std::string path = [] {
        std::string p = BenchFolder() + "/rss.xml";
        Workspace().SaveToFile(p);
        return p;
    }();
    return path;
}

long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// A value of /proc/self/status in kB, such as VmRSS or VmHWM.
long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

// Runs in a fresh process so that no memory freed earlier can be reused unseen: resets the peak to
// the current size, loads, and prints the growth of the peak in bytes.
int MeasureLoadMemory(const char* path) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = StatusKb("VmRSS");
    TRssProjectList list;
    list.LoadFromFile(path);
    const long peak = StatusKb("VmHWM");
    std::printf("%ld %d\n", (peak - before) * 1024, list.Count());
    return 0;
}

void BM_SaveToFile(benchmark::State& state) {
    const TRssProjectList& list = Workspace();
    const std::string path = BenchFolder() + "/save.xml";
    for (auto _ : state)
        list.SaveToFile(path);
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.counters["file_MB"] = static_cast<double>(FileSize(path)) / 1e6;
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The text alone, without the disk: where the time of a save goes.
void BM_StoreFileBytes(benchmark::State& state) {
    const TRssProjectList& list = Workspace();
    size_t size = 0;
    for (auto _ : state) {
        std::string bytes = list.StoreFileBytes();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(size));
}
BENCHMARK(BM_StoreFileBytes)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_LoadFromFile(benchmark::State& state) {
    const std::string& path = StoreFile();
    for (auto _ : state) {
        auto list = std::make_unique<TRssProjectList>();
        list->LoadFromFile(path);
        if (list->Count() != Projects)
            state.SkipWithError("the workspace did not load");
        // Destroying the workspace is not part of a load, and the next load starts from a tidy
        // heap as it does at start-up, not from the hundred thousand blocks just freed.
        state.PauseTiming();
        list.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.counters["file_MB"] = static_cast<double>(FileSize(path)) / 1e6;
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// The yardstick for the load: libxml2's checker (`xmllint --noout`) on the same file, timed the
// same way, with its peak memory.
void BM_XmllintNoout(benchmark::State& state) {
    const std::string& path = StoreFile();
    long peakKb = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char tool[] = "xmllint";
        char noout[] = "--noout";
        std::string file = path;
        char* argv[] = {tool, noout, file.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "xmllint", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("xmllint failed (package libxml2-utils)");
            return;
        }
        peakKb = usage.ru_maxrss;
    }
    state.SetBytesProcessed(state.iterations() * FileSize(path));
    state.counters["file_MB"] = static_cast<double>(FileSize(path)) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peakKb) * 1024 / 1e6;
}
BENCHMARK(BM_XmllintNoout)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Peak memory of one load in a fresh process, as a multiple of the file's size.
void BM_LoadPeakMemory(benchmark::State& state) {
    const std::string& path = StoreFile();
    long growth = 0;
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string flag = "--measure-load-memory=" + path;
        char self[] = "/proc/self/exe";
        char* argv[] = {self, flag.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        growth = std::strtol(out.c_str(), nullptr, 10);
    }
    const double size = static_cast<double>(FileSize(path));
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_growth_MB"] = static_cast<double>(growth) / 1e6;
    state.counters["peak_per_file_size"] = static_cast<double>(growth) / size;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    const std::string measure = "--measure-load-memory=";
    if (argc == 2 && std::strncmp(argv[1], measure.c_str(), measure.size()) == 0)
        return MeasureLoadMemory(argv[1] + measure.size());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::string folder = BenchFolder();
    std::remove((folder + "/rss.xml").c_str());
    std::remove((folder + "/save.xml").c_str());
    ::rmdir(folder.c_str());
    return 0;
}
