// Date, description and line helpers shared by the store files and the feeds. Stateless; every
// text is UTF-8.
#pragma once

#include "platform/DateTime.h"
#include "text/StringList.h"
#include "text/XmlEscape.h"

#include <string>
#include <string_view>

// "yyyy-mm-ddThh:nn:ss+hh:mm": the stored wall-clock time as it is, with this machine's offset
// from UTC at that time (LocalUtcOffset), so that the text names the instant the user meant.
std::string DateTimeToW3C(TDateTime value);
// The "+hh:mm" or "-hh:mm" that DateTimeToW3C ends with.
std::string W3CZone(TDateTime value);
// Reads the first "yyyy-mm-ddThh:nn[:ss]" anywhere in the text. When a zone follows it ("Z" or
// an offset, after any fraction of a second), the instant is converted to this machine's local
// time; without one the time is taken as written. The rest of the text is ignored.
// Throws EConvertError "'text' は日付と時刻ではありません", quoting the text.
TDateTime W3CToDateTime(std::string_view text);

// The text cut to a measure of maxBytes (Cp932Prefix of UnicodeText.h), "..." appended when cut.
std::string TruncateText(std::string_view text, int maxBytes);
// Lines joined by CR LF; a final CR LF is dropped when the result is at least three bytes long.
std::string DescriptionText(const TStringList& lines);
// Every line followed by "<br />".
std::string DescriptionHtml(const TStringList& lines);

// Splits at CR LF, lone CR and lone LF; a break at the very end adds no empty line, and the
// empty text gives no lines.
TStringList SplitLines(std::string_view text);
