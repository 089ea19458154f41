#include "text/SearchText.h"

#include "platform/Ascii.h"
#include "platform/Utf8.h"

#include <cstring>
#include <unicode/uchar.h>

namespace {

constexpr char32_t VoicedMark = 0x3099;     // combining dakuten
constexpr char32_t SemiVoicedMark = 0x309A; // combining handakuten

// Full-width katakana for U+FF61..U+FF9F, in order. The two half-width sound marks stand alone as
// the spacing marks when no kana takes them.
constexpr char16_t HalfWidthKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB,
    0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1,
    0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5,
    0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// The kana with its sound mark joined, or 0 when the pair has no character of its own.
char32_t WithSoundMark(char32_t kana, char32_t mark) {
    const bool katakana = kana >= 0x30A0 && kana <= 0x30FF;
    const char32_t base = katakana ? kana - 0x60 : kana; // as hiragana, where the rules are alike
    if (mark == VoicedMark) {
        // か..ぢ: every other one has a voiced form right after it; つ, て, と as well.
        if ((base >= 0x304B && base <= 0x3062 && (base - 0x304B) % 2 == 0) || base == 0x3064 ||
            base == 0x3066 || base == 0x3068)
            return kana + 1;
        if (base >= 0x306F && base <= 0x307B && (base - 0x306F) % 3 == 0) // は ひ ふ へ ほ
            return kana + 1;
        if (kana == 0x30A6) // ウ
            return 0x30F4;
        if (kana == 0x3046) // う
            return 0x3094;
        if (kana == 0x30EF || kana == 0x30F0 || kana == 0x30F1 || kana == 0x30F2) // ワ ヰ ヱ ヲ
            return kana + 8;
        if (kana == 0x309D || kana == 0x30FD) // ゝ ヽ
            return kana + 1;
        return 0;
    }
    if (base >= 0x306F && base <= 0x307B && (base - 0x306F) % 3 == 0)
        return kana + 2;
    return 0;
}

// The ideographic space and the combining sound marks, the characters of U+3000..U+3FFF that fold.
bool IsSpaceOrSoundMark(const unsigned char* c) {
    return c[0] == 0xE3 &&
           ((c[1] == 0x80 && c[2] == 0x80) || (c[1] == 0x82 && (c[2] == 0x99 || c[2] == 0x9A)));
}

void AppendFoldedChar(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += AsciiLower(static_cast<char>(c));
        return;
    }
    AppendUtf8(out,
               static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
}

// The character that ends out, when it is a kana that could take a sound mark; else 0.
char32_t LastKana(const std::string& out, size_t lastStart) {
    if (lastStart == std::string::npos || out.size() - lastStart != 3)
        return 0;
    const TUtf8Char c = DecodeUtf8(out, lastStart);
    return c.code >= 0x3040 && c.code <= 0x30FF ? c.code : 0;
}

} // namespace

void AppendSearchFold(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t lastStart = std::string::npos; // where the last character appended begins
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            lastStart = out.size();
            out += AsciiLower(static_cast<char>(b));
            ++i;
            continue;
        }
        // Most Japanese text (kanji, hiragana, katakana) has no other case or width: copied as it
        // is, but for the combining sound marks, which may join the kana before them.
        if (b >= 0xE3 && b <= 0xEE && i + 2 < n && !IsSpaceOrSoundMark(s + i)) {
            const TUtf8Char c = DecodeUtf8(text, i);
            lastStart = out.size();
            out.append(text.data() + i, c.length);
            i += c.length;
            continue;
        }
        const TUtf8Char c = DecodeUtf8(text, i);
        i += c.length;
        char32_t code = c.code;
        if (code >= 0xFF01 && code <= 0xFF5E) {
            code -= 0xFF01 - 0x21;
        } else if (code == 0x3000) {
            code = u' ';
        } else if (code >= 0xFF61 && code <= 0xFF9F) {
            code = HalfWidthKana[code - 0xFF61];
        }
        const bool mark =
            code == VoicedMark || code == SemiVoicedMark || code == 0x309B || code == 0x309C;
        if (mark && (c.code == 0xFF9E || c.code == 0xFF9F || code == VoicedMark ||
                     code == SemiVoicedMark)) {
            const char32_t combining =
                (code == 0x309B || code == VoicedMark) ? VoicedMark : SemiVoicedMark;
            if (const char32_t kana = LastKana(out, lastStart)) {
                if (const char32_t joined = WithSoundMark(kana, combining)) {
                    out.resize(lastStart);
                    AppendUtf8(out, joined);
                    continue;
                }
            }
        }
        lastStart = out.size();
        AppendFoldedChar(out, code);
    }
}

std::string SearchFold(std::string_view text) {
    std::string out;
    AppendSearchFold(out, text);
    return out;
}

bool FoldedContains(std::string_view foldedHaystack, std::string_view foldedNeedle) {
    if (foldedNeedle.empty())
        return true;
    // glibc's memmem skips ahead by the needle; a plain find would stop at every byte that
    // begins the needle, and in Japanese text nearly every third byte is such a lead byte.
    return ::memmem(foldedHaystack.data(), foldedHaystack.size(), foldedNeedle.data(),
                    foldedNeedle.size()) != nullptr;
}
