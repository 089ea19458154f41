#include "feed/RssReader.h"

#include <stdexcept>

// --- to be written with the feed reader ---
void ReadRss(TRssProject&, std::string_view) { throw std::logic_error("not implemented yet"); }
void ReadRssItem(const pugi::xml_node&, TRssProject&) { throw std::logic_error("not implemented yet"); }
std::string ItemElementText(const pugi::xml_node&, const char*) { throw std::logic_error("not implemented yet"); }
