// An advisory lock on a file that the kernel releases when its holder ends, however it ends.
#pragma once

#include <string>

class TFileLock {
public:
    enum class TState {
        Held,        // this object holds the lock
        Busy,        // another open of the file (another process, as a rule) holds it
        Unavailable, // the lock file cannot be opened or created; Error() tells why
    };

    TFileLock() = default;
    ~TFileLock() { Release(); }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // Creates the file when missing (mode 0600) and takes the lock without waiting. The file is
    // never removed: removing it would let two processes lock two different files of one name.
    TState TryLock(const std::string& path);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The system's reason when TryLock gave Unavailable (C locale text).
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};
