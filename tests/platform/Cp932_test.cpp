#include "platform/Cp932.h"
#include "tests/common/Sjis.h"

#include <gtest/gtest.h>

TEST(Cp932, MicrosoftTableBothWays) {
    EXPECT_EQ(Cp932ToUtf16("\x82\xA0\x81\x60\x5C\xB1"), u"\u3042\uFF5E\\\uFF71");
    EXPECT_EQ(Utf16ToCp932(u"\u3042\uFF5E\\\uFF71"), "\x82\xA0\x81\x60\x5C\xB1");
    // No form in CP932: one "?" for each character, a pair of surrogates included.
    EXPECT_EQ(Utf16ToCp932(u"a\u00E9b\U0001F600c"), "a?b?c");
    EXPECT_EQ(Cp932ToUtf16(""), u"");
    EXPECT_EQ(Cp932ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Cp932, Utf8Helpers) {
    EXPECT_EQ(HexBytes(Cp932FromUtf8("日本ｱ")), "93 FA 96 7B B1");
    EXPECT_EQ(Cp932ToUtf8("\x93\xFA\x96\x7B\xB1"), "日本ｱ");
    EXPECT_EQ(Cp932FromUtf8("\xC3"
                            "A"),
              "?A"); // lenient: bad input is substituted
    EXPECT_EQ(Cp932FromUtf8(""), "");
}

TEST(Cp932, PrefixNeverSplitsACharacter) {
    const std::string a = "\x82\xA0";
    const std::tuple<std::string, size_t, std::string> cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {a + a, 3, a},
        {a + a, 4, a + a},
        {"x" + a, 2, "x"},
        {"x" + a, 1, "x"},
        {a, 1, ""},
        {a, 0, ""},
        {"\xB1\xB2\xB3", 2, "\xB1\xB2"},
        {"\x82\x82\x82", 2, "\x82\x82"},
    };
    for (const auto& [text, max, expected] : cases)
        EXPECT_EQ(std::string(Cp932Prefix(text, max)), expected) << HexBytes(text) << " " << max;
}

TEST(Cp932, BytesBelow0x80MapToThemselvesBesideDoubleByteText) {
    // ICU's table swaps 0x1A, 0x1C and 0x7F; the files keep them as they are.
    const std::string bytes("\x1A\x1C\x7F\x82\xA0\x1A\x93\xFA\x7F", 9);
    const std::u16string units(u"\x1A\x1C\x7F\u3042\x1A\u65E5\x7F", 7);
    EXPECT_EQ(Cp932ToUtf16(bytes), units);
    EXPECT_EQ(Utf16ToCp932(units), bytes);
    // A lead byte whose next byte cannot follow it leaves that byte to stand alone.
    EXPECT_EQ(Cp932ToUtf16(std::string("\x82\x1A", 2)).back(), u'\x1A');
}
