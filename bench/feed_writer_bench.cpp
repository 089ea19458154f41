// A timed program: WriteRss of generated projects to a real file (composed, converted, written
// and flushed to disk), in EUC-JP at 10,000, 20,000 and 40,000 items and in UTF-8 from 10,000 up
// to 160,000 items, as the feed is saved again and again. Prints the throughput of the median
// round against the goals, 400 MB/s in UTF-8 and 200 MB/s in EUC-JP (MB = 10^6 bytes, CPU time;
// wall-clock time beside it).
// Usage: feed_writer_bench [rounds]   (default 7)
#include "FeedBenchSupport.h"
#include "feed/RssWriter.h"

#include <filesystem>
#include <stdexcept>

namespace {

constexpr double Utf8GoalMBps = 400;
constexpr double EucJpGoalMBps = 200;

struct Round {
    double cpuMs;
    double wallMs;
};

Round TimedWrite(const TRssProject& project, const std::string& path) {
    const double cpu = bench::CpuMs();
    const double wall = bench::WallMs();
    WriteRss(project, path);
    return {bench::CpuMs() - cpu, bench::WallMs() - wall};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    try {
        bench::BenchFolder folder("feed_bench");
        const std::string path = folder.Path() + "/feed.rdf";
        const struct {
            bool eucJp;
            int items;
            const char* scale; // against the size of the row
        } cases[] = {
            {true, 10000, "1x"},  {true, 20000, "2x"},  {true, 40000, "4x"}, {false, 10000, ""},
            {false, 40000, "1x"}, {false, 80000, "2x"}, {false, 100000, ""}, {false, 160000, "4x"},
        };
        for (const auto& c : cases) {
            const auto project = bench::FeedProject(c.items, c.eucJp);
            // One untimed write first: the thread's buffers, the file's blocks.
            TimedWrite(*project, path);
            std::vector<double> cpu, wall;
            for (int r = 0; r < rounds; ++r) {
                const Round t = TimedWrite(*project, path);
                cpu.push_back(t.cpuMs);
                wall.push_back(t.wallMs);
            }
            const double bytes = static_cast<double>(std::filesystem::file_size(path));
            const double cpuMs = bench::Median(cpu);
            const double wallMs = bench::Median(wall);
            const double mbps = bytes / 1e3 / cpuMs;
            std::string label = std::to_string(c.items / 1000) + "k items, " +
                                bench::Format("%.1f MB", bytes / 1e6);
            if (*c.scale)
                label = std::string(c.scale) + " (" + label + ")";
            std::printf("WriteRss %s %s: %.1f ms CPU (%.0f MB/s), %.1f ms wall-clock (%.0f MB/s), "
                        "medians of %d\n",
                        c.eucJp ? "EUC-JP" : "UTF-8", label.c_str(), cpuMs, mbps, wallMs,
                        bytes / 1e3 / wallMs, rounds);
            const double goal = c.eucJp ? EucJpGoalMBps : Utf8GoalMBps;
            bench::Table(c.eucJp ? "WriteRss EUC-JP" : "WriteRss UTF-8", label,
                         bench::Format("%.0f MB/s", mbps), "-", "-",
                         bench::Format(">= %.0f MB/s", goal), mbps >= goal);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "feed_writer_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
