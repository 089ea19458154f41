// Realistic workspaces for benchmarks: Japanese titles, URLs and three-line descriptions.
#pragma once

#include "model/RssObj.h"
#include "platform/Cp932.h"

#include <memory>
#include <random>
#include <string>

namespace bench {

inline std::string Sjis(const char* utf8) {
    return std::string(utf8);
}

inline std::unique_ptr<TRssItem> MakeItem(std::mt19937& rng, int index) {
    static const std::string words[] = {
        Sjis("新製品"),   Sjis("のお知らせ"), Sjis("更新情報"), Sjis("日記"),     Sjis("サイト"),
        Sjis("イベント"), Sjis("開催"),       Sjis("記事"),     Sjis("レビュー"), Sjis("写真")};
    auto pick = [&] { return words[rng() % std::size(words)]; };
    auto item = std::make_unique<TRssItem>();
    item->Title = pick() + pick() + " #" + std::to_string(index) + " & <" + pick() + ">";
    item->Url = "https://www.example.jp/diary/2026/" + std::to_string(index % 12 + 1) + "/" +
                std::to_string(index) + ".html";
    item->DateTime = 46000.0 - index * 0.0417 + (rng() % 60) / 86400.0;
    item->Description = {pick() + pick() + pick() + Sjis("。今日はとても良い天気でした。"),
                         Sjis("詳しくは") + " \"" + item->Url + "\" " + Sjis("をご覧ください。"),
                         pick() + " ]]> " + pick()};
    item->Checked = rng() % 8 != 0;
    return item;
}

inline std::unique_ptr<TRssProject> MakeProject(std::mt19937& rng, int index, int items) {
    auto p = std::make_unique<TRssProject>();
    p->SetTitle(Sjis("プロジェクト") + std::to_string(index));
    p->Options.RssTitle = Sjis("私の日記 ") + std::to_string(index);
    p->Options.SiteUrl = "https://www.example.jp/";
    p->Options.RssUrl = "https://www.example.jp/rss/" + std::to_string(index) + ".rdf";
    p->Options.RssDescription = Sjis("毎日の出来事を書いています。\r\n二行目の説明");
    p->Options.FtpHost = "ftp.example.jp";
    p->Options.FtpUser = "user" + std::to_string(index);
    p->Options.FtpPassword = "secret" + std::to_string(index);
    p->Options.FtpTargetDir = "/public_html/rss";
    p->Options.FtpTargetFile = "index.rdf";
    for (int i = 0; i < items; ++i)
        p->Items.Add(MakeItem(rng, i));
    return p;
}

inline void MakeWorkspace(TRssProjectList& list, int projects, int itemsPerProject,
                          unsigned seed = 12345) {
    std::mt19937 rng(seed);
    for (int i = 0; i < projects; ++i)
        list.Add(MakeProject(rng, i, itemsPerProject));
}

} // namespace bench
