// Rewriting a file in place, where its folder refuses new files but the file itself is writable,
// so that a crash, a kill or a full disk still leaves the old contents or the new ones whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

// While such a rewrite is under way the file holds, one after the other: the old contents, a mark
// that begins with a NUL byte, the new contents, and a footer of 64 bytes at its very end that
// says where the new contents are. The footer is written only once the new contents are on the
// disk; only then is the front of the file overwritten. A reader that goes through TSavedContents
// finds whichever contents are whole: the new ones when the footer is there, else the old ones up
// to the mark. Neither store files (XML) nor the history (text) ever hold a NUL byte.

// Rewrites the file that fd (open for reading and writing) names with data, as above. The room
// for the new contents is taken first: a full disk fails before anything is written. A rewrite
// that an earlier save began and could not end is ended first. Throws EFileError naming path
// while the old contents are still what the file holds; once the new contents are whole on the
// disk, what is left (moving them to the front) goes on without failing the save, and the next
// rewrite finishes it.
void RewriteInPlaceRecoverably(int fd, const std::string& path, std::string_view data);

// Rewrites the file directly, for files that other programs read (a feed): the room is taken
// first where the file system can, and a write that fails puts the old contents back. A crash in
// the middle leaves the file cut; the next export makes it again.
void RewriteInPlacePlainly(int fd, const std::string& path, std::string_view data);

// The contents of a file held whole in memory, as TSavedContents finds them.
std::string_view SavedContentsOf(std::string_view file);

// Finds the contents of a file that a recoverable rewrite may have left in its interim form,
// while the file is read from the front.
class TSavedContents {
public:
    // Looks at the end of the file (size bytes) for the footer of a rewrite. Reads nothing else.
    // A size of 0 stands for one not known (a pipe): the contents end where the reads do.
    TSavedContents(int fd, off_t size);

    // Where the contents begin and, as far as known, end.
    off_t Begin() const { return begin_; }
    off_t End() const { return end_; }
    // The new contents of an unfinished rewrite are what the file holds.
    bool Rewritten() const { return rewritten_; }

    // data holds the n bytes of the file from offset at on, just read (at >= Begin). Returns how
    // many of them are contents: fewer than n where the contents end among them.
    size_t Take(const char* data, size_t n, off_t at);

private:
    int fd_;
    off_t begin_ = 0;
    off_t end_ = 0;
    bool rewritten_ = false;
};
