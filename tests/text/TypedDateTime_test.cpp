/*
 * Runs tables of typed strings through ReadTypedDate and ReadTypedTime and checks the returned
 * flag, the fields written and the reason text against each other. Each row starts from a value
 * preset to 1 and an empty reason, so rows don't depend on their order. After each table, separate
 * calls pin the exact wording of the messages shown to the user.
 */
#include "text/TypedDateTime.h"

#include <gtest/gtest.h>

// What a person types into the date field, and the date each must give; the refused texts say why
// and give nothing.
TEST(TypedDate, ReadsWhatPeopleTypeAndRefusesTheRest) {
    const struct {
        const char* typed;
        // Year 0 is free to mark refusal because "0000/01/01" is itself refused.
        int year, month, day; // 0: refused
    } cases[] = {
        {"2025/03/15", 2025, 3, 15},
        {"2025/3/5", 2025, 3, 5},
        {" 2025/3/5 ", 2025, 3, 5},
        {"2025-03-15", 2025, 3, 15},
        {"2025.3.15", 2025, 3, 15},
        {"20250315", 2025, 3, 15},
        {"２０２５／０３／１５", 2025, 3, 15},
        {"2025年3月15日", 2025, 3, 15},
        {"0005/03/09", 5, 3, 9},
        {"2024/02/29", 2024, 2, 29},
        {"9999/12/31", 9999, 12, 31},
        {"2025/02/29", 0, 0, 0},
        {"2025/13/01", 0, 0, 0},
        {"2025/00/10", 0, 0, 0},
        {"0000/01/01", 0, 0, 0},
        {"25/3/15", 0, 0, 0},
        {"3/15", 0, 0, 0},
        {"2025/3/15/1", 0, 0, 0},
        {"2025/03-15", 0, 0, 0},
        {"2025315", 0, 0, 0},
        {"2025/03/15 9:30", 0, 0, 0},
        {"", 0, 0, 0},
        {"きょう", 0, 0, 0},
        {"2025//15", 0, 0, 0},
        {"2025/123/1", 0, 0, 0},
    };
    for (const auto& c : cases) {
        TTypedDate date{1, 1, 1};
        // Declared inside the loop: a reason left over from a refused row could otherwise upset
        // the checks of the next one.
        std::string why;
        const bool read = ReadTypedDate(c.typed, date, why);
        EXPECT_EQ(read, c.year != 0) << c.typed;
        if (read) {
            EXPECT_EQ(date.Year, c.year) << c.typed;
            EXPECT_EQ(date.Month, c.month) << c.typed;
            EXPECT_EQ(date.Day, c.day) << c.typed;
            EXPECT_TRUE(why.empty());
        } else {
            // No accepted row expects year 1, so finding 1 here means the preset survived.
            EXPECT_EQ(date.Year, 1) << c.typed; // untouched
            EXPECT_FALSE(why.empty()) << c.typed;
        }
    }
    std::string why;
    TTypedDate date;
    EXPECT_FALSE(ReadTypedDate("2025/02/29", date, why));
    EXPECT_EQ(why, "2025/02/29 という日はありません");
    EXPECT_FALSE(ReadTypedDate("25/3/15", date, why));
    // Two kinds of refusal have their own wording: 2025/02/29 has the right shape but names no
    // real day, while 25/3/15 fails on its two-digit year and is quoted back.
    EXPECT_EQ(why, "「25/3/15」 は日付として読めません。2025/03/15 の形で入力してください");
}

TEST(TypedTime, ReadsWhatPeopleTypeAndRefusesTheRest) {
    const struct {
        const char* typed;
        // Hour 0 is a real result ("0:00"), so refusal needs -1 here, unlike the 0 of the date
        // table.
        int hour, minute, second; // hour -1: refused
    } cases[] = {
        {"9:30", 9, 30, 0},    {"09:30", 9, 30, 0},
        {"9:30:00", 9, 30, 0}, {"23:59:59", 23, 59, 59},
        {"0:00", 0, 0, 0},     {"930", 9, 30, 0},
        {"0930", 9, 30, 0},    {"093005", 9, 30, 5},
        {"9", 9, 0, 0},        {"１２：３４", 12, 34, 0},
        {"9時30分", 9, 30, 0}, {" 7:05 ", 7, 5, 0},
        {"24:00", -1, 0, 0},   {"9:60", -1, 0, 0},
        {"9:3", -1, 0, 0},     {"9:30:5", -1, 0, 0},
        {"12345", -1, 0, 0},   {"1234567", -1, 0, 0},
        {"", -1, 0, 0},        {"9:30 PM", -1, 0, 0},
        {"午前9時", -1, 0, 0}, {"9::30", -1, 0, 0},
    };
    for (const auto& c : cases) {
        TTypedTime time{1, 1, 1};
        std::string why;
        const bool read = ReadTypedTime(c.typed, time, why);
        EXPECT_EQ(read, c.hour >= 0) << c.typed;
        if (read) {
            EXPECT_EQ(time.Hour, c.hour) << c.typed;
            EXPECT_EQ(time.Minute, c.minute) << c.typed;
            EXPECT_EQ(time.Second, c.second) << c.typed;
        } else {
            EXPECT_EQ(time.Hour, 1) << c.typed;
            EXPECT_FALSE(why.empty()) << c.typed;
        }
    }
    std::string why;
    TTypedTime time;
    EXPECT_FALSE(ReadTypedTime("24:00", time, why));
    // The message says 24:00:00 though 24:00 was typed: it shows the time with its seconds filled
    // in, not the raw text.
    EXPECT_EQ(why, "24:00:00 という時刻はありません");
}
