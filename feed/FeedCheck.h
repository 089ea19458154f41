// Checks a project's feed before it leaves the machine: what readers would reject or show oddly.
#pragma once

#include "model/RssObj.h"
#include "platform/DateTime.h"

#include <string>
#include <string_view>
#include <vector>

enum class TFindingLevel {
    Error,   // readers reject the feed or lose what the finding names
    Warning, // readers show it, but oddly
};

struct TFeedFinding {
    TFindingLevel Level = TFindingLevel::Error;
    int Item = -1; // index in the project's Items, or -1 for the feed as a whole
    std::string Message;

    friend bool operator==(const TFeedFinding&, const TFeedFinding&) = default;
};

// The findings for the feed bytes that BuildRss gives for project, feed-wide ones first, then
// item by item in list order. now is the moment dates are measured against.
std::vector<TFeedFinding> CheckFeed(const TRssProject& project, std::string_view feedBytes,
                                    TDateTime now);
// The same for what BuildRss writes at this moment.
std::vector<TFeedFinding> CheckFeed(const TRssProject& project);

// What libraptor2's RDF/XML parser says of the bytes: its first error and its warnings, each
// once, with the line it names. The parser reads the bytes only: no network, no file, no external
// entity.
std::vector<TFeedFinding> CheckRdfXml(std::string_view feedBytes, const std::string& baseUri);

int CountErrors(const std::vector<TFeedFinding>& findings);

// "エラー" or "警告".
std::string LevelName(TFindingLevel level);
// What a finding concerns as the user sees it: "フィード" or "アイテム n「title」" (n counting
// from 1 in list order).
std::string FindingSubject(const TRssProject& project, const TFeedFinding& finding);
// One line per finding, "level<TAB>subject<TAB>message", for a text report.
std::vector<std::string> FormatFindings(const TRssProject& project,
                                        const std::vector<TFeedFinding>& findings);
