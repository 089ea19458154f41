// The RSS 1.0 feed reader: appends the items of a feed to a project.
#pragma once

#include "model/RssObj.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Appends the items of the feed in data and sorts the project's items. The bytes are decoded as
// XML says (ParseFeedXml of FeedEncoding.h): UTF-8, EUC-JP or Shift_JIS by the declaration.
// Not an RSS 1.0 feed (an rdf:RDF root naming RSS 1.0's namespace): adds nothing, raises nothing.
// Malformed: throws std::runtime_error "RSSファイルの読み込みに失敗しました", with the reason when
// there is one. A bad date throws EConvertError; the items read before it stay in the project,
// unsorted.
// The feed must be well-formed XML 1.0: entities it declares in its own DTD are resolved, an
// undeclared one, an external entity or an entity bomb makes it malformed, and nothing outside
// the data is ever fetched. Element names match as written, prefix included; namespaces are not
// resolved. Character data comes back exactly as the feed holds it (blanks and blank-only text
// kept, line ends made LF by the XML rules).
void ReadRss(TRssProject& project, std::string_view data);

// The items of a feed that an import adds to a project, not yet added.
struct TImportedItems {
    std::vector<std::unique_ptr<TRssItem>> Items; // in the feed's order, sorted by date
    int Skipped = 0; // items left out: the project holds one with the same URL and title already
};

// The import of the window and of the command line: reads the feed as ReadRss does and keeps its
// items but for those whose URL and title (byte for byte) are both those of an item the project
// holds, unless keepDuplicates. The project is not changed; a feed that fails to read throws as
// ReadRss does, having added nothing.
TImportedItems ReadNewItems(const TRssProject& project, std::string_view data, bool keepDuplicates);
// Appends the items to the project and sorts its items by date, as ReadRss does; items is left
// empty.
void AddImportedItems(TRssProject& project, TImportedItems& items);

// What ReadRssItem takes from one item element: for each name, the whole text (character data
// and CDATA of all descendants) of the first descendant element of that name in document order,
// in UTF-8 as the parser gives it; empty when there is none.
struct TRssItemElement {
    std::string Title;       // "title"
    std::string Link;        // "link"
    std::string Description; // "description"
    std::string Date;        // "dc:date"
};

// Builds one item from those texts and appends it; a bad date throws before it is appended.
void ReadRssItem(const TRssItemElement& element, TRssProject& project);
