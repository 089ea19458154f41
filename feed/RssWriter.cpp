// The RSS 1.0 feed writer: composes a project's feed in CP932, converts it once and writes it
// in one piece.
#include "feed/RssWriter.h"

#include "BuildSettings.h"
#include "feed/FeedEncoding.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "text/SjisText.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::string_view CrLf = "\r\n";
constexpr int DescriptionCut = 200;

// The extension of a stylesheet path in upper case: from the last full stop to the end, unless a
// backslash or a colon follows it. A slash does not end it.
std::string UpperExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos ||
        path.find_first_of("\\:", dot + 1) != std::string_view::npos)
        return std::string();
    std::string ext(path.substr(dot));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

// "#yyyymmddhhnn": tells apart items that share a URL.
std::string MinuteSuffix(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    char buf[40];
    std::snprintf(buf, sizeof buf, "#%04d%02d%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour,
                  p.Minute);
    return buf;
}

} // namespace

std::vector<const TRssItem*> SelectExportItems(const TRssProject& project) {
    std::vector<const TRssItem*> selected;
    const int limit = project.Options.NumExportItems;
    for (int i = 0; i < project.Items.Count() && static_cast<int>(selected.size()) < limit; ++i) {
        const TRssItem* item = project.Items.Items(i);
        if (item->Checked)
            selected.push_back(item);
    }
    return selected;
}

// The rdf:about of each selected item. An item whose URL was given out before (in any case) gets
// the URL with its minute; the test is on the URL, so a third item of that URL gets its own
// minute too.
std::vector<std::string> GiveOutIdentifiers(const std::vector<const TRssItem*>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    std::unordered_set<std::string> given; // folded
    given.reserve(items.size() * 2);
    for (const TRssItem* item : items) {
        std::string id = item->Url;
        if (given.contains(FoldCaseCp932(item->Url)))
            id += MinuteSuffix(item->DateTime);
        given.insert(FoldCaseCp932(id));
        ids.push_back(std::move(id));
    }
    return ids;
}

