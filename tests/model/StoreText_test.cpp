// The one-pass writer of store values against the converter's road, on any bytes.
#include "model/StoreText.h"
#include "text/SjisText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string OnePass(std::string_view value, int flags) {
    std::string out(StoreValueRoom(value.size()), '\0');
    out.resize(static_cast<size_t>(PutStoreValue(out.data(), value, flags) - out.data()));
    return out;
}

std::string ByConverter(std::string_view value, int flags) {
    std::string out;
    AppendStoreValue(out, value, flags);
    return out;
}

} // namespace

TEST(StoreText, OnePassWritesWhatTheConverterRoadWrites) {
    // Pieces where the roads could part: lead bytes before markup, line breaks, the end of the
    // value or a byte they refuse; bytes that CP932 does not define; control characters.
    const std::string ascii = "https://www.example.jp/a?b=c&d=e";
    const std::string pieces[] = {
        "&",    "<",    ">",    "\"",   "]",    "]]>",  "\r",       "\n",       "\r\n",
        "a",    "\t",   "\x7F", "\xB1", "\x80", "\xA0", "\xFD",     "\x1A",     "\x01",
        "\x81", "\x9F", "\xE0", "\xFC", "\x20", "\x40", "\x81\x5D", "\x83\x5D", "\x93\xFA\x96\x7B",
        ascii};
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        std::string value;
        for (int k = static_cast<int>(rng() % 12); k > 0; --k)
            value += rng() % 8 == 0 ? std::string(1, static_cast<char>(rng() % 256))
                                    : pieces[rng() % std::size(pieces)];
        for (const int flags : {0, TextForm, AttrForm, CDataForm})
            ASSERT_EQ(OnePass(value, flags), ByConverter(value, flags))
                << "round " << round << ", flags " << flags;
    }
}
