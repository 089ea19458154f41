// What the timed benchmark programs share: clocks, medians, running a peer tool, and the TABLE
// lines that scripts/bench.sh gathers into one table.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

inline double WallMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time of this process, user and system.
inline double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time of the calling thread: what a timed step costs whatever else runs on the machine.
inline double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One run of a program with stdout and stderr discarded (or stdout into outFd).
struct ToolRun {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0; // user + system of the child
    long peakKb = 0;  // its maximum resident set
};

inline ToolRun RunTool(std::vector<std::string> args, int outFd = -1) {
    ToolRun r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const double t0 = WallMs();
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return r;
    int status = 0;
    rusage usage{};
    pid_t waited;
    do
        waited = ::wait4(pid, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    r.wallMs = WallMs() - t0;
    auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    r.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    r.peakKb = usage.ru_maxrss;
    r.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// A value of /proc/self/status in kB, such as VmRSS or VmHWM.
inline long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

// The value of a --scales=1,2,4 argument.
inline std::vector<int> ParseScales(const char* list) {
    std::vector<int> scales;
    for (const char* p = list; *p;) {
        scales.push_back(std::max(1, std::atoi(p)));
        while (*p && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    }
    return scales;
}

// Takes the arguments every sized benchmark shares, --rounds=N and --scales=1,2,4; false for any
// other argument.
inline bool TakeRoundsOrScales(const std::string& arg, int& rounds, std::vector<int>& scales) {
    if (arg.rfind("--rounds=", 0) == 0)
        rounds = std::max(1, std::atoi(arg.c_str() + 9));
    else if (arg.rfind("--scales=", 0) == 0)
        scales = ParseScales(arg.c_str() + 9);
    else
        return false;
    return true;
}

// RunTool with the child's standard output collected into out (a few lines at most: the pipe is
// read once the child has ended).
inline ToolRun RunToolCapturing(std::vector<std::string> args, std::string& out) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const ToolRun run = RunTool(std::move(args), fds[1]);
    ::close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    return run;
}

inline long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

inline std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

inline std::string Ms(double v) {
    return Fixed(v, v < 10 ? 2 : v < 100 ? 1 : 0) + " ms";
}

inline std::string MB(double bytes) {
    return Fixed(bytes / 1e6, bytes < 1e7 ? 2 : 1) + " MB";
}

// TABLE<TAB>what<TAB>size<TAB>ours<TAB>peer<TAB>ratio<TAB>goal<TAB>met
// met: "yes", "no", or "-" for a row that has no goal and is shown for what it tells.
inline void Table(const std::string& what, const std::string& size, const std::string& ours,
                  const std::string& peer, const std::string& ratio, const std::string& goal,
                  const char* met) {
    std::printf("TABLE\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", what.c_str(), size.c_str(), ours.c_str(),
                peer.c_str(), ratio.c_str(), goal.c_str(), met);
    std::fflush(stdout);
}

inline void Table(const std::string& what, const std::string& size, const std::string& ours,
                  const std::string& peer, const std::string& ratio, const std::string& goal,
                  bool met) {
    Table(what, size, ours, peer, ratio, goal, met ? "yes" : "no");
}

// A folder for the benchmark's files, on the disk that holds the data folder in real use
// (CORVANE_BENCH_DIR when set, else the temporary folder), removed with everything in it at the
// end.
class BenchFolder {
public:
    explicit BenchFolder(const char* tag) {
        const char* base = std::getenv("CORVANE_BENCH_DIR");
        path_ = std::string(base && *base ? base : "/tmp") + "/corvane_" + tag + "_XXXXXX";
        if (mkdtemp(path_.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace bench
