#include "platform/Cp932.h"

#include "platform/Ascii.h"
#include "platform/Utf8.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unicode/ucnv.h>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per thread: ICU converters keep state and are not thread-safe.
UConverter* Converter() {
    thread_local ConverterPtr converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        ConverterPtr c(ucnv_open("windows-31j", &status));
        if (U_FAILURE(status))
            throw std::runtime_error("文字コード変換器 windows-31j を使えません");
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(c.get(), "?", 1, &status);
        return c;
    }();
    ucnv_reset(converter.get());
    return converter.get();
}

void DecodeRun(std::u16string& out, std::string_view run) {
    // Every byte or pair of bytes gives one UTF-16 unit; should a byte ever give more, ICU tells
    // the length needed and the conversion runs again.
    const size_t base = out.size();
    out.resize(base + run.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(Converter(), out.data() + base, static_cast<int32_t>(run.size() + 1),
                              run.data(), static_cast<int32_t>(run.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(base + static_cast<size_t>(n) + 1);
        status = U_ZERO_ERROR;
        n = ucnv_toUChars(Converter(), out.data() + base, n + 1, run.data(),
                          static_cast<int32_t>(run.size()), &status);
    }
    if (U_FAILURE(status))
        throw std::runtime_error("CP932からの変換に失敗しました");
    out.resize(base + static_cast<size_t>(n));
}

void EncodeRun(std::string& out, std::u16string_view run) {
    const size_t base = out.size();
    out.resize(base + run.size() * 2 + 2);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(Converter(), out.data() + base, static_cast<int32_t>(run.size() * 2 + 2),
                        run.data(), static_cast<int32_t>(run.size()), &status);
    if (U_FAILURE(status))
        throw std::runtime_error("CP932への変換に失敗しました");
    out.resize(base + static_cast<size_t>(n));
}

bool IsTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// ICU's table for this code page swaps the control codes 0x1A, 0x1C and 0x7F (an IBM habit);
// Microsoft's maps every byte below 0x80 to itself, and so do the files we read and write. So
// single bytes below 0x80 never go through ICU: only runs of double-byte and upper-half
// characters do.
std::u16string Cp932ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[j]);
            if (c < 0x80)
                break;
            if (IsSjisLeadByte(c) && j + 1 < text.size() &&
                IsTrailByte(static_cast<unsigned char>(text[j + 1])))
                j += 2;
            else
                ++j;
        }
        DecodeRun(out, text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Per BMP character, its CP932 code plus one (0: not held), read once from the converter: each
// code CP932 has is decoded, and the character counts as held by that code when encoding it gives
// the same code back. So the NEC duplicates of JIS characters (0x8790 for U+2252 ...) and the
// IBM kanji that Microsoft encodes elsewhere never count, and neither does any best fit.
class TCp932Table {
public:
    TCp932Table() : codes_(0x10000, 0) {
        for (unsigned b = 0; b < 0x80; ++b)
            codes_[b] = static_cast<std::uint16_t>(b + 1);
        std::vector<std::uint16_t> candidates;
        for (unsigned b = 0x80; b < 0x100; ++b)
            if (!IsSjisLeadByte(static_cast<unsigned char>(b)))
                candidates.push_back(static_cast<std::uint16_t>(b));
        for (unsigned lead = 0; lead < 0x100; ++lead)
            if (IsSjisLeadByte(static_cast<unsigned char>(lead)))
                for (unsigned trail = 0x40; trail <= 0xFC; ++trail)
                    if (IsTrailByte(static_cast<unsigned char>(trail)))
                        candidates.push_back(static_cast<std::uint16_t>(lead * 256 + trail));
        // All codes in one conversion each way, a line feed after each to tell them apart (ICU
        // maps the line feed to itself, unlike the few controls it swaps).
        std::string bytes;
        for (const std::uint16_t code : candidates) {
            if (code > 0xFF)
                bytes += static_cast<char>(code >> 8);
            bytes += static_cast<char>(code & 0xFF);
            bytes += '\n';
        }
        std::u16string decoded;
        DecodeRun(decoded, bytes);
        std::vector<char16_t> single(candidates.size(), 0);
        std::u16string units;
        size_t pos = 0;
        for (size_t k = 0; k < candidates.size(); ++k) {
            const size_t end = decoded.find(u'\n', pos);
            if (end == std::u16string::npos)
                return;
            if (end - pos == 1 && decoded[pos] != 0xFFFD &&
                (decoded[pos] < 0xD800 || decoded[pos] > 0xDFFF))
                single[k] = decoded[pos];
            pos = end + 1;
        }
        for (size_t k = 0; k < candidates.size(); ++k) {
            if (single[k] >= 0x80) {
                units += single[k];
                units += u'\n';
            }
        }
        std::string encoded;
        EncodeRun(encoded, units);
        pos = 0;
        for (size_t k = 0; k < candidates.size(); ++k) {
            const std::uint16_t code = candidates[k];
            if (single[k] < 0x80)
                continue;
            const size_t end = encoded.find('\n', pos);
            if (end == std::string::npos)
                return;
            const std::string_view again(encoded.data() + pos, end - pos);
            pos = end + 1;
            const bool same =
                code > 0xFF
                    ? again.size() == 2 && static_cast<unsigned char>(again[0]) == code >> 8 &&
                          static_cast<unsigned char>(again[1]) == (code & 0xFF)
                    : again.size() == 1 && static_cast<unsigned char>(again[0]) == code;
            if (same)
                codes_[single[k]] = static_cast<std::uint16_t>(code + 1);
        }
    }

    int Code(char32_t c) const { return c < 0x10000 ? static_cast<int>(codes_[c]) - 1 : -1; }

private:
    std::vector<std::uint16_t> codes_;
};

const TCp932Table& Table() {
    static const TCp932Table table;
    return table;
}

} // namespace

