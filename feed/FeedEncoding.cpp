#include "feed/FeedEncoding.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "text/EucJp.h"

bool IsEucJp(const TRssProject& project) {
    return SameAsciiText(project.Options.RssEncoding.str(), "EUC-JP");
}

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding the XML declaration at the very start of data names; empty without one.
std::string_view DeclaredEncoding(std::string_view data) {
    if (!data.starts_with("<?xml") || data.size() < 6 || !IsXmlSpace(data[5]))
        return {};
    const size_t end = data.find("?>");
    const std::string_view declaration = data.substr(0, end);
    for (size_t at = declaration.find("encoding"); at != std::string_view::npos;
         at = declaration.find("encoding", at + 1)) {
        if (!IsXmlSpace(declaration[at - 1]))
            continue;
        size_t i = at + 8;
        while (i < declaration.size() && IsXmlSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || declaration[i] != '=')
            continue;
        ++i;
        while (i < declaration.size() && IsXmlSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
            return {};
        const size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string_view::npos)
            return {};
        return declaration.substr(i + 1, close - i - 1);
    }
    return {};
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names)
        if (SameAsciiText(name, n))
            return true;
    return false;
}

} // namespace

bool ParseFeedXml(std::string_view data, TStrictXmlParser::Handler& handler, std::string* error) {
    if (data.starts_with(Utf8ByteOrderMark))
        return ParseStrictXml(data, handler, "UTF-8");
    const std::string_view encoding = DeclaredEncoding(data);
    if (encoding.empty() || IsOneOf(encoding, {"UTF-8", "UTF8"}))
        return ParseStrictXml(data, handler, "UTF-8");
    // The bytes are decoded here, and the parser is told the result is UTF-8, so that the
    // declaration is not applied a second time.
    std::string utf8;
    if (IsOneOf(encoding, {"EUC-JP", "EUCJP", "X-EUC-JP"})) {
        size_t bad = 0;
        if (!DecodeEucJp(data, utf8, bad)) {
            if (error)
                *error = "EUC-JP として読めないバイトがあります（先頭から " +
                         std::to_string(bad + 1) + " バイト目）";
            return false;
        }
        return ParseStrictXml(utf8, handler, "UTF-8");
    }
    if (IsOneOf(encoding,
                {"Shift_JIS", "SHIFT-JIS", "SJIS", "X-SJIS", "Windows-31J", "CP932", "MS_Kanji"})) {
        utf8 = Cp932ToUtf8(data);
        // CP932 has no U+FFFD of its own: one in the result stands for bytes that are no
        // character.
        if (utf8.find("\xEF\xBF\xBD") != std::string::npos) {
            if (error)
                *error = "Shift_JIS として読めないバイトがあります";
            return false;
        }
        return ParseStrictXml(utf8, handler, "UTF-8");
    }
    return ParseStrictXml(data, handler, nullptr);
}
