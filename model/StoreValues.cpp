/*
 * Converts between stored text and passwords, integers and flags, with no state kept between
 * calls. The two password functions are inverses at the byte level: both take the offset for a
 * byte from PasswordOffset, counting positions from 1, and both work on the ToCp932Slot form
 * rather than on UTF-8. Both flag readers go through TryStrToBool, so they accept the same texts
 * and differ only in returning a default or throwing. SafeStrToInt parses by itself and returns
 * its default for text it cannot read or that does not fit.
 */
#include "model/StoreValues.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"

#include <cstdint>

namespace {

// The amount added to the byte at position k (counting from 1) of a password:
// (0x4D + 29 * k) mod 256. It only has to stay the same for as long as store files exist, since a
// file written with another schedule decodes to other passwords.
unsigned char PasswordOffset(size_t k) {
    // The cast does the mod 256: k = 1 gives 0x6A, k = 7 gives 280, kept as 0x18.
    return static_cast<unsigned char>(0x4D + 29 * k);
}

int HexDigitValue(char c) {
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Blanks, an optional sign, digits with an optional fraction and an optional exponent, blanks:
// the floating-point form numbers are written in. Sets isZero when every digit is zero.
bool ParseFloatText(std::string_view s, bool& isZero) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    isZero = true;
    for (; i < s.size() && IsAsciiDigit(s[i]); ++i, ++digits)
        if (s[i] != '0')
            isZero = false;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && IsAsciiDigit(s[i]); ++i, ++digits)
            if (s[i] != '0')
                isZero = false;
    }
    // Digits on either side of the point are enough: "5." and ".5" pass, while "", "-" and "."
    // fail here.
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        for (; i < s.size() && IsAsciiDigit(s[i]); ++i)
            ++expDigits;
        // An exponent needs a digit of its own, and its digits leave isZero alone: "0e5" is still
        // zero.
        if (expDigits == 0)
            return false;
    }
    while (i < s.size() && s[i] == ' ')
        ++i;
    return i == s.size();
}

// Numbers are tried first: "-0.0" gives false and "0.5" gives true. On failure value is left
// untouched.
bool TryStrToBool(std::string_view text, bool& value) {
    bool isZero = false;
    if (ParseFloatText(text, isZero)) {
        value = !isZero;
        return true;
    }
    if (SameAsciiText(text, "True")) {
        value = true;
        return true;
    }
    if (SameAsciiText(text, "False")) {
        value = false;
        return true;
    }
    return false;
}

} // namespace

std::string EncodePassword(std::string_view utf8) {
    static const char digits[] = "0123456789ABCDEF";
    const std::string text = ToCp932Slot(utf8);
    std::string out;
    out.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // The sum wraps to one byte, which keeps both indexes into digits below 16. "AA" becomes
        // "ABC8": 0x41 + 0x6A, then 0x41 + 0x87.
        const auto b =
            static_cast<unsigned char>(static_cast<unsigned char>(text[i]) + PasswordOffset(i + 1));
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

std::string DecodePassword(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigitValue(text[i]);
        const int lo = HexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            throw EConvertError("'" + std::string(text.substr(i, 2)) +
                                "' は正しい16進数ではありません");
        // The difference can be negative, and the cast wraps it back: "05" as the second pair is 5
        // - 0x87 = -130, which becomes 0x7E.
        const auto b = static_cast<unsigned char>(hi * 16 + lo - PasswordOffset(i / 2 + 1));
        out += static_cast<char>(b);
    }
    return FromCp932Slot(out);
}

int SafeStrToInt(std::string_view text, int defaultValue) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    if (rest.starts_with('$') || rest.starts_with("0x") || rest.starts_with("0X")) {
        // Hexadecimal digits give the 32 bits of the value, as the numbers were always read.
        i += rest[0] == '$' ? 1 : 2;
        if (i == text.size())
            return defaultValue;
        std::uint64_t bits = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigitValue(text[i]);
            if (d < 0)
                return defaultValue;
            bits = bits * 16 + static_cast<unsigned>(d);
            // Checked after each digit, so bits cannot overflow however long the text is; leading
            // zeros do no harm.
            if (bits > 0xFFFFFFFFu)
                return defaultValue;
        }
        const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        // "$FFFFFFFF" is -1. Negating as unsigned avoids signed overflow for "-$80000000", which
        // stays -2147483648.
        return negative ? static_cast<int>(0u - static_cast<std::uint32_t>(value)) : value;
    }
    if (i == text.size())
        return defaultValue;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!IsAsciiDigit(text[i]))
            return defaultValue;
        value = value * 10 + (text[i] - '0');
        // One past the largest int is let through until the sign is applied, since "-2147483648"
        // is valid; the check below refuses it without the minus.
        if (value > 2147483648LL)
            return defaultValue;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return defaultValue;
    return static_cast<int>(value);
}

bool SafeStrToBool(std::string_view text, bool defaultValue) {
    bool value = false;
    return TryStrToBool(text, value) ? value : defaultValue;
}

bool StrToBoolStrict(std::string_view text) {
    bool value = false;
    if (!TryStrToBool(text, value))
        throw EConvertError("'" + std::string(text) + "' は正しい真偽値ではありません");
    return value;
}
