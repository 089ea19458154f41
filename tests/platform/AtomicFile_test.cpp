// Saves that keep what the user set up around a file: links, group, mode, a read-only folder.
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "platform/InPlaceFile.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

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

    WriteFileAtomic(dir.Path() + "/rss.xml", "new", 0600, TInPlace::Recoverable);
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

    WriteFileAtomic(dir.Path() + "/rss.xml", "new", 0600, TInPlace::Recoverable);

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
            WriteFileAtomic(file, "new", 0600, TInPlace::Recoverable);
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
    WriteFileAtomic(store, "new", 0600, TInPlace::Recoverable);

    EXPECT_EQ(Stat(feed).st_gid, 12345u);
    EXPECT_EQ(Stat(feed).st_mode & 07777, 0640u);
    EXPECT_EQ(Stat(store).st_gid, 12345u);
    EXPECT_EQ(Stat(store).st_mode & 07777, 0640u); // owner-only is for new files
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
        0600, TInPlace::Recoverable);
    EXPECT_EQ(Read(file), "one two three");

    // Half the file is out when making the rest fails: the old file stays, nothing is left beside.
    EXPECT_THROW(WriteFileAtomic(
                     file,
                     [](const std::function<void(std::string_view)>& write) {
                         write(std::string(1 << 20, 'x'));
                         throw std::runtime_error("no more");
                     },
                     0600, TInPlace::Recoverable),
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

    WriteFileAtomic(file, produce(-1), 0600, TInPlace::Recoverable);
    const std::string saved = Read(file);
    ASSERT_EQ(saved.size(), size_t{Pieces} << 20);
    for (int i = 0; i < Pieces; ++i)
        ASSERT_EQ(saved[(size_t{1} << 20) * i + 12345], 'a' + i % 26) << i;
    EXPECT_LE(threads(), before);

    // Making the rest fails while a flush may be running: it ends before its descriptor does.
    EXPECT_THROW(WriteFileAtomic(file, produce(44), 0600, TInPlace::Recoverable),
                 std::runtime_error);
    EXPECT_EQ(Read(file).size(), size_t{Pieces} << 20);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
    EXPECT_LE(threads(), before);
}

TEST(AtomicFile, ALargeReplacedFileIsLetGoSoonAfter) {
    // Its space is freed after the save returns, by a descriptor that must not stay open.
    TempFolder dir;
    const std::string file = dir.Write("rss.xml", std::string(8 << 20, 'o'));
    WriteFileAtomic(file, "new", 0600, TInPlace::Recoverable);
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

namespace {

// Runs f in a child process that has given up root (root writes into any folder and may give a
// file to anyone); true when it ended normally without an exception.
bool AsUnprivileged(const std::function<void()>& f) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        try {
            f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", std::string(e.what()).c_str());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST(AtomicFile, TemporaryFilesOfKilledSavesGoButNotThoseInUse) {
    TempFolder dir;
    const std::string file = dir.Write("rss.xml", "old");
    const std::vector<std::string> leftovers = {"rss.xml.corvane-0123456789abcdef.tmp",
                                                "rss.xml.fedcba9876543210.tmp"}; // older form
    const std::vector<std::string> others = {"rss.xml.corvane-0123.tmp",
                                             "trash.xml.corvane-0123456789abcdef.tmp",
                                             "rss.xml.0123456789ABCDEF.tmp", "rss.xml.bak"};
    for (const std::string& name : leftovers)
        dir.Write(name, "left by a killed save");
    for (const std::string& name : others)
        dir.Write(name, "not ours");
    // One that a save under way holds.
    const std::string busy = dir.Write("rss.xml.corvane-1111111111111111.tmp", "being written");
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    WriteFileAtomic(file, "new", 0600, TInPlace::Recoverable);

    EXPECT_EQ(Read(file), "new");
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(dir.Path() + "/" + name)) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(dir.Path() + "/" + name)) << name;
    EXPECT_TRUE(fs::exists(busy));
    ::close(held);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 2 + 4);
}

TEST(AtomicFile, OwnerAndGroupAreKeptOrTheSaveIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    TempFolder dir;
    ::chmod(dir.Path().c_str(), 0777);
    // root through sudo saves the user's file: it stays the user's, with its mode.
    const std::string users = dir.Write("rss.xml", "old");
    ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    ::chmod(users.c_str(), 0640);
    WriteFileAtomic(users, "new", 0600, TInPlace::Recoverable);
    EXPECT_EQ(Read(users), "new");
    EXPECT_EQ(Stat(users).st_uid, 65534u);
    EXPECT_EQ(Stat(users).st_gid, 65534u);
    EXPECT_EQ(Stat(users).st_mode & 07777, 0640u);

    // Another user may write root's file but cannot give a new one to root: it is rewritten in
    // place, and stays root's.
    const std::string shared = dir.Write("trash.xml", "old");
    ::chmod(shared.c_str(), 0666);
    const ino_t inode = Stat(shared).st_ino;
    EXPECT_TRUE(
        AsUnprivileged([&] { WriteFileAtomic(shared, "new", 0600, TInPlace::Recoverable); }));
    EXPECT_EQ(Read(shared), "new");
    EXPECT_EQ(Stat(shared).st_uid, 0u);
    EXPECT_EQ(Stat(shared).st_ino, inode);

    // One that it may not write either is left alone, though the folder would let it replace it.
    const std::string feed = dir.Write("feed.rdf", "old");
    ::chmod(feed.c_str(), 0644);
    EXPECT_FALSE(AsUnprivileged([&] { WriteFileAtomic(feed, "new"); }));
    EXPECT_EQ(Read(feed), "old");
    EXPECT_EQ(Stat(feed).st_uid, 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 3);
}

