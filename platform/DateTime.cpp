/*
 * Converts between TDateTime values and calendar parts, formats and parses their text, and moves
 * wall-clock times between zones. Both directions go through a day number counted from 1970,
 * shifted by UnixEpochDay to the 1899 base. Text is written from decoded parts, and the parser
 * ends in TryEncodeDateTime, where the ranges are checked. Offsets come from localtime_r:
 * LocalUtcOffset searches a table of one year's changes kept for each thread, while
 * TryZonedToLocal starts from an instant and asks directly.
 */
#include "platform/DateTime.h"

#include "platform/Ascii.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as months of the year before, so the leap day comes last in the
    // counted year and needs no case of its own.
    y -= m <= 2;
    // The -399 makes the division round down for negative years; an era is 400 years, which is
    // always 146097 days.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: 1 March gives 0, and 1 January gives (153 * 10 + 2) /
    // 5 + 1 - 1 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days lie between 0000-03-01, where era 0 begins, and 1970-01-01, so the latter gives
    // 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The three corrections take out the leap days before the division by 365. On the last day of
    // an era, 146096 - 100 + 4 - 1 = 145999 gives year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp is 0 for March; 10 and 11 are January and February, which belong to the next calendar
    // year, hence the 1 added below.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// The value is -25569: subtracting it turns a day number from 1970 into a TDateTime day, adding it
// goes back.
const long long UnixEpochDay = DaysFromCivil(1899, 12, 30); // negative: 1899 precedes 1970

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m indexes the table, so it must already be known to lie in 1..12.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

void SkipBlanks(std::string_view s, size_t& i) {
    while (i < s.size() && s[i] == ' ')
        ++i;
}

