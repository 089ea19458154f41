// The rules every text of the model follows, and the measures and comparisons made on it. Text
// is UTF-8 throughout; CP932 survives only as the byte measure of the project settings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A character XML 1.0 allows: TAB, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
constexpr bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Valid UTF-8 holding only characters XML allows: what every file can carry as it is, and what
// every text of the model is.
bool IsCleanText(std::string_view text);
// The text made clean: an ill-formed UTF-8 sequence becomes U+FFFD, a character XML does not
// allow (a C0 control, U+FFFE, U+FFFF) is dropped. Every text that comes in goes through here.
std::string CleanText(std::string_view text);

// The text with its ASCII letters in lower case; every other character stays as it is, as the
// letters of CP932 (Ａ, α ...) always did, so é and É stay different. Names, URLs and the input
// history compare this way.
std::string FoldCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

// The byte measure of the project settings' limit: the bytes CP932 takes for the text, where a
// character that CP932 cannot hold counts as two.
size_t Cp932Length(std::string_view text);
// The longest beginning of text whose measure is at most maxBytes. It ends at a character
// boundary, and never between a character outside CP932 and the marks that join it (a combining
// accent, a zero-width joiner, a variation selector), so no accent or emoji is left half.
std::string_view Cp932Prefix(std::string_view text, size_t maxBytes);

// Appends the bytes of a character's UTF-8 percent-encoded, as an IRI's character becomes part of
// a URI (RFC 3987): é is %C3%A9.
void AppendPercentEncoded(std::string& out, std::string_view utf8);
