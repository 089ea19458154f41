// The project whose feeds tests/feed/fixtures/ holds byte for byte, as the CP932 writer wrote
// them: the expected files of the feed writer, and of the old writer that tests keep to compare.
#pragma once

#include "model/RssObj.h"
#include "tests/support/ItemBuilder.h"

#include <memory>
#include <string>

namespace corvane_test {

// The project of the expected files in tests/feed/fixtures/: Japanese text, special characters,
// identical and case-different URLs, an unchecked item between checked ones, one checked item
// beyond NumExportItems.
inline std::unique_ptr<TRssProject> SampleProject(const char* encoding, bool full,
                                                  const char* sheet) {
    auto p = std::make_unique<TRssProject>();
    TRssProjectOptions& o = p->Options;
    o.RssTitle = std::string("日記 & <メモ> \"引用\" ]]> 終");
    o.SiteUrl = "http://example.jp/?a=1&b=2";
    o.RssUrl = "http://example.jp/rss.rdf";
    o.RssDescription = std::string("毎日の記録です。\r\n二行目 ]]> <b>\n三行目");
    o.RssEncoding = encoding;
    o.ContentEncoded = full;
    o.StyleSheet = sheet;
    o.NumExportItems = 5;
    std::string longLine = "x";
    for (int i = 0; i < 110; ++i)
        longLine += std::string("あ");
    AddItem(*p, std::string("新製品のお知らせ"), "http://example.jp/news/1.html",
            At(2005, 3, 7, 14, 5, 9),
            {std::string("一行目です。"), std::string("二行目 & <b>太字</b>"),
             std::string("]]> で終わる")});
    AddItem(*p, std::string("非公開の記事"), "http://example.jp/secret.html", At(2005, 3, 8, 9),
            {std::string("見せない")}, false);
    AddItem(*p, std::string("大文字のURL"), "http://EXAMPLE.jp/News/1.html",
            At(2005, 3, 6, 23, 59, 30), {std::string("URLの大小だけが違う")});
    AddItem(*p, std::string("\"引用\" & ]]> 記号"), "http://example.jp/news/1.html",
            At(2005, 3, 5, 8, 7));
    AddItem(*p, std::string("長い説明"), "http://example.jp/long.html", At(2005, 3, 4), {longLine});
    AddItem(*p, std::string("ｶﾀｶﾅ半角"), "http://example.jp/kana.html", At(2005, 3, 3, 12, 34, 56),
            {"", std::string("空行の後")});
    AddItem(*p, std::string("入らない"), "http://example.jp/over.html", At(2005, 3, 2));
    return p;
}

// The fixture of each of the project's feeds, and the settings it is written with.
struct SampleFeed {
    const char* fixture;
    const char* encoding;
    bool full;
    const char* sheet;
};

inline const SampleFeed SampleFeeds[] = {
    {"rss_utf8_xsl.rdf", "UTF-8", false, "http://example.jp/a&b/rss.xsl"},
    {"rss_eucjp_css_full.rdf", "euc-jp", true, "style/Feed.Css"},
    {"rss_utf8_full.rdf", "utf-8", true, ""},
    {"rss_eucjp.rdf", "EUC-JP", false, "feed.xslt"},
};

} // namespace corvane_test
