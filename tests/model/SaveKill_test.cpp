// A save that is killed at any moment must leave either the whole old file or the whole new one.
// A child process saves two versions in turn, forever; the test kills it at random moments and
// checks the file after each kill. CORVANE_KILLS sets how many kills (scripts/kill-test.sh runs
// hundreds); the normal test command runs a few. Each file is saved both ways: replaced through
// a temporary file, and rewritten in place, as where the folder is not writable.
#include "bench/WorkspaceGenerator.h"
#include "model/InputHistory.h"
#include "model/RssObj.h"
#include "platform/AtomicFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int KillCount() {
    const char* text = std::getenv("CORVANE_KILLS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 12;
}

std::string ReadFile(const std::string& path) {
    std::string data;
    EXPECT_TRUE(ReadWholeFile(path, data)) << path;
    return data;
}

struct KillReport {
    int kills = 0;
    int whole = 0;   // kills after which the file held one version whole
    int sawEven = 0; // how often the file held each of the two versions
    int sawOdd = 0;
    int interim = 0;   // kills that left a rewrite in place in its interim form
    int leftovers = 0; // temporary files a killed save left behind
};

enum class Path { Atomic, InPlace };

// The rewrite in place happens where the folder refuses new files and the file does not: the
// saving child runs as an unprivileged user (root writes into any folder) on a read-only folder.
void BecomeUnprivileged() {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(3);
}

// Runs save(i) for i = 1, 2, 3 ... in a child until it is killed, kills times, each at a random
// moment within about two saves, and checks after each kill that the file holds one version whole
// and that no save has left more than one temporary file: the next save removes the last one.
void RunKills(const std::function<void(unsigned)>& save, Path way, const std::string& folder,
              const std::string& path, const std::string& even, const std::string& odd,
              double saveSeconds, int kills, KillReport& report) {
    std::mt19937 rng(20261216);
    const auto window = std::chrono::duration<double>(saveSeconds * 2.5 + 0.002);
    std::set<std::string> seen;
    for (int k = 0; k < kills; ++k) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (way == Path::InPlace)
                BecomeUnprivileged();
            for (unsigned i = 1;; ++i)
                save(i);
        }
        std::uniform_real_distribution<double> at(0.0, window.count());
        std::this_thread::sleep_for(std::chrono::duration<double>(at(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended by itself (a save threw, so it aborted) is a fault as well.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saving child ended on its own";
        ++report.kills;

        // What a reader finds; a replaced file holds it exactly, a file rewritten in place may
        // also hold it in the interim form of a rewrite that was cut short.
        std::string contents;
        ASSERT_TRUE(ReadSavedFile(path, contents));
        ASSERT_TRUE(contents == even || contents == odd)
            << "kill " << k << ": the file is neither whole version (" << contents.size()
            << " bytes)";
        const std::string bytes = ReadFile(path);
        if (way == Path::Atomic) {
            ASSERT_EQ(bytes, contents) << "kill " << k;
        }
        ++report.whole;
        ++(contents == even ? report.sawEven : report.sawOdd);
        report.interim += bytes != contents ? 1 : 0;

        int temporary = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().string() == path)
                continue;
            ++temporary;
            report.leftovers += seen.insert(entry.path().filename().string()).second ? 1 : 0;
        }
        ASSERT_LE(temporary, 1) << "kill " << k << ": earlier temporary files were not removed";
    }
}

// A save that nothing kills, as the user's next one, leaves the file exactly and nothing beside.
void SaveOnceMore(const std::function<void()>& save, Path way, const std::string& folder) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (way == Path::InPlace)
            BecomeUnprivileged();
        save();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

// The folder of the file for one way of saving: read-only for the rewrite in place, with the
// file writable by the unprivileged saver.
void PrepareFolder(Path way, const std::string& folder, const std::string& path) {
    if (way == Path::InPlace) {
        ::chmod(path.c_str(), 0666);
        ::chmod(folder.c_str(), 0555);
    }
}

void RestoreFolder(const std::string& folder) {
    ::chmod(folder.c_str(), 0700);
}

const char* NameOf(Path way) {
    return way == Path::Atomic ? "replaced" : "in place";
}