TEST(AtomicFile, InPlaceRewriteOnAFullDiskKeepsTheOldContents) {
    TempFolder dir;
    corvane_test::SmallDisk disk(dir.Path() + "/disk", "4m");
    if (!disk.Mounted())
        GTEST_SKIP() << "a small file system of its own needs root";
    ::chmod(dir.Path().c_str(), 0755);
    const std::string folder = dir.Path() + "/disk/data";
    fs::create_directory(folder);
    const std::string old = corvane_test::PatternBytes(600 << 10, 1);
    const std::string data = corvane_test::PatternBytes(1 << 20, 2);
    const std::string store = folder + "/rss.xml", feed = folder + "/feed.rdf";
    for (const std::string& file : {store, feed}) {
        std::ofstream(file, std::ios::binary) << old;
        ::chmod(file.c_str(), 0666);
    }
    ::chmod(folder.c_str(), 0555);
    // The recoverable rewrite needs the room of the new contents beside the old ones, and then
    // up to their size at the front: with less, it fails before anything is written.
    for (const auto& [file, way, short_] : {std::tuple{store, TInPlace::Recoverable, 1200 << 10},
                                            std::tuple{store, TInPlace::Recoverable, 100 << 10},
                                            std::tuple{feed, TInPlace::Plain, 100 << 10}}) {
        SCOPED_TRACE(file + " with " + std::to_string(short_ >> 10) + " KiB free");
        const ino_t inode = Stat(file).st_ino;
        disk.LeaveFree(static_cast<size_t>(short_));
        EXPECT_FALSE(AsUnprivileged([&] { WriteFileAtomic(file, data, 0600, way); }));
        EXPECT_TRUE(Read(file) == old); // byte for byte: nothing of a rewrite is left in it
        disk.Empty();
        EXPECT_TRUE(AsUnprivileged([&] { WriteFileAtomic(file, data, 0600, way); }));
        EXPECT_TRUE(Read(file) == data);
        EXPECT_EQ(Stat(file).st_ino, inode);
        std::ofstream(file, std::ios::binary) << old;
    }
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 2);
}

TEST(AtomicFile, WhatARewriteInPlaceLeftIsReadWhole) {
    // The old contents end where the mark of a rewrite begins, even one cut off by a kill; a zero
    // byte of other text is kept, as older versions could write one.
    const std::string mark("\0Corvane saving\n", 16);
    const struct {
        std::string file;
        std::string contents;
    } cases[] = {
        {"old" + mark + "part of the new contents", "old"},
        {"old" + mark.substr(0, 5), "old"},
        {"old" + mark.substr(0, 1), "old"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"old" + mark.substr(0, 5) + "x", "old" + mark.substr(0, 5) + "x"},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        const std::string file = dir.Write("Corvane.ini", c.file);
        std::string contents;
        ASSERT_TRUE(ReadSavedFile(file, contents));
        EXPECT_EQ(contents, c.contents);
        EXPECT_EQ(SavedContentsOf(c.file), c.contents);
    }
}

namespace {

// How a save treats a special file: the feed and the history go into it, the store refuses it.
struct TSpecialCase {
    const char* what;
    TInPlace inPlace;
    std::optional<TSpecialFile> special;
    bool written;
};
const TSpecialCase SpecialCases[] = {
    {"feed", TInPlace::Plain, std::nullopt, true},
    {"history", TInPlace::Recoverable, TSpecialFile::WriteInto, true},
    {"store", TInPlace::Recoverable, std::nullopt, false},
    {"refused on request", TInPlace::Plain, TSpecialFile::Refuse, false},
};

// The error of a save, or "" when it went through.
std::string SaveError(const std::string& path, std::string_view data, const TSpecialCase& c) {
    try {
        WriteFileAtomic(path, data, 0600, c.inPlace, c.special);
    } catch (const EFileError& e) {
        return e.what();
    }
    return "";
}

// Reads a FIFO opened before its writer (O_NONBLOCK, so that the open does not wait): up to limit
// bytes, or to the end that the writer's close makes. Nothing ends it before a writer came.
std::string ReadFifo(int fd, size_t limit = SIZE_MAX) {
    std::string got;
    char buffer[65536];
    while (got.size() < limit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno == EINTR)
            continue;
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - got.size()));
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            break;
    }
    ::close(fd);
    return got;
}

