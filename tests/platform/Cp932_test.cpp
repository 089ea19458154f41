#include "platform/Cp932.h"
#include "platform/Utf8.h"
#include "tests/common/HexBytes.h"

#include <gtest/gtest.h>

namespace {

std::string Utf8Of(char32_t c) {
    std::string out;
    AppendUtf8(out, c);
    return out;
}

} // namespace

TEST(Cp932, CodesOfCharacters) {
    const std::pair<char32_t, int> cases[] = {
        {U'a', 0x61},     {0x1A, 0x1A},     // ICU swaps some controls; the files never did
        {0x3042, 0x82A0}, {0xFF71, 0xB1},   // あ, half-width ｱ
        {0xFF5E, 0x8160}, {0x301C, -1},     // CP932's ～; WAVE DASH is only its best fit
        {0x2252, 0x81E0}, {0x2460, 0x8740}, // ≒ by its JIS code, not NEC's 0x8790; ①
        {0x00E9, -1},     {0x1F600, -1},    // é, 😀
        {0xD55C, -1},     {0x20BB7, -1},    // 한, 𠮷
    };
    for (const auto& [c, code] : cases)
        EXPECT_EQ(Cp932Code(c), code) << std::hex << static_cast<unsigned>(c);
}

// Every character the table says CP932 holds decodes back from its code, and no code is given
// to two characters: CP932 text keeps its bytes through UTF-8 and back.
TEST(Cp932, EveryHeldCharacterRoundTrips) {
    std::vector<char32_t> owner(0x10000, 0);
    int held = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const int code = Cp932Code(c);
        if (code < 0)
            continue;
        ++held;
        std::string bytes;
        if (code > 0xFF)
            bytes += static_cast<char>(code >> 8);
        bytes += static_cast<char>(code & 0xFF);
        ASSERT_EQ(Cp932ToUtf8(bytes), Utf8Of(c)) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(owner[static_cast<size_t>(code)], 0u) << std::hex << code;
        owner[static_cast<size_t>(code)] = c;
        // The mark of UTF-8 in a CP932 place is no CP932 character.
        ASSERT_NE(code, 0xEFBB);
    }
    EXPECT_GT(held, 7000); // JIS X 0208, NEC's and IBM's rows, half-width katakana, ASCII
}

TEST(Cp932, TextBothWays) {
    EXPECT_EQ(Cp932ToUtf8("\x82\xA0\x81\x60\x5C\xB1"), "あ～\\ｱ");
    EXPECT_EQ(Utf8ToCp932("あ～\\ｱ"), std::optional<std::string>("\x82\xA0\x81\x60\x5C\xB1"));
    // Bytes below 0x80 stay themselves beside double-byte text (ICU swaps 0x1A, 0x1C, 0x7F).
    const std::string controls("\x1A\x1C\x7F\x82\xA0\x1A", 6);
    EXPECT_EQ(Cp932ToUtf8(controls), std::string("\x1A\x1C\x7F"
                                                 "あ"
                                                 "\x1A"));
    EXPECT_EQ(Utf8ToCp932(Cp932ToUtf8(controls)), std::optional<std::string>(controls));
    // Bytes that are no character become U+FFFD; text CP932 cannot hold has no CP932 form.
    EXPECT_EQ(Cp932ToUtf8("a\x82"), "a\uFFFD");
    EXPECT_EQ(Utf8ToCp932("caf\u00E9"), std::nullopt);
    EXPECT_EQ(Utf8ToCp932("\u301C"), std::nullopt);
    EXPECT_EQ(Utf8ToCp932("a\xC3"), std::nullopt);
    EXPECT_EQ(Utf8ToCp932(""), std::optional<std::string>(""));
}

TEST(Cp932, SlotsOfOldFilesKeepCp932AndCarryTheRest) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Title", "Title"},
        {"日本語～", "\x93\xFA\x96\x7B\x8C\xEA\x81\x60"},
        {"caf\u00E9 😀", "\xEF\xBB\xBF"
                        "caf\u00E9 😀"},
        {"〜", "\xEF\xBB\xBF"
               "〜"},
    };
    for (const auto& [utf8, slot] : cases) {
        EXPECT_EQ(HexBytes(ToCp932Slot(utf8)), HexBytes(slot)) << utf8;
        EXPECT_EQ(FromCp932Slot(slot), utf8);
    }
    // Whatever an old file holds reads as text.
    EXPECT_EQ(FromCp932Slot("\xEF\xBB\xBF\xFF"), "\uFFFD");
}

TEST(Cp932, WireAndPeerText) {
    EXPECT_EQ(FtpWireText("日記/rss.rdf"), "\x93\xFA\x8BL/rss.rdf");
    EXPECT_EQ(FtpWireText("日記😀"), "日記😀");
    EXPECT_EQ(PeerTextToUtf8("550 日記: no such file"), "550 日記: no such file");
    EXPECT_EQ(PeerTextToUtf8("550 \x93\xFA\x8BL"), "550 日記");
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