namespace {

size_t EstimateSize(const TRssProject& project, const std::vector<const TRssItem*>& items) {
    const TRssProjectOptions& o = project.Options;
    size_t n = 1024 + o.StyleSheet.size() + o.RssUrl.size() + o.RssTitle.size() + o.SiteUrl.size() +
               o.RssDescription.size();
    const size_t descriptionCopies = o.ContentEncoded ? 2 : 1;
    for (const TRssItem* item : items) {
        size_t description = 0;
        for (const auto& line : item->Description)
            description += line.size() + 6;
        n += 200 + item->Title.size() + 4 * item->Url.size() + descriptionCopies * description;
    }
    return n + n / 8;
}

// The feed in CP932, every line followed by CR LF.
std::string ComposeFeed(const TRssProject& project) {
    const TRssProjectOptions& o = project.Options;
    const std::vector<const TRssItem*> items = SelectExportItems(project);
    const std::vector<std::string> ids = GiveOutIdentifiers(items);

    std::string s;
    s.reserve(EstimateSize(project, items));
    auto line = [&s](std::string_view text) {
        s += text;
        s += CrLf;
    };
    auto element = [&s](std::string_view open, const std::string& value, std::string_view close) {
        s += open;
        s += value;
        s += close;
        s += CrLf;
    };

    line(IsEucJp(project) ? R"(<?xml version="1.0" encoding="EUC-JP"?>)"
                          : R"(<?xml version="1.0" encoding="UTF-8"?>)");
    if (!o.StyleSheet.empty()) {
        const std::string ext = UpperExtension(o.StyleSheet.str());
        if (ext == ".XSL")
            element(R"(<?xml-stylesheet type="text/xsl" href=")",
                    XmlEscape(o.StyleSheet.str(), AttrForm), R"("?>)");
        else if (ext == ".CSS")
            element(R"(<?xml-stylesheet type="text/css" href=")",
                    XmlEscape(o.StyleSheet.str(), AttrForm), R"("?>)");
    }
    line("");
    line("<rdf:RDF");
    line(R"(xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")");
    line(R"(xmlns:dc="http://purl.org/dc/elements/1.1/")");
    line(R"(xmlns:sy="http://purl.org/rss/1.0/modules/syndication/")");
    line(R"(xmlns:admin="http://webns.net/mvcb/")");
    if (o.ContentEncoded)
        line(R"(xmlns:content="http://purl.org/rss/1.0/modules/content/")");
    line(R"(xmlns="http://purl.org/rss/1.0/">)");
    line("");
    element(R"(<channel rdf:about=")", XmlEscape(o.RssUrl.str(), AttrForm), R"(">)");
    element("<title>", XmlEscape(o.RssTitle.str(), TextForm), "</title>");
    element("<link>", XmlEscape(o.SiteUrl.str(), TextForm), "</link>");
    element("<description><![CDATA[", XmlEscape(o.RssDescription.str(), CDataForm),
            "]]></description>");
    line("<dc:language>ja</dc:language>");
    element("<dc:date>", DateTimeToW3C(LatestItemDate(project)), "</dc:date>");
    line(R"(<admin:generatorAgent rdf:resource=")" CORVANE_GENERATOR_AGENT_URL R"(" />)");
    line("");
    line("<items>");
    line("<rdf:Seq>");
    for (const std::string& id : ids)
        element(R"(<rdf:li rdf:resource=")", XmlEscape(id, AttrForm), R"(" />)");
    line("</rdf:Seq>");
    line("</items>");
    line("");
    line("</channel>");

    for (size_t i = 0; i < items.size(); ++i) {
        const TRssItem& item = *items[i];
        line("");
        element(R"(<item rdf:about=")", XmlEscape(ids[i], AttrForm), R"(">)");
        element("<title>", XmlEscape(item.Title, TextForm), "</title>");
        element("<link>", XmlEscape(item.Url, TextForm), "</link>");
        const std::string description = XmlEscape(DescriptionText(item.Description), CDataForm);
        if (o.ContentEncoded) {
            element("<description><![CDATA[", TruncateText(description, DescriptionCut),
                    "]]></description>");
            element("<content:encoded><![CDATA[",
                    XmlEscape(DescriptionHtml(item.Description), CDataForm),
                    "]]></content:encoded>");
        } else {
            element("<description><![CDATA[", description, "]]></description>");
        }
        element("<dc:date>", DateTimeToW3C(item.DateTime), "</dc:date>");
        line("</item>");
    }
    line("");
    line("</rdf:RDF>");
    return s;
}

// Every line break becomes CR LF, the last line's included. Control characters that XML does not
// allow, the zero byte among them, are left out: one would make the feed unreadable, and a zero
// byte would cut it short. In UTF-8 and EUC-JP such a byte is never part of a longer character.
std::string NormalizeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 2);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n' && !IsXmlIllegalControl(static_cast<unsigned char>(c)))
            continue;
        out.append(text, start, i - start);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (c == '\r' || c == '\n')
            out += CrLf;
        start = i + 1;
    }
    out.append(text, start, std::string_view::npos);
    if (!out.ends_with(CrLf))
        out += CrLf;
    return out;
}

} // namespace

TDateTime LatestItemDate(const TRssProject& project) {
    TDateTime latest = 0;
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TDateTime d = project.Items.Items(i)->DateTime;
        if (d > latest)
            latest = d;
    }
    return latest;
}

std::string BuildRss(const TRssProject& project) {
    const std::string sjis = ComposeFeed(project);
    const std::string converted = IsEucJp(project) ? SjisToEuc(sjis) : SjisToUtf8(sjis);
    return NormalizeLineBreaks(converted);
}

void WriteRss(const TRssProject& project, const std::string& fileName) {
    WriteFileAtomic(fileName, BuildRss(project));
}
