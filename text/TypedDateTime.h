// Dates and times as a person types them into the item editor, read strictly: a text is either
// the date or time it plainly says, or refused with the reason, never taken for another date.
#pragma once

#include <string>
#include <string_view>

struct TTypedDate {
    int Year = 0, Month = 0, Day = 0;
};

struct TTypedTime {
    int Hour = 0, Minute = 0, Second = 0;
};

// Reads 2025/03/15, 2025/3/5, 2025-03-15, 2025.3.5, 20250315 and 2025年3月15日, in full-width
// characters as well and with blanks around; the year has four digits. False with why (UTF-8,
// for the user) when the text is no such date or names a day that does not exist.
bool ReadTypedDate(std::string_view text, TTypedDate& date, std::string& why);

// Reads 9:30, 09:30, 9:30:00, 930, 0930, 093000, 9 and 9時30分(00秒), full-width as well. False
// with why when the text is no such time or its hour, minute or second is out of range.
bool ReadTypedTime(std::string_view text, TTypedTime& time, std::string& why);
