#include "text/SearchText.h"

#include "tests/common/HexBytes.h"

#include <gtest/gtest.h>

// What a Japanese user typing into the search box expects to be the same, and what not.
TEST(SearchFold, FoldsCaseAndWidthAsAJapaneseUserExpects) {
    const std::pair<std::string, std::string> same[] = {
        {"ABC Index.HTML", "abc index.html"},
        {"ＡＢＣ１２３！", "abc123!"},
        {"ａｂｃ", "ABC"},
        {"ｶﾀｶﾅ", "カタカナ"},
        {"ｶﾞｲﾄﾞ ﾊﾟﾝ ｳﾞｧ", "ガイド パン ヴァ"},
        {"カ\u3099", "ガ"},            // a combining sound mark joins its kana
        {"ﾃｽﾄ｡｢ｰ｣", "テスト。「ー」"}, // half-width punctuation and the long vowel mark
        {"東京\u3000都", "東京 都"},   // the ideographic space
        {"CAFÉ Ωμέγα", "café ωμέγα"},
        {"Ⅻ", "ⅻ"},
    };
    for (const auto& [a, b] : same)
        EXPECT_EQ(HexBytes(SearchFold(a)), HexBytes(SearchFold(b))) << a << " / " << b;

    const std::pair<std::string, std::string> different[] = {
        {"ひらがな", "ヒラガナ"}, // hiragana and katakana stay apart
        {"ャ", "ヤ"},             // so do small and large kana
        {"ﾞ", "ガ"},              // a sound mark with no kana before it stays a mark
        {"〜", "～"},
        {"😀", "😃"},
    };
    for (const auto& [a, b] : different)
        EXPECT_NE(SearchFold(a), SearchFold(b)) << a << " / " << b;

    // Text without anything to fold comes back byte for byte.
    for (const std::string text : {"日本語の記事 #12 & <b>", "𠮷野家 😀 한국어 é"})
        EXPECT_EQ(SearchFold(text), SearchFold(SearchFold(text)));
    EXPECT_EQ(SearchFold("日本語の記事 #12 & <b>"), "日本語の記事 #12 & <b>");
}

TEST(SearchFold, FindsTheFoldedNeedleAnywhere) {
    const std::string haystack = SearchFold("新製品のお知らせ\x1fhttps://WWW.Example.jp/ﾆｭｰｽ\x1f"
                                            "詳しくは\nこちら");
    for (const char* needle :
         {"", "新製品", "EXAMPLE", "ニュース", "ﾆｭｰｽ", "ｅｘａｍｐｌｅ", "こちら"})
        EXPECT_TRUE(FoldedContains(haystack, SearchFold(needle))) << needle;
    for (const char* needle : {"新商品", "にゅーす", "お知らせhttps"})
        EXPECT_FALSE(FoldedContains(haystack, SearchFold(needle))) << needle;
}
