#include "platform/AtomicFile.h"

#include "platform/Errors.h"
#include "platform/InPlaceFile.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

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

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that only a save of this file makes, so that what a killed save leaves is known as such:
// path + ".corvane-" + 16 hex digits + ".tmp".
constexpr std::string_view TempTag = ".corvane-";

std::string TempNameFor(const std::string& path) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%.*s%016llx.tmp", static_cast<int>(TempTag.size()),
                  TempTag.data(), static_cast<unsigned long long>(rng()));
    return path + suffix;
}

bool IsHex16(std::string_view text) {
    if (text.size() != 16)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Whether entry is a temporary file of a save of the file named name: the name above, or the
// name + "." + 16 hex digits + ".tmp" that earlier versions gave theirs.
bool IsTempNameOf(std::string_view entry, std::string_view name) {
    if (entry.size() <= name.size() + 1 || entry.substr(0, name.size()) != name ||
        entry[name.size()] != '.')
        return false;
    std::string_view rest = entry.substr(name.size());
    if (rest.size() < 4 || rest.substr(rest.size() - 4) != ".tmp")
        return false;
    rest.remove_suffix(4);
    if (rest.substr(0, TempTag.size()) == TempTag)
        return IsHex16(rest.substr(TempTag.size()));
    return IsHex16(rest.substr(1));
}

// Creates the temporary file and locks it, which tells RemoveLeftoverTemporaryFiles that it is in
// use. One that a cleaner took away before the lock (it found it unlocked) is made again.
UniqueFd CreateTempFile(const std::string& path, mode_t mode, std::string& temp) {
    for (int attempt = 0;; ++attempt) {
        temp = TempNameFor(path);
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (fd.get() < 0) {
            if (errno == EEXIST && attempt < 8)
                continue;
            return fd;
        }
        int rc;
        do
            rc = ::flock(fd.get(), LOCK_EX);
        while (rc != 0 && errno == EINTR);
        struct stat st {};
        if (rc != 0 || ::fstat(fd.get(), &st) != 0 || st.st_nlink > 0 || attempt >= 8)
            return fd;
    }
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

// 0, or the errno of the write that failed. A full disk first gets the room of the files that
// earlier saves let go (see CloseLater) and is then tried again.
int WriteAll(int fd, std::string_view data) {
    bool waited = false;
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            if ((err == ENOSPC || err == EDQUOT) && !waited && WaitForReleasedSpace()) {
                waited = true;
                continue;
            }
            return err;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// Where the folder does not let us create the temporary file, or the new file could not keep the
// old one's owner, the file is rewritten in place, which keeps its inode and with it everything
// about it. False when the file cannot be opened to be rewritten.
bool WriteInPlace(const std::string& path, const std::string& requested, std::string_view data,
                  TInPlace inPlace) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        return false;
    if (inPlace == TInPlace::Recoverable)
        RewriteInPlaceRecoverably(fd.get(), requested, data);
    else
        RewriteInPlacePlainly(fd.get(), requested, data);
    return true; // flushed: the file holds the new contents, whatever the close may say
}

// Saves wait for the room of replaced files through this count of closes still under way.
struct TReleases {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

TReleases& Releases() {
    // Never destroyed: a closing thread may outlive main().
    static TReleases* releases = new TReleases;
    return *releases;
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
    TReleases& releases = Releases();
    {
        const std::lock_guard<std::mutex> lock(releases.mutex);
        ++releases.pending;
    }
    try {
        std::thread closer([raw, &releases] {
            ::close(raw);
            const std::lock_guard<std::mutex> lock(releases.mutex);
            --releases.pending;
            releases.done.notify_all();
        });
        fd.release();
        closer.detach();
    } catch (const std::system_error&) {
        const std::lock_guard<std::mutex> lock(releases.mutex);
        --releases.pending; // fd closes it here and now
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

std::string KindOfSpecialFile(mode_t mode) {
    if (S_ISCHR(mode))
        return "デバイス";
    if (S_ISBLK(mode))
        return "ブロックデバイス";
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISSOCK(mode))
        return "ソケット";
    return "特殊ファイル";
}

[[noreturn]] void RefuseSpecialFile(const std::string& path, mode_t mode) {
    throw EFileError(std::string("\"" + path + "\" は通常のファイルではない (" +
                                 KindOfSpecialFile(mode) +
                                 ") ため、保存できません。通常のファイルを指定してください"));
}

// Holds SIGPIPE back on this thread, so that a write to a pipe without a reader fails with EPIPE;
// a SIGPIPE that it raised is taken back before the signal is let through again.
class TSigpipeBlocked {
public:
    TSigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~TSigpipeBlocked() {
        if (!blocked_)
            return;
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    TSigpipeBlocked(const TSigpipeBlocked&) = delete;
    TSigpipeBlocked& operator=(const TSigpipeBlocked&) = delete;

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool wasPending_ = false;
    bool blocked_ = false;
};

// A device or a FIFO takes the bytes as they come: there is no old contents to keep, and
// renaming a file over it would replace it for every program that uses it (/dev/null as root).
void WriteIntoSpecialFile(const std::string& path, const std::string& requested, mode_t mode,
                          const TFilePieces& produce) {
    // Without a reader a FIFO's open would wait for one for ever: it fails at once instead.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENXIO && S_ISFIFO(mode))
            throw EFileError(std::string("ファイル \"" + requested +
                                         "\" に書き込めません: 読み手のいない FIFO です"));
        Fail("を開けません", requested, err);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        Fail("を開けません", requested, errno);
    // Checked again on what was opened: the name may have changed meanwhile, and a regular file
    // that took its place must not be cut to what was written.
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        throw EFileError(
            std::string("ファイル \"" + requested +
                        "\" に書き込めません: 保存の間に別のファイルに置き換えられました"));
    if (S_ISBLK(st.st_mode))
        RefuseSpecialFile(requested, st.st_mode);
    // The reader takes the bytes at its own pace from here on.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        Fail("に書き込めません", requested, errno);
    int writeError = 0;
    {
        // A reader that goes away must fail the save, not end the program.
        const TSigpipeBlocked quiet;
        produce([&](std::string_view piece) {
            if (writeError == 0)
                writeError = WriteAll(fd.get(), piece);
        });
    }
    if (writeError != 0)
        Fail("に書き込めません", requested, writeError);
    if (::close(fd.release()) != 0 && errno != EINTR)
        Fail("に書き込めません", requested, errno);
}

} // namespace

void WriteFileAtomic(const std::string& requested, std::string_view data, mode_t mode,
                     TInPlace inPlace, std::optional<TSpecialFile> special) {
    WriteFileAtomic(
        requested, [data](const std::function<void(std::string_view)>& write) { write(data); },
        mode, inPlace, special);
}

void WriteFileAtomic(const std::string& requested, const TFilePieces& produce, mode_t mode,
                     TInPlace inPlace, std::optional<TSpecialFile> special) {
    const std::string path = FollowLinks(requested);
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            Fail("を作成できません", requested, EISDIR);
        if (!S_ISREG(old.st_mode)) {
            const TSpecialFile what = special.value_or(
                inPlace == TInPlace::Recoverable ? TSpecialFile::Refuse : TSpecialFile::WriteInto);
            // A socket cannot be opened at all.
            if (what == TSpecialFile::Refuse || S_ISBLK(old.st_mode) || S_ISSOCK(old.st_mode))
                RefuseSpecialFile(requested, old.st_mode);
            return WriteIntoSpecialFile(path, requested, old.st_mode, produce);
        }
        mode = old.st_mode & 07777;
    }
    RemoveLeftoverTemporaryFiles(path);

    // In place, the old contents go as the first piece is written: all of them first.
    auto inPlaceOr = [&](const char* what, int err) {
        std::string data;
        produce([&data](std::string_view piece) { data.append(piece); });
        if (!WriteInPlace(path, requested, data, inPlace))
            Fail(what, requested, err);
    };

    std::string temp;
    UniqueFd fd = CreateTempFile(path, mode, temp);
    if (fd.get() < 0) {
        const int err = errno;
        if ((err == EACCES || err == EPERM || err == EROFS) && exists)
            return inPlaceOr("を作成できません", err);
        Fail("を作成できません", requested, err);
    }
    // The umask must not widen or narrow what was asked for. A file that exists keeps its owner
    // and its group: a save by root through sudo must not leave the user a file that only root
    // can read. Where the new file cannot have them (we are not root, nor a member of the group),
    // the file is rewritten in place, or not at all.
    ::fchmod(fd.get(), mode);
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            ::close(fd.release());
            ::unlink(temp.c_str());
            return inPlaceOr("の所有者とグループを保ったまま保存できません", EPERM);
        }
        ::fchmod(fd.get(), mode); // chown may clear set-user-ID and set-group-ID
    }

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
    UniqueFd replaced(exists && old.st_size >= FreeLaterFrom
                          ? ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                          : -1);
    // Renamed while the lock is held, so that no cleaner takes it for a leftover meanwhile.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::close(fd.release());
        ::unlink(temp.c_str());
        Fail("を作成できません", requested, err);
    }
    // Flushed already: the file is in place whatever the close may say.
    ::close(fd.release());
    UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    CloseLater(std::move(replaced));
}

