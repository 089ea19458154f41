/*
 * Works on CP932 text: formats and reads W3C dates, escapes text for XML, shapes descriptions, and
 * converts to and from UTF-8 and EUC-JP. XmlEscape and SjisToEuc are wrappers that give a fresh
 * string to the appending functions, which do the work and leave what the string already held
 * alone. The EUC-JP conversions are plain arithmetic on byte pairs, one the reverse of the other,
 * while UTF-8 goes through the platform's CP932 converters. No state is kept between calls.
 */
#include "text/SjisText.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/Cp932Bulk.h"
#include "platform/Errors.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// The offset is a literal: the fields are written as they stand, with no conversion to that zone.
// Milliseconds are dropped.
std::string DateTimeToW3C(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%.2d-%.2dT%.2d:%.2d:%.2d+09:00", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second);
    return buf;
}

namespace {

// False when the range runs past the end, so a caller needs no length check of its own before
// asking for digits.
bool DigitsAt(std::string_view s, size_t i, size_t n) {
    if (i + n > s.size())
        return false;
    for (size_t k = 0; k < n; ++k)
        if (!IsAsciiDigit(s[i + k]))
            return false;
    return true;
}

// Call it only on a range that DigitsAt has accepted; any other byte would be counted in as if it
// were a digit.
int NumberAt(std::string_view s, size_t i, size_t n) {
    int v = 0;
    for (size_t k = 0; k < n; ++k)
        v = v * 10 + (s[i + k] - '0');
    return v;
}

// Leftmost match of ([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2})(:([0-9]{2}))?
bool MatchW3C(std::string_view s, TDateTimeParts& p) {
    // The first position that fits wins, and whatever follows is ignored, a zone included:
    // "2024-01-02T03:04:05Z" reads as 03:04:05 with no shift. With no match p is left as it was.
    for (size_t i = 0; i + 16 <= s.size(); ++i) {
        if (DigitsAt(s, i, 4) && s[i + 4] == '-' && DigitsAt(s, i + 5, 2) && s[i + 7] == '-' &&
            DigitsAt(s, i + 8, 2) && s[i + 10] == 'T' && DigitsAt(s, i + 11, 2) &&
            s[i + 13] == ':' && DigitsAt(s, i + 14, 2)) {
            p.Year = NumberAt(s, i, 4);
            p.Month = NumberAt(s, i + 5, 2);
            p.Day = NumberAt(s, i + 8, 2);
            p.Hour = NumberAt(s, i + 11, 2);
            p.Minute = NumberAt(s, i + 14, 2);
            p.Second = 0;
            // The length is checked before s[i + 16] is read, since the match may end exactly at
            // the end of the text.
            if (i + 19 <= s.size() && s[i + 16] == ':' && DigitsAt(s, i + 17, 2))
                p.Second = NumberAt(s, i + 17, 2);
            return true;
        }
    }
    return false;
}

// Copies into a new string in one pass, so a replacement that contains from is not replaced again.
// from must not be empty, or pos would stand still.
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

} // namespace

TDateTime W3CToDateTime(std::string_view text) {
    TDateTimeParts p{0, 0, 0, 0, 0, 0, 0};
    // The result is not needed: without a match p keeps its zeros, and TryEncodeDateTime decides
    // on those.
    MatchW3C(text, p);
    TDateTime result = 0;
    if (!TryEncodeDateTime(p, result)) {
        char buf[128];
        // The message quotes the fields as read, not the text itself.
        std::snprintf(buf, sizeof buf, "'%d/%d/%d %d:%d:%d.%d'", p.Year, p.Month, p.Day, p.Hour,
                      p.Minute, p.Second, p.MilliSecond);
        // " は日付と時刻ではありません" in CP932.
        throw EConvertError(std::string(buf) +
                            " \x82\xCD\x93\xFA\x95t\x82\xC6\x8E\x9E\x8D\x8F\x82\xC5\x82\xCD\x82"
                            "\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1");
    }
    return result;
}

std::string XmlEscape(std::string_view text, int flags) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendXmlEscaped(out, text, flags);
    return out;
}

namespace {

// True when one of the eight bytes at p is "&", "<" or a quotation mark.
bool HasMarkupByte(const char* p) {
    // Reads eight bytes whatever they hold, so the caller must know that they exist; its i + 8 <=
    // n test sees to that.
    const std::uint64_t word = LoadWord(p);
    return WordHasByte(word, '&') || WordHasByte(word, '<') || WordHasByte(word, '"');
}

} // namespace

