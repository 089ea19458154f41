// The text converters on any bytes: CP932 <-> UTF-16 and UTF-8, the table-driven bulk forms, the
// EUC-JP arithmetic, XmlEscape and the cuts. The first bytes choose a cut length and escape flags;
// the rest is the text, read as CP932 and as UTF-8 alike.
#include "FuzzSupport.h"

#include "platform/Cp932.h"
#include "platform/Cp932Bulk.h"
#include "text/FeedText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

using namespace corvane_fuzz;

namespace {

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b < 0x80)
            n = 0;
        else if (b >= 0xC2 && b <= 0xDF)
            n = 1;
        else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        } else
            return false;
        if (n > 0 && i + n >= s.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            const unsigned low = k == 1 ? lo : 0x80;
            const unsigned high = k == 1 ? hi : 0xBF;
            if (c < low || c > high)
                return false;
        }
        i += n + 1;
    }
    return true;
}

// The characters of CP932 text as XmlEscape and Cp932Prefix see them: a lead byte and the byte
// after it are one character.
size_t CharWidth(std::string_view text, size_t i) {
    return IsSjisLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                        {"&lt;", '<'},
                                        {"&quot;", '"'},
                                        {"&gt;", '>'}}) {
            if (text.substr(i, entity.size()) == entity) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

void CheckConverters(std::string_view text) {
    // The bulk forms give byte for byte what the converter gives, behind what out already holds.
    const std::string utf8 = Cp932ToUtf8(text);
    FUZZ_CHECK(utf8.size() <= 3 * text.size());
    std::string bulk = "prefix";
    AppendCp932AsUtf8(bulk, text);
    FUZZ_CHECK(bulk == "prefix" + utf8);
    FUZZ_CHECK(SjisToUtf8(text) == utf8);

    const std::string cp932 = std::string(text);
    FUZZ_CHECK(cp932.size() <= text.size());
    bulk = "prefix";
    AppendUtf8AsCp932(bulk, text);
    FUZZ_CHECK(bulk == "prefix" + cp932);
    // The feed reader's own UTF-8 decoder agrees with the converter on well-formed text.
    if (IsValidUtf8(text))
        FUZZ_CHECK(Utf8ToSjis(text) == cp932);
    else
        (void)Utf8ToSjis(text);

    // Text as the program keeps it (what the encoder gives) survives a trip through UTF-16 and
    // through UTF-8 byte for byte; the first trip may map duplicates and bad bytes.
    const std::u16string units = Cp932ToUtf16(text);
    const std::string canonical = Utf16ToCp932(units);
    FUZZ_CHECK(Utf16ToCp932(Cp932ToUtf16(canonical)) == canonical);
    FUZZ_CHECK(std::string(Cp932ToUtf8(canonical)) == canonical);
    // Where every byte decoded to a character, the characters survive the trip.
    if (units.find(u'\uFFFD') == std::u16string::npos)
        FUZZ_CHECK(Cp932ToUtf16(canonical) == units);
}

void CheckEuc(std::string_view text) {
    const std::string euc = SjisToEuc(text);
    FUZZ_CHECK(euc.size() <= 2 * text.size());
    if (FitsEucJp(text))
        FUZZ_CHECK(EucToSjis(euc) == text);
    (void)EucToSjis(text);
}

void CheckCuts(std::string_view text, int maxBytes) {
    const size_t max = maxBytes < 0 ? 0 : static_cast<size_t>(maxBytes);
    const std::string_view prefix = Cp932Prefix(text, max);
    FUZZ_CHECK(prefix.data() == text.data());
    FUZZ_CHECK(prefix.size() <= text.size());
    if (text.size() <= max) {
        FUZZ_CHECK(prefix.size() == text.size());
    } else {
        FUZZ_CHECK(prefix.size() <= max);
        // Whole characters only, and as many as fit.
        size_t i = 0;
        while (i < prefix.size())
            i += CharWidth(text, i);
        FUZZ_CHECK(i == prefix.size());
        FUZZ_CHECK(prefix.size() + CharWidth(text, prefix.size()) > max);
    }
    const std::string cut = TruncateText(text, maxBytes);
    FUZZ_CHECK(cut == std::string(prefix) + (text.size() > max ? "..." : ""));
}

void CheckEscape(std::string_view text, int flags) {
    const std::string out = XmlEscape(text, flags);
    if (flags & xeText) {
        FUZZ_CHECK(out.find('<') == std::string::npos);
        FUZZ_CHECK(Unescape(out) == text);
    }
    if (flags & (xeText | xeAttr))
        FUZZ_CHECK(out.find('"') == std::string::npos);
    if (flags & xeCData) {
        // No "]]>" made of single-byte characters is left to end a CDATA section early.
        for (size_t i = 0; i < out.size(); i += CharWidth(out, i))
            FUZZ_CHECK(out.compare(i, 3, "]]>") != 0);
        // Nor does one appear once text the program keeps is converted for a UTF-8 feed.
        const std::string canonical = Utf16ToCp932(Cp932ToUtf16(text));
        FUZZ_CHECK(Cp932ToUtf8(XmlEscape(canonical, flags)).find("]]>") == std::string::npos);
    }
    if (flags == 0)
        FUZZ_CHECK(out == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const int maxBytes = provider.ConsumeIntegralInRange<int>(-2, 300);
    const int flags = provider.ConsumeIntegralInRange<int>(0, 7);
    const std::string text = provider.ConsumeRemainingBytesAsString();

    CheckConverters(text);
    CheckEuc(text);
    CheckCuts(text, maxBytes);
    CheckEscape(text, flags);
    return 0;
}