void RemoveLeftoverTemporaryFiles(const std::string& requested) {
    const std::string path = FollowLinks(requested);
    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir))
        if (IsTempNameOf(entry->d_name, name))
            found.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& entry : found) {
        const std::string temp = folder + "/" + entry;
        UniqueFd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0)
            continue;
        struct stat st {};
        // A save under way holds its lock; only one that ended before its rename is unlocked.
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlink(temp.c_str());
    }
}

bool WaitForReleasedSpace() {
    TReleases& releases = Releases();
    std::unique_lock<std::mutex> lock(releases.mutex);
    if (releases.pending == 0)
        return false;
    releases.done.wait(lock, [&releases] { return releases.pending == 0; });
    return true;
}

bool NamesSameFile(const std::string& a, const std::string& b) {
    const std::string ra = FollowLinks(a), rb = FollowLinks(b);
    struct stat sa {
    }, sb{};
    const bool haveA = ::stat(ra.c_str(), &sa) == 0, haveB = ::stat(rb.c_str(), &sb) == 0;
    if (haveA && haveB)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (haveA != haveB || NameOf(ra) != NameOf(rb))
        return false;
    // Neither exists yet: the same name in the same folder, however the folder is written.
    char* fa = ::realpath(FolderOf(ra).c_str(), nullptr);
    char* fb = ::realpath(FolderOf(rb).c_str(), nullptr);
    const bool same = fa && fb && std::strcmp(fa, fb) == 0;
    std::free(fa);
    std::free(fb);
    return same;
}

std::string DanglingLinkTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) == 0)
        return std::string();
    return FollowLinks(path);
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

bool ReadSavedFile(const std::string& path, std::string& data) {
    off_t size = 0;
    const UniqueFd fd = OpenFileToRead(path, size);
    if (fd.get() < 0)
        return false;
    TSavedContents contents(fd.get(), size);
    data.clear();
    if (size > 0)
        data.reserve(static_cast<size_t>(size));
    if (contents.Begin() > 0 && ::lseek(fd.get(), contents.Begin(), SEEK_SET) < 0)
        Fail("を読み込めません", path, errno);
    char buf[65536];
    for (off_t at = contents.Begin(); at < contents.End();) {
        const ssize_t n = ::read(
            fd.get(), buf, static_cast<size_t>(std::min<off_t>(sizeof buf, contents.End() - at)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("を読み込めません", path, errno);
        }
        if (n == 0)
            break;
        const size_t taken = contents.Take(buf, static_cast<size_t>(n), at);
        data.append(buf, taken);
        if (taken < static_cast<size_t>(n))
            break;
        at += n;
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
