// ASCII character tests and case folding for protocol words, keys and numbers, the same whatever
// the process's locale says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

constexpr bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A blank that may stand around a value: a space or a tab.
constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text without the blanks at either end.
constexpr std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Both texts the same but for the case of ASCII letters. Exact for UTF-8, where no byte of a
// multi-byte character is ASCII.
constexpr bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameAsciiText(text.substr(0, prefix.size()), prefix);
}

// Scanners of whole files look at eight bytes at a time and closer only where a word says so.
inline std::uint64_t LoadWord(const void* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

constexpr std::uint64_t WordOnes = 0x0101010101010101ull;
constexpr std::uint64_t WordHighs = 0x8080808080808080ull;

// Every byte of the word is ASCII.
constexpr bool WordIsAscii(std::uint64_t word) {
    return (word & WordHighs) == 0;
}

// Some byte of the word is below limit (at most 0x80). Exact for the word as a whole, not for
// which byte: callers then look byte by byte.
constexpr bool WordHasByteBelow(std::uint64_t word, unsigned limit) {
    return ((word - limit * WordOnes) & ~word & WordHighs) != 0;
}

// Some byte of the word is c.
constexpr bool WordHasByte(std::uint64_t word, char c) {
    return WordHasByteBelow(word ^ (static_cast<unsigned char>(c) * WordOnes), 1);
}
