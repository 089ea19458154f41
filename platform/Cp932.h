// Code page 932 (Microsoft's Shift_JIS) <-> UTF-16, the one table every file format here uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// True for a byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
inline bool IsSjisLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The text with its ASCII letters in lower case, for comparing names and keys as Windows does;
// the second byte of a double-byte character may look like a letter but is none, and stays.
std::string FoldCaseCp932(std::string_view text);
// Whether the texts are the same once folded as FoldCaseCp932 does, so two different Japanese
// characters never match.
bool SameTextCp932(std::string_view a, std::string_view b);

// Decodes CP932 bytes. Bytes that are not valid CP932 decode to U+FFFD; never fails.
std::u16string Cp932ToUtf16(std::string_view text);
// Encodes UTF-16 as CP932, with Microsoft's best fit for the characters other systems use in
// place of CP932's own (U+301C WAVE DASH for 0x8160 ...); a character CP932 cannot hold at all
// becomes "?"; never fails.
std::string Utf16ToCp932(std::u16string_view text);

// The first maxBytes bytes of text, moved back so that no double-byte character is cut in two.
std::string_view Cp932Prefix(std::string_view text, size_t maxBytes);

// Lenient conversions between CP932 and UTF-8 (file names, messages): bad input is substituted.
std::string Cp932FromUtf8(std::string_view utf8);
std::string Cp932ToUtf8(std::string_view cp932);

// The C0 control characters XML 1.0 does not allow (all but TAB, LF and CR). In CP932, UTF-8 and
// EUC-JP such a byte is never part of a multi-byte character, so dropping it byte by byte is safe.
bool IsXmlIllegalControl(unsigned char b);
bool HasXmlIllegalControls(std::string_view text);
std::string WithoutXmlIllegalControls(std::string_view text);
