#include "platform/Cp932Bulk.h"

#include "platform/Ascii.h"
#include "platform/Cp932.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The tables are read once from the converter of Cp932.h itself, so both roads give the same
// bytes by construction; where the converter does something the tables cannot express, they are
// marked unusable and every call takes the converter's road.

namespace {

struct DecodeTable {
    bool usable = false;
    std::array<char16_t, 256> single{}; // a byte on its own, or a lead byte at the end of the text
    std::array<bool, 256> lead{};
    std::array<bool, 256> plain{}; // bytes that stand for the same code point below 0x80
    bool asciiPlain = false;       // every byte below 0x80 stands for itself
    // Index lead * 256 + next byte: the unit, and whether the next byte was part of it.
    std::vector<char16_t> pairUnit;
    std::vector<std::uint8_t> pairWidth;
};

bool IsSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

DecodeTable BuildDecodeTable() {
    DecodeTable t;
    t.pairUnit.assign(65536, 0);
    t.pairWidth.assign(65536, 0);
    char bytes[2];
    for (int b = 0; b < 256; ++b) {
        bytes[0] = static_cast<char>(b);
        const std::u16string u = Cp932ToUtf16(std::string_view(bytes, 1));
        if (u.size() != 1 || IsSurrogate(u[0]))
            return DecodeTable();
        t.single[static_cast<size_t>(b)] = u[0];
        t.plain[static_cast<size_t>(b)] = b < 0x80 && u[0] == b;
    }
    t.asciiPlain = true;
    for (int b = 0; b < 0x80; ++b)
        t.asciiPlain = t.asciiPlain && t.plain[static_cast<size_t>(b)];
    for (int b = 0; b < 256; ++b) {
        bytes[0] = static_cast<char>(b);
        bytes[1] = 'A';
        const std::u16string u = Cp932ToUtf16(std::string_view(bytes, 2));
        if (u.size() == 1)
            t.lead[static_cast<size_t>(b)] = true;
        else if (u.size() != 2 || u[0] != t.single[static_cast<size_t>(b)] || u[1] != u'A')
            return DecodeTable();
    }
    for (int b = 0; b < 256; ++b) {
        if (!t.lead[static_cast<size_t>(b)])
            continue;
        for (int n = 0; n < 256; ++n) {
            bytes[0] = static_cast<char>(b);
            bytes[1] = static_cast<char>(n);
            const std::u16string u = Cp932ToUtf16(std::string_view(bytes, 2));
            const size_t index = static_cast<size_t>(b) * 256 + static_cast<size_t>(n);
            if (u.size() == 1 && !IsSurrogate(u[0])) {
                t.pairUnit[index] = u[0];
                t.pairWidth[index] = 2;
            } else if (u.size() == 2 && !IsSurrogate(u[0]) &&
                       u[1] == t.single[static_cast<size_t>(n)]) {
                // The next byte was refused and starts a character of its own.
                t.pairUnit[index] = u[0];
                t.pairWidth[index] = 1;
            } else {
                return DecodeTable();
            }
        }
    }
    t.usable = true;
    return t;
}

const DecodeTable& Decoder() {
    static const DecodeTable table = BuildDecodeTable();
    return table;
}

struct EncodeTable {
    bool usable = false;
    // Per BMP code point: none, one or two CP932 bytes (the second in the high half).
    std::vector<std::uint16_t> bytes;
    std::vector<std::uint8_t> width;
    std::array<bool, 128> plain{};
    bool asciiPlain = false; // every byte below 0x80 stands for itself
};

EncodeTable BuildEncodeTable() {
    EncodeTable t;
    t.bytes.assign(65536, 0);
    t.width.assign(65536, 0);
    // Every code point but the surrogates, each followed by a line feed, in one conversion; the
    // line feeds cut the result into the pieces of the code points.
    std::u16string all;
    all.reserve(2 * 65536);
    for (unsigned c = 0; c < 65536; ++c) {
        if (c == '\n' || IsSurrogate(static_cast<char16_t>(c)))
            continue;
        all += static_cast<char16_t>(c);
        all += u'\n';
    }
    const std::string encoded = Utf16ToCp932(all);
    size_t pos = 0;
    for (unsigned c = 0; c < 65536; ++c) {
        if (c == '\n' || IsSurrogate(static_cast<char16_t>(c)))
            continue;
        const size_t end = encoded.find('\n', pos);
        // The converter drops default-ignorable code points such as U+00AD: width 0.
        if (end == std::string::npos || end - pos > 2)
            return EncodeTable();
        const auto b0 = end > pos ? static_cast<unsigned char>(encoded[pos]) : 0u;
        const auto b1 = end - pos == 2 ? static_cast<unsigned char>(encoded[pos + 1]) : 0u;
        t.bytes[c] = static_cast<std::uint16_t>(b0 | (b1 << 8));
        t.width[c] = static_cast<std::uint8_t>(end - pos);
        pos = end + 1;
    }
    if (pos != encoded.size() || Utf16ToCp932(u"\n") != "\n")
        return EncodeTable();
    t.bytes['\n'] = '\n';
    t.width['\n'] = 1;
    t.asciiPlain = true;
    for (unsigned c = 0; c < 128; ++c) {
        t.plain[c] = t.width[c] == 1 && t.bytes[c] == c;
        t.asciiPlain = t.asciiPlain && t.plain[c];
    }
    t.usable = true;
    return t;
}

const EncodeTable& Encoder() {
    static const EncodeTable table = BuildEncodeTable();
    return table;
}

char* PutUnitAsUtf8(char* p, unsigned c) {
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

} // namespace

// Both conversions write through a small buffer on the stack and append it piece by piece: the
// string grows geometrically, and no byte of it is zero-filled only to be overwritten (above
// glibc's mmap threshold that would mean faulting in fresh pages three times the text's size).

namespace {

constexpr size_t ChunkInput = 4096;

} // namespace

void AppendCp932AsUtf8(std::string& out, std::string_view cp932) {
    const DecodeTable& t = Decoder();
    if (!t.usable) {
        out += Cp932ToUtf8(cp932);
        return;
    }
    out.reserve(out.size() + cp932.size() + cp932.size() / 2);
    // A CP932 byte becomes at most three bytes of UTF-8; a pair may reach one byte past a chunk.
    char buffer[3 * (ChunkInput + 1)];
    const size_t n = cp932.size();
    const auto* s = reinterpret_cast<const unsigned char*>(cp932.data());
    size_t i = 0;
    while (i < n) {
        const size_t end = n - i > ChunkInput ? i + ChunkInput : n;
        char* p = buffer;
        while (i < end) {
            // Runs of ASCII, the markup of every file, eight bytes at a time.
            if (t.asciiPlain && i + 8 <= end && WordIsAscii(LoadWord(s + i))) {
                std::memcpy(p, s + i, 8);
                p += 8;
                i += 8;
                continue;
            }
            const unsigned char b = s[i];
            if (t.plain[b]) {
                *p++ = static_cast<char>(b);
                ++i;
            } else if (t.lead[b] && i + 1 < n) {
                const size_t index = b * 256u + s[i + 1];
                p = PutUnitAsUtf8(p, t.pairUnit[index]);
                i += t.pairWidth[index];
            } else {
                p = PutUnitAsUtf8(p, t.single[b]);
                ++i;
            }
        }
        out.append(buffer, static_cast<size_t>(p - buffer));
    }
}

void AppendUtf8AsCp932(std::string& out, std::string_view utf8) {
    const EncodeTable& t = Encoder();
    const size_t start = out.size();
    const size_t n = utf8.size();
    out.reserve(start + n);
    // A UTF-8 byte becomes at most one byte of CP932; a character may reach two bytes past a chunk.
    char buffer[ChunkInput + 2];
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    bool fallBack = !t.usable;
    while (!fallBack && i < n) {
        const size_t end = n - i > ChunkInput ? i + ChunkInput : n;
        char* p = buffer;
        while (i < end) {
            // Runs of ASCII, most of a store file, eight bytes at a time.
            if (t.asciiPlain && i + 8 <= end && WordIsAscii(LoadWord(s + i))) {
                std::memcpy(p, s + i, 8);
                p += 8;
                i += 8;
                continue;
            }
            const unsigned char b = s[i];
            unsigned c = 0;
            if (b < 0x80) {
                if (t.plain[b]) {
                    *p++ = static_cast<char>(b);
                    ++i;
                    continue;
                }
                c = b;
                i += 1;
            } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && IsContinuation(s[i + 1])) {
                c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
                i += 2;
            } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
                const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
                const unsigned char hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
                if (s[i + 1] < lo || s[i + 1] > hi || !IsContinuation(s[i + 2])) {
                    fallBack = true;
                    break;
                }
                c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
                i += 3;
            } else {
                // Four-byte forms and malformed text: the converter decides what they become.
                fallBack = true;
                break;
            }
            const std::uint16_t code = t.bytes[c];
            const unsigned width = t.width[c];
            if (width >= 1)
                *p++ = static_cast<char>(code & 0xFF);
            if (width == 2)
                *p++ = static_cast<char>(code >> 8);
        }
        out.append(buffer, static_cast<size_t>(p - buffer));
    }
    if (fallBack) {
        out.resize(start);
        out += Cp932FromUtf8(utf8);
    }
}

