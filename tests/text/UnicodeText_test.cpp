#include "platform/Cp932.h"
#include "tests/common/HexBytes.h"
#include "text/UnicodeText.h"

#include <gtest/gtest.h>

TEST(CleanText, KeepsEveryCharacterXmlAllowsAndNothingElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"日本語 é 😀 𠮷 〜\t\r\n", "日本語 é 😀 𠮷 〜\t\r\n"},
        {"a\x01"
         "b\x1F\x7F",
         "ab\x7F"}, // C0 controls go, DEL is allowed
        {"a\xEF\xBF\xBE\xEF\xBF\xBF"
         "b",
         "ab"}, // U+FFFE and U+FFFF go
        {"a\xE3\x81"
         "b",
         "a\uFFFD"
         "b"},                                  // ill-formed: U+FFFD, the next character kept
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // a surrogate's bytes, one U+FFFD each
        {"\xC0\xAF", "\uFFFD\uFFFD"},
    };
    for (const auto& [text, clean] : cases) {
        EXPECT_EQ(HexBytes(CleanText(text)), HexBytes(clean)) << HexBytes(text);
        EXPECT_EQ(IsCleanText(text), text == clean) << HexBytes(text);
        EXPECT_TRUE(IsCleanText(CleanText(text)));
    }
}

TEST(FoldCase, FoldsAsciiLettersOnly) {
    EXPECT_EQ(FoldCase("Index.HTML#A"), "index.html#a");
    EXPECT_EQ(FoldCase("Café ＡＢ Ωмир"), "café ＡＢ Ωмир");
    EXPECT_TRUE(SameText("HTTP://Example.JP/日記", "http://example.jp/日記"));
    EXPECT_FALSE(SameText("É", "é"));
    EXPECT_FALSE(SameText("Ａ", "ａ"));
    EXPECT_FALSE(SameText("ア", "ャ"));
}

TEST(Cp932Measure, CountsCp932BytesAndTwoForWhatItCannotHold) {
    const std::pair<std::string, size_t> cases[] = {
        {"", 0},  {"abc", 3}, {"あ", 2}, {"ｱｲｳ", 3}, {"～", 2},      {"〜", 2},
        {"é", 2}, {"😀", 2},   {"𠮷", 2}, {"①", 2},   {"e\u0301", 3}, {"👨\u200D👩", 6},
    };
    for (const auto& [text, measure] : cases)
        EXPECT_EQ(Cp932Length(text), measure) << text;
    // For text CP932 holds, the measure is its CP932 length.
    const std::string text = "日本語ｶﾅ abc ①～";
    EXPECT_EQ(Cp932Length(text), Utf8ToCp932(text)->size());
}

TEST(Cp932Measure, PrefixCutsWhereCp932WouldAndKeepsJoinedCharactersWhole) {
    const std::string x250(250, 'x');
    const struct {
        std::string text;
        size_t max;
        std::string kept;
    } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"ああ", 3, "あ"},
        {"xあ", 2, "x"},
        {"ｱｲｳ", 2, "ｱｲ"},
        {"é😀", 3, "é"},
        {x250 + "e\u0301", 251, x250}, // the accent stays with its letter
        {x250 + "e\u0301", 253, x250 + "e\u0301"},
        {x250 + "👨\u200D👩", 254, x250}, // never half a sequence
        {x250 + "👨\u200D👩", 256, x250 + "👨\u200D👩"},
        {x250 + "❤\uFE0F", 252, x250},  // a variation selector stays with its character
        {x250 + "ｶﾞ", 251, x250 + "ｶ"}, // CP932's own characters are cut as they always were
        {"", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Cp932Prefix(c.text, c.max)), c.kept) << c.text << " / " << c.max;
}

TEST(PercentEncoding, EncodesTheUtf8Bytes) {
    std::string out = "https://example.jp/";
    AppendPercentEncoded(out, "é");
    AppendPercentEncoded(out, "😀");
    EXPECT_EQ(out, "https://example.jp/%C3%A9%F0%9F%98%80");
}
