// The feed reader on any bytes, beside the reader the long way round. A feed that reads is then
// written by the feed writer, in UTF-8 or EUC-JP, and read once more: a feed this program writes
// must always be one it can read back. A project of what it read, restricted to text CP932
// holds, is published as the CP932 writer did.
#include "Cp932Comparison.h"
#include "FuzzSupport.h"

#include "feed/FeedEncoding.h"
#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "model/XmlNodes.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "text/FeedText.h"
#include "text/UnicodeText.h"

#include <string>
#include <typeinfo>

using namespace corvane_fuzz;

namespace {

// The one message of a malformed feed, the reason behind it when there is one.
constexpr std::string_view LoadFailedMessage = "RSSファイルの読み込みに失敗しました";
constexpr std::string_view RssNamespace = "http://purl.org/rss/1.0/";

enum class ReadOutcome { Read, BadDate, Malformed };

// What ReadRss documents: a malformed feed throws std::runtime_error with LoadFailedMessage, a bad
// date EConvertError. Any other exception, a subclass of runtime_error included, is a finding.
ReadOutcome Read(TRssProject& project, std::string_view data) {
    try {
        ReadRss(project, data);
        return ReadOutcome::Read;
    } catch (const EConvertError&) {
        return ReadOutcome::BadDate;
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(typeid(e) == typeid(std::runtime_error));
        const std::string_view what = e.what();
        FUZZ_CHECK(what == LoadFailedMessage ||
                   (what.starts_with(LoadFailedMessage) &&
                    what.substr(LoadFailedMessage.size()).starts_with(": ")));
        return ReadOutcome::Malformed;
    }
}

// Whether the root element names RSS 1.0's namespace in an attribute. The document tree keeps no
// attributes, so they are looked at on the way into it.
thread_local bool rootNamesRss10 = false;

class TRootAttributes : public TStrictXmlParser::Handler {
public:
    explicit TRootAttributes(TStrictXmlParser::Handler& tree) : tree_(tree) {}
    void StartElementWithAttributes(const char* name, const char* const* attributes) override {
        if (depth_++ == 0)
            for (size_t k = 0; attributes[k] && attributes[k + 1]; k += 2)
                rootNamesRss10 = rootNamesRss10 || attributes[k + 1] == RssNamespace;
        tree_.StartElementWithAttributes(name, attributes);
    }
    void StartElement(const char* name) override {
        ++depth_;
        tree_.StartElement(name);
    }
    void EndElement() override {
        --depth_;
        tree_.EndElement();
    }
    void Text(std::string_view utf8) override { tree_.Text(utf8); }

private:
    TStrictXmlParser::Handler& tree_;
    int depth_ = 0;
};

bool ParseNotingRoot(std::string_view data, TStrictXmlParser::Handler& tree, std::string* error) {
    rootNamesRss10 = false;
    TRootAttributes handler(tree);
    return ParseFeedXml(data, handler, error);
}

// The reader the long way round: a tree of the whole document, each text looked up in the tree.
// ReadRss reads only the texts it keeps, as the document streams past; it must give the same
// items on every input.
ReadOutcome ReadThroughDocument(TRssProject& project, std::string_view data) {
    TXmlDocument document;
    if (!document.Load(data, ParseNotingRoot)) {
        // Unreadable bytes that name neither rdf:RDF nor RSS 1.0 are no feed of ours.
        const bool ours = data.find("rdf:RDF") != std::string_view::npos &&
                          data.find(RssNamespace) != std::string_view::npos;
        return ours ? ReadOutcome::Malformed : ReadOutcome::Read;
    }
    const TXmlElement root = document.Root();
    if (root.Name() != "rdf:RDF" || !rootNamesRss10)
        return ReadOutcome::Read;
    for (const TXmlElement& element : root.Children("item")) {
        auto item = std::make_unique<TRssItem>();
        item->Title = element.FindDescendant("title").TextContent();
        item->Url = element.FindDescendant("link").TextContent();
        item->Description = SplitLines(element.FindDescendant("description").TextContent());
        try {
            item->DateTime = W3CToDateTime(element.FindDescendant("dc:date").TextContent());
        } catch (const EConvertError&) {
            return ReadOutcome::BadDate;
        }
        project.Items.Add(std::move(item));
    }
    project.Items.SortByDate();
    return ReadOutcome::Read;
}

bool SameItems(const TRssItemList& a, const TRssItemList& b) {
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i) {
        const TRssItem& x = *a.Items(i);
        const TRssItem& y = *b.Items(i);
        if (x.Title != y.Title || x.Url != y.Url || x.Description != y.Description ||
            x.DateTime != y.DateTime)
            return false;
    }
    return true;
}

