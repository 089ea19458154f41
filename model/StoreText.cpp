#include "model/StoreText.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/Cp932Bulk.h"
#include "text/SjisText.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Appends the value converted, every line break (CR LF, lone CR, lone LF) as CR LF. A line is
// converted up to its break, so a lead byte in front of a break stands alone.
void AppendConverted(std::string& out, std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        AppendCp932AsUtf8(out, text.substr(start, i - start));
        out.append("\r\n");
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    AppendCp932AsUtf8(out, text.substr(start));
}

// XmlEscape's rules on UTF-8, where no byte of a multi-byte character is ASCII.
void AppendEscaped(std::string& out, std::string_view utf8, int flags) {
    const bool escText = flags & xeText;
    const bool escQuote = flags & (xeText | xeAttr);
    const bool escCData = flags & xeCData;
    size_t run = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        std::string_view entity;
        size_t width = 1;
        if (c == '&' && escText)
            entity = "&amp;";
        else if (c == '<' && escText)
            entity = "&lt;";
        else if (c == '"' && escQuote)
            entity = "&quot;";
        else if (c == ']' && escCData && utf8.compare(i, 3, "]]>") == 0)
            entity = "]]&gt;", width = 3;
        else
            continue;
        out.append(utf8.substr(run, i - run));
        out.append(entity);
        i += width - 1;
        run = i + 1;
    }
    out.append(utf8.substr(run));
}

// What the one pass does with a byte where it meets it (not as the second byte of a pair).
enum ByteKind : unsigned char {
    bkPlain,   // ASCII that stands for itself and needs no care
    bkLead,    // may start a double-byte character
    bkHigh,    // a character of its own above ASCII
    bkMarkup,  // "&", "<", the quotation mark, "]", CR or LF
    bkControl, // not allowed in XML: the converter's road drops it before anything else
};

struct OnePass {
    const TCp932Utf8Table* table = nullptr;
    std::array<ByteKind, 256> kind{};
    // The table's pairs, but a lead byte before CR or LF stands alone: a line break ends the
    // line the converter is given.
    std::vector<std::uint32_t> pair;
};

OnePass MakeOnePass() {
    OnePass pass;
    pass.table = Cp932Utf8Table();
    if (pass.table == nullptr)
        return pass;
    for (unsigned b = 0; b < 256; ++b) {
        ByteKind k = bkPlain;
        if (b >= 0x80)
            k = pass.table->lead[b] ? bkLead : bkHigh;
        else if (b == '&' || b == '<' || b == '"' || b == ']' || b == '\r' || b == '\n')
            k = bkMarkup;
        else if (IsXmlIllegalControl(static_cast<unsigned char>(b)))
            k = bkControl;
        pass.kind[b] = k;
    }
    pass.pair = pass.table->pair;
    for (unsigned b = 0; b < 256; ++b) {
        if (pass.table->lead[b]) {
            pass.pair[b * 256 + '\r'] = pass.table->single[b];
            pass.pair[b * 256 + '\n'] = pass.table->single[b];
        }
    }
    return pass;
}

const OnePass& Pass() {
    static const OnePass pass = MakeOnePass();
    return pass;
}

// Eight bytes of ASCII that all stand for themselves (a tab is left to the byte road).
bool WordIsPlain(std::uint64_t word) {
    return WordIsAscii(word) && !WordHasByteBelow(word, 0x20) && !WordHasByte(word, '&') &&
           !WordHasByte(word, '<') && !WordHasByte(word, '"') && !WordHasByte(word, ']');
}

// Stores the packed bytes of a table entry; up to four bytes are written, its length counts.
char* PutPacked(char* out, std::uint32_t packed) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &packed, 4);
    } else {
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<char>(packed >> (8 * k));
    }
    return out + ((packed >> TCp932Utf8Table::LengthShift) & 3);
}

char* PutLiteral(char* out, std::string_view literal) {
    std::memcpy(out, literal.data(), literal.size());
    return out + literal.size();
}

char* PutByConverter(char* out, std::string_view cp932, int escapeFlags) {
    thread_local std::string value;
    value.clear();
    AppendStoreValue(value, cp932, escapeFlags);
    std::memcpy(out, value.data(), value.size());
    return out + value.size();
}

} // namespace

void AppendStoreValue(std::string& out, std::string_view cp932, int escapeFlags) {
    // Control characters that XML does not allow never reach the file, however they got into
    // the model: one such byte would make the whole file unreadable.
    std::string cleaned;
    if (HasXmlIllegalControls(cp932)) {
        cleaned = WithoutXmlIllegalControls(cp932);
        cp932 = cleaned;
    }
    if (escapeFlags == 0) {
        AppendConverted(out, cp932);
        return;
    }
    std::string utf8;
    AppendConverted(utf8, cp932);
    AppendEscaped(out, utf8, escapeFlags);
}

// Output bytes that are ASCII come only from input bytes that are ASCII and met on their own
// (the table is refused otherwise), at the same places but for line breaks; so escaping the
// input as it is read gives what escaping the converted text gives.
char* PutStoreValue(char* out, std::string_view cp932, int escapeFlags) {
    const OnePass& pass = Pass();
    if (pass.table == nullptr)
        return PutByConverter(out, cp932, escapeFlags);
    const TCp932Utf8Table& table = *pass.table;
    const bool escText = escapeFlags & xeText;
    const bool escQuote = escapeFlags & (xeText | xeAttr);
    const bool escCData = escapeFlags & xeCData;
    const auto* s = reinterpret_cast<const unsigned char*>(cp932.data());
    const size_t n = cp932.size();
    char* const start = out;
    size_t i = 0;
    // Runs of one kind are taken in loops of their own: text alternates between Japanese and
    // ASCII only now and then, and a switch on every byte would mispredict at every change.
    while (i < n) {
        unsigned char b = s[i];
        ByteKind kind = pass.kind[b];
        if (kind == bkLead || kind == bkHigh) {
            do {
                if (kind == bkLead && i + 1 < n) {
                    const std::uint32_t packed = pass.pair[b * 256u + s[i + 1]];
                    out = PutPacked(out, packed);
                    i += (packed & TCp932Utf8Table::TakesNext) ? 2 : 1;
                } else {
                    out = PutPacked(out, table.single[b]);
                    ++i;
                }
                if (i >= n)
                    return out;
                b = s[i];
                kind = pass.kind[b];
            } while (kind == bkLead || kind == bkHigh);
        }
        if (kind == bkPlain) {
            for (;;) {
                if (i + 8 <= n && WordIsPlain(LoadWord(s + i))) {
                    std::memcpy(out, s + i, 8);
                    out += 8;
                    i += 8;
                } else {
                    *out++ = static_cast<char>(b);
                    ++i;
                }
                if (i >= n)
                    return out;
                b = s[i];
                kind = pass.kind[b];
                if (kind != bkPlain)
                    break;
            }
            if (kind == bkLead || kind == bkHigh)
                continue;
        }
        if (kind == bkControl) {
            // Dropping it may join the bytes around it into one character: the converter's road
            // sees to that.
            return PutByConverter(start, cp932, escapeFlags);
        }
        // Markup.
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
            else
                *out++ = static_cast<char>(b);
            ++i;
        }
    }
    return out;
}
