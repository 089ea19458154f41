// The text helpers on any bytes: clean text, the escapes in UTF-8 and EUC-JP, the measure and its
// cuts, the CP932 conversions and slots, and the EUC-JP reader. The first bytes choose a cut
// length, escape flags and whether an EUC-JP value stands in a CDATA section; the rest is the
// text, taken as it is, read as CP932 and read as EUC-JP, so that Japanese text reaches every
// check and not only what random bytes happen to spell in UTF-8.
#include "FuzzSupport.h"

#include "model/StrictXml.h"
#include "platform/Cp932.h"
#include "platform/Utf8.h"
#include "tests/legacy/LegacyCp932Writers.h"
#include "text/EucJp.h"
#include "text/FeedText.h"
#include "text/UnicodeText.h"
#include "text/XmlEscape.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <optional>
#include <string>

using namespace corvane_fuzz;

namespace {

// Undoes xeText: with "&" always escaped, "&gt;" can only be the escape of "]]>".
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

// The UTF-8 escape as the EUC-JP one must decode: each character EUC-JP cannot carry as a
// character reference, which a CDATA section is closed around.
std::string AsEucJpDecodes(std::string_view utf8, bool inCData) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const TUtf8Char c = DecodeUtf8(utf8, i);
        if (c.code < 0x80 || EucJpCode(c.code) != 0) {
            out.append(utf8, i, c.length);
        } else {
            char reference[24];
            std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(c.code));
            out += inCData ? "]]>" + std::string(reference) + "<![CDATA[" : reference;
        }
        i += c.length;
    }
    return out;
}

// What an XML parser hands over: the text of the root and its first attribute.
class TCollector : public TStrictXmlParser::Handler {
public:
    std::string text;
    std::string attribute;
    void StartElementWithAttributes(const char*, const char* const* attributes) override {
        if (attributes[0] && attributes[1])
            attribute = attributes[1];
    }
    void StartElement(const char*) override {}
    void EndElement() override {}
    void Text(std::string_view utf8) override { text += utf8; }
};

TCollector Parse(std::string_view document) {
    TCollector collector;
    FUZZ_CHECK(ParseStrictXml(document, collector, "UTF-8"));
    return collector;
}

TCollector ParseEucJp(std::string_view document) {
    std::string utf8;
    size_t bad = 0;
    FUZZ_CHECK(DecodeEucJp(document, utf8, bad));
    return Parse(utf8);
}

// XML's line-end handling: CR LF and a lone CR become LF.
std::string XmlLines(std::string_view text) {
    return LineBreaksAsLf(text);
}

std::string EscapedEucJp(std::string_view text, int flags, bool inCData) {
    std::string out;
    AppendXmlEscapedEucJp(out, text, flags, inCData);
    return out;
}

void CheckEscapes(std::string_view text, int flags, bool inCData) {
    const std::string clean = CleanText(text);
    const std::string out = XmlEscape(text, flags);
    FUZZ_CHECK(IsCleanText(out));
    std::string appended = "prefix";
    AppendXmlEscaped(appended, text, flags);
    FUZZ_CHECK(appended == "prefix" + out);
    if (flags & xeText) {
        FUZZ_CHECK(out.find('<') == std::string::npos);
        FUZZ_CHECK(Unescape(out) == clean);
    }
    if (flags & (xeText | xeAttr))
        FUZZ_CHECK(out.find('"') == std::string::npos);
    if (flags & xeCData)
        FUZZ_CHECK(out.find("]]>") == std::string::npos);
    if (flags == 0)
        FUZZ_CHECK(out == clean);

    // EUC-JP: every byte decodes, to what the UTF-8 escape holds, but for the references.
    const std::string euc = EscapedEucJp(text, flags, inCData);
    std::string decoded;
    size_t bad = 0;
    FUZZ_CHECK(DecodeEucJp(euc, decoded, bad));
    FUZZ_CHECK(decoded == AsEucJpDecodes(out, inCData));

    // In each of the three places a value stands, the escape reads back as the clean text, from
    // UTF-8 and from EUC-JP alike: the documents are well-formed whatever the text.
    const std::string lines = XmlLines(clean);
    const std::string asText = "<a>" + XmlEscape(text, TextForm) + "</a>";
    FUZZ_CHECK(Parse(asText).text == lines);
    FUZZ_CHECK(ParseEucJp("<a>" + EscapedEucJp(text, TextForm, false) + "</a>").text == lines);

    std::string attribute = lines;
    for (char& c : attribute)
        if (c == '\t' || c == '\n')
            c = ' ';
    FUZZ_CHECK(Parse("<a b=\"" + XmlEscape(text, AttrForm) + "\"/>").attribute == attribute);
    FUZZ_CHECK(ParseEucJp("<a b=\"" + EscapedEucJp(text, AttrForm, false) + "\"/>").attribute ==
               attribute);

    const std::string inSection = XmlLines(ReplaceAll(clean, "]]>", "]]&gt;"));
    FUZZ_CHECK(Parse("<a><![CDATA[" + XmlEscape(text, CDataForm) + "]]></a>").text == inSection);
    FUZZ_CHECK(ParseEucJp("<a><![CDATA[" + EscapedEucJp(text, CDataForm, true) + "]]></a>").text ==
               inSection);
}

