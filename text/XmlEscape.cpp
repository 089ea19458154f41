#include "text/XmlEscape.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/Utf8.h"
#include "text/EucJp.h"
#include "text/UnicodeText.h"

#include <cstdio>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Eight ASCII bytes that all stand for themselves: no control, no "&", "<", quotation mark or "]".
inline bool WordIsPlain(std::uint64_t word) {
    return WordIsAscii(word) && !WordHasByteBelow(word, 0x20) && !WordHasByte(word, '&') &&
           !WordHasByte(word, '<') && !WordHasByte(word, '"') && !WordHasByte(word, ']');
}

void AppendReference(std::string& out, char32_t c, bool inCData) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(c));
    if (inCData)
        out += "]]>";
    out += buf;
    if (inCData)
        out += "<![CDATA[";
}

// Skips the bytes from i on that stand for themselves, sixteen or eight at a time.
inline size_t SkipPlain(const unsigned char* s, size_t i, size_t n) {
#ifdef __SSE2__
    // A signed comparison: bytes of 0x80 and above count as below 0x20 too.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i quot = _mm_set1_epi8('"');
    const __m128i bracket = _mm_set1_epi8(']');
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i look =
            _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, amp)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, quot)),
                                      _mm_cmpeq_epi8(v, bracket)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(look));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    while (i + 8 <= n && WordIsPlain(LoadWord(s + i)))
        i += 8;
    return i;
}

// The bytes of ASCII that need a look of their own: markup, and controls (line breaks and tabs
// among them, which stand for themselves).
constexpr bool NeedsLook(unsigned char b) {
    return b < 0x20 || b == '&' || b == '<' || b == '"' || b == ']';
}

// A character of three bytes that needs no check: U+1000-U+CFFF and U+E000-U+EFFF hold no
// surrogate and neither U+FFFE nor U+FFFF. Most Japanese text is made of them.
inline bool IsPlainThreeByte(const unsigned char* p) {
    return ((p[0] >= 0xE1 && p[0] <= 0xEC) || p[0] == 0xEE) && (p[1] & 0xC0) == 0x80 &&
           (p[2] & 0xC0) == 0x80;
}

// One pass for both encodings: ASCII is escaped the same way in both; a character above ASCII is
// checked and then copied (UTF-8) or looked up (EUC-JP). Bytes that need nothing are copied in
// runs.
template <bool EucJp>
void AppendEscaped(std::string& out, std::string_view text, int flags, bool inCData) {
    const size_t start = out.size();
    // What XML does not allow goes before anything else is looked at: "]]" and ">" on either side
    // of it are a CDATA end once it is gone. Rare, so the whole text goes again, made clean.
    auto again = [&] {
        out.resize(start);
        AppendEscaped<EucJp>(out, CleanText(text), flags, inCData);
    };
    const bool escText = flags & xeText;
    const bool escQuote = flags & (xeText | xeAttr);
    const bool escCData = flags & xeCData;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t run = 0; // the bytes from here on are copied as they are, up to i
    size_t i = 0;
    while (i < n) {
        i = SkipPlain(s, i, n);
        if (i >= n)
            break;
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (!NeedsLook(b)) {
                ++i;
                continue;
            }
            std::string_view replacement;
            size_t width = 1;
            if (IsXmlIllegalControl(b))
                return again();
            if (b == '&' && escText)
                replacement = "&amp;";
            else if (b == '<' && escText)
                replacement = "&lt;";
            else if (b == '"' && escQuote)
                replacement = "&quot;";
            else if (b == ']' && escCData && text.compare(i, 3, "]]>") == 0)
                replacement = "]]&gt;", width = 3;
            else {
                ++i;
                continue;
            }
            out.append(text, run, i - run);
            out += replacement;
            i += width;
            run = i;
            continue;
        }
        if constexpr (!EucJp) {
            // Characters above ASCII, with the plain ASCII between them, in a loop of their own.
            for (;;) {
                if (i + 3 <= n && IsPlainThreeByte(s + i)) {
                    i += 3;
                } else if (s[i] >= 0x80) {
                    const TUtf8Char c = DecodeUtf8(text, i);
                    if (!c.valid) {
                        out.append(text, run, i - run);
                        AppendUtf8(out, ReplacementChar);
                        run = i + c.length;
                    } else if (!IsXmlChar(c.code)) {
                        return again();
                    }
                    i += c.length;
                } else if (!NeedsLook(s[i])) {
                    ++i;
                } else {
                    break;
                }
                if (i >= n)
                    break;
            }
        } else {
            const TUtf8Char c = DecodeUtf8(text, i);
            if (c.valid && !IsXmlChar(c.code))
                return again();
            out.append(text, run, i - run);
            const char32_t code = c.valid ? c.code : ReplacementChar;
            const std::uint16_t euc = EucJpCode(code);
            if (euc != 0) {
                out += static_cast<char>(euc >> 8);
                out += static_cast<char>(euc & 0xFF);
            } else {
                AppendReference(out, code, inCData);
            }
            i += c.length;
            run = i;
        }
    }
    out.append(text, run, std::string_view::npos);
}

} // namespace

std::string XmlEscape(std::string_view text, int flags) {
    std::string out;
    out.reserve(text.size() + 16);
    AppendXmlEscaped(out, text, flags);
    return out;
}

void AppendXmlEscaped(std::string& out, std::string_view text, int flags) {
    AppendEscaped<false>(out, text, flags, false);
}

void AppendXmlEscapedEucJp(std::string& out, std::string_view text, int flags, bool inCData) {
    AppendEscaped<true>(out, text, flags, inCData);
}
