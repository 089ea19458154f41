#include "text/XmlEscape.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/Utf8.h"
#include "text/EucJp.h"
#include "text/UnicodeText.h"

#include <cstdio>

namespace {

// Eight ASCII bytes that all stand for themselves: no control, no "&", "<", quotation mark or "]".
bool WordIsPlain(std::uint64_t word) {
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
    const size_t n = text.size();
    size_t run = 0; // the bytes from here on are copied as they are, up to i
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && WordIsPlain(LoadWord(text.data() + i))) {
            i += 8;
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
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
        const TUtf8Char c = DecodeUtf8(text, i);
        if constexpr (!EucJp) {
            if (c.valid && IsXmlChar(c.code)) {
                i += c.length;
                continue;
            }
            if (c.valid)
                return again();
            out.append(text, run, i - run);
            AppendUtf8(out, ReplacementChar);
        } else {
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
        }
        i += c.length;
        run = i;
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