void AppendXmlEscaped(std::string& out, std::string_view text, int flags) {
    // out may already hold text. Only what is appended from here on is searched for "]]>" later.
    const size_t start = out.size();
    const bool escText = flags & xeText;
    // xeText replaces all three characters; xeAttr alone replaces just the quotation mark and
    // leaves "&" and "<" as they are.
    const bool escQuote = flags & (xeText | xeAttr);
    // Start of the bytes not yet copied. Unchanged stretches are appended whole: "a&b" goes out as
    // "a", then "&amp;", then "b" after the loop.
    size_t run = 0;
    if (escText || escQuote) {
        const size_t n = text.size();
        for (size_t i = 0; i < n; ++i) {
            // Eight bytes at a time past words without "&", "<" or a quotation mark.
            while (i + 8 <= n && !HasMarkupByte(text.data() + i))
                i += 8;
            // The skip can land exactly on the end, as it does for eight plain bytes, and text[i]
            // must not be read then.
            if (i >= n)
                break;
            // A lead byte is not skipped with the byte after it: a damaged character such as a
            // lead byte before "<" must not smuggle markup into the file. Valid second bytes
            // are never one of the replaced bytes, so Japanese text is unchanged.
            const char c = text[i];
            // Where char is signed, bytes from 0x80 up are negative and get past the first
            // comparison; the rest of the condition turns them away.
            if (c > '<' || (c != '&' && c != '<' && c != '"'))
                continue;
            std::string_view replacement;
            if (c == '&' && escText)
                replacement = "&amp;";
            else if (c == '<' && escText)
                replacement = "&lt;";
            else if (c == '"')
                replacement = "&quot;";
            else
                continue;
            out.append(text, run, i - run);
            out += replacement;
            run = i + 1;
        }
    }
    // Copies the tail, or the whole text when neither escaping flag is set, as run is still 0
    // then.
    out.append(text, run, std::string_view::npos);
    // This byte search may hit falsely, because "]" (0x5D) can also be the second byte of a
    // character. It only decides whether the slower loop runs, and that loop steps by whole
    // characters.
    if (!(flags & xeCData) || out.find("]]>", start) == std::string::npos)
        return;
    // "]]>" is rare: the escaped text is taken out again and copied back with each one replaced,
    // never matching from the second byte of a double-byte character.
    const std::string escaped = out.substr(start);
    out.resize(start);
    for (size_t i = 0; i < escaped.size();) {
        if (IsSjisLeadByte(static_cast<unsigned char>(escaped[i]))) {
            // append stops at the end of the string, so a lead byte standing last is copied alone,
            // and i then passes the size and ends the loop.
            out.append(escaped, i, 2);
            i += 2;
        } else if (escaped.compare(i, 3, "]]>") == 0) {
            out += "]]&gt;";
            i += 3;
        } else {
            out += escaped[i++];
        }
    }
}

std::string TruncateText(std::string_view text, int maxBytes) {
    const size_t max = maxBytes < 0 ? 0 : static_cast<size_t>(maxBytes);
    std::string out(Cp932Prefix(text, max));
    // The text is in CP932 already, so its size compares directly with the limit. The dots are
    // added beyond maxBytes.
    if (text.size() > max)
        out += "...";
    return out;
}

std::string DescriptionText(const TStringList& lines) {
    std::string s;
    for (const auto& line : lines) {
        s += line;
        s += "\r\n";
    }
    // With fewer than three bytes the break stays, so one empty line still gives CR LF.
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
    // A second byte in CP932 is 0x40 or higher, so CR LF cannot be matched inside a character.
    ReplaceAll(s, "\r\n", "<br />");
    return s;
}

std::string SjisToUtf8(std::string_view text) {
    std::string out;
    // A double-byte character mostly becomes three bytes, so 100 bytes of kanji need 150.
    // Half-width katakana grow from one byte to three, and the string then grows by itself.
    out.reserve(text.size() + text.size() / 2);
    AppendCp932AsUtf8(out, text);
    return out;
}

std::string Utf8ToSjis(std::string_view data) {
    // Well-formed UTF-8, what nearly every feed is, goes by table: the rule below reads it the
    // same way, and the table gives what the converter gives.
    if (IsWellFormedUtf8(data)) {
        std::string out;
        AppendUtf8AsCp932(out, data);
        return out;
    }
    // Malformed input is read by hand from here. A sequence that is cut short or lacks a
    // continuation byte makes the whole result empty, never a partial text.
    std::u16string u;
    u.reserve(data.size());
    for (size_t i = 0; i < data.size();) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
            u += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // A four-byte sequence is a character beyond the BMP, which CP932 cannot hold: it
        // becomes one "?" instead of falling apart and emptying the whole text.
        if ((b & 0xF8) == 0xF0) {
            // The length is checked before the loop reads the three bytes after the lead.
            if (i + 4 > data.size())
                return std::string();
            for (size_t k = 1; k < 4; ++k)
                if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80)
                    return std::string();
            u += u'?';
            i += 4;
            continue;
        }
        // Bit 0x20 decides between two and three bytes.
        const size_t len = (b & 0x20) ? 3 : 2;
        if (i + len > data.size())
            return std::string();
        // The lead byte gives five or four bits and each further byte six: E3 81 82 goes 0x3,
        // 0xC1, 0x3042. Three bytes make 16 bits at most, so the value fits one UTF-16 unit.
        unsigned cp = (len == 2) ? (b & 0x1F) : (b & 0x0F);
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cb = static_cast<unsigned char>(data[i + k]);
            if ((cb & 0xC0) != 0x80)
                return std::string();
            cp = (cp << 6) | (cb & 0x3F);
        }
        u += static_cast<char16_t>(cp & 0xFFFF);
        i += len;
    }
    return Utf16ToCp932(u);
}

