/*
 * Checks the bulk conversions between CP932 and UTF-8 against Cp932ToUtf8 and Cp932FromUtf8, so a
 * failure says that the two differ, not which one is wrong. Byte pairs and code points of the BMP
 * are tried exhaustively, longer text comes from seeded generators, and some lengths are picked to
 * put characters across a buffer's end. The last test has no such reference: its table states by
 * hand which strings are well formed and which survive CP932.
 */
#include "platform/Cp932.h"
#include "platform/Cp932Bulk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The output is not empty at the call: a conversion that cleared it instead of appending would
// lose six bytes of its result here, or make substr throw when fewer are left.
std::string Cp932AsUtf8(std::string_view text) {
    std::string out = "prefix";
    AppendCp932AsUtf8(out, text);
    return out.substr(6);
}

std::string Utf8AsCp932(std::string_view text) {
    std::string out = "prefix";
    AppendUtf8AsCp932(out, text);
    return out.substr(6);
}

// Encodes by range alone, so a surrogate gets three bytes too (0xD800 gives ED A0 80), which is
// malformed UTF-8. U+3042 gives E3 81 82.
std::string Utf8Of(unsigned cp) {
    std::string u;
    if (cp < 0x80) {
        u += static_cast<char>(cp);
    } else if (cp < 0x800) {
        u += static_cast<char>(0xC0 | (cp >> 6));
        u += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        u += static_cast<char>(0xE0 | (cp >> 12));
        u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        u += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        u += static_cast<char>(0xF0 | (cp >> 18));
        u += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        u += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return u;
}

} // namespace

TEST(Cp932Bulk, EveryByteAndPairDecodesAsTheConverterDoes) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            // The 'x' shows where decoding resumes; it also lies in the second-byte range, so a
            // lead byte in b may take it.
            const std::string s{static_cast<char>(a), static_cast<char>(b), 'x'};
            ASSERT_EQ(Cp932AsUtf8(s), Cp932ToUtf8(s)) << a << " " << b;
            // Without the 'x', a lead byte in b is cut off by the end of the text.
            ASSERT_EQ(Cp932AsUtf8(s.substr(0, 2)), Cp932ToUtf8(s.substr(0, 2))) << a << " " << b;
        }
    }
}

TEST(Cp932Bulk, EveryBmpCodePointEncodesAsTheConverterDoes) {
    for (unsigned cp = 0; cp < 0x10000; ++cp) {
        // Surrogates have no well-formed UTF-8; the random test below feeds them in.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string u = Utf8Of(cp) + "a";
        ASSERT_EQ(Utf8AsCp932(u), Cp932FromUtf8(u)) << std::hex << cp;
    }
}

TEST(Cp932Bulk, RandomTextConvertsAsTheConverterDoes) {
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        // CP932 with many lead bytes, bytes in the second-byte range and stray bytes.
        std::string s;
        // The length is drawn once, 0 to 15, so empty text occurs too.
        for (int k = static_cast<int>(rng() % 16); k > 0; --k) {
            switch (rng() % 4) {
            case 0:
                s += static_cast<char>(rng() % 256);
                break;
            case 1:
                // 0x81 to 0x9F.
                s += static_cast<char>(0x81 + rng() % 31);
                break;
            case 2:
                // 0x40 to 0xFC, which includes 0x7F.
                s += static_cast<char>(0x40 + rng() % 0xBD);
                break;
            default:
                s += static_cast<char>(rng() % 0x80);
                break;
            }
        }
        ASSERT_EQ(Cp932AsUtf8(s), Cp932ToUtf8(s));

        // UTF-8 of all lengths, surrogates and code points CP932 lacks, and malformed bytes.
        std::string u;
        for (int k = static_cast<int>(rng() % 10); k > 0; --k) {
            switch (rng() % 6) {
            case 0:
                u += static_cast<char>(rng() % 256);
                break;
            case 1:
                u += Utf8Of(rng() % 0x80);
                break;
            case 2:
                u += Utf8Of(rng() % 0x800);
                break;
            case 3:
                u += Utf8Of(rng() % 0x10000);
                break;
            case 4:
                u += Utf8Of(0x3000 + rng() % 0x100);
                break;
            default:
                u += Utf8Of(rng() % 0x110000);
                break;
            }
        }
        ASSERT_EQ(Utf8AsCp932(u), Cp932FromUtf8(u));
    }
}

// The conversions go through a buffer a few kilobytes long: characters that straddle its end, and
// long random text, convert as the converter converts them.
TEST(Cp932Bulk, LongTextConvertsAsTheConverterDoes) {
    const std::string kana = Cp932FromUtf8("あ"); // a lead byte and its second byte
    // The groups below take three bytes in CP932 and six in UTF-8. Moving their start a byte at a
    // time lets a boundary at 4096, for one, fall at each offset within a group.
    for (size_t ascii = 4085; ascii <= 4100; ++ascii) {
        std::string s(ascii, 'x');
        for (int k = 0; k < 8; ++k)
            s += kana + "\xB1"; // and a half-width katakana, one byte of three in UTF-8
        s += "\x82";            // a lead byte at the very end
        ASSERT_EQ(Cp932AsUtf8(s), Cp932ToUtf8(s)) << ascii;
        const std::string u = Cp932ToUtf8(s);
        ASSERT_EQ(Utf8AsCp932(u), Cp932FromUtf8(u)) << ascii;
    }
    std::mt19937 rng(11);
    std::string s, u;
    for (int k = 0; k < 40000; ++k) {
        s += static_cast<char>(rng() % 3 ? 0x20 + rng() % 0x60 : 0x81 + rng() % 0x7C);
        // The upper range ends at U+9FFF, short of the surrogates.
        u += Utf8Of(rng() % 2 ? 0x20 + rng() % 0x60 : 0x3000 + rng() % 0x7000);
    }
    EXPECT_EQ(Cp932AsUtf8(s), Cp932ToUtf8(s));
    EXPECT_EQ(Utf8AsCp932(u), Cp932FromUtf8(u));
}

TEST(Cp932Bulk, WellFormedAndRoundTripUtf8) {
    const struct {
        const char* name;
        std::string utf8;
        bool wellFormed;
        // Needs the very same bytes back: a best fit turns U+301C into 0x8160, which decodes to
        // U+FF5E.
        bool roundTrips;
    } cases[] = {
        {"ascii", "plain <text>", true, true},
        {"japanese", "日本語のテキスト、ｶﾀｶﾅ", true, true},
        {"latin letter CP932 lacks", "caf\xC3\xA9", true, false},
        {"wave dash, CP932's only by best fit", "\xE3\x80\x9C", true, false},
        {"beyond the BMP", "\xF0\x9F\x98\x80", true, false},
        {"overlong", "\xC1\x81", false, false},
        {"surrogate", "\xED\xA0\x80", false, false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, false},
        {"cut short", "\xE3\x81", false, false},
        {"stray continuation byte", "a\x80", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWellFormedUtf8(c.utf8), c.wellFormed) << c.name;
        EXPECT_EQ(Utf8RoundTripsThroughCp932(c.utf8), c.roundTrips) << c.name;
        // Long enough for the eight-byte steps.
        EXPECT_EQ(IsWellFormedUtf8(std::string(13, 'a') + c.utf8 + "bc"), c.wellFormed) << c.name;
        // Nothing follows the case here, so a character cut short meets the end of the text. After
        // 13 letters a four-byte character covers bytes 13 to 16, across a multiple of eight.
        EXPECT_EQ(Utf8RoundTripsThroughCp932(std::string(13, 'a') + c.utf8), c.roundTrips)
            << c.name;
    }
}
