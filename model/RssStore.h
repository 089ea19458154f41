// Store files: the XML files that keep a list of projects (rss.xml, trash.xml).
#pragma once

#include "model/RssObj.h"

#include <pugixml.hpp>
#include <string>

// Puts n blanks in front of every string of lines.
void IndentLines(TStringList& lines, int n);
// Text of the first descendant named name ("ftp/host": a host whose parent is ftp), as CP932.
std::string ElementText(const pugi::xml_node& element, const char* name);
// Builds one project from an rssproject element and appends it to list at once.
void ReadProjectElement(const pugi::xml_node& element, TRssProjectList& list);
