// Table-driven CP932 <-> UTF-8 conversions for whole files, byte for byte what the converter of
// Cp932.h gives, at memory speed.
#pragma once

#include <string>
#include <string_view>

// Appends what Cp932ToUtf8(cp932) gives.
void AppendCp932AsUtf8(std::string& out, std::string_view cp932);
// Appends what Cp932FromUtf8(utf8) gives.
void AppendUtf8AsCp932(std::string& out, std::string_view utf8);
