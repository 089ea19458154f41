// What the feed benchmarks share beyond BenchTable.h: generated feed projects and a folder that
// goes with its files.
#pragma once

#include "BenchTable.h"
#include "WorkspaceGenerator.h"

#include <cstdio>
#include <filesystem>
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

// A folder of its own under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() : path_(MakeBenchFolder("feed_bench")) {}
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace bench
