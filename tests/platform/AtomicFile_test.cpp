// Saves that keep what the user set up around a file: links, group, mode, a read-only folder.
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using corvane_test::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::string data;
    EXPECT_TRUE(ReadWholeFile(path, data)) << path;
    return data;
}

struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

} // namespace

TEST(AtomicFile, LinkIsFollowedAndKept) {
    // A relative link beside the file, and an absolute one into another folder (a web folder).
    TempFolder dir;
    fs::create_directory(dir.Path() + "/web");
    const std::string real = dir.Write("real.xml", "old");
    const std::string published = dir.Write("web/feed.rdf", "old");
    fs::create_symlink("real.xml", dir.Path() + "/rss.xml");
    fs::create_symlink(published, dir.Path() + "/feed.rdf");
    ::chmod(published.c_str(), 0644);

    WriteFileAtomic(dir.Path() + "/rss.xml", "new", 0600, true);
    WriteFileAtomic(dir.Path() + "/feed.rdf", "feed");

    EXPECT_TRUE(fs::is_symlink(dir.Path() + "/rss.xml"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() + "/feed.rdf"));
    EXPECT_EQ(Read(real), "new");
    EXPECT_EQ(Read(published), "feed");
    EXPECT_EQ(Stat(published).st_mode & 07777, 0644u);
    // Nothing was left beside either file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 4);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() + "/web"), {}), 1);
}

TEST(AtomicFile, DanglingLinkCreatesItsTarget) {
    TempFolder dir;
    fs::create_directory(dir.Path() + "/data");
    fs::create_symlink("data/rss.xml", dir.Path() + "/rss.xml");

    WriteFileAtomic(dir.Path() + "/rss.xml", "new", 0600, true);

    EXPECT_TRUE(fs::is_symlink(dir.Path() + "/rss.xml"));
    EXPECT_EQ(Read(dir.Path() + "/data/rss.xml"), "new");
    EXPECT_EQ(Stat(dir.Path() + "/data/rss.xml").st_mode & 07777, 0600u);
}

TEST(AtomicFile, WritableFileInReadOnlyFolderIsWrittenInPlace) {
    TempFolder dir;
    const std::string file = dir.Write("rss.xml", "old contents, longer than the new ones");
    ::chmod(file.c_str(), 0666);
    ::chmod(dir.Path().c_str(), 0555);
    // Root may create files anywhere, so the save runs in a child that has given that up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        try {
            WriteFileAtomic(file, "new", 0600, true);
        } catch (const EFileError&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(dir.Path().c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
}

TEST(AtomicFile, GroupAndModeAreKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another group needs root";
    TempFolder dir;
    const std::string feed = dir.Write("feed.rdf", "old");
    const std::string store = dir.Write("rss.xml", "old");
    for (const std::string& f : {feed, store}) {
        ASSERT_EQ(::chown(f.c_str(), static_cast<uid_t>(-1), 12345), 0);
        ::chmod(f.c_str(), 0640);
    }

    WriteFileAtomic(feed, "new");
    WriteFileAtomic(store, "new", 0600, /*restrictToOwner*/ true);

    EXPECT_EQ(Stat(feed).st_gid, 12345u);
    EXPECT_EQ(Stat(feed).st_mode & 07777, 0640u);
    EXPECT_EQ(Stat(store).st_gid, 12345u);
    EXPECT_EQ(Stat(store).st_mode & 07777, 0600u); // the owner-only rule of store files holds
    EXPECT_EQ(Read(feed), "new");
}

TEST(AtomicFile, PiecesGoInOrderAndAFailingProducerKeepsTheOldFile) {
    TempFolder dir;
    const std::string file = dir.Write("rss.xml", "old");
    WriteFileAtomic(
        file,
        [](const std::function<void(std::string_view)>& write) {
            for (const char* piece : {"one ", "", "two ", "three"})
                write(piece);
        },
        0600, true);
    EXPECT_EQ(Read(file), "one two three");

    // Half the file is out when making the rest fails: the old file stays, nothing is left beside.
    EXPECT_THROW(WriteFileAtomic(
                     file,
                     [](const std::function<void(std::string_view)>& write) {
                         write(std::string(1 << 20, 'x'));
                         throw std::runtime_error("no more");
                     },
                     0600, true),
                 std::runtime_error);
    EXPECT_EQ(Read(file), "one two three");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
}

// Before the test whose save leaves a thread behind for a moment, which would blur the count.
TEST(AtomicFile, ALargeFileIsFlushedWhileItIsMadeAndNoThreadOutlivesTheSave) {
    TempFolder dir;
    const std::string file = dir.Write("rss.xml", "old");
    auto threads = [] { return std::distance(fs::directory_iterator("/proc/self/task"), {}); };
    std::thread([] {}).join(); // a sanitizer's own thread comes with the first one
    const auto before = threads();
    constexpr int Pieces = 48; // of a megabyte: the file is flushed on the way from 32 on
    auto produce = [&](int failAt) {
        return [&, failAt](const std::function<void(std::string_view)>& write) {
            for (int i = 0; i < Pieces; ++i) {
                if (i == 40) {
                    EXPECT_GT(threads(), before); // the flush of the first 32 is under way
                }
                if (i == failAt)
                    throw std::runtime_error("no more");
                write(std::string(1 << 20, static_cast<char>('a' + i % 26)));
            }
        };
    };

    WriteFileAtomic(file, produce(-1), 0600, true);
    const std::string saved = Read(file);
    ASSERT_EQ(saved.size(), size_t{Pieces} << 20);
    for (int i = 0; i < Pieces; ++i)
        ASSERT_EQ(saved[(size_t{1} << 20) * i + 12345], 'a' + i % 26) << i;
    EXPECT_LE(threads(), before);

    // Making the rest fails while a flush may be running: it ends before its descriptor does.
    EXPECT_THROW(WriteFileAtomic(file, produce(44), 0600, true), std::runtime_error);
    EXPECT_EQ(Read(file).size(), size_t{Pieces} << 20);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
    EXPECT_LE(threads(), before);
}

TEST(AtomicFile, ALargeReplacedFileIsLetGoSoonAfter) {
    // Its space is freed after the save returns, by a descriptor that must not stay open.
    TempFolder dir;
    const std::string file = dir.Write("rss.xml", std::string(8 << 20, 'o'));
    WriteFileAtomic(file, "new", 0600, true);
    EXPECT_EQ(Read(file), "new");
    auto heldOpen = [&file] {
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ignored;
            if (fs::read_symlink(entry.path(), ignored).string() == file + " (deleted)")
                return true;
        }
        return false;
    };
    for (int wait = 0; wait < 1000 && heldOpen(); ++wait)
        ::usleep(10000);
    EXPECT_FALSE(heldOpen());
}
