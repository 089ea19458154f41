// What a feed reader takes from feed bytes: the channel and its items, in the feed's order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TPreviewItem {
    std::string Title; // as the feed holds them
    std::string Link;
    std::string Date;        // the dc:date text
    std::string Description; // the description element's text
    std::string ContentHtml; // content:encoded, empty without it
};

struct TFeedPreview {
    std::string Title;
    std::string Link;
    std::string Description;
    std::string Date;
    std::vector<TPreviewItem> Items;
};

// Reads feed bytes, decoded as their declaration says (ParseFeedXml). Bytes that are not an XML
// document with an rdf:RDF root throw std::runtime_error.
TFeedPreview ReadFeedPreview(std::string_view data);
