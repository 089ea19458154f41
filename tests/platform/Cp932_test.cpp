#include "platform/Cp932.h"
#include "platform/Cp932Bulk.h"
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

TEST(Cp932, FoldCaseTouchesAsciiLettersOnly) {
    // ア (83 41) and ャ (83 61) differ only in a second byte that looks like a letter; ｱ (B1) is
    // a single byte, and a lead byte at the very end has no second byte to skip.
    const std::pair<std::string, std::string> cases[] = {
        {"Index.HTML#A", "index.html#a"},
        {"A\x83\x41Z", "a\x83\x41z"},
        {"\x83\x61", "\x83\x61"},
        {"\xB1X", "\xB1x"},
        {"X\x83", "x\x83"},
        {"[@]{`}", "[@]{`}"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) {
        EXPECT_EQ(HexBytes(FoldCaseCp932(text)), HexBytes(folded)) << HexBytes(text);
        EXPECT_TRUE(SameTextCp932(text, folded)) << HexBytes(text);
    }
    EXPECT_FALSE(SameTextCp932("\x83\x41", "\x83\x61"));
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

TEST(Cp932, BestFitForTheCharactersOtherSystemsUse) {
    // What Linux and macOS input methods and web pages give for these CP932 characters; every
    // road into CP932 (UTF-16, lenient UTF-8, the bulk table inside a longer text) agrees.
    struct Case {
        const char16_t* utf16;
        const char* utf8;
        const char* cp932;
    };
    const Case cases[] = {
        {u"\u301C", "\u301C", "\x81\x60"}, {u"\u2016", "\u2016", "\x81\x61"},
        {u"\u2212", "\u2212", "\x81\x7C"}, {u"\u00A2", "\u00A2", "\x81\x91"},
        {u"\u00A3", "\u00A3", "\x81\x92"}, {u"\u00AC", "\u00AC", "\x81\xCA"},
        {u"\u2014", "\u2014", "\x81\x5C"},
    };
    for (const Case& c : cases) {
        const std::string expected = std::string("a") + c.cp932 + "\x82\xA0";
        EXPECT_EQ(Utf16ToCp932(std::u16string(u"a") + c.utf16 + u"\u3042"), expected)
            << HexBytes(c.cp932);
        const std::string utf8 = std::string("a") + c.utf8 + "\u3042";
        EXPECT_EQ(Cp932FromUtf8(utf8), expected) << HexBytes(c.cp932);
        std::string bulk;
        AppendUtf8AsCp932(bulk, std::string(1000, 'x') + utf8);
        EXPECT_EQ(bulk, std::string(1000, 'x') + expected) << HexBytes(c.cp932);
    }
    // A character without any form still becomes "?".
    EXPECT_EQ(Utf16ToCp932(u"\u00E9\u301C"), "?\x81\x60");
}

TEST(Cp932, XmlIllegalControlsAreDroppedAlone) {
    std::string all;
    for (int b = 0; b < 0x20; ++b)
        all += static_cast<char>(b);
    const std::string text = "\x82\xA0" + all + "\x7F\x81\x60";
    EXPECT_TRUE(HasXmlIllegalControls(text));
    EXPECT_EQ(WithoutXmlIllegalControls(text), "\x82\xA0\t\n\r\x7F\x81\x60");
    EXPECT_FALSE(HasXmlIllegalControls("a\tb\r\nc\x82\xA0"));
}

// The scan goes through whole files many bytes at a time: every byte value, at every place of a
// text of double-byte characters and line breaks (whose bytes lie on both sides of the control
// range), is found exactly when it is a control that XML does not allow.
TEST(Cp932, XmlIllegalControlsAreFoundAnywhere) {
    const std::string base = "\x82\xA0\r\n\x81\x60\t\xE0\x40 \x7F\xFF\x80\x20";
    std::string background;
    while (background.size() < 40)
        background += base;
    ASSERT_FALSE(HasXmlIllegalControls(background));
    for (int b = 0; b < 256; ++b) {
        for (size_t at = 0; at < background.size(); ++at) {
            std::string text = background;
            text[at] = static_cast<char>(b);
            EXPECT_EQ(HasXmlIllegalControls(text),
                      IsXmlIllegalControl(static_cast<unsigned char>(b)))
                << "byte " << b << " at " << at;
        }
    }
}
