#include "text/EucJp.h"

#include "platform/Cp932.h"
#include "platform/Utf8.h"

#include <array>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace {

// The JIS X 0208 row and cell bytes (0x21-0x7E each) of a double-byte CP932 code, by the
// standard arithmetic.
std::pair<unsigned, unsigned> JisOfSjis(unsigned code) {
    const unsigned s1 = code >> 8;
    const unsigned s2 = code & 0xFF;
    unsigned j1 = s1 < 0xA0 ? 2 * (s1 - 0x70) : 2 * (s1 - 0xB0);
    unsigned j2;
    if (s2 >= 0x9F) {
        j2 = s2 - 0x7E;
    } else {
        j1 -= 1;
        j2 = s2 <= 0x7F ? s2 - 0x1F : s2 - 0x20;
    }
    return {j1, j2};
}

// The CP932 code of JIS X 0208 row and cell bytes, the inverse of JisOfSjis.
unsigned SjisOfJis(unsigned j1, unsigned j2) {
    const unsigned s1 = ((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0);
    const unsigned s2 = (j1 % 2 == 0) ? j2 + 0x7E : (j2 <= 0x5F ? j2 + 0x1F : j2 + 0x20);
    return s1 * 256 + s2;
}

bool IsJisX0208Row(unsigned row) {
    return (row >= 1 && row <= 8) || (row >= 16 && row <= 84);
}

// Where CP932 and JIS X 0208 as the standard readers map it part ways: CP932 decodes these six
// JIS positions to the full-width forms, every other reader to the characters themselves. The
// feed carries each character so that readers show exactly it.
struct TJisDifference {
    char32_t jis;      // what readers make of the position
    char32_t cp932;    // what CP932 makes of it
    std::uint16_t euc; // the position
};
constexpr TJisDifference JisDifferences[] = {
    {0x301C, 0xFF5E, 0xA1C1}, // WAVE DASH, FULLWIDTH TILDE
    {0x2016, 0x2225, 0xA1C2}, // DOUBLE VERTICAL LINE, PARALLEL TO
    {0x2212, 0xFF0D, 0xA1DD}, // MINUS SIGN, FULLWIDTH HYPHEN-MINUS
    {0x00A2, 0xFFE0, 0xA1F1}, // CENT SIGN, FULLWIDTH CENT SIGN
    {0x00A3, 0xFFE1, 0xA1F2}, // POUND SIGN, FULLWIDTH POUND SIGN
    {0x00AC, 0xFFE2, 0xA2CC}, // NOT SIGN, FULLWIDTH NOT SIGN
};

constexpr size_t Cells = 94;

size_t PairIndex(unsigned hi, unsigned lo) {
    return (hi - 0xA1) * Cells + (lo - 0xA1);
}

struct TEucTables {
    std::vector<std::uint16_t> encode; // per BMP character; 0: not carried
    std::vector<char32_t> decodePairs; // per two-byte code 0xA1A1-0xFEFE; 0: none
};

TEucTables BuildTables() {
    TEucTables t;
    t.encode.assign(0x10000, 0);
    t.decodePairs.assign(Cells * Cells, 0);
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        const int code = Cp932Code(c);
        if (code >= 0xA1 && code <= 0xDF) {
            t.encode[c] = static_cast<std::uint16_t>(0x8E00 | code);
        } else if (code > 0xFF) {
            const auto [j1, j2] = JisOfSjis(static_cast<unsigned>(code));
            if (IsJisX0208Row(j1 - 0x20)) {
                const auto euc = static_cast<std::uint16_t>(((j1 | 0x80) << 8) | (j2 | 0x80));
                t.encode[c] = euc;
                t.decodePairs[PairIndex(euc >> 8, euc & 0xFF)] = c;
            }
        }
    }
    for (const TJisDifference& d : JisDifferences) {
        t.encode[d.cp932] = 0;
        t.encode[d.jis] = d.euc;
        t.decodePairs[PairIndex(d.euc >> 8, d.euc & 0xFF)] = d.jis;
    }
    // Rows 13 (NEC's circled numbers, ㈱ ...) and 89-92 (NEC's selection of IBM kanji): Windows'
    // EUC-JP holds them there, and so did the feeds of older versions. Read only, never written.
    for (unsigned hi = 0xA1; hi <= 0xFE; ++hi) {
        const unsigned row = hi - 0xA0;
        if (row != 13 && !(row >= 89 && row <= 92))
            continue;
        for (unsigned lo = 0xA1; lo <= 0xFE; ++lo) {
            const unsigned sjis = SjisOfJis(hi & 0x7F, lo & 0x7F);
            const char bytes[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
            const std::string utf8 = Cp932ToUtf8(std::string_view(bytes, 2));
            const TUtf8Char c = DecodeUtf8(utf8, 0);
            if (c.valid && c.length == utf8.size() && c.code != ReplacementChar)
                t.decodePairs[PairIndex(hi, lo)] = c.code;
        }
    }
    return t;
}

const TEucTables& Tables() {
    static const TEucTables tables = BuildTables();
    return tables;
}

// JIS X 0212 (0x8F and two bytes), rare in feeds: read from the system's converter, the one the
// standard readers use, the first time a feed holds such a character.
class TJisX0212 {
public:
    char32_t Decode(unsigned hi, unsigned lo) {
        std::call_once(once_, [this] { Build(); });
        return table_[PairIndex(hi, lo)];
    }

private:
    void Build() {
        table_.assign(Cells * Cells, 0);
        iconv_t cd = ::iconv_open("UTF-8", "EUC-JP");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        for (unsigned hi = 0xA1; hi <= 0xFE; ++hi) {
            for (unsigned lo = 0xA1; lo <= 0xFE; ++lo) {
                char in[3] = {'\x8F', static_cast<char>(hi), static_cast<char>(lo)};
                char out[8];
                char* inPtr = in;
                size_t inLeft = 3;
                char* outPtr = out;
                size_t outLeft = sizeof out;
                ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
                    continue;
                const std::string_view utf8(out, sizeof out - outLeft);
                const TUtf8Char c = DecodeUtf8(utf8, 0);
                if (!utf8.empty() && c.valid && c.length == utf8.size())
                    table_[PairIndex(hi, lo)] = c.code;
            }
        }
        ::iconv_close(cd);
    }

    std::once_flag once_;
    std::vector<char32_t> table_;
};

TJisX0212& JisX0212() {
    static TJisX0212 table;
    return table;
}

bool IsEucByte(unsigned char b) {
    return b >= 0xA1 && b <= 0xFE;
}

} // namespace

