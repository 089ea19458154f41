// Table-driven CP932 <-> UTF-8 conversions for whole files, byte for byte what the converter of
// Cp932.h gives, at memory speed.
#pragma once

#include <string>
#include <string_view>

// Appends what Cp932ToUtf8(cp932) gives.
void AppendCp932AsUtf8(std::string& out, std::string_view cp932);
// Appends what Cp932FromUtf8(utf8) gives.
void AppendUtf8AsCp932(std::string& out, std::string_view utf8);
// True when utf8 is well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view utf8);
// True when utf8 is well-formed UTF-8 and CP932 holds every character of it as itself: then
// converting it to CP932 and back gives the same bytes, and CP932 text can be read from the UTF-8
// directly.
bool Utf8RoundTripsThroughCp932(std::string_view utf8);
