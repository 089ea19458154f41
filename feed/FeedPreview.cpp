/*
 * Loads the bytes into an element tree, with ParseFeedXml doing the decoding, then copies the
 * channel's and items' texts into plain strings that no longer need the tree.
 */
#include "feed/FeedPreview.h"

#include "feed/FeedEncoding.h"
#include "model/XmlNodes.h"

#include <stdexcept>

namespace {

std::string ChildText(const TXmlElement& element, const char* name) {
    return element.Child(name).TextContent();
}

} // namespace

TFeedPreview ReadFeedPreview(std::string_view data) {
    // A reader sees the characters the declared encoding gives.
    TXmlDocument document;
    const bool parsed = document.Load(data, ParseFeedXml);
    const TXmlElement root = document.Root();
    // The name is compared as written, so a root that binds RDF to another prefix is refused too.
    if (!parsed || root.Name() != "rdf:RDF")
        throw std::runtime_error("フィードを読めません");

    TFeedPreview preview;
    const TXmlElement channel = root.Child("channel");
    preview.Title = ChildText(channel, "title");
    preview.Link = ChildText(channel, "link");
    preview.Description = ChildText(channel, "description");
    preview.Date = ChildText(channel, "dc:date");
    // RSS 1.0 puts the items beside channel under the root, not inside it.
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
