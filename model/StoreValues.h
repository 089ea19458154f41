// How the store files hold their values: the scrambled password, lenient numbers and flags.
#pragma once

#include <string>
#include <string_view>

// Two upper-case hexadecimal digits per byte of the password as old files hold it (ToCp932Slot of
// Cp932.h), each byte shifted by an offset of its position.
std::string EncodePassword(std::string_view utf8);
// The password as UTF-8. Throws EConvertError on a pair that is not two hexadecimal digits; an odd
// last digit is ignored.
std::string DecodePassword(std::string_view text);
int SafeStrToInt(std::string_view text, int defaultValue);
bool SafeStrToBool(std::string_view text, bool defaultValue);
// The same texts as SafeStrToBool; anything else throws EConvertError quoting the text.
bool StrToBoolStrict(std::string_view text);
