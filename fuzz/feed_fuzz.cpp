// The feed reader on any bytes, beside the reader the long way round. A feed that reads is then
// written by the feed writer and read once more: a feed this program writes must always be one it
// can read back.
#include "FuzzSupport.h"

#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "model/XmlNodes.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "text/FeedText.h"

#include <string>
#include <typeinfo>

using namespace corvane_fuzz;

namespace {

// "RSSファイルの読み込みに失敗しました" in CP932: the one message of a malformed feed.
const std::string LoadFailedMessage =
    "RSS\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E"
    "\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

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
        FUZZ_CHECK(e.what() == LoadFailedMessage);
        return ReadOutcome::Malformed;
    }
}

// The reader the long way round, as it was first built: the whole data converted to CP932 and
// back, a tree of the whole document, each text looked up in the tree. ReadRss reads most feeds
// as they are and only the texts it keeps; it must give the same items on every input.
ReadOutcome ReadThroughDocument(TRssProject& project, std::string_view data) {
    const std::string_view head = data.substr(0, 500);
    if (head.find("<rdf:RDF") == std::string_view::npos ||
        head.find("http://purl.org/rss/1.0/") == std::string_view::npos)
        return ReadOutcome::Read;
    const std::string text = head.find("encoding=\"EUC-JP\"") != std::string_view::npos
                                 ? EucToSjis(data)
                                 : Utf8ToSjis(data);
    TXmlDocument document;
    if (!document.Load(Cp932ToUtf8(text), "UTF-8"))
        return ReadOutcome::Malformed;
    const TXmlElement root = document.Root();
    if (root.Name() == "rdf:RDF") {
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

bool ProjectFitsEucJp(const TRssProject& project) {
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TRssItem& item = *project.Items.Items(i);
        if (!FitsEucJp(item.Title) || !FitsEucJp(item.Url))
            return false;
        for (const auto& line : item.Description)
            if (!FitsEucJp(line))
                return false;
    }
    return true;
}

// A description as it comes back from a feed: written as its lines joined, "]]>" escaped inside
// the CDATA section (which nothing unescapes), read back split at its line breaks.
TStringList DescriptionAsWritten(const TStringList& lines) {
    return SplitLines(
        std::string(ReplaceAll(Cp932ToUtf8(DescriptionText(lines)), "]]>", "]]&gt;")));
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

    TRssProject again;
    FUZZ_CHECK(Read(again, feed) == ReadOutcome::Read);
    FUZZ_CHECK(again.Items.Count() == source.Items.Count());
    for (int i = 0; i < again.Items.Count(); ++i) {
        const TRssItem& x = *source.Items.Items(i);
        const TRssItem& y = *again.Items.Items(i);
        FUZZ_CHECK(LineBreaksAsLf(x.Title) == y.Title);
        FUZZ_CHECK(LineBreaksAsLf(x.Url) == y.Url);
        FUZZ_CHECK(x.DateTime == y.DateTime);
        // With content:encoded the description is cut to its first bytes.
        if (!contentEncoded)
            FUZZ_CHECK(DescriptionAsWritten(x.Description) == y.Description);
    }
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
    // Nothing XML forbids comes out of a strict reader.
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TRssItem& item = *project.Items.Items(i);
        FUZZ_CHECK(!HasXmlIllegalControls(item.Title) && !HasXmlIllegalControls(item.Url));
        for (const auto& line : item.Description) {
            FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
            FUZZ_CHECK(!HasXmlIllegalControls(line));
        }
    }

    if (project.Items.Count() == 0)
        return 0;
    // The choice of encoding and form comes from the input, so the fuzzer can steer it.
    const bool eucJp = (data[size - 1] & 1) != 0 && ProjectFitsEucJp(project);
    const bool contentEncoded = (data[size - 1] & 2) != 0;
    CheckWrittenFeed(project, eucJp, contentEncoded);
    return 0;
}
