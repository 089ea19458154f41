/*
 * Checks that a project's encoding option counts as EUC-JP only under that exact hyphenated name,
 * with letter case ignored and blanks not trimmed.
 */
#include "feed/FeedEncoding.h"

#include <gtest/gtest.h>

#include <utility>

TEST(IsEucJp, OnlyEucJpInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"EUC-JP", true},   {"euc-jp", true}, {"Euc-Jp", true},
        {"EUC_JP", false},  {"UTF-8", false}, {"", false},
        {"EUC-JP ", false}, {"EUCJP", false}, {"Shift_JIS", false},
    };
    for (const auto& [encoding, expected] : cases) {
        TRssProject p;
        p.Options.RssEncoding = encoding;
        EXPECT_EQ(IsEucJp(p), expected) << encoding;
    }
}
