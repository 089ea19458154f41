#include "text/FeedText.h"

#include "platform/Errors.h"
#include "tests/common/HexBytes.h"
#include "tests/common/TimeZone.h"

#include <gtest/gtest.h>

namespace {

TDateTime Encode(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
    return v;
}

std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

std::string ConvertErrorOf(const std::string& text) {
    try {
        W3CToDateTime(text);
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(XmlEscape, FlagTables) {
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
        {"ソ\"日本語&", 5, "ソ&quot;日本語&amp;"},
        {"表示", 5, "表示"},
        {"", 5, ""},
        {"😀&é\"𠮷", 3, "😀&amp;é&quot;𠮷"},
        // Whatever the text holds, what comes out can stand in a file: ill-formed UTF-8 becomes
        // U+FFFD, characters XML does not allow are dropped, line breaks and tabs stay.
        {"a\x01"
         "b\x1F\tc\r\nd",
         5, "ab\tc\r\nd"},
        {"a\xE3\x81<b", 5, "a\uFFFD&lt;b"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF!", 4, "!"},
        {std::string(20, 'x') + "\x02" + std::string(20, 'y'), 4,
         std::string(20, 'x') + std::string(20, 'y')},
        // Dropped before the CDATA end is looked for, so none is left to close a section.
        {"]\x01]\x1F>", 4, "]]&gt;"},
        {"]]\xEF\xBF\xBE>", 5, "]]&gt;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlEscape(c.text, c.flags), c.expected)
            << HexBytes(c.text) << " flags " << c.flags;
}

TEST(XmlEscape, EucJpCarriesEveryCharacter) {
    struct Case {
        std::string text;
        int flags;
        bool inCData;
        std::string expected;
    } cases[] = {
        {"あ<ｱ", 5, false, "\xA4\xA2&lt;\x8E\xB1"},
        {"caf\u00E9", 5, false, "caf&#xE9;"},
        {"😀]]>", 5, false, "&#x1F600;]]&gt;"},
        // A CDATA section cannot hold a reference: it is closed around it.
        {"a😀b", 4, true, "a]]>&#x1F600;<![CDATA[b"},
        {"]]😀>", 4, true, "]]]]>&#x1F600;<![CDATA[>"},
        {"①㈱", 4, true, "]]>&#x2460;<![CDATA[]]>&#x3231;<![CDATA["},
        {"\xE3\x81", 5, false, "&#xFFFD;"},
        {"]]\x02>\xEF\xBF\xBF", 4, true, "]]&gt;"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendXmlEscapedEucJp(out, c.text, c.flags, c.inCData);
        EXPECT_EQ(HexBytes(out), HexBytes(c.expected)) << c.text;
    }
}

TEST(TruncateText, CutsByTheCp932MeasureAtCharacterBoundaries) {
    const std::string a = "あ"; // two bytes of the measure, three of UTF-8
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
        // Half-width katakana measure one byte; a character CP932 cannot hold, two.
        {"ｱｲｳ", 2, "ｱｲ..."},
        {"é😀x", 4, "é😀..."},
        {"é😀x", 3, "é..."},
        // 100 kanji measure 200: nothing is cut, though UTF-8 takes 300 bytes.
        {Repeat("漢", 100), 200, Repeat("漢", 100)},
        // Ill-formed bytes are one character as the decoder reads them: a mark behind them
        // joins them, and the cut never falls inside them.
        {"ab\xF0\x9F\xCC\x81"
         "cd",
         5, "ab..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TruncateText(c.text, c.max), c.expected) << c.text.size() << "/" << c.max;
}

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
        {{std::string("一行目"), std::string("二行目")},
         std::string("一行目") + "\r\n" + std::string("二行目"),
         std::string("一行目") + "<br />" + std::string("二行目") + "<br />"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescriptionText(c.lines), c.text);
        EXPECT_EQ(DescriptionHtml(c.lines), c.html);
    }
}

// On a machine in Japan every date keeps the bytes it always had, local mean time before 1888
// included; only the summers of 1948-1951, when Japan kept daylight saving, say so now.
TEST(W3CDate, Formatting) {
    ScopedTimeZone tokyo("Asia/Tokyo");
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
        {Encode(1850, 6, 1, 12), "1850-06-01T12:00:00+09:00"},
        {Encode(1950, 7, 1, 12), "1950-07-01T12:00:00+10:00"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(DateTimeToW3C(value), text);
}

// The offset is the machine's for that date: a machine on UTC says so, and around a change of the
// clocks each side has its own. A time the change skips or passes twice takes the offset before.
TEST(W3CDate, FormattingCarriesTheMachinesOffsetForTheDate) {
    struct Case {
        const char* zone;
        TDateTime value;
        const char* text;
    };
    const Case cases[] = {
        {"UTC", Encode(2026, 3, 2, 10), "2026-03-02T10:00:00+00:00"},
        {"UTC", Encode(1, 1, 1), "0001-01-01T00:00:00+00:00"},
        {"Europe/Berlin", Encode(2026, 3, 29, 1, 59, 59), "2026-03-29T01:59:59+01:00"},
        {"Europe/Berlin", Encode(2026, 3, 29, 2, 30), "2026-03-29T02:30:00+01:00"}, // skipped
        {"Europe/Berlin", Encode(2026, 3, 29, 3), "2026-03-29T03:00:00+02:00"},
        {"Europe/Berlin", Encode(2026, 10, 25, 1, 59), "2026-10-25T01:59:00+02:00"},
        {"Europe/Berlin", Encode(2026, 10, 25, 2, 30), "2026-10-25T02:30:00+02:00"}, // twice
        {"Europe/Berlin", Encode(2026, 10, 25, 3), "2026-10-25T03:00:00+01:00"},
        {"Europe/Berlin", Encode(1800, 1, 1), "1800-01-01T00:00:00+01:00"}, // local mean time
        {"America/New_York", Encode(2026, 1, 15, 8, 5), "2026-01-15T08:05:00-05:00"},
        {"America/New_York", Encode(2026, 7, 15, 8, 5), "2026-07-15T08:05:00-04:00"},
        {"Asia/Kolkata", Encode(2026, 7, 15, 8, 5), "2026-07-15T08:05:00+05:30"},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(DateTimeToW3C(c.value), c.text) << c.zone;
    }
}

// What a feed written on this machine says reads back as the same wall-clock time, in any zone.
TEST(W3CDate, WrittenDatesReadBackAsTyped) {
    for (const char* name : {"Asia/Tokyo", "UTC", "Europe/Berlin", "America/New_York"}) {
        ScopedTimeZone zone(name);
        for (const TDateTime value : {Encode(2026, 3, 29, 1, 59, 59), Encode(2026, 3, 29, 3),
                                      Encode(2026, 7, 1, 12, 34, 56), Encode(2026, 10, 25, 3, 30),
                                      Encode(2026, 12, 31, 23, 59, 59), Encode(1, 1, 1)})
            EXPECT_EQ(W3CToDateTime(DateTimeToW3C(value)), value)
                << name << " " << DateTimeToW3C(value);
    }
}

TEST(W3CDate, Parsing) {
    ScopedTimeZone tokyo("Asia/Tokyo");
    const std::pair<const char*, TDateTime> cases[] = {
        {"2005-03-07T14:05+09:00", Encode(2005, 3, 7, 14, 5)},
        // A date with another zone is the local time of the same instant.
        {"2005-03-07T14:05:09.5Z", Encode(2005, 3, 7, 23, 5, 9)},
        {"2005-03-07T14:05:09-05:00", Encode(2005, 3, 8, 4, 5, 9)},
        {"2005-03-07T14:05:09+0530", Encode(2005, 3, 7, 17, 35, 9)},
        {"2005-12-31T20:00Z", Encode(2006, 1, 1, 5)},
        // What is no zone leaves the time as written.
        {"2005-03-07T14:05:09 +09:00", Encode(2005, 3, 7, 14, 5, 9)},
        {"2005-03-07T14:05:09+9:00", Encode(2005, 3, 7, 14, 5, 9)},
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

TEST(W3CDate, ParseErrorsQuoteTheValue) {
    const char* const cases[] = {
        "2005-02-30T10:00",
        "2005-03-07",
        "2005-03-07t14:05",
        "",
        "1900-02-29T00:00",
        "2005-13-01T00:00",
        "2005-03-07T24:00",
        "0000-01-01T00:00",
        "日付なし",
        "9999-12-31T23:00-05:00", // a time in Japan of the year 10000
    };
    ScopedTimeZone tokyo("Asia/Tokyo");
    for (const char* text : cases)
        EXPECT_EQ(ConvertErrorOf(text), std::string("'") + text + "' は日付と時刻ではありません");
    // A long value is cut where a person stops reading.
    const std::string message = ConvertErrorOf(std::string(500, 'x'));
    EXPECT_EQ(message, "'" + std::string(64, 'x') + "...' は日付と時刻ではありません");
}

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