namespace {

// Per BMP code point: CP932 holds it as itself, so that encoding and decoding it again gives it
// back. Surrogates and whatever the converter drops or maps elsewhere by best fit do not.
std::vector<bool> BuildRoundTripTable() {
    std::vector<bool> same(65536, false);
    const EncodeTable& e = Encoder();
    const DecodeTable& d = Decoder();
    if (!e.usable || !d.usable)
        return same;
    for (unsigned c = 0; c < 65536; ++c) {
        if (c < 0x80) {
            same[c] = true; // both directions copy ASCII
            continue;
        }
        const unsigned b0 = e.bytes[c] & 0xFF;
        const unsigned b1 = e.bytes[c] >> 8;
        if (e.width[c] == 1)
            same[c] = !d.lead[b0] && d.single[b0] == c;
        else if (e.width[c] == 2)
            same[c] =
                d.lead[b0] && d.pairWidth[b0 * 256 + b1] == 2 && d.pairUnit[b0 * 256 + b1] == c;
    }
    return same;
}

} // namespace

namespace {

std::uint32_t PackedUtf8(char16_t unit) {
    char bytes[3];
    const char* end = PutUnitAsUtf8(bytes, unit);
    std::uint32_t packed = 0;
    for (const char* p = bytes; p < end; ++p)
        packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(*p)) << (8 * (p - bytes));
    return packed | static_cast<std::uint32_t>(end - bytes) << TCp932Utf8Table::LengthShift;
}

