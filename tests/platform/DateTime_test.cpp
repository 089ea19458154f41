/*
 * Checks the conversions between calendar parts, a TDateTime and its text forms. A TDateTime
 * counts days from 1899/12/30, with the time of day as the fraction. The encoding is pinned to
 * fixed numbers first, and the later tests build their expected values with it through Encode, so
 * a fault in TryEncodeDateTime shows up in them too. Text is checked in both directions, with
 * fixed samples and then with a round trip over random values.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Reports a refused date as a test failure but still returns, so the calling test goes on with
// whatever v holds.
TDateTime Encode(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, v));
    return v;
}

} // namespace

TEST(DateTime, EncodeAndDecode) {
    EXPECT_EQ(Encode(1899, 12, 30), 0.0);
    EXPECT_EQ(Encode(1899, 12, 31, 12), 1.5);
    EXPECT_EQ(Encode(2005, 3, 7), 38418.0);
    EXPECT_EQ(Encode(1899, 12, 29, 6), -1.25); // before day 0 the fraction is still time of day
    // The first and the last day that can be encoded; the years 0 and 10000 are refused below.
    EXPECT_EQ(Encode(1, 1, 1), -693593.0);
    EXPECT_EQ(Encode(9999, 12, 31), 2958465.0);

    // The whole part is cut towards zero and the fraction taken without its sign: -1.25 is day -1,
    // which is 12/29, plus 0.25 of a day, which is 6:00. Rounding down to -2 would give the wrong
    // day.
    const TDateTimeParts parts = DecodeDateTime(-1.25);
    EXPECT_EQ(parts.Year, 1899);
    EXPECT_EQ(parts.Month, 12);
    EXPECT_EQ(parts.Day, 29);
    EXPECT_EQ(parts.Hour, 6);

    TDateTime v = 0;
    // Each row has one part just outside its range. 1900 is no leap year, being divisible by 100
    // but not by 400, while 2000 is one and passes below.
    const TDateTimeParts bad[] = {
        {2005, 2, 29, 0, 0, 0, 0}, {1900, 2, 29, 0, 0, 0, 0},   {2005, 13, 1, 0, 0, 0, 0},
        {2005, 0, 1, 0, 0, 0, 0},  {0, 1, 1, 0, 0, 0, 0},       {10000, 1, 1, 0, 0, 0, 0},
        {2005, 4, 31, 0, 0, 0, 0}, {2005, 1, 1, 24, 0, 0, 0},   {2005, 1, 1, 0, 60, 0, 0},
        {2005, 1, 1, 0, 0, 60, 0}, {2005, 1, 1, 0, 0, 0, 1000}, {2005, 1, 0, 0, 0, 0, 0},
    };
    for (const auto& p : bad)
        EXPECT_FALSE(TryEncodeDateTime(p, v)) << p.Year << "/" << p.Month << "/" << p.Day;
    EXPECT_TRUE(TryEncodeDateTime({2000, 2, 29, 23, 59, 59, 999}, v));
}

TEST(DateTime, DecodeRoundsToTheMillisecond) {
    // 0.4 ms before midnight rounds up to midnight, and the carry has to reach the date: the 31st
    // at hour 0, not the 30th at hour 24.
    const TDateTimeParts p = DecodeDateTime(1.0 - 0.4 / MSecsPerDay);
    EXPECT_EQ(p.Day, 31);
    EXPECT_EQ(p.Hour, 0);
    EXPECT_EQ(p.MilliSecond, 0);
    // Most milliseconds have no exact binary fraction, so a decoder that cut off instead of
    // rounding could return 122 here.
    const TDateTimeParts q = DecodeDateTime(Encode(2005, 3, 7, 14, 5, 9, 123));
    EXPECT_EQ(q.Second, 9);
    EXPECT_EQ(q.MilliSecond, 123);
}

// Parts too small to show are dropped, not rounded: 23:59:59.600 stays 23:59:59, and 23:59 in the
// list form. The full form leaves out a time that would read 0:00:00, so half a second past
// midnight gives the date alone, while the list form still writes 00:00.
TEST(DateTime, TextForms) {
    struct Case {
        TDateTime value;
        const char* date;
        const char* time;
        const char* full;
        const char* list;
    } cases[] = {
        {0, "1899/12/30", "0:00:00", "1899/12/30", "1899/12/30 00:00"},
        {Encode(2005, 3, 7, 9, 5, 3), "2005/03/07", "9:05:03", "2005/03/07 9:05:03",
         "2005/03/07 09:05"},
        {Encode(2005, 3, 7, 23, 59, 59, 600), "2005/03/07", "23:59:59", "2005/03/07 23:59:59",
         "2005/03/07 23:59"},
        {Encode(2005, 3, 7, 0, 0, 1), "2005/03/07", "0:00:01", "2005/03/07 0:00:01",
         "2005/03/07 00:00"},
        {Encode(2005, 3, 7, 0, 0, 0, 500), "2005/03/07", "0:00:00", "2005/03/07",
         "2005/03/07 00:00"},
        {Encode(1899, 12, 29, 6), "1899/12/29", "6:00:00", "1899/12/29 6:00:00",
         "1899/12/29 06:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatShortDate(c.value), c.date);
        EXPECT_EQ(FormatLongTime(c.value), c.time);
        EXPECT_EQ(DateTimeToStr(c.value), c.full);
        EXPECT_EQ(FormatListDateTime(c.value), c.list);
    }
}

TEST(DateTime, TryStrToDateTime) {
    const std::pair<const char*, TDateTime> good[] = {
        {"2005/03/07", Encode(2005, 3, 7)},
        {"2005/3/7", Encode(2005, 3, 7)},
        {"2005/03/07 9:05:03", Encode(2005, 3, 7, 9, 5, 3)},
        {"2005/03/07 09:05:03", Encode(2005, 3, 7, 9, 5, 3)},
        {"2005/03/07 23:59", Encode(2005, 3, 7, 23, 59)},
        {"  2005/03/07   9:05  ", Encode(2005, 3, 7, 9, 5)},
        {"2005/03/07 ", Encode(2005, 3, 7)},
        {"1/1/1", Encode(1, 1, 1)},
        {"1899/12/29 6:00:00", -1.25},
    };
    for (const auto& [text, value] : good) {
        // No row expects -99, so a call that returns true without setting the value is caught.
        TDateTime v = -99;
        EXPECT_TRUE(TryStrToDateTime(text, v)) << text;
        EXPECT_EQ(v, value) << text;
    }
    // Among the near misses: an hour without minutes, a colon with nothing after it, other
    // separators, a year of five digits, a missing space before the time and text left over at the
    // end.
    const char* bad[] = {
        "",
        "   ",
        "2005/02/29",
        "2005/03/07 24:00",
        "2005/03/07 9",
        "2005/03/07 9:",
        "2005/03/07 9:05:",
        "2005/03/07 9:05:60",
        "2005-03-07",
        "2005/03/07T09:05",
        "2005/03/07 9:05 x",
        "2005/03",
        "12005/01/01",
        "2005/03/07 123:00",
        "2005/03/0709:05",
        "x2005/03/07",
        "2005/03/07 -1:00",
    };
    for (const char* text : bad) {
        TDateTime v = 42;
        EXPECT_FALSE(TryStrToDateTime(text, v)) << text;
    }
}

TEST(DateTime, WrittenFormReadsBack) {
    // A fixed seed gives the same 2000 values on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        // Days stop at 28 so that they exist in any month, and milliseconds stay 0 because the
        // text has no place for them. Braces evaluate from left to right, which keeps the order of
        // the random draws fixed.
        TDateTimeParts p{static_cast<int>(1 + rng() % 9999),
                         static_cast<int>(1 + rng() % 12),
                         static_cast<int>(1 + rng() % 28),
                         static_cast<int>(rng() % 24),
                         static_cast<int>(rng() % 60),
                         static_cast<int>(rng() % 60),
                         0};
        // Every fifth value is put at midnight, where the text is only a date; chance alone would
        // hardly ever give that form.
        if (i % 5 == 0)
            p.Hour = p.Minute = p.Second = 0;
        TDateTime value = 0, back = 0;
        ASSERT_TRUE(TryEncodeDateTime(p, value));
        ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(value), back)) << DateTimeToStr(value);
        ASSERT_EQ(back, value) << DateTimeToStr(value);
    }
}

TEST(DateTime, NowIsAPlausibleLocalTime) {
    const TDateTime now = Now();
    EXPECT_GT(now, Encode(2020, 1, 1));
    EXPECT_LT(now, Encode(2200, 1, 1));
    EXPECT_EQ(DateOf(38418.75), 38418.0);
    EXPECT_EQ(TimeOf(38418.75), 0.75);
    // The time of day comes out positive before day 0 as well: -1.25 gives 0.25, not -0.25.
    EXPECT_EQ(TimeOf(-1.25), 0.25);
}
