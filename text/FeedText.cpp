/*
 * Formats dates as W3C text and reads them back, and cuts, joins and splits description text. On
 * reading, MatchW3C finds the date and hands back where it ended, TryEncodeDateTime judges the
 * fields, and ReadZone goes on from that end to decide whether TryZonedToLocal must shift the
 * time. The functions share no state and pass everything through arguments and results.
 */
#include "text/FeedText.h"

#include "platform/Ascii.h"
#include "platform/Errors.h"
#include "text/UnicodeText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// The sign is split from the size first, so that division and remainder work on a non-negative
// number: -12600 seconds become 210 minutes and "-03:30".
std::string W3CZone(TDateTime value) {
    const int offset = LocalUtcOffset(value);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return buf;
}

// Milliseconds are not written, so a value that has them comes back without them.
std::string DateTimeToW3C(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%.2d-%.2dT%.2d:%.2d:%.2d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute, p.Second);
    return buf + W3CZone(value);
}

namespace {

// The length test comes first and also covers an i past the end, so callers may use this as their
// bounds check.
bool DigitsAt(std::string_view s, size_t i, size_t n) {
    if (i + n > s.size())
        return false;
    for (size_t k = 0; k < n; ++k)
        if (!IsAsciiDigit(s[i + k]))
            return false;
    return true;
}

// Needs DigitsAt to have passed for the same range, as nothing is checked here. At most four
// digits are asked for, so the int cannot overflow.
int NumberAt(std::string_view s, size_t i, size_t n) {
    int v = 0;
    for (size_t k = 0; k < n; ++k)
        v = v * 10 + (s[i + k] - '0');
    return v;
}

// Leftmost match of ([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2})(:([0-9]{2}))?; end
// is where the match ends.
bool MatchW3C(std::string_view s, TDateTimeParts& p, size_t& end) {
    // 16 is the length of "yyyy-mm-ddThh:nn", which keeps the fixed indexes below in range. The
    // sum stands on the left because size() - 16 would wrap on a shorter text.
    for (size_t i = 0; i + 16 <= s.size(); ++i) {
        if (DigitsAt(s, i, 4) && s[i + 4] == '-' && DigitsAt(s, i + 5, 2) && s[i + 7] == '-' &&
            DigitsAt(s, i + 8, 2) && s[i + 10] == 'T' && DigitsAt(s, i + 11, 2) &&
            s[i + 13] == ':' && DigitsAt(s, i + 14, 2)) {
            // Only the shape is known by now: a month of 13 gets this far, and its range is left
            // to TryEncodeDateTime.
            p.Year = NumberAt(s, i, 4);
            p.Month = NumberAt(s, i + 5, 2);
            p.Day = NumberAt(s, i + 8, 2);
            p.Hour = NumberAt(s, i + 11, 2);
            p.Minute = NumberAt(s, i + 14, 2);
            p.Second = 0;
            end = i + 16;
            // Seconds count only as a colon and two digits. After "T10:20:3" they stay 0 and end
            // stays before the colon.
            if (i + 19 <= s.size() && s[i + 16] == ':' && DigitsAt(s, i + 17, 2)) {
                p.Second = NumberAt(s, i + 17, 2);
                end = i + 19;
            }
            return true;
        }
    }
    return false;
}

// The search goes on behind each hit in the source, so inserted text is never searched again. from
// must not be empty, because pos advances by its length.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t hit = s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(s, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    s.swap(out);
}

// The zone designator right after the time (after a fraction of a second, if any): "Z", or an
// offset "+hh:mm" / "-hh:mm" (also without the colon), in seconds east. False when there is none.
bool ReadZone(std::string_view s, size_t i, int& offset) {
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsAsciiDigit(s[i]))
            ++i;
    }
    if (i < s.size() && s[i] == 'Z') {
        offset = 0;
        return true;
    }
    if (i >= s.size() || (s[i] != '+' && s[i] != '-') || !DigitsAt(s, i + 1, 2))
        return false;
    const int sign = s[i] == '-' ? -1 : 1;
    const int hours = NumberAt(s, i + 1, 2);
    size_t m = i + 3;
    // Both "+09:00" and "+0900" leave m on the first minute digit.
    if (m < s.size() && s[m] == ':')
        ++m;
    if (!DigitsAt(s, m, 2))
        return false;
    const int minutes = NumberAt(s, m, 2);
    // An offset out of range counts as no zone, and the caller then keeps the time as written.
    if (hours > 23 || minutes > 59)
        return false;
    offset = sign * (hours * 3600 + minutes * 60);
    return true;
}

} // namespace

TDateTime W3CToDateTime(std::string_view text) {
    TDateTimeParts p{0, 0, 0, 0, 0, 0, 0};
    size_t end = 0;
    // Without a match the fields stay zero and end means nothing, which is why the zone is read
    // only when matched is true.
    const bool matched = MatchW3C(text, p, end);
    TDateTime result = 0;
    bool valid = TryEncodeDateTime(p, result);
    int offset = 0;
    // A date with its zone names an instant: it comes in as this machine's wall-clock time of
    // that instant, so that a feed written here reads back as it was typed. One without a zone
    // is taken as written.
    if (valid && matched && ReadZone(text, end, offset))
        valid = TryZonedToLocal(p, offset, result);
    if (!valid) {
        // The value as the feed holds it, cut where a person stops reading.
        constexpr size_t Shown = 64;
        std::string shown(Cp932Prefix(CleanText(text), Shown));
        if (shown.size() < text.size())
            shown += "...";
        throw EConvertError("'" + shown + "' は日付と時刻ではありません");
    }
    return result;
}

std::string TruncateText(std::string_view text, int maxBytes) {
    // A negative limit counts as 0; cast directly, it would become a huge one.
    const size_t max = maxBytes < 0 ? 0 : static_cast<size_t>(maxBytes);
    const std::string_view kept = Cp932Prefix(text, max);
    std::string out(kept);
    // The cut shows in the lengths, not in a comparison with max, because the limit is not a count
    // of UTF-8 bytes. The dots come on top of the limit.
    if (kept.size() < text.size())
        out += "...";
    return out;
}

std::string DescriptionText(const TStringList& lines) {
    std::string s;
    for (const auto& line : lines) {
        s += line;
        s += "\r\n";
    }
    // A single empty line gives just CR LF, two bytes, and keeps it; "a" and "b" give "a", CR LF,
    // "b".
    if (s.size() >= 3 && s.compare(s.size() - 2, 2, "\r\n") == 0)
        s.resize(s.size() - 2);
    return s;
}

std::string DescriptionHtml(const TStringList& lines) {
    std::string s;
    for (const auto& line : lines) {
        s += line;
        s += "\r\n";
    }
    // Replacing after the join also turns a CR LF inside a line into "<br />".
    ReplaceAll(s, "\r\n", "<br />");
    return s;
}

TStringList SplitLines(std::string_view text) {
    TStringList lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            // Steps over the break, or over the LF of a CR LF pair, so two breaks in a row give an
            // empty line between them.
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}
