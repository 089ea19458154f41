#include "feed/RssReader.h"

#include "feed/FeedText.h"
#include "model/XmlNodes.h"
#include "platform/Cp932.h"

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
    const std::string utf8 = Cp932ToUtf8(text);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed)
        throw std::runtime_error(LoadFailedMessage);

    // "rdf:RDF/item" taken from the document: item children of the top-level rdf:RDF element.
    // The list is gathered first so that reading an item cannot disturb the walk.
    std::vector<pugi::xml_node> items;
    for (pugi::xml_node root : document.children("rdf:RDF"))
        for (pugi::xml_node item : root.children("item"))
            items.push_back(item);
    for (const pugi::xml_node& item : items)
        ReadRssItem(item, project);

    project.Items.SortByDate();
}

void ReadRssItem(const pugi::xml_node& element, TRssProject& project) {
    auto item = std::make_unique<TRssItem>();
    item->Title = ItemElementText(element, "title");
    item->Url = ItemElementText(element, "link");
    item->Description = SplitLines(ItemElementText(element, "description"));
    // A bad date leaves here, before the item is appended.
    item->DateTime = W3CToDateTime(ItemElementText(element, "dc:date"));
    project.Items.Add(std::move(item));
}

std::string ItemElementText(const pugi::xml_node& element, const char* name) {
    return TextContent(FindDescendant(element, name));
}
