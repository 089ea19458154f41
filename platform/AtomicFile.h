// Replacing a file so that a crash, a kill or a full disk never leaves half a file behind.
#pragma once

#include "platform/UniqueFd.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// Writes data to a temporary file in the same folder, checks every write, flushes it to disk,
// renames it over path and flushes the folder. On failure the old file is left whole and
// EFileError is thrown with a CP932 message naming the file. A symbolic link is followed and the
// file it names (existing or not) is replaced, the link kept. A new file gets mode; an existing
// one keeps its group and its permission bits, only its owner's bits when restrictToOwner is set.
// Where the folder refuses the temporary file but the existing file is writable, the file is
// rewritten in place.
void WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode = 0644,
                     bool restrictToOwner = false);

// The same for a file made in pieces: produce hands every piece, in order, to the function it is
// given, which writes it to the temporary file. So a large file never needs to be in memory
// whole. Whatever produce throws removes the temporary file and reaches the caller, the old file
// untouched; where the file must be rewritten in place, all pieces are gathered first.
using TFilePieces = std::function<void(const std::function<void(std::string_view)>& write)>;
void WriteFileAtomic(const std::string& path, const TFilePieces& produce, mode_t mode = 0644,
                     bool restrictToOwner = false);

// Reads a whole file. Returns false when it does not exist; throws EFileError when it exists
// but cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data);

// Opens a file to read it whole. Returns a closed descriptor (-1) when the file does not exist;
// throws EFileError naming the file when it exists but cannot be opened or is a folder. size is
// what the file held when it was opened (0 when not known): a hint, the file may still change.
UniqueFd OpenFileToRead(const std::string& path, off_t& size);

// Throws EFileError with the message of every file failure: "ファイル "path" " + what + ": " and
// the system's reason for err. what is UTF-8 ("を開けません"), path a file-system path. errno is
// passed in as err before anything is built: converting the text may change it.
[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int err);

bool FileExists(const std::string& path);
