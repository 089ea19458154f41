// A feed read from a local file, as the import hands it to the reader.
#pragma once

#include <cstddef>
#include <string>

// Larger feeds are refused, from a file as from a server.
constexpr size_t MaxFeedBytes = size_t{256} << 20;

// Reads the regular file at path (file-system bytes) into stream: cut at its first NUL byte, and
// every line ended by CR LF. Returns false when path names no regular file (a folder, a device or
// a pipe is no feed file). Throws EFileError naming the file when it is larger than
// MaxFeedBytes or cannot be read.
bool ReadFeedFile(const std::string& path, std::string& stream);
