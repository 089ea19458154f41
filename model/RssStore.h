// Store files: the XML files that keep a list of projects (rss.xml, trash.xml).
#pragma once

#include "model/RssObj.h"

#include <string>

// Puts n blanks in front of every string of lines.
void IndentLines(TStringList& lines, int n);
