// A value of a store file as the file holds it: UTF-8, escaped, every line break CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes PutStoreValue writes for a value of n CP932 bytes: a quotation mark becomes
// six, and four more may be stored past the end.
constexpr size_t StoreValueRoom(size_t n) {
    return 6 * n + 8;
}

// Writes the value at out, which has room for StoreValueRoom(cp932.size()) bytes, and returns
// the end of what it wrote: the same bytes as AppendStoreValue, in one pass over the value.
char* PutStoreValue(char* out, std::string_view cp932, int escapeFlags);

// The value converted by the CP932 converter line by line, every line break written as CR LF,
// and then escaped by XmlEscape's rules applied to the UTF-8 (flags as XmlEscape's). Control
// characters that XML does not allow are dropped first. Each value is converted on its own:
// unlike converting a whole file at once, a stray lead byte at the end of a value cannot swallow
// the markup behind it, nor can a lead byte keep a following "<" or "&" from being escaped.
void AppendStoreValue(std::string& out, std::string_view cp932, int escapeFlags);
