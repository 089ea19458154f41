// Table-driven CP932 <-> UTF-8 conversions for whole files, byte for byte what the converter of
// Cp932.h gives, at memory speed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The UTF-8 form of every CP932 character, for writers that convert and do more in the same pass.
// An entry holds the bytes from its lowest byte up and their count in bits 24-25; a pair's entry
// has bit 26 set when the second byte belongs to the character (else it starts one of its own).
struct TCp932Utf8Table {
    static constexpr unsigned LengthShift = 24;
    static constexpr std::uint32_t TakesNext = 1u << 26;
    std::array<std::uint32_t, 256> single{}; // a byte alone, or a lead byte ending its text
    std::array<bool, 256> lead{};
    std::vector<std::uint32_t> pair; // lead * 256 + next byte
};
// nullptr when the tables cannot follow the converter, or when some byte other than ASCII decodes
// to ASCII: only the converter's road is right then.
const TCp932Utf8Table* Cp932Utf8Table();
