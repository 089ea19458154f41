// The one-pass writer of store values against the plain rules it follows, on any bytes.
#include "model/StoreText.h"
#include "platform/Cp932.h"
#include "text/UnicodeText.h"
#include "text/XmlEscape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string OnePass(std::string_view value, int flags) {
    std::string out(StoreValueRoom(value.size()), '\0');
    out.resize(static_cast<size_t>(PutStoreValue(out.data(), value, flags) - out.data()));
    return out;
}

// The rules one at a time: controls out first, then the text made clean and escaped, then every
// line break made CR LF.
std::string ByTheRules(std::string_view value, int flags) {
    const std::string withoutControls = WithoutXmlIllegalControls(value);
    const std::string escaped =
        flags != 0 ? XmlEscape(withoutControls, flags) : CleanText(withoutControls);
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\r' || escaped[i] == '\n') {
            out += "\r\n";
            if (escaped[i] == '\r' && i + 1 < escaped.size() && escaped[i + 1] == '\n')
                ++i;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

} // namespace

TEST(StoreText, OnePassFollowsTheRulesWhateverTheBytes) {
    // Pieces where the rules meet: markup, line breaks with controls between them, characters of
    // every length, ill-formed sequences and characters XML forbids.
    const std::string ascii = "https://www.example.jp/a?b=c&d=e";
    const std::string pieces[] = {"&",
                                  "<",
                                  ">",
                                  "\"",
                                  "]",
                                  "]]>",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  "a",
                                  "\t",
                                  "\x7F",
                                  "\x1A",
                                  "\x01",
                                  "ｱ",
                                  "é",
                                  "日本",
                                  "😀",
                                  "〜",
                                  "\xE3",
                                  "\x81",
                                  "\xF0\x9F",
                                  "\xED\xA0\x80",
                                  "\xEF\xBF\xBE",
                                  "\uFFFD",
                                  ascii};
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        std::string value;
        for (int k = static_cast<int>(rng() % 12); k > 0; --k)
            value += rng() % 8 == 0 ? std::string(1, static_cast<char>(rng() % 256))
                                    : pieces[rng() % std::size(pieces)];
        for (const int flags : {0, TextForm, AttrForm, CDataForm}) {
            const std::string written = OnePass(value, flags);
            ASSERT_EQ(written, ByTheRules(value, flags))
                << "round " << round << ", flags " << flags;
            ASSERT_TRUE(IsCleanText(written)) << "round " << round;
        }
    }
}
