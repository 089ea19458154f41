#include "feed/RssReader.h"

#include "model/XmlNodes.h"
#include "platform/Cp932.h"
#include "text/SjisText.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Only the head of the raw data is looked at for the encoding and the RSS 1.0 markers.
constexpr size_t HeadBytes = 500;

// "RSSファイルの読み込みに失敗しました" in CP932.
const char LoadFailedMessage[] = "RSS\x83t\x83@\x83"
                                 "C\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E"
                                 "\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

} // namespace

void ReadRss(TRssProject& project, std::string_view data) {
    const std::string_view head = data.substr(0, HeadBytes);
    const std::string text =
        Contains(head, "encoding=\"EUC-JP\"") ? EucToSjis(data) : Utf8ToSjis(data);
    if (!Contains(head, "<rdf:RDF") || !Contains(head, "http://purl.org/rss/1.0/"))
        return;

    // The text is decoded already, so the encoding its declaration names must not be applied
    // a second time: the parser is told the buffer is UTF-8 whatever the declaration says.
    // Character data is kept exactly as written, blank-only text included, so that what the
    // writer put into an element is what comes back.
    TXmlDocument document;
    if (!document.Load(Cp932ToUtf8(text), "UTF-8"))
        throw std::runtime_error(LoadFailedMessage);

    // "rdf:RDF/item" taken from the document: item children of the top-level rdf:RDF element.
    const TXmlElement root = document.Root();
    if (root.Name() == "rdf:RDF")
        for (const TXmlElement& item : root.Children("item"))
            ReadRssItem(item, project);

    project.Items.SortByDate();
}

void ReadRssItem(const TXmlElement& element, TRssProject& project) {
    auto item = std::make_unique<TRssItem>();
    item->Title = ItemElementText(element, "title");
    item->Url = ItemElementText(element, "link");
    item->Description = SplitLines(ItemElementText(element, "description"));
    // A bad date leaves here, before the item is appended.
    item->DateTime = W3CToDateTime(ItemElementText(element, "dc:date"));
    project.Items.Add(std::move(item));
}

std::string ItemElementText(const TXmlElement& element, const char* name) {
    return element.FindDescendant(name).TextContent();
}
