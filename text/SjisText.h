// Text, date and encoding helpers shared by the store files and the feeds. Stateless; every text
// is CP932 (Shift_JIS) bytes unless a name says otherwise.
#pragma once

#include "platform/DateTime.h"
#include "text/StringList.h"

#include <string>
#include <string_view>

// Flag bits of XmlEscape.
constexpr int xeText = 1;  // & -> &amp;  < -> &lt;  " -> &quot;
constexpr int xeAttr = 2;  // " -> &quot;
constexpr int xeCData = 4; // ]]> -> ]]&gt;

// The forms the store files and the feeds write their values in.
constexpr int TextForm = xeText | xeCData; // element text
constexpr int AttrForm = xeText | xeAttr;  // attribute value
constexpr int CDataForm = xeCData;         // inside <![CDATA[ ... ]]>

// "yyyy-mm-ddThh:nn:ss+09:00"; the stored wall-clock time is written as it is.
std::string DateTimeToW3C(TDateTime value);
// Reads the first "yyyy-mm-ddThh:nn[:ss]" anywhere in the text; the rest is ignored.
// Throws EConvertError "'y/m/d h:n:s.ms' は日付と時刻ではありません" (CP932).
TDateTime W3CToDateTime(std::string_view text);

std::string XmlEscape(std::string_view text, int flags);
// First maxBytes bytes without cutting a double-byte character, "..." appended when cut.
std::string TruncateText(std::string_view text, int maxBytes);
// Lines joined by CR LF; a final CR LF is dropped when the result is at least three bytes long.
std::string DescriptionText(const TStringList& lines);
// Every line followed by "<br />".
std::string DescriptionHtml(const TStringList& lines);

std::string SjisToUtf8(std::string_view text);
// The empty text when data is not well-formed UTF-8 (as far as the rule of the reader goes).
std::string Utf8ToSjis(std::string_view data);
std::string SjisToEuc(std::string_view text);
std::string EucToSjis(std::string_view data);

// Splits at CR LF, lone CR and lone LF; a break at the very end adds no empty line, and the
// empty text gives no lines.
TStringList SplitLines(std::string_view text);
