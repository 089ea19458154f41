/*
 * Pins down, byte for byte, how feed text held in Shift_JIS is escaped for XML, cut to a length,
 * joined into descriptions, split into lines and converted to and from EUC-JP and UTF-8, and how
 * W3C dates are written and parsed. Literals in the source are UTF-8, so Sj turns them into
 * Shift_JIS first, while damaged or single-byte input is spelled as hex escapes. Table tests use
 * EXPECT, so one bad row does not hide the next; the exhaustive loops use ASSERT and stop at the
 * first mismatch. The tests share no state and can run in any order.
 */
#include "text/SjisText.h"

#include "platform/Errors.h"
#include "tests/common/Sjis.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// EXPECT_TRUE only records a failure, so a date that cannot be encoded fails the calling test but
// lets it go on with whatever v then holds.
TDateTime Encode(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
    return v;
}

// The parsed value is dropped, since only the message matters here. "(no error)" keeps a text that
// parsed apart from an error with an empty message, and an exception of another type passes
// through to the test runner.
std::string ConvertErrorOf(const std::string& text) {
    try {
        W3CToDateTime(text);
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// The flags are bits: 1 escapes &, < and the double quote, 2 the quote alone, 4 only the > that
// ends "]]>". So 5 does the work of 1 and 4 together. The bracket rows show why the scan must go
// by characters: 81 5D 5D 3E holds the bytes of "]]>", but the first 5D belongs to the character
// before it, so nothing is escaped.
TEST(XmlEscape, FlagTables) {
    const std::string so = Sj("ソ");     // 0x83 0x5C: a backslash as second byte
    const std::string bracket = "\x81]"; // a character whose second byte is the right bracket
    struct Case {
        std::string text;
        int flags;
        std::string expected;
    } cases[] = {
        {"a&b<c>d\"e'f", 3, "a&amp;b&lt;c>d&quot;e'f"},
        {"a&b<c>d\"e'f", 5, "a&amp;b&lt;c>d&quot;e'f"},
        {"a&b<c>d\"e'f", 1, "a&amp;b&lt;c>d&quot;e'f"},
        {"a&b<c>d\"e'f", 4, "a&b<c>d\"e'f"},
        {"a&b<c>d\"e'f", 2, "a&b<c>d&quot;e'f"},
        {"x]]>y", 4, "x]]&gt;y"},
        {"x]]>y", 3, "x]]>y"},
        {"<![CDATA[&]]>", 5, "&lt;![CDATA[&amp;]]&gt;"},
        {"]]]>", 4, "]]]&gt;"},
        {"]]>]]>", 4, "]]&gt;]]&gt;"},
        {"]]>>", 4, "]]&gt;>"},
        {"]]", 4, "]]"},
        {"]>", 4, "]>"},
        {bracket + "]>", 4, bracket + "]>"},
        {bracket + "]>", 5, bracket + "]>"},
        {bracket + "]]>", 4, bracket + "]]&gt;"},
        {so + "\"" + Sj("日本語") + "&", 5, so + "&quot;" + Sj("日本語") + "&amp;"},
        {Sj("表示"), 5, Sj("表示")},
        {"\xB1\xB2<", 5, "\xB1\xB2&lt;"}, // half-width katakana are single bytes
        {"", 5, ""},
        // A lead byte before a replaced byte is a damaged character: the byte after it is still
        // escaped, so no markup slips into the file.
        {"\x82<b>&\x82\"", 5, "\x82&lt;b>&amp;\x82&quot;"},
        {"abc\x82", 5, "abc\x82"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlEscape(c.text, c.flags), c.expected)
            << HexBytes(c.text) << " flags " << c.flags;
}

// A lead byte must not swallow the markup behind it, neither while escaping nor when the result is
// decoded later. The < (0x3C) is below the range of second bytes, which starts at 0x40, so it has
// to come out escaped after every byte from 0x80 up.
TEST(XmlEscape, NoLeadByteLetsMarkupThroughTheUtf8Conversion) {
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const std::string l(1, static_cast<char>(lead));
        const std::string attr = SjisToUtf8(XmlEscape(l + "<&\"", 3));
        EXPECT_EQ(attr.find_first_of("<\""), std::string::npos) << std::hex << lead;
        EXPECT_TRUE(attr.ends_with("&lt;&amp;&quot;")) << std::hex << lead;
        // A right bracket (0x5D) can be a second byte, so two outcomes are fine: a lead byte takes
        // the first bracket and leaves "]>", or the byte stands alone and "]]>" is escaped. Either
        // way the decoded text holds no "]]>".
        EXPECT_EQ(SjisToUtf8(XmlEscape(l + "]]>", 4)).find("]]>"), std::string::npos)
            << std::hex << lead;
    }
}

// The limit counts Shift_JIS bytes and leaves out the "..." added after a cut. With 199 x and one
// two-byte character the total is 201, and since byte 200 would split the character, it is dropped
// whole and 199 bytes stay.
TEST(TruncateText, CutsAtCharacterBoundaries) {
    const std::string a = Sj("あ");
    struct Case {
        std::string text;
        int max;
        std::string expected;
    } cases[] = {
        {std::string(200, 'x'), 200, std::string(200, 'x')},
        {std::string(201, 'x'), 200, std::string(200, 'x') + "..."},
        {std::string(198, 'x') + a, 200, std::string(198, 'x') + a},
        {std::string(199, 'x') + a, 200, std::string(199, 'x') + "..."},
        {std::string(199, 'x') + a + "y", 200, std::string(199, 'x') + "..."},
        {std::string(198, 'x') + a + "y", 200, std::string(198, 'x') + a + "..."},
        {a + a + a, 3, a + "..."},
        {a + a + a, 4, a + a + "..."},
        {"abc", 0, "..."},
        {"", 0, ""},
        {"abc", -5, "..."},
        {"abc", 3, "abc"},
        // Half-width katakana are single bytes.
        {std::string(201, '\xB1'), 200, std::string(200, '\xB1') + "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TruncateText(c.text, c.max), c.expected) << c.text.size() << "/" << c.max;

    // The lead byte is judged in context: 0x82 0x82 0x82 ... is a run of characters whose
    // second bytes look like leads too.
    const std::string runs(201, '\x82');
    // The 201 bytes are 100 pairs and one odd byte. A limit of 200 keeps all the pairs; at 199 the
    // hundredth pair no longer fits, so 198 bytes stay.
    EXPECT_EQ(TruncateText(runs, 200), std::string(200, '\x82') + "...");
    EXPECT_EQ(TruncateText(runs, 199), std::string(198, '\x82') + "...");
}

// In the plain text a line break stands between lines, so a trailing empty line shows only as a
// final break. A single empty line is the exception: it still gives one break, the same text as
// two empty lines. The HTML form puts a <br /> after each line, so there the two differ.
TEST(Description, TextAndHtmlJoins) {
    struct Case {
        TStringList lines;
        std::string text;
        std::string html;
    } cases[] = {
        {{}, "", ""},
        {{"a"}, "a", "a<br />"},
        {{"a", "b"}, "a\r\nb", "a<br />b<br />"},
        {{"a", ""}, "a\r\n", "a<br /><br />"},
        {{""}, "\r\n", "<br />"},
        {{"", ""}, "\r\n", "<br /><br />"},
        {{"", "", ""}, "\r\n\r\n", "<br /><br /><br />"},
        {{Sj("一行目"), Sj("二行目")},
         Sj("一行目") + "\r\n" + Sj("二行目"),
         Sj("一行目") + "<br />" + Sj("二行目") + "<br />"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescriptionText(c.lines), c.text);
        EXPECT_EQ(DescriptionHtml(c.lines), c.html);
    }
}

TEST(EucJp, ByteTables) {
    const std::pair<std::string, std::string> both[] = {
        {"\x82\xA0", "\xA4\xA2"}, // あ
        {"\xB1", "\x8E\xB1"},     // half-width ｱ
        {"abc\r\n", "abc\r\n"},   // ASCII
        {"\x88\x9F", "\xB0\xA1"}, // 亜, first kanji
        {"\x81\x40", "\xA1\xA1"}, // ideographic space
        {"\xEA\xA4", "\xF4\xA6"}, // 熙, last of JIS X 0208
        {Sj("日本語ｶﾅ"), "\xC6\xFC\xCB\xDC\xB8\xEC\x8E\xB6\x8E\xC5"},
    };
    for (const auto& [sjis, euc] : both) {
        EXPECT_EQ(HexBytes(SjisToEuc(sjis)), HexBytes(euc));
        EXPECT_EQ(HexBytes(EucToSjis(euc)), HexBytes(sjis));
    }
    // A first byte at the very end pairs with a zero byte.
    EXPECT_EQ(HexBytes(SjisToEuc("a\x82")), HexBytes(std::string("a") + "\xA3\xE1"));
    // Unlike the half-width katakana prefix 8E, the prefix 8F is taken as the first byte of an
    // ordinary pair: 8F B0 A1 is read as 8F B0 and then a lone A1.
    EXPECT_EQ(HexBytes(EucToSjis("a\xA4")), HexBytes(std::string("a\x82\x7E")));
    // EucToSjis copies 0x80 and 0xFF and does not know the three-byte JIS X 0212 form.
    EXPECT_EQ(HexBytes(EucToSjis("\x80\xFF")), "80 FF");
    EXPECT_EQ(HexBytes(EucToSjis("\x8F\xB0\xA1")),
              HexBytes(EucToSjis("\x8F\xB0") + EucToSjis("\xA1")));
}

// Setting the high bit turns 0x21-0x7E into the EUC bytes 0xA1-0xFE. The loop visits all 94 x 94 =
// 8836 cells, those without a character too, so the conversion has to be reversible for the whole
// grid.
TEST(EucJp, RoundTripsOverJisX0208) {
    for (int j1 = 0x21; j1 <= 0x7E; ++j1)
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const std::string euc{static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
            const std::string sjis = EucToSjis(euc);
            // The size must be known before the first byte is looked at, and ASSERT leaves the
            // test if it is wrong.
            ASSERT_EQ(sjis.size(), 2u);
            ASSERT_TRUE(IsSjisLeadByte(static_cast<unsigned char>(sjis[0]))) << HexBytes(euc);
            ASSERT_EQ(SjisToEuc(sjis), euc) << HexBytes(euc) << " via " << HexBytes(sjis);
        }
    // Half-width katakana take one byte in Shift_JIS and two in EUC-JP, B1 becoming 8E B1, so they
    // need a round trip of their own.
    for (int k = 0xA1; k <= 0xDF; ++k) {
        const std::string kana(1, static_cast<char>(k));
        ASSERT_EQ(EucToSjis(SjisToEuc(kana)), kana);
    }
}

TEST(Utf8, ConversionsBothWays) {
    const std::pair<std::string, std::string> both[] = {
        {"\x82\xA0", "\xE3\x81\x82"}, // あ
        {"\xB1", "\xEF\xBD\xB1"},     // half-width ｱ, U+FF71
        {"\x81\x60", "\xEF\xBD\x9E"}, // Microsoft's table: U+FF5E, not U+301C
        {"\x81\x7C", "\xEF\xBC\x8D"}, // U+FF0D
        {"\x87\x40", "\xE2\x91\xA0"}, // NEC circled one
        {"a\r\nb\tc", "a\r\nb\tc"},
        {"", ""},
        {"\x8C\x8E\x93\xFA", "\xE6\x9C\x88\xE6\x97\xA5"}, // 月日
    };
    // Each row is run in both directions, so it can only hold a code that its character encodes
    // back to. A second CP932 code for the same character would fail on the way back.
    for (const auto& [sjis, utf8] : both) {
        EXPECT_EQ(HexBytes(SjisToUtf8(sjis)), HexBytes(utf8));
        EXPECT_EQ(HexBytes(Utf8ToSjis(utf8)), HexBytes(sjis));
    }
    EXPECT_EQ(SjisToUtf8(Sj("日本語のテキスト")), "日本語のテキスト");
}

TEST(Utf8, AgreesWithTheIcuTableOnEveryByteAndPair) {
    // The fast table path and damaged bytes must both come out as ICU decodes them.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        ASSERT_EQ(HexBytes(SjisToUtf8(one)), HexBytes(Cp932ToUtf8(one))) << b;
        // The same byte is tried at the end of the text and in the middle, where the < behind it
        // cannot complete a character.
        ASSERT_EQ(HexBytes(SjisToUtf8("a" + one + "<")), HexBytes(Cp932ToUtf8("a" + one + "<")));
        for (int t = 0; t < 256; ++t) {
            const std::string pair{static_cast<char>(b), static_cast<char>(t)};
            ASSERT_EQ(HexBytes(SjisToUtf8(pair)), HexBytes(Cp932ToUtf8(pair))) << b << " " << t;
        }
    }
    // The fixed seed repeats the same numbers on each run, so a failing text can be reproduced
    // with the same build.
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        std::string text = Sj("日本語のテキストｶﾅ") + "<&>";
        // The position is always below the current size, so a byte goes in before the last
        // character and the text still ends in >.
        for (int k = 0; k < 8; ++k)
            text.insert(rng() % text.size(), 1, static_cast<char>(rng() % 256));
        ASSERT_EQ(HexBytes(SjisToUtf8(text)), HexBytes(Cp932ToUtf8(text)));
    }
    // The length is given because a string built from the bare literal would end at the zero byte.
    EXPECT_EQ(SjisToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Utf8, MalformedInputGivesTheEmptyText) {
    const std::string longTail(5000, 'x');
    // The literals are split after the escapes because A is a hex digit and would be read as part
    // of \xC3. The long rows put 5000 good bytes before or after the damage: the whole result is
    // still empty, not the part that could be read. An empty text converts to the same result, so
    // a caller cannot tell the two apart by it.
    const std::string cases[] = {
        "\xC3"
        "A",
        "\xC3"
        "A" +
            longTail,
        longTail + "\xC3"
                   "A",
        "abc\xE3\x81", // ends inside a sequence
        "abc\xC3",
        "\xE3\x81"
        "A",
        "\xF0\x9F\x98", // four-byte sequence cut short
        "\xF0\x9F\x98"
        "A",
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToSjis(c), "") << HexBytes(c.substr(0, 8));
}

TEST(Utf8, CharactersWithoutCp932FormBecomeAQuestionMark) {
    EXPECT_EQ(Utf8ToSjis("\xC3\xA9"), "?"); // é
    EXPECT_EQ(Utf8ToSjis("a\xF0\x9F\x98\x80"
                         "b"),
              "a?b"); // beyond the BMP
    // These three bytes follow the UTF-8 pattern but encode a surrogate. They count as one
    // character without a CP932 form, giving one question mark, and do not empty the text as a
    // broken sequence does.
    EXPECT_EQ(Utf8ToSjis("\xED\xA0\x80"
                         "A"),
              "?A"); // a lone surrogate
    // The second byte of this character is 0x5C, the ASCII backslash, and must survive the trip as
    // part of the pair.
    EXPECT_EQ(Utf8ToSjis(Cp932ToUtf8(Sj("表"))), Sj("表"));
}

TEST(Utf8, RoundTripsOverJisX0208) {
    // Rows that CP932 holds once; row 13 and the IBM rows have duplicates that map back to one
    // form only.
    int checked = 0;
    for (int lead = 0x81; lead <= 0xEA; ++lead) {
        // Each lead byte covers two rows, so 0x87 holds rows 13 and 14. 0xA1-0xDF are single-byte
        // katakana, not lead bytes.
        if ((lead >= 0x85 && lead <= 0x87) || (lead >= 0xA0 && lead <= 0xDF))
            continue;
        // Second bytes run from 0x40 to 0xFC without 0x7F, 188 values, which is two rows of 94.
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string sjis{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = SjisToUtf8(sjis);
            if (utf8 == "\xEF\xBF\xBD")
                continue; // an unassigned cell
            ++checked;
            ASSERT_EQ(HexBytes(Utf8ToSjis(utf8)), HexBytes(sjis));
        }
    }
    // Cells that decode to U+FFFD are skipped, so without this floor a decoder that knew no
    // characters at all would pass.
    EXPECT_GT(checked, 6800);
}

// The value is rounded to the nearest millisecond, and then the milliseconds are cut off: 0.4 ms
// before midnight becomes the next day, 0.6 ms before it becomes 23:59:59.999 and prints as
// 23:59:59. In a negative value the fraction still counts forward from midnight, so -1.25 is one
// day before day 0, at 06:00.
TEST(W3CDate, Formatting) {
    const std::pair<TDateTime, const char*> cases[] = {
        {0, "1899-12-30T00:00:00+09:00"},
        {Encode(2005, 3, 7, 14, 5, 9), "2005-03-07T14:05:09+09:00"},
        {Encode(2005, 3, 7, 14, 5, 9, 999), "2005-03-07T14:05:09+09:00"}, // milliseconds dropped
        // Near day 0 a double resolves fractions of a millisecond.
        {1.0 - 0.4 / 86400000, "1899-12-31T00:00:00+09:00"},
        {1.0 - 0.6 / 86400000, "1899-12-30T23:59:59+09:00"},
        {Encode(2005, 3, 8) - 1.0 / 86400000, "2005-03-07T23:59:59+09:00"},
        {Encode(1, 1, 1), "0001-01-01T00:00:00+09:00"},
        {Encode(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59+09:00"},
        {-1.25, "1899-12-29T06:00:00+09:00"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DateTimeToW3C(value), text);
}

// The zone is not applied: Z and -05:00 both leave 14:05:09 as written, and the fraction of a
// second is dropped. The pattern may sit anywhere in the text but needs full two-digit fields, so
// "2005-3-7T1:2" is passed over for the date behind it.
TEST(W3CDate, Parsing) {
    const std::pair<const char*, TDateTime> cases[] = {
        {"2005-03-07T14:05+09:00", Encode(2005, 3, 7, 14, 5)},
        {"2005-03-07T14:05:09.5Z", Encode(2005, 3, 7, 14, 5, 9)},
        {"2005-03-07T14:05:09-05:00", Encode(2005, 3, 7, 14, 5, 9)},
        {"updated 2005-03-07T14:05:09 by me", Encode(2005, 3, 7, 14, 5, 9)},
        {"2005-03-07T14:05:9", Encode(2005, 3, 7, 14, 5)}, // one digit is no seconds group
        {"12005-03-07T14:05", Encode(2005, 3, 7, 14, 5)},  // leftmost match starts inside
        {"2004-02-29T00:00", Encode(2004, 2, 29)},
        {"2000-02-29T23:59:59", Encode(2000, 2, 29, 23, 59, 59)},
        {"x2005-3-7T1:2 2006-01-02T03:04", Encode(2006, 1, 2, 3, 4)},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(W3CToDateTime(text), value) << text;
}

// The message is built from the numbers parsed, without leading zeros, not from the input. A text
// that does not match the pattern leaves them all at zero, even "2005-03-07", whose date alone is
// not enough.
TEST(W3CDate, ParseErrorsNameTheNumbersRead) {
    const std::pair<const char*, const char*> cases[] = {
        {"2005-02-30T10:00", "'2005/2/30 10:0:0.0' は日付と時刻ではありません"},
        {"2005-03-07", "'0/0/0 0:0:0.0' は日付と時刻ではありません"},
        {"2005-03-07t14:05", "'0/0/0 0:0:0.0' は日付と時刻ではありません"},
        {"", "'0/0/0 0:0:0.0' は日付と時刻ではありません"},
        {"1900-02-29T00:00", "'1900/2/29 0:0:0.0' は日付と時刻ではありません"},
        {"2005-13-01T00:00", "'2005/13/1 0:0:0.0' は日付と時刻ではありません"},
        {"2005-03-07T24:00", "'2005/3/7 24:0:0.0' は日付と時刻ではありません"},
        {"2005-03-07T23:60", "'2005/3/7 23:60:0.0' は日付と時刻ではありません"},
        {"2005-03-07T23:59:60", "'2005/3/7 23:59:60.0' は日付と時刻ではありません"},
        {"0000-01-01T00:00", "'0/1/1 0:0:0.0' は日付と時刻ではありません"},
    };
    // The error text comes in Shift_JIS, so the expected message is converted before the
    // comparison.
    for (const auto& [text, message] : cases)
        EXPECT_EQ(ConvertErrorOf(text), Sj(message)) << text;
}

// CR LF is one break, but LF CR is two and leaves an empty line between them. A break at the end
// closes the last line without starting another, so "a\r\n" is one line and an empty text is none.
TEST(SplitLines, AllThreeBreaks) {
    const std::pair<std::string, TStringList> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(SplitLines(text), lines) << HexBytes(text);
}
