#include "platform/FileBuffer.h"

#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The memory is mapped rather than taken from the heap: a file of many megabytes then neither
// waits for the heap to tidy up after earlier frees nor stays in the heap after it is released.

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
    throw EFileError(Cp932FromUtf8("ファイル \"" + path + "\" " + what + ": ") +
                     std::strerror(err));
}

} // namespace

TFileBuffer::~TFileBuffer() {
    Release();
}

void TFileBuffer::Release() {
    if (mem_ != nullptr)
        ::munmap(mem_, capacity_);
    mem_ = nullptr;
    capacity_ = size_ = 0;
}

bool TFileBuffer::Read(const std::string& path) {
    Release();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return false;
        Fail("を開けません", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        Fail("を開けません", path, errno);
    if (S_ISDIR(st.st_mode))
        Fail("を開けません", path, EISDIR);

    // One byte more than the file holds, so that the end of the file is seen without growing;
    // the pages are faulted in at once, which is cheaper than one by one while reading.
    size_t capacity = static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1;
    void* mem = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mem == MAP_FAILED)
        Fail("を読み込めません", path, ENOMEM);
    mem_ = mem;
    capacity_ = capacity;
    for (;;) {
        if (size_ == capacity_) {
            // The file grew while it was read.
            void* grown = ::mremap(mem_, capacity_, capacity_ * 2, MREMAP_MAYMOVE);
            if (grown == MAP_FAILED) {
                Release();
                Fail("を読み込めません", path, ENOMEM);
            }
            mem_ = grown;
            capacity_ *= 2;
        }
        const ssize_t n = ::read(fd.get(), data() + size_, capacity_ - size_);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            Release();
            Fail("を読み込めません", path, err);
        }
        if (n == 0)
            break;
        size_ += static_cast<size_t>(n);
    }
    return true;
}
