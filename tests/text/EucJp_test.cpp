#include "platform/Cp932.h"
#include "platform/Utf8.h"
#include "tests/common/HexBytes.h"
#include "text/EucJp.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

std::string Utf8Of(char32_t c) {
    std::string out;
    AppendUtf8(out, c);
    return out;
}

// What the system's converter, the one xmllint and rapper read EUC-JP feeds with, makes of bytes;
// empty when it refuses them.
std::string SystemDecode(const std::string& euc) {
    iconv_t cd = ::iconv_open("UTF-8", "EUC-JP");
    std::string in = euc;
    char out[16];
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out;
    size_t outLeft = sizeof out;
    const size_t rc = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    return rc == static_cast<size_t>(-1) ? std::string() : std::string(out, sizeof out - outLeft);
}

std::string Bytes(std::uint16_t code) {
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

} // namespace

TEST(EucJp, CodesOfCharacters) {
    const std::pair<char32_t, std::uint16_t> cases[] = {
        {0x3042, 0xA4A2}, // あ
        {0xFF71, 0x8EB1}, // half-width ｱ
        {0x4E9C, 0xB0A1}, // 亜, the first kanji
        {0x7199, 0xF4A6}, // 熙, the last of JIS X 0208
        {0x301C, 0xA1C1}, // WAVE DASH where readers put it, not CP932's FULLWIDTH TILDE
        {0x2212, 0xA1DD}, {0x00A2, 0xA1F1}, {0x00AC, 0xA2CC},
        {0xFF5E, 0}, // carried as a reference: every reader reads A1C1 as U+301C
        {0x2460, 0}, // ①: NEC's row 13 is no EUC-JP
        {0x9AD9, 0}, // 髙: IBM's extension
        {0x00E9, 0},      {0x1F600, 0},     {0xE000, 0},
    };
    for (const auto& [c, code] : cases)
        EXPECT_EQ(EucJpCode(c), code) << std::hex << static_cast<unsigned>(c);
}

// Every character the writer puts out as EUC-JP bytes reads back as itself in the standard
// reader, and in ours.
TEST(EucJp, EveryCarriedCharacterReadsBackAsItselfEverywhere) {
    int carried = 0;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        const std::uint16_t code = EucJpCode(c);
        if (code == 0)
            continue;
        ++carried;
        const std::string euc = Bytes(code);
        ASSERT_EQ(SystemDecode(euc), Utf8Of(c)) << std::hex << static_cast<unsigned>(c);
        std::string ours;
        size_t bad = 0;
        ASSERT_TRUE(DecodeEucJp(euc, ours, bad));
        ASSERT_EQ(ours, Utf8Of(c));
    }
    EXPECT_GT(carried, 6000);
}

TEST(EucJp, DecodingIsStrictButKnowsWindowsRows) {
    const struct {
        std::string euc;
        std::string utf8; // empty: refused
        size_t bad = 0;
    } cases[] = {
        {"abc\r\n", "abc\r\n"},
        {"\xC6\xFC\xCB\xDC\x8E\xB6", "日本ｶ"},
        {"\xA1\xC1", "〜"},
        {"\x8F\xAB\xB1", "\u00E9"},  // JIS X 0212, by the system's table
        {"\xAD\xA1\xAD\xEA", "①㈱"}, // row 13, as Windows and older versions wrote it
        {"\xF9\xA1", "纊"},          // row 89: NEC's selection of IBM's kanji
        {"a\xA4", "", 1},            // cut short
        {"a\xA4\x41", "", 1},        // a second byte outside A1-FE
        {"ab\x8E\xE0", "", 2},       // no half-width katakana there
        {"\x80", "", 0},
        {"\xFF\xA1", "", 0},
        {"\xA9\xA1", "", 0},     // row 9 is empty
        {"\xE3\x81\x82", "", 0}, // UTF-8 is no EUC-JP
    };
    for (const auto& c : cases) {
        std::string out;
        size_t bad = 99;
        const bool ok = DecodeEucJp(c.euc, out, bad);
        EXPECT_EQ(ok, !c.utf8.empty()) << HexBytes(c.euc);
        if (ok)
            EXPECT_EQ(out, c.utf8) << HexBytes(c.euc);
        else
            EXPECT_EQ(bad, c.bad) << HexBytes(c.euc);
    }
}
