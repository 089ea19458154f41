// Which encoding a project's feed is written in.
#pragma once

#include "model/RssObj.h"

// True for "EUC-JP" in any case; every other name means UTF-8.
bool IsEucJp(const TRssProject& project);