// Stops after maxDigits and leaves further digits to the caller's next check: in "20055/1/1" the
// year reads 2005 and the second 5 then fails as a slash. On failure value is untouched, but i may
// have moved.
bool ReadNumber(std::string_view s, size_t& i, int minDigits, int maxDigits, int& value) {
    int digits = 0;
    long v = 0;
    while (i < s.size() && digits < maxDigits && IsAsciiDigit(s[i])) {
        v = v * 10 + (s[i] - '0');
        ++i;
        ++digits;
    }
    if (digits < minDigits)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Moves i only on a match, so an optional character can be tried without losing the place.
bool Expect(std::string_view s, size_t& i, char c) {
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

} // namespace

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& result) {
    // The month is tested before DaysInMonth uses it as an index. A refusal leaves result
    // untouched.
    if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
        p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
        p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.MilliSecond < 0 || p.MilliSecond > 999)
        return false;
    const double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) - UnixEpochDay);
    // 18:00 is 64800000 ms, or 0.75 of a day; on 1899-12-28, day -2, the value becomes -2.75.
    const double time =
        (((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.MilliSecond) / MSecsPerDay;
    // Before day 0 the fraction still adds time of day, so it is subtracted from the day number.
    result = days >= 0 ? days + time : days - time;
    return true;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    // Truncation goes toward zero, so -2.75 splits into day -2 and 0.75, the reverse of the
    // encoding.
    double day = std::trunc(value);
    // Rounding absorbs the error of the binary fraction, which could otherwise show 10:00:00 as
    // 09:59:59.
    double msOfDay = std::round(std::fabs(value - day) * MSecsPerDay);
    if (msOfDay >= MSecsPerDay) {
        msOfDay -= MSecsPerDay;
        day += 1; // the next calendar day, whichever side of day 0 the value lies
    }
    TDateTimeParts p;
    CivilFromDays(static_cast<long long>(day) + UnixEpochDay, p.Year, p.Month, p.Day);
    // For example, 37845678 ms leaves 678 ms, then 37845 s leaves 45 s, and 630 minutes make
    // 10:30.
    long long ms = static_cast<long long>(msOfDay);
    p.MilliSecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    p.Second = static_cast<int>(ms % 60);
    ms /= 60;
    p.Minute = static_cast<int>(ms % 60);
    p.Hour = static_cast<int>(ms / 60);
    return p;
}

TDateTime Now() {
    using namespace std::chrono;
    // The clock is read once, so that the seconds and the milliseconds belong to the same instant.
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    TDateTimeParts p;
    p.Year = local.tm_year + 1900;
    p.Month = local.tm_mon + 1;
    p.Day = local.tm_mday;
    p.Hour = local.tm_hour;
    p.Minute = local.tm_min;
    p.Second = local.tm_sec < 60 ? local.tm_sec : 59; // a leap second is not a date-time here
    p.MilliSecond =
        static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    TDateTime result = 0;
    TryEncodeDateTime(p, result);
    return result;
}

namespace {

constexpr long long SecondsPerDay = 86400;
constexpr long long Week = 7 * SecondsPerDay;

int InstantOffset(long long utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    return static_cast<int>(tm.tm_gmtoff);
}

// The zone's changes of offset in one year, found once: its offset at the start, and each change
// as the UTC instant from which the new offset holds. No zone changes twice within a week, so
// sampling weekly and then searching to the second finds every change.
struct TZoneYear {
    int startOffset = 0;
    std::vector<std::pair<long long, int>> changes;
};

struct TZoneCache {
    // filled tells a cache never used from one made with TZ unset, and tzSet tells an unset TZ
    // from an empty one, which the C library treats differently.
    bool filled = false;
    bool tzSet = false;
    std::string tz;
    int offset1970 = 0;
    std::unordered_map<int, TZoneYear> years;
};

// Each thread keeps its own tables; they are made again when TZ changes.
TZoneCache& Zone() {
    thread_local TZoneCache cache;
    const char* tz = std::getenv("TZ");
    if (!cache.filled || cache.tzSet != (tz != nullptr) || (tz && cache.tz != tz)) {
        // localtime_r need not look at TZ by itself, so tzset must come before the first offset is
        // asked for.
        tzset();
        cache.filled = true;
        cache.tzSet = tz != nullptr;
        cache.tz = tz ? tz : "";
        cache.years.clear();
        cache.offset1970 = InstantOffset(0);
        if (cache.offset1970 % 60 != 0)
            cache.offset1970 = static_cast<int>(std::lround(cache.offset1970 / 60.0) * 60);
    }
    return cache;
}

// Local mean time is given in seconds; W3C dates have none.
int Usable(const TZoneCache& zone, int offset) {
    // 33539 (9:18:59) leaves 59 seconds over and is replaced by the offset of 1970; 32400 passes
    // as it is.
    return offset % 60 == 0 ? offset : zone.offset1970;
}

const TZoneYear& YearTable(TZoneCache& zone, int year) {
    const auto found = zone.years.find(year);
    if (found != zone.years.end())
        return found->second;
    TZoneYear table;
    // Local times of the year can fall in the neighbouring UTC year, so the table reaches two days
    // past both ends.
    const long long from = DaysFromCivil(year, 1, 1) * SecondsPerDay - 2 * SecondsPerDay;
    const long long to = DaysFromCivil(year + 1, 1, 1) * SecondsPerDay + 2 * SecondsPerDay;
    int previous = InstantOffset(from);
    table.startOffset = previous;
    for (long long lo = from; lo < to;) {
        const long long hi = std::min(lo + Week, to);
        const int offset = InstantOffset(hi);
        if (offset != previous) {
            long long a = lo, b = hi; // a keeps the old offset, b has another
            // Halves the span until b is the first second of the new offset; a week takes about 20
            // steps.
            while (b - a > 1) {
                const long long mid = a + (b - a) / 2;
                (InstantOffset(mid) == previous ? a : b) = mid;
            }
            previous = InstantOffset(b);
            table.changes.emplace_back(b, previous);
            // Goes on from the change itself, not from hi, so the rest of that week is searched
            // too.
            lo = b;
            continue;
        }
        lo = hi;
    }
    // Adding further years does not move this entry; the reference holds until Zone() clears the
    // tables.
    return zone.years.emplace(year, std::move(table)).first->second;
}

// Counts the parts as if they were UTC; the caller accounts for the offset. Milliseconds are left
// out.
long long SecondsOf(const TDateTimeParts& p) {
    return DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) *
               SecondsPerDay +
           p.Hour * 3600LL + p.Minute * 60LL + p.Second;
}

} // namespace

