#include "platform/Ascii.h"

#include <gtest/gtest.h>

#include <string>

// Protocol words and numbers are ASCII whatever the locale: bytes from 0x80 up (CP932, UTF-8,
// Latin-1 letters) are never digits, blanks or letters of another case.
TEST(Ascii, CharacterClassesAndCaseStayWithinAscii) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(IsAsciiDigit(c), b >= '0' && b <= '9') << b;
        EXPECT_EQ(IsAsciiLetter(c), (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) << b;
        EXPECT_EQ(IsBlank(c), b == ' ' || b == '\t') << b;
        EXPECT_EQ(AsciiLower(c), b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c) << b;
        EXPECT_EQ(AsciiUpper(c), b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c) << b;
    }
}

TEST(Ascii, TrimAndCompareWithoutCase) {
    const std::pair<std::string, std::string> trims[] = {
        {" \t227 \t", "227"}, {"a b", "a b"}, {" \t ", ""}, {"", ""}, {"\r\nx\n", "\r\nx\n"},
    };
    for (const auto& [text, trimmed] : trims)
        EXPECT_EQ(TrimBlanks(text), trimmed) << text;

    struct Case {
        std::string text;
        std::string prefix;
        bool same;
        bool starts;
    };
    const Case cases[] = {
        {"SFTP", "sftp", true, true},
        {"Pass secret", "PASS", false, true},
        {"pas", "PASS", false, false},
        {"HTTPS://x", "https://", false, true},
        {"[ftp", "{ftp", false, false},   // '[' and '{' are 32 apart but no letters
        {"\xC0x", "\xE0x", false, false}, // Latin-1 À and à: not ASCII, not folded
        {"", "", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameAsciiText(c.text, c.prefix), c.same) << c.text << " / " << c.prefix;
        EXPECT_EQ(StartsWithNoCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
    }
}

// The word tests must agree with a byte-by-byte look wherever they answer "no": a word they pass
// over is never looked at again.
TEST(Ascii, WordTestsAgreeWithBytes) {
    const char* words[] = {
        "abcdefgh",
        "abc\x80"
        "efgh",
        "\xFF"
        "bcdefgh",
        "abcdefg\x81",
        "ab\tdefgh",
        "abcdefg\x1F",
        "\x20\x20\x20\x20\x20\x20\x20\x20",
        "a&cdefgh",
        "abcdefg<",
        "\"bcdefgh",
        "\x82\xA0\x82\xA2&xyz",
        "\x26\x26\x26\x26\x26\x26\x26\x26",
    };
    for (const char* w : words) {
        const std::uint64_t word = LoadWord(w);
        bool ascii = true, control = false, amp = false, lt = false;
        for (int k = 0; k < 8; ++k) {
            const auto b = static_cast<unsigned char>(w[k]);
            ascii = ascii && b < 0x80;
            control = control || b < 0x20;
            amp = amp || b == '&';
            lt = lt || b == '<';
        }
        EXPECT_EQ(WordIsAscii(word), ascii) << w;
        EXPECT_EQ(WordHasByteBelow(word, 0x20), control) << w;
        EXPECT_EQ(WordHasByte(word, '&'), amp) << w;
        EXPECT_EQ(WordHasByte(word, '<'), lt) << w;
    }
}
