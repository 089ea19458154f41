// Realistic workspaces for benchmarks: Japanese titles, URLs and three-line descriptions.
#pragma once

#include "model/RssObj.h"

#include <memory>
#include <random>
#include <string>

namespace bench {

// Each draw advances the caller's rng, so an item depends on its index and on all draws made
// before it.
inline std::unique_ptr<TRssItem> MakeItem(std::mt19937& rng, int index) {
    static const std::string words[] = {std::string("新製品"),   std::string("のお知らせ"),
                                        std::string("更新情報"), std::string("日記"),
                                        std::string("サイト"),   std::string("イベント"),
                                        std::string("開催"),     std::string("記事"),
                                        std::string("レビュー"), std::string("写真")};
    auto pick = [&] { return words[rng() % std::size(words)]; };
    auto item = std::make_unique<TRssItem>();
    // The &, < and > are characters that XML text has to escape, so titles exercise that path in a
    // writer.
    item->Title = pick() + pick() + " #" + std::to_string(index) + " & <" + pick() + ">";
    // The month part runs from 1 to 12 and wraps: index 11 gives 12, index 12 gives 1.
    item->Url = "https://www.example.jp/diary/2026/" + std::to_string(index % 12 + 1) + "/" +
                std::to_string(index) + ".html";
    // Counted in days, each index steps back about an hour (0.0417) and the random part adds 0 to
    // 59 seconds. That is less than 0.0007, so a higher index is still older.
    item->DateTime = 46000.0 - index * 0.0417 + (rng() % 60) / 86400.0;
    // The last line holds "]]>", which would end a CDATA section early if copied into one
    // unchanged.
    item->Description = {pick() + pick() + pick() + std::string("。今日はとても良い天気でした。"),
                         std::string("詳しくは") + " \"" + item->Url + "\" " +
                             std::string("をご覧ください。"),
                         pick() + " ]]> " + pick()};
    // About one item in eight starts unchecked.
    item->Checked = rng() % 8 != 0;
    return item;
}

inline std::unique_ptr<TRssProject> MakeProject(std::mt19937& rng, int index, int items) {
    auto p = std::make_unique<TRssProject>();
    p->SetTitle(std::string("プロジェクト") + std::to_string(index));
    p->Options.RssTitle = std::string("私の日記 ") + std::to_string(index);
    p->Options.SiteUrl = "https://www.example.jp/";
    p->Options.RssUrl = "https://www.example.jp/rss/" + std::to_string(index) + ".rdf";
    p->Options.RssDescription = std::string("毎日の出来事を書いています。\r\n二行目の説明");
    p->Options.Ftp.Host = "ftp.example.jp";
    p->Options.Ftp.User = "user" + std::to_string(index);
    p->Options.Ftp.Password = "secret" + std::to_string(index);
    p->Options.Ftp.TargetDir = "/public_html/rss";
    p->Options.Ftp.TargetFile = "index.rdf";
    for (int i = 0; i < items; ++i)
        p->Items.Add(MakeItem(rng, i));
    return p;
}

inline void MakeWorkspace(TRssProjectList& list, int projects, int itemsPerProject,
                          unsigned seed = 12345) {
    // One generator serves the whole list, so projects differ in content while a seed repeats the
    // same workspace. Changing itemsPerProject shifts the draws of every project after the first.
    std::mt19937 rng(seed);
    for (int i = 0; i < projects; ++i)
        list.Add(MakeProject(rng, i, itemsPerProject));
}

} // namespace bench
