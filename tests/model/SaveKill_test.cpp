// A save that is killed at any moment must leave either the whole old file or the whole new one.
// A child process saves two versions in turn, forever; the test kills it at random moments and
// checks the file after each kill. CORVANE_KILLS sets how many kills (scripts/kill-test.sh runs
// hundreds); the normal test command runs a few.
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
    int sawEven = 0; // how often the file held each of the two versions
    int sawOdd = 0;
    int leftovers = 0; // temporary files a killed save left behind
};

// Runs save(i) for i = 1, 2, 3 ... in a child until it is killed, kills times, each at a random
// moment within about two saves, and checks after each kill that the file holds one version whole.
void RunKills(const std::function<void(unsigned)>& save, const std::string& folder,
              const std::string& path, const std::string& even, const std::string& odd,
              double saveSeconds, int kills, KillReport& report) {
    std::mt19937 rng(20261216);
    const auto window = std::chrono::duration<double>(saveSeconds * 2.5 + 0.002);
    for (int k = 0; k < kills; ++k) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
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

        const std::string bytes = ReadFile(path);
        ASSERT_TRUE(bytes == even || bytes == odd)
            << "kill " << k << ": the file is neither whole version (" << bytes.size() << " bytes)";
        ++(bytes == even ? report.sawEven : report.sawOdd);

        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().string() != path) {
                ++report.leftovers;
                std::filesystem::remove(entry.path());
            }
        }
    }
}

double SecondsFor(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

TEST(SaveKill, StoreFileIsAlwaysWholeAndLoads) {
    corvane_test::TempFolder folder;
    const std::string path = folder.Path() + "/rss.xml";

    // Two versions of a large workspace that differ throughout, so that any mix of them shows.
    TRssProjectList versions[2];
    bench::MakeWorkspace(versions[0], 20, 500, 1);
    bench::MakeWorkspace(versions[1], 20, 500, 2);
    const std::string bytes[2] = {versions[0].StoreFileBytes(), versions[1].StoreFileBytes()};
    ASSERT_NE(bytes[0], bytes[1]);

    versions[0].SaveToFile(path);
    const double saveSeconds = SecondsFor([&] { versions[1].SaveToFile(path); });
    versions[0].SaveToFile(path);

    KillReport report;
    RunKills([&](unsigned i) { versions[i % 2].SaveToFile(path); }, folder.Path(), path, bytes[0],
             bytes[1], saveSeconds, KillCount(), report);

    // What the last kill left must load as a whole workspace.
    TRssProjectList loaded;
    ASSERT_EQ(loaded.LoadFromFile(path), TLoadResult::Loaded);
    EXPECT_EQ(loaded.Count(), 20);
    EXPECT_TRUE(loaded.StoreFileBytes() == bytes[0] || loaded.StoreFileBytes() == bytes[1]);

    std::printf("store: %d kills, save %.1f ms, %d saw the even version, %d the odd, "
                "%d temporary files left behind\n",
                report.kills, saveSeconds * 1000, report.sawEven, report.sawOdd, report.leftovers);
}

TEST(SaveKill, HistoryFileIsAlwaysWholeAndKeepsOtherSections) {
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

    const double saveSeconds = SecondsFor([&] { versions[0].SaveInputHistory(path); });
    ASSERT_EQ(ReadFile(path), bytes[0]);

    KillReport report;
    RunKills([&](unsigned i) { versions[i % 2].SaveInputHistory(path); }, folder.Path(), path,
             bytes[0], bytes[1], saveSeconds, KillCount(), report);

    TInputHistory loaded;
    loaded.LoadInputHistory(path);
    EXPECT_TRUE(loaded.TitleHistory() == versions[0].TitleHistory() ||
                loaded.TitleHistory() == versions[1].TitleHistory());
    EXPECT_TRUE(loaded.UrlHistory() == versions[0].UrlHistory() ||
                loaded.UrlHistory() == versions[1].UrlHistory());

    std::printf("history: %d kills, save %.1f ms, %d saw the even version, %d the odd, "
                "%d temporary files left behind\n",
                report.kills, saveSeconds * 1000, report.sawEven, report.sawOdd, report.leftovers);
}
