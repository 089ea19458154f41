// The writers as they were while every text of the program was CP932: rss.xml and trash.xml, the
// feeds in UTF-8 and EUC-JP, and the input history of Corvane.ini. For the tests and fuzzers
// only, which hold the UTF-8 writers to them byte for byte on text CP932 can hold; never built
// into the program, and never changed with it: a difference is the new writers' to explain.
//
// They take the program's model (UTF-8) and make each text CP932 first, as the old model held
// it; a text CP932 cannot hold throws std::invalid_argument, as the old files never saw one.
#pragma once

#include "model/InputHistory.h"
#include "model/RssObj.h"

#include <string>
#include <string_view>

namespace legacy_cp932 {

// The CP932 bytes of a text of the model; throws std::invalid_argument when CP932 cannot hold it.
std::string Cp932(std::string_view utf8);

// Whether the new writers are held to these on the character: one that CP932 holds as itself,
// and for EUC-JP feeds only ASCII, half-width katakana and JIS X 0208 (rows 1-8 and 16-84)
// without ～ ∥ － ￠ ￡ ￢. Those six were written as the bytes every standard reader (iconv,
// Python, libxml2) decodes to 〜 ‖ − ¢ £ ¬, and the rest of CP932 (NEC row 13 such as ① ㈱ ㌔,
// the IBM kanji such as 髙, the user-defined area) as bytes that decode to nothing: the new
// writer gives both as character references, on purpose. Controls (C0 but TAB, CR and LF) are
// never compared: the model holds none.
bool Compared(char32_t c, bool eucJp);
// The text without the characters that are not compared (ill-formed bytes dropped too).
std::string ComparedText(std::string_view utf8, bool eucJp);

// The first maxBytes bytes of CP932 text, moved back so that no double-byte character is split:
// the old 255-byte cut of the project settings and the 200-byte cut of the feeds.
std::string_view Cp932Prefix(std::string_view cp932, size_t maxBytes);

// The bytes of a store file of the list.
std::string StoreFileBytes(const TRssProjectList& list);
// The bytes of the project's feed, in UTF-8 or EUC-JP by its settings.
std::string FeedBytes(const TRssProject& project);
// The bytes of Corvane.ini once the history is saved over a file that held iniBefore.
std::string HistoryFileBytes(const TInputHistory& history, std::string_view iniBefore);

} // namespace legacy_cp932
