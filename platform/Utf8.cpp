/*
 * Encodes, checks and repairs UTF-8, and converts text from the locale's character set into it.
 * Checking and repairing both step by the length DecodeUtf8 returns, which is at least 1, so their
 * loops advance over ill-formed bytes too. Locale text goes through iconv when needed, and a
 * failed conversion falls back to repairing the original bytes.
 */
#include "platform/Utf8.h"

#include "platform/Ascii.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

void AppendUtf8(std::string& out, char32_t code) {
    // Surrogates and codes beyond 0x10FFFF have no UTF-8 form. A valid code such as 0x3042 takes
    // the three-byte branch and gives E3 81 82.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = ReplacementChar;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsValidUtf8(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // Skips eight ASCII bytes at once; the bound keeps the load inside the text, and a mixed
        // word is examined bytewise below.
        if (i + 8 <= n && WordIsAscii(LoadWord(text.data() + i))) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const TUtf8Char c = DecodeUtf8(text, i);
        if (!c.valid)
            return false;
        i += c.length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    if (IsValidUtf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const TUtf8Char c = DecodeUtf8(text, i);
        if (c.valid)
            out.append(text, i, c.length);
        else
            AppendUtf8(out, ReplacementChar);
        i += c.length;
    }
    return out;
}

std::string LocaleTextToUtf8(std::string_view text) {
    const char* codeset = ::nl_langinfo(CODESET);
    // ANSI_X3.4-1968 is glibc's name for plain ASCII, the C locale's set. Valid UTF-8 is kept
    // there, since converting it from ASCII would fail at its first non-ASCII byte.
    if (IsValidUtf8(text) && (codeset == nullptr || SameAsciiText(codeset, "UTF-8") ||
                              SameAsciiText(codeset, "ANSI_X3.4-1968")))
        return std::string(text);
    iconv_t cd = ::iconv_open("UTF-8", codeset ? codeset : "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return ValidUtf8(text);
    std::string in(text);
    std::string out(4 * text.size() + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (rc == static_cast<size_t>(-1))
        return ValidUtf8(text);
    // outLeft is the room iconv did not use, so this cuts off the zero filling.
    out.resize(out.size() - outLeft);
    return ValidUtf8(out);
}
