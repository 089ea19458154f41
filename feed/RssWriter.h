// The RSS 1.0 feed writer.
#pragma once

#include "model/RssObj.h"

#include <string>
#include <string_view>
#include <vector>

// The whole feed file as bytes (UTF-8 or EUC-JP, CR LF line ends, no byte-order mark).
std::string BuildRss(const TRssProject& project);
// Writes BuildRss to fileName, replacing the file atomically; throws EFileError naming the file.
void WriteRss(const TRssProject& project, const std::string& fileName);
// The latest DateTime among all items, checked or not; 0 without items.
TDateTime LatestItemDate(const TRssProject& project);
// The items the feed carries: checked ones from the top, at most NumExportItems of them.
std::vector<const TRssItem*> SelectExportItems(const TRssProject& project);
// A URL as a feed in that encoding carries it. In a UTF-8 feed a character that CP932 cannot hold,
// in an EUC-JP feed one that EUC-JP cannot carry, is percent-encoded as UTF-8 (RFC 3987): such
// characters were published as something else before. Every other character stays as it always
// was published, so no URL that readers already know an item by changes.
std::string PublishedUrl(std::string_view url, bool eucJp);
// The rdf:about of each of those items, in the same order, as published.
std::vector<std::string> GiveOutIdentifiers(const std::vector<const TRssItem*>& items, bool eucJp);
