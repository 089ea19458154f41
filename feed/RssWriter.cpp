#include "feed/RssWriter.h"

#include <stdexcept>

// --- to be written with the feed writer ---
std::string BuildRss(const TRssProject&) { throw std::logic_error("not implemented yet"); }
void WriteRss(const TRssProject&, const std::string&) { throw std::logic_error("not implemented yet"); }
TDateTime LatestItemDate(const TRssProject&) { throw std::logic_error("not implemented yet"); }
