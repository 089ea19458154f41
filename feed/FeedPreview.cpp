#include "feed/FeedPreview.h"

#include "feed/FeedText.h"
#include "model/XmlNodes.h"
#include "platform/Cp932.h"

#include <pugixml.hpp>
#include <stdexcept>

namespace {

std::string ChildText(const pugi::xml_node& element, const char* name) {
    return TextContent(element.child(name));
}

} // namespace

TFeedPreview ReadFeedPreview(std::string_view data) {
    // A reader sees the characters the declared encoding gives; the parser is then told the
    // converted buffer is UTF-8, so the declaration is not applied twice.
    const bool euc = data.substr(0, 100).find("encoding=\"EUC-JP\"") != std::string_view::npos;
    const std::string utf8 = euc ? Cp932ToUtf8(EucToSjis(data)) : std::string(data);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        utf8.data(), utf8.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    const pugi::xml_node root = document.child("rdf:RDF");
    if (!parsed || !root)
        throw std::runtime_error(Cp932FromUtf8("フィードを読めません"));

    TFeedPreview preview;
    const pugi::xml_node channel = root.child("channel");
    preview.Title = ChildText(channel, "title");
    preview.Link = ChildText(channel, "link");
    preview.Description = ChildText(channel, "description");
    preview.Date = ChildText(channel, "dc:date");
    for (const pugi::xml_node& item : root.children("item")) {
        TPreviewItem p;
        p.Title = ChildText(item, "title");
        p.Link = ChildText(item, "link");
        p.Date = ChildText(item, "dc:date");
        p.Description = ChildText(item, "description");
        p.ContentHtml = ChildText(item, "content:encoded");
        preview.Items.push_back(std::move(p));
    }
    return preview;
}