void CheckClean(std::string_view text) {
    const std::string clean = CleanText(text);
    FUZZ_CHECK(IsCleanText(clean));
    FUZZ_CHECK(IsCleanText(text) == (clean == text));
    const std::string valid = ValidUtf8(text);
    FUZZ_CHECK(IsValidUtf8(valid));
    FUZZ_CHECK(IsValidUtf8(text) == (valid == text));
    FUZZ_CHECK(SameText(text, FoldCase(text)));
    FUZZ_CHECK(FoldCase(text).size() == text.size());
}

// The measure: whole characters only, never more than the limit, and for text CP932 holds, the
// cut the CP932 bytes always had.
void CheckMeasure(std::string_view text, int maxBytes) {
    const size_t max = maxBytes < 0 ? 0 : static_cast<size_t>(maxBytes);
    const std::string_view prefix = Cp932Prefix(text, max);
    FUZZ_CHECK(prefix.data() == text.data());
    FUZZ_CHECK(Cp932Length(prefix) <= max);
    FUZZ_CHECK(Cp932Length(text) > max || prefix.size() == text.size());
    size_t i = 0;
    while (i < prefix.size())
        i += DecodeUtf8(text, i).length;
    FUZZ_CHECK(i == prefix.size());
    FUZZ_CHECK(TruncateText(text, maxBytes) ==
               std::string(prefix) + (prefix.size() < text.size() ? "..." : ""));
    if (const std::optional<std::string> cp932 = Utf8ToCp932(text)) {
        FUZZ_CHECK(Cp932Length(text) == cp932->size());
        FUZZ_CHECK(Utf8ToCp932(prefix) == std::string(legacy_cp932::Cp932Prefix(*cp932, max)));
    }
}

void CheckCp932(std::string_view text) {
    FUZZ_CHECK(IsValidUtf8(Cp932ToUtf8(text)));
    FUZZ_CHECK(IsValidUtf8(FromCp932Slot(text)));
    FUZZ_CHECK(IsValidUtf8(PeerTextToUtf8(text)));
    FUZZ_CHECK(FromCp932Slot(ToCp932Slot(text)) == ValidUtf8(text));
    const std::optional<std::string> cp932 = Utf8ToCp932(text);
    FUZZ_CHECK(FtpWireText(text) == (cp932 ? *cp932 : std::string(text)));
    if (cp932) {
        FUZZ_CHECK(Cp932ToUtf8(*cp932) == text);
        for (size_t i = 0; i < text.size();) {
            const TUtf8Char c = DecodeUtf8(text, i);
            FUZZ_CHECK(c.valid && Cp932Code(c.code) >= 0);
            i += c.length;
        }
    }
}

void CheckText(std::string_view text, int maxBytes, int flags, bool inCData) {
    CheckClean(text);
    CheckCp932(text);
    CheckMeasure(text, maxBytes);
    CheckEscapes(text, flags, inCData);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const int maxBytes = provider.ConsumeIntegralInRange<int>(-2, 300);
    const int flags = provider.ConsumeIntegralInRange<int>(0, 7);
    const bool inCData = provider.ConsumeBool();
    const std::string bytes = provider.ConsumeRemainingBytesAsString();

    CheckText(bytes, maxBytes, flags, inCData);
    CheckText(Cp932ToUtf8(bytes), maxBytes, flags, inCData);
    std::string fromEucJp;
    size_t bad = 0;
    if (DecodeEucJp(bytes, fromEucJp, bad)) {
        FUZZ_CHECK(IsValidUtf8(fromEucJp));
        CheckText(fromEucJp, maxBytes, flags, inCData);
    }
    return 0;
}
