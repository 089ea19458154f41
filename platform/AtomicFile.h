// Replacing a file so that a crash, a kill or a full disk never leaves half a file behind.
#pragma once

#include "platform/UniqueFd.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// How a file is rewritten where its folder refuses new files but the file itself is writable
// (see InPlaceFile.h).
enum class TInPlace {
    // Read back through ReadSavedFile or TSavedContents (store files, the history): the new
    // contents go beside the old ones first, so that a crash or a full disk leaves one whole.
    Recoverable,
    // Read by other programs (a feed): rewritten directly, with its room taken first.
    Plain,
};

// What a save does where the path names no regular file: a character device (/dev/null, a
// terminal), a FIFO.
enum class TSpecialFile {
    // Opens it and writes the bytes into it, as a shell's ">" does; nothing is renamed over it. A
    // FIFO that no program reads fails at once rather than waiting for a reader.
    WriteInto,
    // Fails with a message that names the file (files that must read back what was saved).
    Refuse,
};

// Writes data to a temporary file in the same folder, checks every write, flushes it to disk,
// renames it over path and flushes the folder. On failure the old file is left whole and
// EFileError is thrown with a message naming the file. A symbolic link is followed and the
// file it names (existing or not) is replaced, the link kept. A new file gets mode; an existing
// one keeps its permission bits, its owner and its group. Where the new file cannot be given the
// old one's owner or group (a save by another user), or the folder refuses the temporary file
// but the existing file is writable, the file is rewritten in place as inPlace says, which keeps
// them; where that cannot be done either, nothing is written and the error says why.
// Temporary files that killed saves of the same file left are removed first.
// A path that names a special file is never replaced: special says what is done with it, by
// default Refuse for a Recoverable file (it would not read back) and WriteInto for a Plain one. A
// block device is always refused: a feed written over a disk destroys its file system.
void WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644,
                     TInPlace inPlace = TInPlace::Plain,
                     std::optional<TSpecialFile> special = std::nullopt);

// The same for a file made in pieces: produce hands every piece, in order, to the function it is
// given, which writes it to the temporary file. So a large file never needs to be in memory
// whole. Whatever produce throws removes the temporary file and reaches the caller, the old file
// untouched; where the file must be rewritten in place, all pieces are gathered first.
using TFilePieces = std::function<void(const std::function<void(std::string_view)>& write)>;
void WriteFileAtomic(const std::string& path, const TFilePieces& produce, mode_t mode = 0644,
                     TInPlace inPlace = TInPlace::Plain,
                     std::optional<TSpecialFile> special = std::nullopt);

// Removes the temporary files that saves of path, killed before their end, left beside the file
// it names (links followed). A save under way keeps its own: it holds a lock on it.
void RemoveLeftoverTemporaryFiles(const std::string& path);

// Waits until the files that saves replaced have been let go (see WriteFileAtomic), so that their
// room is free again. Returns false at once when none is pending.
bool WaitForReleasedSpace();

// Whether two paths name the same file once symbolic links are followed, whether or not it
// exists yet: the same file, or the same name in the same folder.
bool NamesSameFile(const std::string& a, const std::string& b);

// Reads a whole file. Returns false when it does not exist; throws EFileError when it exists
// but cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data);
// The same for a file written with TInPlace::Recoverable: its contents, whole, whatever a
// rewrite in place that was cut short left in it.
bool ReadSavedFile(const std::string& path, std::string& data);

// When path is a symbolic link whose target does not exist: that target (else empty).
std::string DanglingLinkTarget(const std::string& path);

// Opens a file to read it whole. Returns a closed descriptor (-1) when the file does not exist;
// throws EFileError naming the file when it exists but cannot be opened or is a folder. size is
// what the file held when it was opened (0 when not known): a hint, the file may still change.
UniqueFd OpenFileToRead(const std::string& path, off_t& size);

// Throws EFileError with the message of every file failure: "ファイル "path" " + what + ": " and
// the system's reason for err. what is UTF-8 ("を開けません"), path a file-system path. errno is
// passed in as err before anything is built: converting the text may change it.
[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int err);

bool FileExists(const std::string& path);
