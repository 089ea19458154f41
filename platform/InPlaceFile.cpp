#include "platform/InPlaceFile.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mark that ends the old contents once a rewrite has begun. It begins with a NUL byte, which
// neither kind of file holds, so that a reader looks at it only where one is.
constexpr char MarkBytes[] = "\0Corvane saving\n";
constexpr std::string_view Mark(MarkBytes, sizeof MarkBytes - 1);

// "\0Corvane saved " + 16 hex digits (where) + " " + 16 hex digits (how long) + " " + 8 hex
// digits (a check of what comes before) + blanks + "\n": 64 bytes at an offset divisible by 64,
// so that it never straddles a page and a kill writes all of it or nothing.
constexpr size_t FooterSize = 64;
constexpr char FooterTagBytes[] = "\0Corvane saved ";
constexpr std::string_view FooterTag(FooterTagBytes, sizeof FooterTagBytes - 1);
constexpr size_t FooterChecked = FooterTag.size() + 16 + 1 + 16;

off_t Align(off_t n) {
    return (n + 63) / 64 * 64;
}

uint32_t Check(std::string_view text) {
    uint32_t h = 2166136261u;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

std::string Footer(off_t at, off_t length) {
    char numbers[40];
    std::snprintf(numbers, sizeof numbers, "%016" PRIx64 " %016" PRIx64, static_cast<uint64_t>(at),
                  static_cast<uint64_t>(length));
    std::string footer(FooterTag);
    footer += numbers;
    char check[16];
    std::snprintf(check, sizeof check, " %08" PRIx32, Check(footer));
    footer += check;
    footer.resize(FooterSize - 1, ' ');
    footer += '\n';
    return footer;
}

bool ParseHex(std::string_view text, uint64_t& value) {
    value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

// The new contents that a footer at the end of a file of fileSize bytes points at.
bool ParseFooter(std::string_view footer, off_t fileSize, off_t& at, off_t& length) {
    if (footer.size() != FooterSize || footer.substr(0, FooterTag.size()) != FooterTag ||
        footer.back() != '\n')
        return false;
    uint64_t where = 0, size = 0, check = 0;
    const size_t p = FooterTag.size();
    if (!ParseHex(footer.substr(p, 16), where) || footer[p + 16] != ' ' ||
        !ParseHex(footer.substr(p + 17, 16), size) || footer[FooterChecked] != ' ' ||
        !ParseHex(footer.substr(FooterChecked + 1, 8), check) ||
        check != Check(footer.substr(0, FooterChecked)))
        return false;
    const uint64_t footerAt = static_cast<uint64_t>(fileSize) - FooterSize;
    if (where < Mark.size() || where > footerAt || size > footerAt - where)
        return false;
    at = static_cast<off_t>(where);
    length = static_cast<off_t>(size);
    return true;
}

// 0, or the errno of the write that failed. A full disk first gets the room of files that
// earlier saves let go.
int WriteAllAt(int fd, std::string_view data, off_t at) {
    bool waited = false;
    while (!data.empty()) {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), at);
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
        at += n;
    }
    return 0;
}

// n bytes at offset at, fewer only at the end of the file; -1 on an error.
ssize_t ReadAllAt(int fd, char* buffer, size_t n, off_t at) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, buffer + got, n - got, at + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Takes the room of [from, to) ahead of writing there. 0, or the errno that says there is none;
// a file system that cannot reserve room counts as having it (the writes report a full disk).
int Reserve(int fd, off_t from, off_t to) {
    if (to <= from)
        return 0;
    bool waited = false;
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from) == 0)
            return 0;
        const int err = errno;
        if (err == EINTR)
            continue;
        if ((err == ENOSPC || err == EDQUOT) && !waited && WaitForReleasedSpace()) {
            waited = true;
            continue;
        }
        if (err == EOPNOTSUPP || err == ENOSYS)
            return 0;
        return err;
    }
}

// Moves the length bytes of new contents at offset at to the front and cuts the file after
// them. Nothing here fails the save: the footer keeps the new contents whole until it is done.
void MoveToFront(int fd, std::string_view inMemory, off_t at, off_t length) {
    if (!inMemory.empty() || length == 0) {
        if (WriteAllAt(fd, inMemory, 0) != 0)
            return;
    } else {
        constexpr size_t Piece = 1 << 20;
        std::unique_ptr<char[]> buffer(new char[Piece]);
        for (off_t done = 0; done < length;) {
            const size_t n = static_cast<size_t>(std::min<off_t>(Piece, length - done));
            if (ReadAllAt(fd, buffer.get(), n, at + done) != static_cast<ssize_t>(n) ||
                WriteAllAt(fd, std::string_view(buffer.get(), n), done) != 0)
                return;
            done += static_cast<off_t>(n);
        }
    }
    if (::fdatasync(fd) != 0)
        return;
    if (::ftruncate(fd, length) == 0)
        ::fsync(fd);
}

} // namespace

std::string_view SavedContentsOf(std::string_view file) {
    off_t at = 0, length = 0;
    const auto size = static_cast<off_t>(file.size());
    if (file.size() >= FooterSize + Mark.size() && size % 64 == 0 &&
        ParseFooter(file.substr(file.size() - FooterSize), size, at, length))
        return file.substr(static_cast<size_t>(at), static_cast<size_t>(length));
    for (size_t k = file.find('\0'); k != std::string_view::npos; k = file.find('\0', k + 1)) {
        const std::string_view mark = file.substr(k, Mark.size());
        if (mark == Mark.substr(0, mark.size()) &&
            (mark.size() == Mark.size() || k + mark.size() == file.size()))
            return file.substr(0, k);
    }
    return file;
}

