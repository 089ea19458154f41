#include "platform/FileLock.h"

#include "platform/Errors.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TFileLock::TState TFileLock::TryLock(const std::string& path) {
    Release();
    error_.clear();
    // Close-on-exec: a flock belongs to the open file, so a child that inherited the descriptor
    // (a browser started from the about box) would keep the folder locked after we are gone.
    int raw = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock file that exists but is not ours to write (made by root through sudo, or in a folder
    // that is read-only) still takes a lock: flock does not care how the file is open.
    if (raw < 0 && (errno == EACCES || errno == EROFS))
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    UniqueFd fd(raw);
    if (fd.get() < 0) {
        error_ = ErrnoText(errno);
        return TState::Unavailable;
    }
    int rc;
    do
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK)
            return TState::Busy;
        error_ = ErrnoText(err);
        return TState::Unavailable;
    }
    fd_ = fd.release();
    return TState::Held;
}

void TFileLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor of the open file drops the lock
        fd_ = -1;
    }
}
