#include "platform/Cp932.h"

#include "platform/Ascii.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unicode/ucnv.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// These texts are written out as CP932 bytes: the converter cannot be asked to encode the
// report of its own failure.
// "文字コード変換器 windows-31j を使えません"
const char* const NoConverterText = "\x95\xB6\x8E\x9A\x83R\x81[\x83h\x95\xCF\x8A\xB7\x8A\xED "
                                    "windows-31j \x82\xF0\x8Eg\x82\xA6\x82\xDC\x82\xB9\x82\xF1";
// "CP932からの変換に失敗しました"
const char* const DecodeFailedText = "CP932\x82\xA9\x82\xE7\x82\xCC\x95\xCF\x8A\xB7\x82\xC9\x8E\xB8"
                                     "\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// "CP932への変換に失敗しました"
const char* const EncodeFailedText =
    "CP932\x82\xD6\x82\xCC\x95\xCF\x8A\xB7\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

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
            throw std::runtime_error(NoConverterText);
        status = U_ZERO_ERROR;
        ucnv_setSubstChars(c.get(), "?", 1, &status);
        return c;
    }();
    ucnv_reset(converter.get());
    return converter.get();
}

} // namespace

namespace {

void DecodeRun(std::u16string& out, std::string_view run) {
    UConverter* c = Converter();
    // Every byte or pair of bytes gives one UTF-16 unit; should a byte ever give more, ICU
    // tells the length needed and the conversion runs again.
    const size_t base = out.size();
    out.resize(base + run.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c, out.data() + base, static_cast<int32_t>(run.size() + 1),
                              run.data(), static_cast<int32_t>(run.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(base + static_cast<size_t>(n) + 1);
        status = U_ZERO_ERROR;
        n = ucnv_toUChars(Converter(), out.data() + base, n + 1, run.data(),
                          static_cast<int32_t>(run.size()), &status);
    }
    if (U_FAILURE(status))
        throw std::runtime_error(DecodeFailedText);
    out.resize(base + static_cast<size_t>(n));
}

void EncodeRun(std::string& out, std::u16string_view run) {
    UConverter* c = Converter();
    const size_t base = out.size();
    out.resize(base + run.size() * 2 + 2);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(c, out.data() + base, static_cast<int32_t>(run.size() * 2 + 2), run.data(),
                        static_cast<int32_t>(run.size()), &status);
    if (U_FAILURE(status))
        throw std::runtime_error(EncodeFailedText);
    out.resize(base + static_cast<size_t>(n));
}

bool IsTrailByte(unsigned char b) {
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

} // namespace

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

namespace {

// Characters that Linux and macOS input methods and web pages produce where Windows text has the
// CP932 character beside them; Microsoft's encoder maps them by best fit, ICU's table does not.
// Each becomes the Unicode character that CP932 decodes its byte pair to, which ICU encodes.
char16_t BestFit(char16_t c) {
    switch (c) {
    case u'\u301C':
        return u'\uFF5E'; // WAVE DASH -> 0x8160
    case u'\u2016':
        return u'\u2225'; // DOUBLE VERTICAL LINE -> 0x8161
    case u'\u2212':
        return u'\uFF0D'; // MINUS SIGN -> 0x817C
    case u'\u00A2':
        return u'\uFFE0'; // CENT SIGN -> 0x8191
    case u'\u00A3':
        return u'\uFFE1'; // POUND SIGN -> 0x8192
    case u'\u00AC':
        return u'\uFFE2'; // NOT SIGN -> 0x81CA
    case u'\u2014':
        return u'\u2015'; // EM DASH -> 0x815C
    default:
        return c;
    }
}

bool NeedsBestFit(std::u16string_view run) {
    for (const char16_t c : run)
        if (BestFit(c) != c)
            return true;
    return false;
}

} // namespace

std::string Utf16ToCp932(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::u16string mapped;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] < 0x80) {
            out += static_cast<char>(text[i]);
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] >= 0x80)
            ++j;
        const std::u16string_view run = text.substr(i, j - i);
        if (NeedsBestFit(run)) {
            mapped.assign(run);
            for (char16_t& c : mapped)
                c = BestFit(c);
            EncodeRun(out, mapped);
        } else {
            EncodeRun(out, run);
        }
        i = j;
    }
    return out;
}

bool IsXmlIllegalControl(unsigned char b) {
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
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

std::string FoldCaseCp932(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(out[i])))
            ++i;
        else
            out[i] = AsciiLower(out[i]);
    }
    return out;
}

bool SameTextCp932(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(a[i]))) {
            if (a[i] != b[i] || (i + 1 < a.size() && a[i + 1] != b[i + 1]))
                return false;
            ++i;
        } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Cp932Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t i = 0;
    while (i < maxBytes) {
        const size_t width = IsSjisLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > maxBytes)
            break;
        i += width;
    }
    return text.substr(0, i);
}

#include <unicode/ustring.h>

std::string Cp932FromUtf8(std::string_view utf8) {
    if (utf8.empty())
        return std::string();
    std::u16string u(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(u.data(), static_cast<int32_t>(u.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::string();
    u.resize(static_cast<size_t>(length));
    return Utf16ToCp932(u);
}

std::string Cp932ToUtf8(std::string_view cp932) {
    const std::u16string u = Cp932ToUtf16(cp932);
    if (u.empty())
        return std::string();
    std::string out(u.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, u.data(),
                       static_cast<int32_t>(u.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::string();
    out.resize(static_cast<size_t>(length));
    return out;
}
