#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw EFileError(std::string("ファイル \"" + path + "\" " + what + ": ") + ErrnoText(err));
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string TempNameFor(const std::string& path) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
    return path + suffix;
}

// The file a path names once symbolic links are followed, whether or not that file exists yet:
// a save through a link must replace the file it points to, not the link. A loop of links is
// left to open() to report.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<size_t>(n));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// Where the folder does not let us create the temporary file but the file itself is writable,
// it is rewritten in place, as QSaveFile does: not atomic, but it keeps the user's setup working
// instead of refusing every save.
bool WriteInPlace(const std::string& path, std::string_view data) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return false;
    if (const int err = WriteAll(fd.get(), data))
        Fail("に書き込めません", path, err);
    if (::ftruncate(fd.get(), static_cast<off_t>(data.size())) != 0 || ::fsync(fd.get()) != 0)
        Fail("に書き込めません", path, errno);
    if (::close(fd.release()) != 0)
        Fail("に書き込めません", path, errno);
    return true;
}

// When a file's last name goes, rename() frees its blocks and its cached pages, which for a large
// file takes a good part of a save. A descriptor kept open until then keeps the file alive past
// the rename, and a thread of its own closes it, so the caller does not wait for the freeing.
// Should the process end first, the kernel closes it all the same: nothing is left on the disk.
constexpr off_t FreeLaterFrom = 4 << 20;

void CloseLater(UniqueFd fd) {
    if (fd.get() < 0)
        return;
    const int raw = fd.get();
    try {
        std::thread closer([raw] { ::close(raw); });
        fd.release();
        closer.detach();
    } catch (const std::system_error&) {
        // fd closes it here and now.
    }
}

// Written data reaches the disk for good only with a flush, whose time grows with what was written
// since the one before: on a virtual disk, a flush at the end of a large save was a third of it.
// A thread of its own flushes the file every so often while the later pieces are still being
// made, so that the final fsync has little left to do. An error it meets fails the save: once
// reported to its fdatasync, the kernel would not report it again to the final fsync.
class TBackgroundFlush {
public:
    static constexpr off_t Every = 32 << 20;

    explicit TBackgroundFlush(int fd) : fd_(fd) {}
    TBackgroundFlush(const TBackgroundFlush&) = delete;
    TBackgroundFlush& operator=(const TBackgroundFlush&) = delete;
    ~TBackgroundFlush() { Stop(); }

    // written: how many bytes of the file are out so far.
    void Written(off_t written) {
        if (written - asked_ < Every)
            return;
        asked_ = written;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                return; // the final fsync does it all, as before
            }
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            pending_ = true;
        }
        wake_.notify_one();
    }

    // Waits for a flush under way, skips one not begun; returns the first error a flush met.
    int Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
        return error_;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || stop_; });
            if (stop_)
                return;
            pending_ = false;
            lock.unlock();
            const int err = ::fdatasync(fd_) == 0 ? 0 : errno;
            lock.lock();
            if (err != 0 && error_ == 0)
                error_ = err;
        }
    }

    const int fd_;
    off_t asked_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stop_ = false;
    int error_ = 0;
};

} // namespace

void WriteFileAtomic(const std::string& requested, std::string_view data, mode_t mode,
                     bool restrictToOwner) {
    WriteFileAtomic(
        requested, [data](const std::function<void(std::string_view)>& write) { write(data); },
        mode, restrictToOwner);
}

void WriteFileAtomic(const std::string& requested, const TFilePieces& produce, mode_t mode,
                     bool restrictToOwner) {
    const std::string path = FollowLinks(requested);
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            Fail("を作成できません", requested, EISDIR);
        mode = old.st_mode & 07777;
    }
    if (restrictToOwner)
        mode &= 0700;

    const std::string temp = TempNameFor(path);
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        const int err = errno;
        if ((err == EACCES || err == EPERM || err == EROFS) && exists) {
            // In place, the old contents go as the first piece is written: all of them first.
            std::string data;
            produce([&data](std::string_view piece) { data.append(piece); });
            if (WriteInPlace(path, data))
                return;
        }
        Fail("を作成できません", requested, err);
    }
    // The umask must not widen or narrow what was asked for; a file that exists keeps its group
    // (where we may give it: a group we belong to, or any as root).
    ::fchmod(fd.get(), mode);
    if (exists && old.st_gid != ::getegid())
        if (::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) == 0)
            ::fchmod(fd.get(), mode); // chown may clear set-group-ID

    auto cleanup = [&](const char* what, int err) {
        ::close(fd.release());
        ::unlink(temp.c_str());
        Fail(what, requested, err);
    };

    // Written back to the disk while the later pieces are still being made, so that the final
    // flush has little left to wait for.
    constexpr off_t EarlyFlushEvery = 8 << 20;
    off_t written = 0, flushed = 0;
    int writeError = 0;
    TBackgroundFlush background(fd.get());
    try {
        produce([&](std::string_view piece) {
            if (writeError != 0)
                return;
            writeError = WriteAll(fd.get(), piece);
            written += static_cast<off_t>(piece.size());
            if (written - flushed >= EarlyFlushEvery) {
                ::sync_file_range(fd.get(), flushed, written - flushed, SYNC_FILE_RANGE_WRITE);
                flushed = written;
            }
            if (writeError == 0)
                background.Written(written);
        });
    } catch (...) {
        background.Stop(); // before its descriptor goes
        ::close(fd.release());
        ::unlink(temp.c_str());
        throw;
    }
    const int flushError = background.Stop();
    if (writeError != 0)
        cleanup("に書き込めません", writeError);
    if (flushError != 0)
        cleanup("に書き込めません", flushError);
    if (::fsync(fd.get()) != 0)
        cleanup("に書き込めません", errno);
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        Fail("に書き込めません", requested, err);
    }
    UniqueFd replaced(exists && old.st_size >= FreeLaterFrom
                          ? ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                          : -1);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        Fail("を作成できません", requested, err);
    }
    UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    CloseLater(std::move(replaced));
}

void ThrowFileError(const char* what, const std::string& path, int err) {
    Fail(what, path, err);
}

UniqueFd OpenFileToRead(const std::string& path, off_t& size) {
    size = 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return fd;
        Fail("を開けません", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            Fail("を開けません", path, EISDIR);
        size = st.st_size;
    }
    return fd;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
    off_t size = 0;
    const UniqueFd fd = OpenFileToRead(path, size);
    if (fd.get() < 0)
        return false;
    data.clear();
    if (size > 0)
        data.reserve(static_cast<size_t>(size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("を読み込めません", path, errno);
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
