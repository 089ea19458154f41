// Code page 932 (Microsoft's Shift_JIS): the code page of old files (the input history, the
// scrambled passwords) and of the byte measure of the project settings. All other text is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// True for a byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
inline bool IsSjisLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The code of a character that CP932 holds as itself: its byte (0x00-0xFF) or its pair
// (lead * 256 + trail), the one Microsoft's encoder gives it; -1 when CP932 does not hold the
// character (a best-fit substitute such as 0x8160 for U+301C does not count).
int Cp932Code(char32_t code);

// CP932 bytes as UTF-8. Bytes that are not valid CP932 become U+FFFD; never fails.
std::string Cp932ToUtf8(std::string_view cp932);
// The CP932 bytes of UTF-8 text when CP932 holds every character of it; nothing when it does not,
// or when the text is not valid UTF-8.
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// A text where old files hold CP932 bytes (the input history, the scrambled passwords): its CP932
// bytes when CP932 holds it, so such files keep their bytes, else its UTF-8 behind the UTF-8
// byte-order mark, which no CP932 text begins with (0xEF 0xBB is no CP932 character).
std::string ToCp932Slot(std::string_view utf8);
// The text such a place holds, as UTF-8 (U+FFFD for bytes that decode to nothing).
std::string FromCp932Slot(std::string_view bytes);

// A name or a password as FTP and FTPS send it: in CP932 when CP932 holds it, as the Windows
// program these projects come from always sent it (servers that keep Japanese names keep them so),
// else in UTF-8 (RFC 2640).
std::string FtpWireText(std::string_view utf8);
// Bytes a peer sent (an FTP reply, a command line echoed in the log) as text to show: UTF-8 when
// they are UTF-8, else read as CP932, which old Japanese servers answer in.
std::string PeerTextToUtf8(std::string_view bytes);

// The C0 control characters XML 1.0 does not allow (all but TAB, LF and CR). In UTF-8, CP932 and
// EUC-JP such a byte is never part of a multi-byte character, so dropping it byte by byte is safe.
inline bool IsXmlIllegalControl(unsigned char b) {
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}
bool HasXmlIllegalControls(std::string_view text);
std::string WithoutXmlIllegalControls(std::string_view text);
