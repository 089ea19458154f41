#include "text/UnicodeText.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/Utf8.h"

#include <unicode/uchar.h>

namespace {

// Eight ASCII bytes none of which is a C0 control: nothing to check in them.
bool WordIsPlainAscii(std::uint64_t word) {
    return WordIsAscii(word) && !WordHasByteBelow(word, 0x20);
}

// The measure of one character: CP932's bytes for it, two for one it cannot hold.
size_t CharMeasure(char32_t c) {
    if (c < 0x80)
        return 1;
    const int code = Cp932Code(c);
    return code >= 0 && code <= 0xFF ? 1 : 2;
}

// A mark that joins the character before it into one visible character, for characters CP932
// does not hold. CP932's own characters never count, so its text is cut where it always was.
bool JoinsPrevious(char32_t c) {
    if (c < 0x300 || Cp932Code(c) >= 0)
        return false;
    const auto gcb = static_cast<UGraphemeClusterBreak>(
        u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK));
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

constexpr char32_t ZeroWidthJoiner = 0x200D;

// The start of the character that ends just before end (end > 0), an ill-formed sequence being
// one as DecodeUtf8 reads it.
size_t PreviousCharStart(std::string_view text, size_t end) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start + DecodeUtf8(text, start).length == end ? start : end - 1;
}

} // namespace

bool IsCleanText(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && WordIsPlainAscii(LoadWord(text.data() + i))) {
            i += 8;
            continue;
        }
        const TUtf8Char c = DecodeUtf8(text, i);
        if (!c.valid || !IsXmlChar(c.code))
            return false;
        i += c.length;
    }
    return true;
}

std::string CleanText(std::string_view text) {
    if (IsCleanText(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const TUtf8Char c = DecodeUtf8(text, i);
        if (!c.valid)
            AppendUtf8(out, ReplacementChar);
        else if (IsXmlChar(c.code))
            out.append(text, i, c.length);
        i += c.length;
    }
    return out;
}

std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return SameAsciiText(a, b);
}

size_t Cp932Length(std::string_view text) {
    size_t measure = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++measure;
            ++i;
            continue;
        }
        const TUtf8Char c = DecodeUtf8(text, i);
        measure += c.valid ? CharMeasure(c.code) : c.length;
        i += c.length;
    }
    return measure;
}

std::string_view Cp932Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text; // no character measures more than its UTF-8 takes
    size_t measure = 0;
    size_t end = 0;
    while (end < text.size()) {
        const TUtf8Char c = DecodeUtf8(text, end);
        const size_t width = c.valid ? CharMeasure(c.code) : c.length;
        if (measure + width > maxBytes)
            break;
        measure += width;
        end += c.length;
    }
    if (end == text.size())
        return text;
    // Back to the start of the character the cut would split.
    for (;;) {
        if (end == 0)
            break;
        const TUtf8Char next = DecodeUtf8(text, end);
        const size_t previous = PreviousCharStart(text, end);
        const TUtf8Char before = DecodeUtf8(text, previous);
        const bool split = (next.valid && JoinsPrevious(next.code)) ||
                           (before.valid && before.code == ZeroWidthJoiner);
        if (!split)
            break;
        end = previous;
    }
    return text.substr(0, end);
}

void AppendPercentEncoded(std::string& out, std::string_view utf8) {
    static const char digits[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out += '%';
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
}
