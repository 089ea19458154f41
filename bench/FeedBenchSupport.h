// What the feed benchmarks share beyond BenchTable.h: generated feed projects.
#pragma once

#include "BenchTable.h"
#include "WorkspaceGenerator.h"

#include <cstdio>
#include <string>

namespace bench {

// A project of the generator's realistic items, every one of them checked and exported.
inline std::unique_ptr<TRssProject> FeedProject(int items, bool eucJp, unsigned seed = 2026) {
    std::mt19937 rng(seed);
    auto project = MakeProject(rng, 0, items);
    for (int i = 0; i < project->Items.Count(); ++i)
        project->Items.Items(i)->Checked = true;
    project->Options.NumExportItems = project->Items.Count();
    project->Options.RssEncoding = eucJp ? "EUC-JP" : "UTF-8";
    project->Options.StyleSheet = "https://www.example.jp/rss.xsl";
    return project;
}

inline std::string Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

} // namespace bench
