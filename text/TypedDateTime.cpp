/*
 * Turns a typed date or time into numbers in three steps: Normalized reduces the text to ASCII
 * digits and separators, the reader cuts it into digit groups, and the numbers are then checked
 * against the calendar or the clock. The groups are views into the normalized string, which has to
 * outlive them. The caller's date or time is written only after every check has passed, and why
 * only on refusal.
 */
#include "text/TypedDateTime.h"

#include "platform/Ascii.h"
#include "platform/DateTime.h"
#include "text/SearchText.h"

#include <cstdio>
#include <vector>

namespace {

// The typed text in ASCII where it has an ASCII form (full-width digits, slashes, colons), the
// kanji separators made ASCII ones, and the blanks at either end gone.
std::string Normalized(std::string_view text) {
    std::string s = SearchFold(text);
    auto replace = [&s](std::string_view from, std::string_view to) {
        // The search resumes behind the inserted text, so a replacement is never scanned again.
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    };
    replace("年", "/");
    replace("月", "/");
    replace("日", "");
    replace("時", ":");
    replace("分", ":");
    replace("秒", "");
    s = std::string(TrimBlanks(s));
    // Trimming comes first so that the colon really is the last character. 9時 becomes "9:" and
    // then "9", which reads as a bare hour.
    if (!s.empty() && s.back() == ':') // 9時30分 leaves a colon at the end
        s.pop_back();
    return s;
}

// The numbers of text parted by sep, each given by its digits; false if anything else is there.
bool SplitNumbers(std::string_view text, char sep, std::vector<std::string_view>& parts) {
    parts.clear();
    size_t start = 0;
    // i runs one past the last character so that the end closes the final group like a separator.
    // An empty text therefore gives one empty group and is refused.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == sep) {
            const std::string_view part = text.substr(start, i - start);
            // Four digits at most keep Number far from overflow, and an empty group refuses
            // doubled, leading or trailing separators.
            if (part.empty() || part.size() > 4)
                return false;
            for (const char c : part)
                if (!IsAsciiDigit(c))
                    return false;
            parts.push_back(part);
            start = i + 1;
        }
    }
    return true;
}

int Number(std::string_view digits) {
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!IsAsciiDigit(c))
            return false;
    return true;
}

std::string Quoted(std::string_view text) {
    return "「" + std::string(text) + "」";
}

} // namespace

bool ReadTypedDate(std::string_view text, TTypedDate& date, std::string& why) {
    const std::string s = Normalized(text);
    std::vector<std::string_view> parts;
    bool read = false;
    if (s.size() == 8 && AllDigits(s)) {
        parts = {std::string_view(s).substr(0, 4), std::string_view(s).substr(4, 2),
                 std::string_view(s).substr(6, 2)};
        read = true;
    } else {
        // Each try splits at one separator only, so a mixed 2025/3-5 fails: "3-5" is not all
        // digits. SplitNumbers clears parts, so nothing is left over from a failed try.
        for (const char sep : {'/', '-', '.'})
            if (SplitNumbers(s, sep, parts) && parts.size() == 3 && parts[0].size() == 4 &&
                parts[1].size() <= 2 && parts[2].size() <= 2) {
                read = true;
                break;
            }
    }
    if (!read) {
        why = Quoted(text) + " は日付として読めません。2025/03/15 の形で入力してください";
        return false;
    }
    TTypedDate d{Number(parts[0]), Number(parts[1]), Number(parts[2])};
    TDateTimeParts p;
    p.Year = d.Year;
    p.Month = d.Month;
    p.Day = d.Day;
    TDateTime unused = 0;
    // Encoding serves only as the calendar check; its result is dropped. The message shows the
    // numbers as read, 2025/2/30 as 2025/02/30.
    if (!TryEncodeDateTime(p, unused)) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%04d/%02d/%02d", d.Year, d.Month, d.Day);
        why = std::string(shown) + " という日はありません";
        return false;
    }
    date = d;
    return true;
}

bool ReadTypedTime(std::string_view text, TTypedTime& time, std::string& why) {
    const std::string s = Normalized(text);
    std::vector<std::string_view> parts;
    bool read = false;
    // Five digits are left out because 93000 does not say where the hour ends; SplitNumbers then
    // refuses them as a group that is too long.
    if (AllDigits(s) && s.size() <= 6 && s.size() != 5) {
        // 9, 09, 930, 0930, 093000: the hour takes what the minutes and seconds leave.
        const std::string_view v(s);
        if (s.size() <= 2)
            parts = {v};
        else if (s.size() <= 4)
            parts = {v.substr(0, s.size() - 2), v.substr(s.size() - 2)};
        else
            parts = {v.substr(0, 2), v.substr(2, 2), v.substr(4, 2)};
        read = true;
    } else if (SplitNumbers(s, ':', parts) && parts.size() >= 2 && parts.size() <= 3 &&
               parts[0].size() <= 2) {
        // Minutes and seconds need both digits, so 9:5 is refused rather than taken for 9:05 or
        // 9:50.
        read = parts[1].size() == 2 && (parts.size() == 2 || parts[2].size() == 2);
    }
    if (!read) {
        why = Quoted(text) + " は時刻として読めません。9:30 か 9:30:00 の形で入力してください";
        return false;
    }
    TTypedTime t;
    t.Hour = Number(parts[0]);
    t.Minute = parts.size() > 1 ? Number(parts[1]) : 0;
    t.Second = parts.size() > 2 ? Number(parts[2]) : 0;
    // Digits cannot give a negative number, so upper bounds are enough; 2400 splits into 24 and 00
    // and is refused here.
    if (t.Hour > 23 || t.Minute > 59 || t.Second > 59) {
        char shown[32];
        std::snprintf(shown, sizeof shown, "%d:%02d:%02d", t.Hour, t.Minute, t.Second);
        why = std::string(shown) + " という時刻はありません";
        return false;
    }
    time = t;
    return true;
}
