#include "model/StoreText.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/Utf8.h"
#include "text/UnicodeText.h"
#include "text/XmlEscape.h"

#include <cstring>

namespace {

// Eight bytes of ASCII that all stand for themselves (a tab is left to the byte road).
bool WordIsPlain(std::uint64_t word) {
    return WordIsAscii(word) && !WordHasByteBelow(word, 0x20) && !WordHasByte(word, '&') &&
           !WordHasByte(word, '<') && !WordHasByte(word, '"') && !WordHasByte(word, ']');
}

char* PutLiteral(char* out, std::string_view literal) {
    std::memcpy(out, literal.data(), literal.size());
    return out + literal.size();
}

// What XML does not allow is dropped before anything else, as if the value had never held it: a
// CR and an LF on either side of it are one line break. Rare, so the whole value goes again.
char* PutCleaned(char* out, std::string_view utf8, int escapeFlags) {
    thread_local std::string cleaned;
    cleaned = CleanText(WithoutXmlIllegalControls(utf8));
    return PutStoreValue(out, cleaned, escapeFlags);
}

} // namespace

char* PutStoreValue(char* out, std::string_view utf8, int escapeFlags) {
    char* const start = out;
    const bool escText = escapeFlags & xeText;
    const bool escQuote = escapeFlags & (xeText | xeAttr);
    const bool escCData = escapeFlags & xeCData;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        // Runs of plain ASCII eight bytes at a time, and characters above ASCII in a loop of
        // their own: text switches between the two only now and then.
        while (i + 8 <= n && WordIsPlain(LoadWord(s + i))) {
            std::memcpy(out, s + i, 8);
            out += 8;
            i += 8;
        }
        while (i < n && s[i] >= 0x80) {
            const TUtf8Char c = DecodeUtf8(utf8, i);
            if (!c.valid) {
                out = PutLiteral(out, "\xEF\xBF\xBD");
            } else if (IsXmlChar(c.code)) {
                std::memcpy(out, s + i, c.length);
                out += c.length;
            } else {
                return PutCleaned(start, utf8, escapeFlags);
            }
            i += c.length;
        }
        if (i >= n)
            break;
        const unsigned char b = s[i];
        if (b >= 0x80)
            continue;
        if (b == '\r' || b == '\n') {
            out = PutLiteral(out, "\r\n");
            i += b == '\r' && i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
        } else if (b == ']' && escCData && i + 2 < n && s[i + 1] == ']' && s[i + 2] == '>') {
            out = PutLiteral(out, "]]&gt;");
            i += 3;
        } else {
            if (b == '&' && escText)
                out = PutLiteral(out, "&amp;");
            else if (b == '<' && escText)
                out = PutLiteral(out, "&lt;");
            else if (b == '"' && escQuote)
                out = PutLiteral(out, "&quot;");
            else if (!IsXmlIllegalControl(b))
                *out++ = static_cast<char>(b);
            else
                return PutCleaned(start, utf8, escapeFlags);
            ++i;
        }
    }
    return out;
}

void AppendStoreValue(std::string& out, std::string_view utf8, int escapeFlags) {
    const size_t base = out.size();
    out.resize(base + StoreValueRoom(utf8.size()));
    char* const end = PutStoreValue(out.data() + base, utf8, escapeFlags);
    out.resize(static_cast<size_t>(end - out.data()));
}
