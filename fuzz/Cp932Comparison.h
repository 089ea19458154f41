// The comparison with the CP932 writers that the UTF-8 ones replaced (tests/legacy): a project
// made of the fuzz input, restricted to the text they are held to (legacy_cp932::Compared, which
// says what is left out and why), must give the same bytes from both.
#pragma once

#include "FuzzSupport.h"

#include "feed/RssWriter.h"
#include "model/RssObj.h"
#include "tests/legacy/LegacyCp932Writers.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace corvane_fuzz {

// Where the bytes part, with the bytes around it, then the check fails.
inline void CheckSameBytes(const char* what, const std::string& old, const std::string& now,
                           const char* file, int line) {
    if (old == now)
        return;
    size_t at = 0;
    while (at < old.size() && at < now.size() && old[at] == now[at])
        ++at;
    const size_t from = at < 32 ? 0 : at - 32;
    std::fprintf(stderr, "\n%s: the bytes part at offset %zu (sizes %zu and %zu)\n", what, at,
                 old.size(), now.size());
    for (const std::string* bytes : {&old, &now}) {
        std::fprintf(stderr, bytes == &old ? "  old:" : "  new:");
        for (size_t i = from; i < bytes->size() && i < from + 64; ++i)
            std::fprintf(stderr, " %02X", static_cast<unsigned char>((*bytes)[i]));
        std::fprintf(stderr, "\n");
    }
    Fail(what, file, line);
}
#define CHECK_SAME_BYTES(what, old, now)                                                           \
    ::corvane_fuzz::CheckSameBytes(what, old, now, __FILE__, __LINE__)

// Every text of a project's options, for the comparison to go through in one loop.
template <class TOptions> auto ComparedFields(TOptions& o) {
    return std::array{&o.Title,
                      &o.RssTitle,
                      &o.SiteUrl,
                      &o.RssUrl,
                      &o.StyleSheet,
                      &o.RssDescription,
                      &o.RssEncoding,
                      &o.Ftp.TargetDir,
                      &o.Ftp.TargetFile,
                      &o.Ftp.Host,
                      &o.Ftp.User,
                      &o.Ftp.Password,
                      &o.Ftp.TrustedCertificate,
                      &o.Ftp.KeyFile,
                      &o.ExportTarget};
}

// The project with every text restricted to what the comparison covers.
inline std::unique_ptr<TRssProject> ComparedProject(const TRssProject& project, bool eucJp) {
    auto compared = std::make_unique<TRssProject>();
    compared->Options = project.Options;
    const auto from = ComparedFields(project.Options);
    const auto to = ComparedFields(compared->Options);
    for (size_t k = 0; k < from.size(); ++k)
        *to[k] = legacy_cp932::ComparedText(from[k]->str(), eucJp);
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TRssItem& item = *project.Items.Items(i);
        auto copy = std::make_unique<TRssItem>();
        copy->Assign(item);
        copy->Title = legacy_cp932::ComparedText(item.Title, eucJp);
        copy->Url = legacy_cp932::ComparedText(item.Url, eucJp);
        for (auto& line : copy->Description)
            line = legacy_cp932::ComparedText(line, eucJp);
        compared->Items.Add(std::move(copy));
    }
    return compared;
}

// The store file of the list, restricted, as the CP932 writer wrote it.
inline void CheckStoreAsCp932(const TRssProjectList& list) {
    TRssProjectList compared;
    for (int i = 0; i < list.Count(); ++i)
        compared.Add(ComparedProject(*list.Items(i), false));
    CHECK_SAME_BYTES("store file against the CP932 writer", legacy_cp932::StoreFileBytes(compared),
                     compared.StoreFileBytes());
}

// The project's feeds, restricted, in UTF-8 and EUC-JP, with and without the full text, as the
// CP932 writer wrote them.
inline void CheckFeedsAsCp932(const TRssProject& project) {
    for (const bool eucJp : {false, true}) {
        const auto compared = ComparedProject(project, eucJp);
        compared->Options.RssEncoding = eucJp ? "EUC-JP" : "UTF-8";
        for (const bool full : {false, true}) {
            compared->Options.ContentEncoded = full;
            CHECK_SAME_BYTES(eucJp ? "EUC-JP feed against the CP932 writer"
                                   : "UTF-8 feed against the CP932 writer",
                             legacy_cp932::FeedBytes(*compared), BuildRss(*compared));
        }
    }
}

} // namespace corvane_fuzz
