// Date-times as days since 1899-12-30 with the time of day as fraction, and their fixed text forms.
#pragma once

#include <string>
#include <string_view>

// Local wall-clock time without a zone. The integer part counts days from 1899-12-30; the
// fraction is the time of day. For values below zero the fraction still means the time of day
// (-1.25 is 1899-12-29 06:00), as the stored files have always had it.
using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// False when a part lies outside its range (year 1..9999, a real day of the month, ...).
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& result);
// Rounds to the nearest millisecond first, so 23:59:59.9996 becomes midnight of the next day.
TDateTimeParts DecodeDateTime(TDateTime value);

TDateTime Now();

// This machine's offset from UTC in seconds (east positive) at a local wall-clock time, as the
// zone of TZ or /etc/localtime gives it, daylight saving included. A wall-clock time that a change
// of the clocks skips or passes twice takes the offset in force before the change. Before a zone
// kept a standard time (local mean time, whose offset has seconds) the offset of 1970 stands in:
// a W3C date can say only hours and minutes.
int LocalUtcOffset(TDateTime local);
// This machine's wall-clock time of the instant that the wall-clock time `clock` names at the
// offset `offset` (seconds east of UTC), by the same offsets; false when it falls outside the
// years 1..9999.
bool TryZonedToLocal(const TDateTimeParts& clock, int offset, TDateTime& local);

// Whole days of the value (the date at midnight) and the fraction alone (the time of day).
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// The regional forms of this program: short date "yyyy/mm/dd", long time "h:nn:ss".
std::string FormatShortDate(TDateTime value);
std::string FormatLongTime(TDateTime value);
// Short date, then a blank and the long time unless the time is exactly 00:00:00 (milliseconds
// are never written).
std::string DateTimeToStr(TDateTime value);
// "yyyy/mm/dd hh:nn", the form of the item list.
std::string FormatListDateTime(TDateTime value);
// Reads what DateTimeToStr writes: a date, optionally a blank and a time with a one- or
// two-digit hour and optional seconds. Surrounding blanks are allowed.
bool TryStrToDateTime(std::string_view text, TDateTime& result);
