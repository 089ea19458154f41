// Date, description and line helpers shared by the store files and the feeds. Stateless; every
// text is UTF-8.
#pragma once

#include "platform/DateTime.h"
#include "text/StringList.h"
#include "text/XmlEscape.h"

#include <string>
#include <string_view>

// "yyyy-mm-ddThh:nn:ss+09:00"; the stored wall-clock time is written as it is.
std::string DateTimeToW3C(TDateTime value);
// Reads the first "yyyy-mm-ddThh:nn[:ss]" anywhere in the text; the rest is ignored.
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
