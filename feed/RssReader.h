// The RSS 1.0 feed reader: appends the items of a feed to a project.
#pragma once

#include "model/RssObj.h"

#include <pugixml.hpp>
#include <string>
#include <string_view>

// Appends the items of the feed in data (UTF-8 or EUC-JP) and sorts the project's items.
// Not an RSS 1.0 feed: adds nothing, raises nothing. Malformed: throws std::runtime_error
// "RSSファイルの読み込みに失敗しました" (CP932). A bad date throws EConvertError; the items read
// before it stay in the project, unsorted.
// Element names match as written, prefix included; namespaces are not resolved. Character data
// comes back exactly as the feed holds it (blanks and blank-only text kept, line ends made LF
// by the XML rules); entities the parser does not know are left as written.
void ReadRss(TRssProject& project, std::string_view data);
void ReadRssItem(const pugi::xml_node& element, TRssProject& project);
// The whole text (character data and CDATA of all descendants) of the first descendant element
// of that name, in document order, as CP932; the empty text when there is none.
std::string ItemElementText(const pugi::xml_node& element, const char* name);
