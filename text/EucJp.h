// EUC-JP as the feeds are written in it and read from it: ASCII, JIS X 0208 and half-width
// katakana by the mapping the standard readers (iconv, Python, libxml2) use. What EUC-JP cannot
// carry, a feed carries as an XML character reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The EUC-JP bytes of a character outside ASCII, high byte first (0x8E then the byte for
// half-width katakana), or 0 when EUC-JP cannot carry it.
std::uint16_t EucJpCode(char32_t c);

// Decodes EUC-JP strictly into UTF-8: JIS X 0208, half-width katakana, JIS X 0212, and the NEC
// and IBM rows (13 and 89-92) that Windows' EUC-JP uses and that older versions of this program
// wrote. Bytes that decode to nothing fail: false, with the offset of the first of them.
bool DecodeEucJp(std::string_view data, std::string& utf8, size_t& badOffset);