std::unique_ptr<TCp932Utf8Table> BuildUtf8Table() {
    const DecodeTable& d = Decoder();
    if (!d.usable || !d.asciiPlain)
        return nullptr;
    auto t = std::make_unique<TCp932Utf8Table>();
    for (int b = 0; b < 256; ++b) {
        if (b >= 0x80 && d.single[static_cast<size_t>(b)] < 0x80)
            return nullptr;
        t->single[static_cast<size_t>(b)] = PackedUtf8(d.single[static_cast<size_t>(b)]);
        t->lead[static_cast<size_t>(b)] = d.lead[static_cast<size_t>(b)];
    }
    t->pair.assign(65536, 0);
    for (size_t index = 0; index < 65536; ++index) {
        if (!d.lead[index >> 8])
            continue;
        if (d.pairUnit[index] < 0x80)
            return nullptr;
        const std::uint32_t takesNext = d.pairWidth[index] == 2 ? TCp932Utf8Table::TakesNext : 0;
        t->pair[index] = PackedUtf8(d.pairUnit[index]) | takesNext;
    }
    return t;
}

} // namespace

const TCp932Utf8Table* Cp932Utf8Table() {
    static const std::unique_ptr<TCp932Utf8Table> table = BuildUtf8Table();
    return table.get();
}

bool IsWellFormedUtf8(std::string_view utf8) {
    const size_t n = utf8.size();
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && WordIsAscii(LoadWord(s + i))) {
            i += 8;
            continue;
        }
        const unsigned char b = s[i];
        size_t length = 1;
        unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
            hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length || s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (!IsContinuation(s[i + k]))
                return false;
        i += length;
    }
    return true;
}

bool Utf8RoundTripsThroughCp932(std::string_view utf8) {
    static const std::vector<bool> same = BuildRoundTripTable();
    const size_t n = utf8.size();
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && WordIsAscii(LoadWord(s + i))) {
            i += 8;
            continue;
        }
        const unsigned char b = s[i];
        unsigned c = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && IsContinuation(s[i + 1])) {
            c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
            const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
            if (s[i + 1] < lo || s[i + 1] > hi || !IsContinuation(s[i + 2]))
                return false;
            c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            i += 3;
        } else {
            // Beyond the BMP, which CP932 cannot hold, or not well-formed.
            return false;
        }
        if (!same[c])
            return false;
    }
    return true;
}
