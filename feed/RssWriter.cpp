// The RSS 1.0 feed writer: composes a project's feed straight in its encoding and writes it in
// one piece.
#include "feed/RssWriter.h"

#include "BuildSettings.h"
#include "feed/FeedEncoding.h"
#include "platform/Ascii.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/Utf8.h"
#include "text/EucJp.h"
#include "text/FeedText.h"
#include "text/UnicodeText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// True when FoldCase would change the text: most URLs are in lower case already.
bool HasUpperCase(std::string_view text) {
    for (const char c : text)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

bool IsAscii(std::string_view text) {
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        if (!WordIsAscii(LoadWord(text.data() + i)))
            return false;
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

// What an older version published a URL's character as, where that reads back as the character
// itself: a URL that readers know an item by keeps its bytes.
bool PublishedAsItIs(char32_t c, bool eucJp) {
    return eucJp ? EucJpCode(c) != 0 : Cp932Code(c) >= 0;
}

// The folded identifiers given out so far, as views into texts that outlive the set: a flat
// table probed in place, as a feed of a hundred thousand items looks each one up. Its memory is
// kept by the thread for the next feed, like the feed's own buffers.
class TGivenIdentifiers {
public:
    explicit TGivenIdentifiers(size_t count) : table_(Table()) {
        size_t size = 16;
        while (size < 2 * count)
            size *= 2;
        table_.slots.assign(size, Slot());
        table_.keys.clear();
        table_.keys.reserve(2 * count);
    }
    ~TGivenIdentifiers() {
        if (table_.slots.capacity() > KeptSlots) {
            std::vector<Slot>().swap(table_.slots);
            std::vector<std::string_view>().swap(table_.keys);
        }
    }
    TGivenIdentifiers(const TGivenIdentifiers&) = delete;
    TGivenIdentifiers& operator=(const TGivenIdentifiers&) = delete;

    bool Contains(std::string_view key) const { return Find(key).index != 0; }
    void Insert(std::string_view key) {
        Slot& slot = Find(key);
        if (slot.index != 0)
            return;
        table_.keys.push_back(key);
        slot.index = static_cast<std::uint32_t>(table_.keys.size());
    }

private:
    static constexpr size_t KeptSlots = 1u << 22;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t index = 0; // into keys, plus one; 0: free
    };
    struct Storage {
        std::vector<Slot> slots; // never more than half full
        std::vector<std::string_view> keys;
    };
    static Storage& Table() {
        thread_local Storage storage;
        return storage;
    }
    // The slot of key, or the free slot where it belongs.
    Slot& Find(std::string_view key) const {
        const size_t hash = std::hash<std::string_view>()(key);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        const size_t mask = table_.slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = table_.slots[i];
            if (slot.index == 0) {
                slot.hash = tag;
                return slot;
            }
            if (slot.hash == tag && table_.keys[slot.index - 1] == key)
                return slot;
        }
    }

    Storage& table_;
};

} // namespace

// The rdf:about of each selected item: its URL as a URI (PublishedUrl). An item whose URL was
// given out before (in any case) gets the URL with its minute; the test is on the URL, so a third
// item of that URL gets its own minute too.
std::string PublishedUrl(std::string_view url, bool eucJp) {
    if (IsAscii(url))
        return std::string(url);
    std::string out;
    out.reserve(url.size() + 16);
    for (size_t i = 0; i < url.size();) {
        const TUtf8Char c = DecodeUtf8(url, i);
        if (c.code < 0x80 || (c.valid && PublishedAsItIs(c.code, eucJp)))
            out.append(url, i, c.length);
        else
            AppendPercentEncoded(out, c.valid ? url.substr(i, c.length) : "\uFFFD");
        i += c.length;
    }
    return out;
}

namespace {

// Which items' identifiers carry their minute, the rule of GiveOutIdentifiers, without building
// the identifiers: the writer puts them together as it writes.
std::vector<bool> IdentifiersWithMinute(const std::vector<const TRssItem*>& items) {
    std::vector<bool> withMinute(items.size(), false);
    TGivenIdentifiers given(items.size());
    // Folded texts that are not an item's URL as it stands, at most two an item; reserved, so
    // that none ever moves.
    std::vector<std::string> folded;
    folded.reserve(2 * items.size());
    for (size_t k = 0; k < items.size(); ++k) {
        const TRssItem* item = items[k];
        std::string_view key = item->Url;
        if (HasUpperCase(item->Url))
            key = folded.emplace_back(FoldCase(item->Url));
        if (given.Contains(key)) {
            withMinute[k] = true;
            // "#" and digits: the same in any case.
            key = folded.emplace_back(std::string(key) + MinuteSuffix(item->DateTime));
        }
        given.Insert(key);
    }
    return withMinute;
}

} // namespace

std::vector<std::string> GiveOutIdentifiers(const std::vector<const TRssItem*>& items, bool eucJp) {
    const std::vector<bool> withMinute = IdentifiersWithMinute(items);
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        ids.push_back(PublishedUrl(items[k]->Url, eucJp) +
                      (withMinute[k] ? MinuteSuffix(items[k]->DateTime) : std::string()));
    return ids;
}

