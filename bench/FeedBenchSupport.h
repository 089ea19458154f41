// What the feed benchmarks share: generated feed projects, CPU clocks for ourselves and for a
// peer process, medians, and the TABLE lines that scripts/bench.sh gathers.
#pragma once

#include "WorkspaceGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

// A project of the generator's realistic items, every one of them checked and exported.
inline std::unique_ptr<TRssProject> FeedProject(int items, bool eucJp, unsigned seed = 2026) {
    std::mt19937 rng(seed);
    auto project = MakeProject(rng, 0, items);
    for (int i = 0; i < project->Items.Count(); ++i)
        project->Items.Items(i)->Checked = true;
    project->Options.NumExportItems = project->Items.Count();
    project->Options.RssEncoding = eucJp ? "EUC-JP" : "UTF-8";
    project->Options.StyleSheet = "https://www.example.jp/rss.xsl";
    return project;
}

// CPU time of this process in milliseconds. The machines these run on are shared, so CPU time,
// not wall-clock time, is what we set beside the peers' (each of which is measured the same way).
inline double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double WallMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs a program to its end with its output thrown away; its user + system CPU time in
// milliseconds, or a negative value when it could not run or failed.
inline double ChildCpuMs(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// One row of the benchmark table, tab-separated, as scripts/bench.sh collects it.
inline void TableLine(const std::string& what, const std::string& size, const std::string& ours,
                      const std::string& peer, const std::string& ratio, const std::string& goal,
                      bool met) {
    std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", what.c_str(), size.c_str(), ours.c_str(),
                peer.c_str(), ratio.c_str(), goal.c_str(), met ? "yes" : "no");
    std::fflush(stdout);
}

// A folder of its own under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        char tmpl[] = "/tmp/corvane_feed_bench_XXXXXX";
        if (const char* made = mkdtemp(tmpl))
            path_ = made;
        else {
            std::perror("mkdtemp");
            std::exit(1);
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace bench
