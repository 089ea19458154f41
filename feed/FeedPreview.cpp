#include "feed/FeedPreview.h"

#include "model/XmlNodes.h"
#include "platform/Cp932.h"
#include "text/SjisText.h"

#include <stdexcept>

namespace {

std::string ChildText(const TXmlElement& element, const char* name) {
    return element.Child(name).TextContent();
}

} // namespace

TFeedPreview ReadFeedPreview(std::string_view data) {
    // A reader sees the characters the declared encoding gives; the parser is then told the
    // converted buffer is UTF-8, so the declaration is not applied twice.
    const bool euc = data.substr(0, 100).find("encoding=\"EUC-JP\"") != std::string_view::npos;
    const std::string utf8 = euc ? Cp932ToUtf8(EucToSjis(data)) : std::string(data);
    TXmlDocument document;
    const bool parsed = document.Load(utf8, "UTF-8");
    const TXmlElement root = document.Root();
    if (!parsed || root.Name() != "rdf:RDF")
        throw std::runtime_error(Cp932FromUtf8("フィードを読めません"));

    TFeedPreview preview;
    const TXmlElement channel = root.Child("channel");
    preview.Title = ChildText(channel, "title");
    preview.Link = ChildText(channel, "link");
    preview.Description = ChildText(channel, "description");
    preview.Date = ChildText(channel, "dc:date");
    for (const TXmlElement& item : root.Children("item")) {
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