TSavedContents::TSavedContents(int fd, off_t size)
    : fd_(fd), end_(size > 0 ? size : std::numeric_limits<off_t>::max()) {
    if (size < static_cast<off_t>(FooterSize + Mark.size()) || size % 64 != 0)
        return;
    char footer[FooterSize];
    if (ReadAllAt(fd, footer, FooterSize, size - static_cast<off_t>(FooterSize)) !=
        static_cast<ssize_t>(FooterSize))
        return;
    off_t at = 0, length = 0;
    if (!ParseFooter(std::string_view(footer, FooterSize), size, at, length))
        return;
    begin_ = at;
    end_ = at + length;
    rewritten_ = true;
}

size_t TSavedContents::Take(const char* data, size_t n, off_t at) {
    if (at >= end_)
        return 0;
    if (static_cast<off_t>(n) > end_ - at)
        n = static_cast<size_t>(end_ - at);
    if (rewritten_)
        return n;
    for (size_t k = 0; k < n; ++k) {
        const void* nul = std::memchr(data + k, '\0', n - k);
        if (!nul)
            break;
        k = static_cast<size_t>(static_cast<const char*>(nul) - data);
        const char* p = data + k;
        // The mark may go on beyond these bytes, or be cut short by the end of the file (a kill
        // while it was written).
        char mark[Mark.size()];
        const size_t here = std::min(n - k, Mark.size());
        std::memcpy(mark, p, here);
        size_t have = here;
        if (here < Mark.size()) {
            const ssize_t more =
                ReadAllAt(fd_, mark + here, Mark.size() - here, at + static_cast<off_t>(n));
            if (more > 0)
                have += static_cast<size_t>(more);
        }
        if (have > 0 && std::string_view(mark, have) == Mark.substr(0, have) &&
            (have == Mark.size() || at + static_cast<off_t>(k + have) >= end_)) {
            end_ = at + static_cast<off_t>(k);
            return k;
        }
    }
    return n;
}

void RewriteInPlaceRecoverably(int fd, const std::string& path, std::string_view data) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowFileError("を書き換えられません", path, errno);
    off_t size = st.st_size;

    // A rewrite that an earlier save could not end: the new contents it left are what the file
    // holds, and they go to the front before anything else happens.
    {
        const TSavedContents saved(fd, size);
        if (saved.Rewritten()) {
            MoveToFront(fd, std::string_view(), saved.Begin(), saved.End() - saved.Begin());
            if (::fstat(fd, &st) != 0 || st.st_size != saved.End() - saved.Begin())
                ThrowFileError("を書き換えられません", path, errno != 0 ? errno : EIO);
            size = st.st_size;
        }
    }

    // The old contents stay as they are, up to the mark written after them. Whatever a rewrite
    // that was killed earlier left after its own mark stays behind that one, never read.
    const off_t oldSize = size;
    const off_t length = static_cast<off_t>(data.size());
    const off_t at = Align(std::max<off_t>(oldSize + static_cast<off_t>(Mark.size()), length));
    const off_t footerAt = Align(at + length);
    if (const int err = Reserve(fd, oldSize, footerAt + static_cast<off_t>(FooterSize)))
        ThrowFileError("をその場で書き換える空きがありません（元の内容はそのままです）", path, err);

    auto undo = [&](int err) {
        if (::ftruncate(fd, oldSize) == 0)
            ::fsync(fd);
        ThrowFileError("に書き込めません（元の内容はそのままです）", path, err);
    };
    if (const int err = WriteAllAt(fd, Mark, oldSize))
        undo(err);
    if (const int err = WriteAllAt(fd, data, at))
        undo(err);
    if (::fdatasync(fd) != 0)
        undo(errno);
    if (const int err = WriteAllAt(fd, Footer(at, length), footerAt))
        undo(err);
    if (::fdatasync(fd) != 0)
        undo(errno);
    // The new contents are whole on the disk: the save has succeeded, wherever this stops.
    MoveToFront(fd, data, at, length);
}

void RewriteInPlacePlainly(int fd, const std::string& path, std::string_view data) {
    std::string old;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowFileError("を書き換えられません", path, errno);
    old.resize(static_cast<size_t>(st.st_size));
    const ssize_t got = ReadAllAt(fd, old.data(), old.size(), 0);
    if (got < 0)
        ThrowFileError("を読み込めません", path, errno);
    old.resize(static_cast<size_t>(got));

    const off_t length = static_cast<off_t>(data.size());
    if (const int err = Reserve(fd, 0, length))
        ThrowFileError("をその場で書き換える空きがありません（元の内容はそのままです）", path, err);
    auto fail = [&](int err) {
        // The old contents fit where they were.
        if (WriteAllAt(fd, old, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(old.size())) == 0)
            ::fsync(fd);
        ThrowFileError("に書き込めません", path, err);
    };
    if (const int err = WriteAllAt(fd, data, 0))
        fail(err);
    if (::ftruncate(fd, length) != 0 || ::fsync(fd) != 0)
        fail(errno);
}