// The folder holds exactly these names: no temporary file was left, nothing was renamed.
void ExpectOnly(const TempFolder& dir, std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
}

} // namespace

// A FIFO keeps being the FIFO: a reader gets the bytes, or the save fails and the reader gets
// nothing.
TEST(AtomicFile, FifoIsWrittenIntoOrRefusedNeverReplaced) {
    const std::string feed = corvane_test::PatternBytes(300 * 1024) + "\n<rdf:RDF/>\n";
    for (const TSpecialCase& c : SpecialCases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string fifo = dir.Path() + "/feed.rdf";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const ino_t inode = Stat(fifo).st_ino;
        // The reader must be there before the save opens the FIFO: a save does not wait for one.
        const int readFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readFd, 0);
        std::string got;
        std::thread reader([&got, readFd] { got = ReadFifo(readFd); });
        const std::string error = SaveError(fifo, feed, c);
        if (!c.written) {
            // Let the reader see the end: nothing was written, so nothing else opens it.
            const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ::close(unblock);
        }
        reader.join();
        if (c.written) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(got == feed) << got.size() << " bytes of " << feed.size();
        } else {
            EXPECT_NE(error.find(fifo), std::string::npos) << error;
            EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
            EXPECT_EQ(got, "");
        }
        EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
        EXPECT_EQ(Stat(fifo).st_ino, inode);
        ExpectOnly(dir, {"feed.rdf"});
    }
}

// A FIFO without a reader fails the save at once instead of hanging it, and a reader that goes
// away in the middle fails it instead of ending the program. A socket, which cannot be opened,
// is refused by name.
TEST(AtomicFile, FifoWithoutAReaderOrASocketFailsTheSave) {
    TempFolder dir;
    const std::string fifo = dir.Path() + "/feed.rdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    try {
        WriteFileAtomic(fifo, "feed");
        FAIL() << "written without a reader";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("読み手のいない FIFO"), std::string::npos) << e.what();
    }

    const int readFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readFd, 0);
    std::thread reader([readFd] { ReadFifo(readFd, 16); });
    EXPECT_THROW(WriteFileAtomic(fifo, std::string(8 << 20, 'x')), EFileError);
    reader.join();
    EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));

    const std::string socketPath = dir.Path() + "/socket.rdf";
    const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    const std::string error = SaveError(socketPath, "feed", SpecialCases[0]);
    EXPECT_NE(error.find("ソケット"), std::string::npos) << error;
    EXPECT_TRUE(S_ISSOCK(Stat(socketPath).st_mode));
    ExpectOnly(dir, {"feed.rdf", "socket.rdf"});
}

// A character device is written into and stays the device, also through a link; the store
// refuses it; a block device is refused whatever the caller asks. Device files are made in the
// test's folder with the numbers of /dev/null, so no device of the system is ever at stake.
TEST(AtomicFile, DeviceIsWrittenIntoOrRefusedNeverReplaced) {
    TempFolder dir;
    const std::string null = dir.Path() + "/null";
    if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        // Only root may make device files; /dev/null itself is then the device at hand, which a
        // normal user could not replace anyway.
        const struct stat before = Stat("/dev/null");
        for (const TSpecialCase& c : SpecialCases) {
            const std::string error = SaveError("/dev/null", "feed", c);
            EXPECT_EQ(error.empty(), c.written) << c.what << ": " << error;
        }
        const struct stat after = Stat("/dev/null");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        GTEST_SKIP() << "mknod needs root (" << ErrnoText(errno)
                     << "): only /dev/null itself was tried";
    }
    fs::create_symlink("null", dir.Path() + "/feed.rdf");
    const ino_t inode = Stat(null).st_ino;
    for (const std::string& path : {null, dir.Path() + "/feed.rdf"}) {
        for (const TSpecialCase& c : SpecialCases) {
            SCOPED_TRACE(path + ": " + c.what);
            const std::string error = SaveError(path, std::string(100000, 'x'), c);
            if (c.written) {
                EXPECT_EQ(error, "");
            } else {
                EXPECT_NE(error.find(path), std::string::npos) << error;
                EXPECT_NE(error.find("デバイス"), std::string::npos) << error;
            }
            const struct stat st = Stat(null);
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
            EXPECT_EQ(st.st_ino, inode);
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir.Path() + "/feed.rdf"));

    // A loop device's numbers; the device need not exist for the file to be refused.
    const std::string disk = dir.Path() + "/disk";
    ASSERT_EQ(::mknod(disk.c_str(), S_IFBLK | 0600, ::makedev(7, 250)), 0);
    for (const TSpecialFile special : {TSpecialFile::WriteInto, TSpecialFile::Refuse}) {
        const std::string error =
            SaveError(disk, "feed", {"block device", TInPlace::Plain, special, false});
        EXPECT_NE(error.find("ブロックデバイス"), std::string::npos) << error;
        EXPECT_TRUE(S_ISBLK(Stat(disk).st_mode));
    }
    ExpectOnly(dir, {"null", "feed.rdf", "disk"});
}
