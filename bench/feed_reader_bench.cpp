// A timed program: ReadRss of generated RSS 1.0 feeds of 10,000, 20,000 and 40,000 items, side by
// side in the same run with python3-feedparser's parse of the same bytes (one interpreter, started
// once, timing inside Python) and with `xmllint --noout` on the same file. The three run in turn,
// round after round, and the medians of their CPU times are compared.
// Usage: feed_reader_bench [rounds]   (default 5)
#include "FeedBenchSupport.h"
#include "feed/RssReader.h"
#include "feed/RssWriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Reads a path per line, parses that file's bytes with feedparser and answers with the CPU
// milliseconds of the parse and the number of entries it found.
const char* const FeedparserScript = R"(
import io, sys, time
import feedparser
for line in sys.stdin:
    with open(line.rstrip('\n'), 'rb') as f:
        data = f.read()
    start = time.process_time()
    result = feedparser.parse(io.BytesIO(data))
    elapsed = time.process_time() - start
    print('%.3f %d' % (elapsed * 1000, len(result.entries)), flush=True)
    del result
)";

// feedparser in a Python interpreter of its own, kept for the whole run.
class Feedparser {
public:
    Feedparser() {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char python[] = CORVANE_PYTHON;
        char dashC[] = "-c";
        std::string script = FeedparserScript;
        char* argv[] = {python, dashC, script.data(), nullptr};
        const int rc = posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (rc != 0)
            throw std::runtime_error(std::string("cannot start ") + CORVANE_PYTHON);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~Feedparser() {
        std::fclose(to_);
        std::fclose(from_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Feedparser(const Feedparser&) = delete;
    Feedparser& operator=(const Feedparser&) = delete;

    // CPU milliseconds of one parse of the file; throws when the interpreter does not answer
    // (python3-feedparser missing) or finds another number of entries.
    double Parse(const std::string& path, int expectedEntries) {
        std::fprintf(to_, "%s\n", path.c_str());
        std::fflush(to_);
        char line[128];
        double ms = 0;
        int entries = 0;
        if (!std::fgets(line, sizeof line, from_) ||
            std::sscanf(line, "%lf %d", &ms, &entries) != 2)
            throw std::runtime_error("feedparser did not answer (package python3-feedparser)");
        if (entries != expectedEntries)
            throw std::runtime_error("feedparser found " + std::to_string(entries) + " entries");
        return ms;
    }

private:
    pid_t pid_ = 0;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

double ReadRssMs(const std::string& data, int expectedItems) {
    TRssProject project;
    const double start = bench::CpuMs();
    ReadRss(project, data);
    const double ms = bench::CpuMs() - start;
    if (project.Items.Count() != expectedItems)
        throw std::runtime_error("ReadRss read " + std::to_string(project.Items.Count()) +
                                 " items");
    return ms;
}

double XmllintMs(const std::string& path) {
    const bench::ToolRun run = bench::RunTool({"xmllint", "--noout", path});
    if (!run.ok)
        throw std::runtime_error("xmllint --noout failed (package libxml2-utils)");
    return run.cpuMs;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        bench::BenchFolder folder("feed_bench");
        Feedparser feedparser;
        const struct {
            int items;
            const char* scale;
        } sizes[] = {{10000, "1x"}, {20000, "2x"}, {40000, "4x"}};
        for (const auto& size : sizes) {
            const std::string data = BuildRss(*bench::FeedProject(size.items, false));
            const std::string path = folder.Path() + "/feed.rdf";
            std::ofstream(path, std::ios::binary) << data;
            // One untimed round first: caches, the allocator's arenas, Python's imports.
            ReadRssMs(data, size.items);
            XmllintMs(path);
            feedparser.Parse(path, size.items);
            std::vector<double> ours, xmllint, peer;
            for (int r = 0; r < rounds; ++r) {
                ours.push_back(ReadRssMs(data, size.items));
                xmllint.push_back(XmllintMs(path));
                peer.push_back(feedparser.Parse(path, size.items));
            }
            const double o = bench::Median(ours);
            const double x = bench::Median(xmllint);
            const double f = bench::Median(peer);
            const std::string label = std::string(size.scale) + " (" +
                                      std::to_string(size.items / 1000) + "k items, " +
                                      bench::Format("%.1f MB", data.size() / 1e6) + ")";
            std::printf("ReadRss %s: ours %.1f ms, xmllint --noout %.1f ms, feedparser %.0f ms "
                        "(CPU time, medians of %d)\n",
                        label.c_str(), o, x, f, rounds);
            bench::Table("ReadRss vs feedparser", label, bench::Format("%.1f ms", o),
                         bench::Format("%.0f ms", f), bench::Format("%.3fx", o / f),
                         "<= 0.05x (20x faster)", o * 20 <= f);
            bench::Table("ReadRss vs xmllint --noout", label, bench::Format("%.1f ms", o),
                         bench::Format("%.1f ms", x), bench::Format("%.2fx", o / x), "<= 1x",
                         o <= x);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "feed_reader_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