std::string SjisToEuc(std::string_view text) {
    std::string out;
    AppendSjisAsEuc(out, text);
    return out;
}

void AppendSjisAsEuc(std::string& out, std::string_view text) {
    // Written through a small buffer: never more than two bytes a byte (half-width katakana), and
    // nothing zero-filled or allocated for the worst case.
    constexpr size_t Chunk = 4096;
    // A lead byte at the end of a chunk takes its second byte from beyond it, so one pass may read
    // Chunk + 1 bytes. i keeps that extra step, and the next chunk starts on a whole character.
    char buffer[2 * (Chunk + 1)];
    out.reserve(out.size() + text.size() + text.size() / 16);
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.size() - i > Chunk ? i + Chunk : text.size();
        char* p = buffer;
        for (; i < end; ++i) {
            const unsigned char b = static_cast<unsigned char>(text[i]);
            if (b <= 0x7F) {
                *p++ = static_cast<char>(b);
            } else if (b >= 0xA1 && b <= 0xDF) {
                *p++ = '\x8E';
                *p++ = static_cast<char>(b);
            } else {
                const unsigned char s1 = b;
                // A lead byte at the very end of the text is paired with 0 instead of a read past
                // the end.
                const unsigned char s2 =
                    i + 1 < text.size() ? static_cast<unsigned char>(text[++i]) : 0;
                // Each lead byte covers two JIS rows, and this is the even one. For 82 A0 it gives
                // 0x24, the second byte gives 0x22, and with the high bits set the result is A4
                // A2.
                unsigned char j1 =
                    static_cast<unsigned char>(s1 < 0xA0 ? 2 * (s1 - 0x70) : 2 * (s1 - 0xB0));
                unsigned char j2;
                if (s2 >= 0x9F) {
                    j2 = static_cast<unsigned char>(s2 - 0x7E);
                } else {
                    // Second bytes below 0x9F belong to the odd row before: 83 41 gives 0x25 and
                    // 0x22, so A5 A2. Those above 0x7F lose one more, because CP932 skips 0x7F as
                    // a second byte.
                    j1 = static_cast<unsigned char>(j1 - 1);
                    j2 = static_cast<unsigned char>(s2 <= 0x7F ? s2 - 0x1F : s2 - 0x20);
                }
                *p++ = static_cast<char>(j1 | 0x80);
                *p++ = static_cast<char>(j2 | 0x80);
            }
        }
        // The bytes are appended after each chunk, and p returns to the start of the buffer for
        // the next.
        out.append(buffer, static_cast<size_t>(p - buffer));
    }
}

std::string EucToSjis(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        if (b <= 0x80 || b == 0xFF) {
            out += static_cast<char>(b);
        } else if (b == 0x8E) {
            // The 0x8E prefix is dropped, since the byte after it is already the CP932 code of the
            // katakana. A prefix that ends the data yields nothing.
            if (i + 1 < data.size())
                out += data[++i];
        } else {
            const unsigned char e2 =
                i + 1 < data.size() ? static_cast<unsigned char>(data[++i]) : 0;
            const unsigned j1 = b & 0x7F;
            const unsigned j2 = e2 & 0x7F;
            // Two rows share a lead byte. Row 0x5E gives 0x9F and row 0x5F gives 0xE0, which jumps
            // over the range of the half-width katakana.
            const unsigned s1 = ((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0);
            unsigned s2;
            // Even rows fill the upper second bytes: A4 A2 gives 82 A0. Odd rows fill the lower
            // ones and step over 0x7F: 0x5F becomes 0x7E, 0x60 becomes 0x80.
            if (j1 % 2 == 0)
                s2 = j2 + 0x7E;
            else
                s2 = j2 <= 0x5F ? j2 + 0x1F : j2 + 0x20;
            out += static_cast<char>(s1 & 0xFF);
            out += static_cast<char>(s2 & 0xFF);
        }
    }
    return out;
}

TStringList SplitLines(std::string_view text) {
    TStringList lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Testing single bytes is enough, as neither CR nor LF can be the second byte of a CP932
        // character.
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // Only text after the last break is added here, so "a" with a final break gives one line, not
    // two.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}