namespace {

char* PutTwoDigits(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// Appends DateTimeToW3C(value) without going through a format string for every item.
void AppendW3C(std::string& out, TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    if (p.Year < 1000 || p.Year > 9999) {
        out += DateTimeToW3C(value);
        return;
    }
    char buf[25];
    char* q = PutTwoDigits(buf, p.Year / 100);
    q = PutTwoDigits(q, p.Year % 100);
    *q++ = '-';
    q = PutTwoDigits(q, p.Month);
    *q++ = '-';
    q = PutTwoDigits(q, p.Day);
    *q++ = 'T';
    q = PutTwoDigits(q, p.Hour);
    *q++ = ':';
    q = PutTwoDigits(q, p.Minute);
    *q++ = ':';
    q = PutTwoDigits(q, p.Second);
    const int offset = LocalUtcOffset(value);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    *q++ = offset < 0 ? '-' : '+';
    q = PutTwoDigits(q, minutes / 60);
    *q++ = ':';
    q = PutTwoDigits(q, minutes % 60);
    out.append(buf, static_cast<size_t>(q - buf));
}

// DescriptionText and DescriptionHtml of an item, into buffers that the next item reuses.
void JoinDescription(const TStringList& lines, std::string& text) {
    text.clear();
    for (const auto& line : lines) {
        text += line;
        text += CrLf;
    }
}

void DescriptionTextInto(const TStringList& lines, std::string& text) {
    JoinDescription(lines, text);
    if (text.size() >= 3 && text.ends_with(CrLf))
        text.resize(text.size() - 2);
}

void DescriptionHtmlInto(const TStringList& lines, std::string& joined, std::string& html) {
    JoinDescription(lines, joined);
    html.clear();
    size_t pos = 0;
    for (;;) {
        const size_t hit = joined.find(CrLf, pos);
        if (hit == std::string::npos)
            break;
        html.append(joined, pos, hit - pos);
        html += "<br />";
        pos = hit + 2;
    }
    html.append(joined, pos, std::string::npos);
}

// Room for the whole feed, reserved at once so that composing it seldom moves it.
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

// The feed in its encoding, every line followed by CR LF, appended to s. Values are escaped and
// encoded as they are appended (XmlEscape.h); URLs go out as URIs.
void ComposeFeed(const TRssProject& project, std::string& s) {
    const TRssProjectOptions& o = project.Options;
    const bool eucJp = IsEucJp(project);
    const std::vector<const TRssItem*> items = SelectExportItems(project);
    const std::vector<bool> withMinute = IdentifiersWithMinute(items);
    s.reserve(s.size() + EstimateSize(project, items));

    auto line = [&s](std::string_view text) {
        s += text;
        s += CrLf;
    };
    // The writer escapes for a CDATA section with CDataForm alone, and only there.
    auto value = [&s, eucJp](std::string_view text, int flags, bool inCData) {
        if (eucJp)
            AppendXmlEscapedEucJp(s, text, flags, inCData);
        else
            AppendXmlEscaped(s, text, flags);
    };
    auto element = [&s, &value](std::string_view open, std::string_view text, int flags,
                                std::string_view close) {
        s += open;
        value(text, flags, flags == CDataForm);
        s += close;
        s += CrLf;
    };
    // A URL as published; most are ASCII and go as they are, without a copy.
    std::string encodedUrl;
    auto published = [&encodedUrl, eucJp](std::string_view url) -> std::string_view {
        if (IsAscii(url))
            return url;
        encodedUrl = PublishedUrl(url, eucJp);
        return encodedUrl;
    };
    auto identifier = [&](size_t k, std::string_view open, std::string_view close) {
        s += open;
        value(published(items[k]->Url), AttrForm, false);
        if (withMinute[k])
            s += MinuteSuffix(items[k]->DateTime);
        s += close;
        s += CrLf;
    };

    line(eucJp ? R"(<?xml version="1.0" encoding="EUC-JP"?>)"
               : R"(<?xml version="1.0" encoding="UTF-8"?>)");
    if (!o.StyleSheet.empty()) {
        const std::string ext = UpperExtension(o.StyleSheet.str());
        if (ext == ".XSL")
            element(R"(<?xml-stylesheet type="text/xsl" href=")",
                    PublishedUrl(o.StyleSheet.str(), eucJp), AttrForm, R"("?>)");
        else if (ext == ".CSS")
            element(R"(<?xml-stylesheet type="text/css" href=")",
                    PublishedUrl(o.StyleSheet.str(), eucJp), AttrForm, R"("?>)");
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
    element(R"(<channel rdf:about=")", PublishedUrl(o.RssUrl.str(), eucJp), AttrForm, R"(">)");
    element("<title>", o.RssTitle.str(), TextForm, "</title>");
    element("<link>", PublishedUrl(o.SiteUrl.str(), eucJp), TextForm, "</link>");
    element("<description><![CDATA[", o.RssDescription.str(), CDataForm, "]]></description>");
    line("<dc:language>ja</dc:language>");
    s += "<dc:date>";
    AppendW3C(s, LatestItemDate(project));
    line("</dc:date>");
    line(R"(<admin:generatorAgent rdf:resource=")" CORVANE_GENERATOR_AGENT_URL R"(" />)");
    line("");
    line("<items>");
    line("<rdf:Seq>");
    for (size_t k = 0; k < items.size(); ++k)
        identifier(k, R"(<rdf:li rdf:resource=")", R"(" />)");
    line("</rdf:Seq>");
    line("</items>");
    line("");
    line("</channel>");

    std::string description, joined, escaped;
    for (size_t i = 0; i < items.size(); ++i) {
        const TRssItem& item = *items[i];
        line("");
        identifier(i, R"(<item rdf:about=")", R"(">)");
        element("<title>", item.Title, TextForm, "</title>");
        element("<link>", published(item.Url), TextForm, "</link>");
        DescriptionTextInto(item.Description, description);
        if (o.ContentEncoded) {
            // The cut measures the escaped text, and its "..." stands inside the CDATA section.
            escaped.clear();
            AppendXmlEscaped(escaped, description, CDataForm);
            const std::string_view kept = Cp932Prefix(escaped, DescriptionCut);
            s += "<description><![CDATA[";
            value(kept, 0, true); // escaped already
            if (kept.size() < escaped.size())
                s += "...";
            line("]]></description>");
            DescriptionHtmlInto(item.Description, joined, description);
            element("<content:encoded><![CDATA[", description, CDataForm, "]]></content:encoded>");
        } else {
            element("<description><![CDATA[", description, CDataForm, "]]></description>");
        }
        s += "<dc:date>";
        AppendW3C(s, item.DateTime);
        line("</dc:date>");
        line("</item>");
    }
    line("");
    line("</rdf:RDF>");
}

// True unless every line of the text already ends in CR LF and it holds no control
// character that XML forbids: the common case, which then needs no second copy. Sixteen bytes at a
// time: in a block, the line feeds must stand exactly one after the carriage returns.
bool NeedsLineBreakFix(std::string_view text) {
    if (!text.ends_with(CrLf))
        return true;
    const char* p = text.data();
    size_t n = text.size();
    unsigned carry = 0; // the block before ended in a carriage return
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i limit = _mm_set1_epi8(0x1F);
    while (n >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i isCr = _mm_cmpeq_epi8(v, cr);
        const __m128i isLf = _mm_cmpeq_epi8(v, lf);
        // Unsigned: a byte is below 0x20 when the larger of it and 0x1F is 0x1F.
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, limit), limit);
        const __m128i allowed = _mm_or_si128(_mm_or_si128(isCr, isLf), _mm_cmpeq_epi8(v, tab));
        if (_mm_movemask_epi8(_mm_andnot_si128(allowed, low)) != 0)
            return true;
        const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(isCr));
        const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(isLf));
        if (lfs != (((crs << 1) | carry) & 0xFFFF))
            return true;
        carry = crs >> 15;
        p += 16;
        n -= 16;
    }