std::uint16_t EucJpCode(char32_t c) {
    return c < 0x10000 ? Tables().encode[c] : 0;
}

bool DecodeEucJp(std::string_view data, std::string& utf8, size_t& badOffset) {
    const TEucTables& t = Tables();
    const auto* s = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    utf8.clear();
    utf8.reserve(n + n / 2);
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            // Runs of ASCII, the markup of every feed, go as they are.
            size_t j = i + 1;
            while (j < n && s[j] < 0x80)
                ++j;
            utf8.append(data, i, j - i);
            i = j;
            continue;
        }
        char32_t c = 0;
        size_t length = 0;
        if (b == 0x8E) {
            if (i + 1 < n && s[i + 1] >= 0xA1 && s[i + 1] <= 0xDF) {
                c = 0xFF61 + (s[i + 1] - 0xA1);
                length = 2;
            }
        } else if (b == 0x8F) {
            if (i + 2 < n && IsEucByte(s[i + 1]) && IsEucByte(s[i + 2])) {
                c = JisX0212().Decode(s[i + 1], s[i + 2]);
                length = 3;
            }
        } else if (IsEucByte(b) && i + 1 < n && IsEucByte(s[i + 1])) {
            c = t.decodePairs[PairIndex(b, s[i + 1])];
            length = 2;
        }
        if (c == 0) {
            badOffset = i;
            return false;
        }
        AppendUtf8(utf8, c);
        i += length;
    }
    return true;
}