bool IsSortedNewestFirst(const TRssItemList& items) {
    for (int i = 1; i < items.Count(); ++i)
        if (items.Items(i - 1)->DateTime < items.Items(i)->DateTime)
            return false;
    return true;
}

// A description as it comes back from a feed: written as its lines joined, "]]>" escaped inside
// the CDATA section (which nothing unescapes), read back split at its line breaks.
TStringList DescriptionAsWritten(const TStringList& lines) {
    return SplitLines(ReplaceAll(DescriptionText(lines), "]]>", "]]&gt;"));
}

void CheckWrittenFeed(const TRssProject& read, bool eucJp, bool contentEncoded) {
    TRssProject source;
    source.Options.NumExportItems = read.Items.Count();
    source.Options.RssEncoding = eucJp ? "EUC-JP" : "UTF-8";
    source.Options.ContentEncoded = contentEncoded;
    for (int i = 0; i < read.Items.Count(); ++i) {
        auto item = std::make_unique<TRssItem>();
        item->Assign(*read.Items.Items(i));
        source.Items.Add(std::move(item));
    }
    // Items left unsorted by a bad date are sorted here, as reading the feed back sorts them.
    source.Items.SortByDate();
    const std::string feed = BuildRss(source);
    FUZZ_CHECK(!HasXmlIllegalControls(feed));
    FUZZ_CHECK(eucJp || IsCleanText(feed));

    TRssProject again;
    FUZZ_CHECK(Read(again, feed) == ReadOutcome::Read);
    FUZZ_CHECK(again.Items.Count() == source.Items.Count());
    for (int i = 0; i < again.Items.Count(); ++i) {
        const TRssItem& x = *source.Items.Items(i);
        const TRssItem& y = *again.Items.Items(i);
        FUZZ_CHECK(LineBreaksAsLf(x.Title) == y.Title);
        // A character the encoding (or CP932 before it) cannot carry goes out percent-encoded.
        FUZZ_CHECK(LineBreaksAsLf(PublishedUrl(x.Url, eucJp)) == y.Url);
        FUZZ_CHECK(x.DateTime == y.DateTime);
        // With content:encoded the description is cut to its measure.
        if (!contentEncoded)
            FUZZ_CHECK(DescriptionAsWritten(x.Description) == y.Description);
    }
}

// A project of the items read, its settings taken from their texts too, so that the fuzzer
// reaches every value a feed holds: the first item gives the channel, the last one its URL; the
// input's last byte unchecks items and picks the stylesheet and the number exported.
std::unique_ptr<TRssProject> ProjectOf(const TRssProject& read, std::uint8_t steer) {
    auto project = std::make_unique<TRssProject>();
    const TRssItem& first = *read.Items.Items(0);
    TRssProjectOptions& o = project->Options;
    o.RssTitle = first.Title;
    o.SiteUrl = first.Url;
    o.RssUrl = read.Items.Items(read.Items.Count() - 1)->Url;
    o.RssDescription = DescriptionText(first.Description);
    o.StyleSheet = first.Title + ((steer & 4) ? ".xsl" : ".Css");
    o.NumExportItems = (steer & 8) ? read.Items.Count() - 1 : read.Items.Count();
    for (int i = 0; i < read.Items.Count(); ++i) {
        auto item = std::make_unique<TRssItem>();
        item->Assign(*read.Items.Items(i));
        item->Checked = !((steer & 16) && i % 2 == 1);
        project->Items.Add(std::move(item));
    }
    return project;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    TRssProject project;
    const ReadOutcome outcome = Read(project, AsText(data, size));
    TRssProject reference;
    FUZZ_CHECK(ReadThroughDocument(reference, AsText(data, size)) == outcome);
    FUZZ_CHECK(SameItems(project.Items, reference.Items));
    if (outcome == ReadOutcome::Malformed) {
        FUZZ_CHECK(project.Items.Count() == 0);
        return 0;
    }
    // After a bad date the items before it stay, unsorted; the writer must cope with them too.
    if (outcome == ReadOutcome::Read)
        FUZZ_CHECK(IsSortedNewestFirst(project.Items));
    // Nothing XML forbids, and nothing but well-formed UTF-8, comes out of a strict reader.
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TRssItem& item = *project.Items.Items(i);
        FUZZ_CHECK(IsCleanText(item.Title) && IsCleanText(item.Url));
        for (const auto& line : item.Description) {
            FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
            FUZZ_CHECK(IsCleanText(line));
        }
    }

    if (project.Items.Count() == 0)
        return 0;
    // The choice of encoding and form comes from the input, so the fuzzer can steer it.
    const bool eucJp = (data[size - 1] & 1) != 0;
    const bool contentEncoded = (data[size - 1] & 2) != 0;
    CheckWrittenFeed(project, eucJp, contentEncoded);
    CheckFeedsAsCp932(*ProjectOf(project, data[size - 1]));
    return 0;
}