#endif
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (carry != (c == '\n' ? 1u : 0u))
            return true;
        carry = c == '\r' ? 1 : 0;
        if (c != '\r' && c != '\n' && IsXmlIllegalControl(static_cast<unsigned char>(c)))
            return true;
    }
    return carry != 0;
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

namespace {

// The buffer a thread composes its feeds in, kept for its next feed: saving a large feed again
// and again then touches no fresh memory (on a virtual machine each fresh page costs as much as
// writing a few kilobytes). One grown past all reason is let go after use.
struct TFeedBuffers {
    static constexpr size_t KeptCapacity = 128u << 20;
    std::string bytes;
    void ReleaseLarge() {
        if (bytes.capacity() > KeptCapacity)
            std::string().swap(bytes);
    }
};

TFeedBuffers& FeedBuffers() {
    thread_local TFeedBuffers buffers;
    return buffers;
}

// The feed file's bytes, in the thread's buffer until its next feed, every line break made CR LF.
std::string_view ComposeRssBytes(const TRssProject& project) {
    TFeedBuffers& b = FeedBuffers();
    b.bytes.clear();
    ComposeFeed(project, b.bytes);
    if (NeedsLineBreakFix(b.bytes))
        b.bytes = NormalizeLineBreaks(b.bytes);
    return b.bytes;
}

struct TReleaseLargeBuffers {
    ~TReleaseLargeBuffers() { FeedBuffers().ReleaseLarge(); }
};

} // namespace

std::string BuildRss(const TRssProject& project) {
    TReleaseLargeBuffers release;
    return std::string(ComposeRssBytes(project));
}

void WriteRss(const TRssProject& project, const std::string& fileName) {
    TReleaseLargeBuffers release;
    WriteFileAtomic(fileName, ComposeRssBytes(project));
}