int Cp932Code(char32_t code) {
    if (code < 0x80)
        return static_cast<int>(code);
    return Table().Code(code);
}

std::string Cp932ToUtf8(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2);
    const std::u16string u = Cp932ToUtf16(cp932);
    for (const char16_t unit : u)
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? ReplacementChar : unit);
    return out;
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const TUtf8Char c = DecodeUtf8(utf8, i);
        const int code = c.valid ? Cp932Code(c.code) : -1;
        if (code < 0)
            return std::nullopt;
        if (code > 0xFF)
            out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
        i += c.length;
    }
    return out;
}

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

} // namespace

std::string ToCp932Slot(std::string_view utf8) {
    if (std::optional<std::string> cp932 = Utf8ToCp932(utf8))
        return std::move(*cp932);
    return std::string(Utf8Mark) + ValidUtf8(utf8);
}

std::string FromCp932Slot(std::string_view bytes) {
    if (bytes.starts_with(Utf8Mark))
        return ValidUtf8(bytes.substr(Utf8Mark.size()));
    return Cp932ToUtf8(bytes);
}

std::string FtpWireText(std::string_view utf8) {
    std::optional<std::string> cp932 = Utf8ToCp932(utf8);
    return cp932 ? std::move(*cp932) : std::string(utf8);
}

std::string PeerTextToUtf8(std::string_view bytes) {
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp932ToUtf8(bytes);
}

bool HasXmlIllegalControls(std::string_view text) {
    // Whole files pass through here: sixteen or eight bytes at a time, looking closer only where
    // some byte is below 0x20 (a line break, mostly).
    const char* p = text.data();
    size_t n = text.size();
#ifdef __SSE2__
    const __m128i limit = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (n >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Unsigned: a byte is below 0x20 when the larger of it and 0x1F is 0x1F.
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, limit), limit);
        const __m128i allowed = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
        if (_mm_movemask_epi8(_mm_andnot_si128(allowed, low)) != 0)
            return true;
        p += 16;
        n -= 16;
    }
#endif
    while (n >= 8) {
        if (WordHasByteBelow(LoadWord(p), 0x20))
            for (int k = 0; k < 8; ++k)
                if (IsXmlIllegalControl(static_cast<unsigned char>(p[k])))
                    return true;
        p += 8;
        n -= 8;
    }
    for (; n > 0; --n, ++p)
        if (IsXmlIllegalControl(static_cast<unsigned char>(*p)))
            return true;
    return false;
}

std::string WithoutXmlIllegalControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (!IsXmlIllegalControl(static_cast<unsigned char>(c)))
            out += c;
    return out;
}
