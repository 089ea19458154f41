#include "model/RssStore.h"

#include <stdexcept>

// --- to be written with the store files ---
void IndentLines(TStringList&, int) { throw std::logic_error("not implemented yet"); }
std::string ElementText(const pugi::xml_node&, const char*) { throw std::logic_error("not implemented yet"); }
void ReadProjectElement(const pugi::xml_node&, TRssProjectList&) { throw std::logic_error("not implemented yet"); }
void TRssProject::WriteXml(TStringList&) const { throw std::logic_error("not implemented yet"); }
void TRssProjectList::WriteXml(TStringList&) const { throw std::logic_error("not implemented yet"); }
std::string TRssProjectList::StoreFileBytes() const { throw std::logic_error("not implemented yet"); }
void TRssProjectList::SaveToFile(const std::string&) const { throw std::logic_error("not implemented yet"); }
TLoadResult TRssProjectList::LoadFromFile(const std::string&) { throw std::logic_error("not implemented yet"); }
TLoadResult TRssProjectList::LoadFromBytes(std::string_view) { throw std::logic_error("not implemented yet"); }