int LocalUtcOffset(TDateTime local) {
    const TDateTimeParts p = DecodeDateTime(local);
    const long long seconds = SecondsOf(p);
    TZoneCache& zone = Zone();
    const TZoneYear& year = YearTable(zone, p.Year);
    int offset = year.startOffset;
    // The changes are in time order, so the first one not yet reached ends the search. With 3600
    // changing to 7200 at 01:00 UTC, wall-clock times before 03:00 keep 3600; with the reverse
    // change, times before 03:00 keep 7200.
    for (const auto& [instant, after] : year.changes) {
        // The wall-clock times before the change end at instant + the old offset, those after it
        // begin at instant + the new one; between the two lie skipped or doubled times.
        if (seconds < instant + std::max(offset, after))
            break;
        offset = after;
    }
    return Usable(zone, offset);
}

bool TryZonedToLocal(const TDateTimeParts& p, int offset, TDateTime& local) {
    // Must precede InstantOffset, because this call makes the C library take up a changed TZ.
    TZoneCache& zone = Zone();
    // 10:00 at offset 32400 is 01:00 UTC; on a machine at -18000 that becomes 20:00 of the day
    // before.
    const long long utc = SecondsOf(p) - offset;
    const long long shifted = utc + Usable(zone, InstantOffset(utc));
    long long days = shifted / SecondsPerDay;
    long long rest = shifted % SecondsPerDay;
    // Division rounds toward zero, so times before 1970 need a step down: -1 becomes day -1 with
    // 86399 seconds, 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += SecondsPerDay;
        --days;
    }
    TDateTimeParts q;
    CivilFromDays(days, q.Year, q.Month, q.Day);
    q.Hour = static_cast<int>(rest / 3600);
    q.Minute = static_cast<int>(rest / 60 % 60);
    q.Second = static_cast<int>(rest % 60);
    q.MilliSecond = p.MilliSecond;
    return TryEncodeDateTime(q, local);
}

TDateTime DateOf(TDateTime value) {
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value) {
    return std::fabs(value - std::trunc(value));
}

std::string FormatShortDate(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", p.Year, p.Month, p.Day);
    return buf;
}

std::string FormatLongTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return buf;
}

std::string DateTimeToStr(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    std::string s = FormatShortDate(value);
    // Tested on the rounded parts, as the date is, so both agree; 00:00:00.400 is written as a
    // date alone.
    if (p.Hour != 0 || p.Minute != 0 || p.Second != 0)
        s += ' ' + FormatLongTime(value);
    return s;
}

std::string FormatListDateTime(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[48];
    // Seconds are cut off, not rounded: 10:30:59 shows as 10:30.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute);
    return buf;
}

bool TryStrToDateTime(std::string_view s, TDateTime& result) {
    TDateTimeParts p;
    size_t i = 0;
    SkipBlanks(s, i);
    // The year is taken as written, so "5/3/7" means the year 5.
    if (!ReadNumber(s, i, 1, 4, p.Year) || !Expect(s, i, '/') || !ReadNumber(s, i, 1, 2, p.Month) ||
        !Expect(s, i, '/') || !ReadNumber(s, i, 1, 2, p.Day))
        return false;
    const size_t dateEnd = i;
    SkipBlanks(s, i);
    if (i < s.size()) {
        // "2005/03/0710:00" is not a date and a time: a blank must part them.
        if (i == dateEnd)
            return false;
        if (!ReadNumber(s, i, 1, 2, p.Hour) || !Expect(s, i, ':') ||
            !ReadNumber(s, i, 1, 2, p.Minute))
            return false;
        // Once the second colon is there the seconds must follow: "10:00:" is refused.
        if (Expect(s, i, ':') && !ReadNumber(s, i, 1, 2, p.Second))
            return false;
        SkipBlanks(s, i);
        if (i != s.size())
            return false;
    }
    return TryEncodeDateTime(p, result);
}
