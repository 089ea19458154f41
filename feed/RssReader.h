// The RSS 1.0 feed reader: appends the items of a feed to a project.
#pragma once

#include "model/RssObj.h"

#include <pugixml.hpp>
#include <string>
#include <string_view>

// Appends the items of the feed in data (UTF-8 or EUC-JP) and sorts the project's items.
// Not an RSS 1.0 feed: adds nothing, raises nothing. Malformed: throws std::runtime_error
// "RSSファイルの読み込みに失敗しました" (CP932). A bad date throws EConvertError.
void ReadRss(TRssProject& project, std::string_view data);
void ReadRssItem(const pugi::xml_node& element, TRssProject& project);
std::string ItemElementText(const pugi::xml_node& element, const char* name);
