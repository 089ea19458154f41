// UTF-8, the text of the whole program below the window: one character at a time, checks and
// repairs. Locale-independent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr char32_t ReplacementChar = 0xFFFD;

struct TUtf8Char {
    char32_t code;
    size_t length; // bytes taken, at least 1
    bool valid;    // false: code is U+FFFD standing for length ill-formed bytes
};

// The character that starts at text[i] (i < size). An ill-formed sequence (a stray continuation
// byte, an overlong form, a surrogate, beyond U+10FFFF, cut short) gives U+FFFD for its longest
// ill-formed beginning, as Unicode recommends, so the next valid character is never swallowed.
inline TUtf8Char DecodeUtf8(std::string_view text, size_t i) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const unsigned char b0 = s[i];
    if (b0 < 0x80)
        return {b0, 1, true};
    // The lead byte gives the length and the range its second byte must lie in (Unicode's table
    // of well-formed sequences); later bytes are plain continuation bytes.
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    char32_t code;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return {ReplacementChar, 1, false};
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= n)
            return {ReplacementChar, k, false};
        const unsigned char b = s[i + k];
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80)
            return {ReplacementChar, k, false};
        code = (code << 6) | (b & 0x3F);
    }
    return {code, length, true};
}
void AppendUtf8(std::string& out, char32_t code);
// The number of bytes UTF-8 takes for code.
constexpr size_t Utf8Length(char32_t code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

bool IsValidUtf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// A system's message (strerror, gai_strerror, a library's text) in the locale's character set,
// as UTF-8: under a UTF-8 locale the bytes as they are, else converted from the locale's set.
std::string LocaleTextToUtf8(std::string_view text);
