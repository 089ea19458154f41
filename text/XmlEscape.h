// Escaping values for XML files, which the store files and the feeds share. Text comes in as
// UTF-8 and goes out well-formed whatever it holds.
#pragma once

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

// The text escaped by flags. Ill-formed UTF-8 becomes U+FFFD and characters XML does not allow
// (C0 controls but TAB, LF and CR; U+FFFE, U+FFFF) are dropped, so the result can always stand in
// a file. Line breaks stay as they are.
std::string XmlEscape(std::string_view text, int flags);
// Appends what XmlEscape(text, flags) gives.
void AppendXmlEscaped(std::string& out, std::string_view text, int flags);
// The same written as EUC-JP. A character EUC-JP cannot carry becomes a character reference
// (&#x1F600;); a CDATA section cannot hold one, so inCData closes the section around it
// (]]>&#x1F600;<![CDATA[).
void AppendXmlEscapedEucJp(std::string& out, std::string_view text, int flags, bool inCData);