double SecondsFor(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

class SaveKill : public testing::TestWithParam<Path> {};

TEST_P(SaveKill, StoreFileIsAlwaysWholeAndLoads) {
    const Path way = GetParam();
    corvane_test::TempFolder folder;
    const std::string path = folder.Path() + "/rss.xml";

    // Two versions of a large workspace that differ throughout, so that any mix of them shows.
    TRssProjectList versions[2];
    bench::MakeWorkspace(versions[0], 20, 500, 1);
    bench::MakeWorkspace(versions[1], 20, 500, 2);
    const std::string bytes[2] = {versions[0].StoreFileBytes(), versions[1].StoreFileBytes()};
    ASSERT_NE(bytes[0], bytes[1]);

    versions[0].SaveToFile(path);
    // A rewrite in place writes the file twice over and flushes it three times.
    const double saveSeconds =
        SecondsFor([&] { versions[1].SaveToFile(path); }) * (way == Path::InPlace ? 3 : 1);
    versions[0].SaveToFile(path);
    PrepareFolder(way, folder.Path(), path);

    KillReport report;
    RunKills([&](unsigned i) { versions[i % 2].SaveToFile(path); }, way, folder.Path(), path,
             bytes[0], bytes[1], saveSeconds, KillCount(), report);

    // What the last kill left must load as a whole workspace.
    TRssProjectList loaded;
    ASSERT_EQ(loaded.LoadFromFile(path), TLoadResult::Loaded);
    EXPECT_EQ(loaded.Count(), 20);
    EXPECT_TRUE(loaded.StoreFileBytes() == bytes[0] || loaded.StoreFileBytes() == bytes[1]);
    SaveOnceMore([&] { versions[1].SaveToFile(path); }, way, folder.Path());
    EXPECT_EQ(ReadFile(path), bytes[1]);
    RestoreFolder(folder.Path());

    std::printf("store, %s: %d/%d kills left the file whole (save %.1f ms), %d saw the even "
                "version, %d the odd, %d in the interim form of a rewrite, %d temporary files "
                "left behind until the next save\n",
                NameOf(way), report.whole, report.kills, saveSeconds * 1000, report.sawEven,
                report.sawOdd, report.interim, report.leftovers);
}

TEST_P(SaveKill, HistoryFileIsAlwaysWholeAndKeepsOtherSections) {
    const Path way = GetParam();
    corvane_test::TempFolder folder;
    const std::string path = folder.Path() + "/Corvane.ini";
    const std::string other = "[Window]\r\nLeft=10\r\nTop=20\r\n";

    TInputHistory versions[2];
    for (int v = 0; v < 2; ++v) {
        for (int i = 0; i < 3000; ++i) {
            versions[v].AddTitleHistory("title " + std::to_string(v) + "-" + std::to_string(i));
            versions[v].AddUrlHistory("https://example.jp/" + std::to_string(v) + "/" +
                                      std::to_string(i) + ".html");
        }
    }
    // The exact bytes of each version come from saving it once over the other section.
    std::string bytes[2];
    for (int v = 0; v < 2; ++v) {
        WriteFileAtomic(path, other);
        versions[v].SaveInputHistory(path);
        bytes[v] = ReadFile(path);
        ASSERT_NE(bytes[v].find(other), std::string::npos);
    }
    ASSERT_NE(bytes[0], bytes[1]);

    const double saveSeconds =
        SecondsFor([&] { versions[0].SaveInputHistory(path); }) * (way == Path::InPlace ? 3 : 1);
    ASSERT_EQ(ReadFile(path), bytes[0]);
    PrepareFolder(way, folder.Path(), path);

    KillReport report;
    RunKills([&](unsigned i) { versions[i % 2].SaveInputHistory(path); }, way, folder.Path(), path,
             bytes[0], bytes[1], saveSeconds, KillCount(), report);

    TInputHistory loaded;
    loaded.LoadInputHistory(path);
    EXPECT_TRUE(loaded.TitleHistory() == versions[0].TitleHistory() ||
                loaded.TitleHistory() == versions[1].TitleHistory());
    EXPECT_TRUE(loaded.UrlHistory() == versions[0].UrlHistory() ||
                loaded.UrlHistory() == versions[1].UrlHistory());
    SaveOnceMore([&] { versions[1].SaveInputHistory(path); }, way, folder.Path());
    EXPECT_EQ(ReadFile(path), bytes[1]);
    RestoreFolder(folder.Path());

    std::printf("history, %s: %d/%d kills left the file whole (save %.1f ms), %d saw the even "
                "version, %d the odd, %d in the interim form of a rewrite, %d temporary files "
                "left behind until the next save\n",
                NameOf(way), report.whole, report.kills, saveSeconds * 1000, report.sawEven,
                report.sawOdd, report.interim, report.leftovers);
}

INSTANTIATE_TEST_SUITE_P(Paths, SaveKill, testing::Values(Path::Atomic, Path::InPlace),
                         [](const testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Atomic ? "Replaced" : "InPlace";
                         });
