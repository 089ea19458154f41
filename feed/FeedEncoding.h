// The encodings of feeds: the one a project's feed is written in, and the one a feed read for
// import or preview is in.
#pragma once

#include "model/RssObj.h"
#include "model/StrictXml.h"

#include <string>
#include <string_view>

// True for "EUC-JP" in any case; every other name means UTF-8.
bool IsEucJp(const TRssProject& project);

// Parses feed bytes with the strict reader, decoding them as XML says: a UTF-8 byte-order mark,
// else the encoding the declaration names (in either quotes, in any case), else UTF-8. UTF-8,
// EUC-JP and Shift_JIS are read here; other names are left to the parser (ISO-8859-1, US-ASCII),
// which refuses those it does not know. Bytes that do not decode in their encoding make the
// document unreadable, as for every standard reader. False when it cannot be read; error, when
// given, then says why when there is more to say than that.
bool ParseFeedXml(std::string_view data, TStrictXmlParser::Handler& handler,
                  std::string* error = nullptr);
