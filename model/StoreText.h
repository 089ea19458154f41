// A value of a store file as the file holds it: clean UTF-8, escaped, every line break CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes PutStoreValue writes for a value of n bytes: a quotation mark becomes six.
constexpr size_t StoreValueRoom(size_t n) {
    return 6 * n + 8;
}

// Writes the value at out, which has room for StoreValueRoom(utf8.size()) bytes, and returns the
// end of what it wrote: escaped by XmlEscape's flags (0: as it is), every line break (CR LF, lone
// CR, lone LF) written as CR LF, ill-formed UTF-8 as U+FFFD, and characters XML does not allow
// dropped, so that one odd value can never make the whole file unreadable.
char* PutStoreValue(char* out, std::string_view utf8, int escapeFlags);
// Appends what PutStoreValue writes.
void AppendStoreValue(std::string& out, std::string_view utf8, int escapeFlags);
