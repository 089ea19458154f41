// Small helpers shared across the program: password scrambling, lenient number and flag
// parsing, the login name and the program's version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Two upper-case hexadecimal digits per byte, each byte shifted by an offset of its position.
std::string EncodePassword(std::string_view text);
// Throws EConvertError on a pair that is not two hexadecimal digits; an odd last digit is ignored.
std::string DecodePassword(std::string_view text);
int SafeStrToInt(std::string_view text, int defaultValue);
bool SafeStrToBool(std::string_view text, bool defaultValue);
// The same texts as SafeStrToBool; anything else throws EConvertError quoting the text.
bool StrToBoolStrict(std::string_view text);

// The login name of the calling user; empty when it cannot be found.
std::string GetLoginUserName();

// The version compiled into this program (fileName is accepted for the callers' sake and ignored).
bool ReadFileVersion(const std::string& fileName, std::uint16_t& major, std::uint16_t& minor,
                     std::uint16_t& release, std::uint16_t& build);
