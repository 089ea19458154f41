// The RSS 1.0 feed writer.
#pragma once

#include "model/RssObj.h"

#include <string>
#include <vector>

// The whole feed file as bytes (UTF-8 or EUC-JP, CR LF line ends, no byte-order mark).
std::string BuildRss(const TRssProject& project);
// Writes BuildRss to fileName, replacing the file atomically; throws EFileError naming the file.
void WriteRss(const TRssProject& project, const std::string& fileName);
// The latest DateTime among all items, checked or not; 0 without items.
TDateTime LatestItemDate(const TRssProject& project);
// The items the feed carries: checked ones from the top, at most NumExportItems of them.
std::vector<const TRssItem*> SelectExportItems(const TRssProject& project);
// The rdf:about of each of those items, in the same order.
std::vector<std::string> GiveOutIdentifiers(const std::vector<const TRssItem*>& items);
