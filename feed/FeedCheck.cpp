// The feed check: libraptor2 judges the bytes as RDF/XML; the rest are the faults a hand-written
// feed typically carries, which a parser accepts but readers do not handle well.
#include "feed/FeedCheck.h"

#include "feed/FeedEncoding.h"
#include "feed/RssWriter.h"
#include "platform/Ascii.h"
#include "platform/Cp932.h"
#include "text/SjisText.h"

#include <raptor2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Messages are written here in UTF-8 and handed out in the model's CP932.
std::string Sj(std::string_view utf8) {
    return Cp932FromUtf8(utf8);
}

// Where a relative reference in the feed is resolved when the feed names no usable URL of its
// own. The reserved .invalid domain: the parser fetches nothing in any case.
constexpr const char* FallbackBaseUri = "http://feed.invalid/feed.rdf";

constexpr size_t MaxRdfMessages = 5;

// A URL a reader can follow from anywhere: http or https, a host, and no blank or control
// character (which would end the link in most readers).
bool IsAbsoluteHttpUrl(std::string_view url) {
    size_t rest;
    if (StartsWithNoCase(url, "http://"))
        rest = 7;
    else if (StartsWithNoCase(url, "https://"))
        rest = 8;
    else
        return false;
    const size_t hostEnd = url.find_first_of("/?#", rest);
    if ((hostEnd == std::string_view::npos ? url.size() : hostEnd) == rest)
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

// The writer puts a stylesheet line out only for these extensions: from the last full stop on,
// unless a backslash or colon follows it.
bool HasStyleSheetExtension(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos ||
        path.find_first_of("\\:", dot + 1) != std::string_view::npos)
        return false;
    const std::string_view ext = path.substr(dot);
    return ext.size() == 4 && (StartsWithNoCase(ext, ".xsl") || StartsWithNoCase(ext, ".css"));
}

std::string Quoted(const std::string& text) {
    return Sj("「") + text + Sj("」");
}

// --- characters EUC-JP cannot carry -----------------------------------------------------------

// Double-byte CP932 characters with a JIS X 0208 position, which is all EUC-JP holds besides
// ASCII and half-width katakana. Outside it: row 13 (lead 0x87, NEC's circled numbers, ㈱, ㌔
// ...), rows 89-92 (leads 0xED and 0xEE, NEC's selection of IBM kanji), the user-defined area
// (0xF0-0xF9) and the IBM extensions (0xFA-0xFC). Positions CP932 leaves empty (rows 9-12,
// 85-88, gaps elsewhere) decode to U+FFFD and are caught by the caller.
bool LeadHasJisRow(unsigned char lead) {
    return lead != 0x87 && lead != 0xED && lead != 0xEE && lead < 0xF0;
}

bool IsTrailByte(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

std::string HexName(std::string_view bytes) {
    std::string name = "<0x";
    char buf[3];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        name += buf;
    }
    return name + ">";
}

struct TUncarried {
    std::vector<std::string> Characters; // each once, in order of appearance
    std::vector<std::string> Fields;

    bool empty() const { return Characters.empty(); }
    void Add(std::string character) {
        if (std::find(Characters.begin(), Characters.end(), character) == Characters.end())
            Characters.push_back(std::move(character));
    }
};

// Adds the characters of text that have no EUC-JP form, named by themselves where CP932 has
// the character, by their bytes where it has none.
void ScanForEucJp(std::string_view text, const std::string& field, TUncarried& out) {
    bool found = false;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) {
            ++i;
            continue;
        }
        if (!IsSjisLeadByte(b)) { // 0x80, 0xA0, 0xFD-0xFF stand alone and have no EUC-JP form
            out.Add(HexName(text.substr(i, 1)));
            found = true;
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || !IsTrailByte(static_cast<unsigned char>(text[i + 1]))) {
            out.Add(HexName(text.substr(i, 1)));
            found = true;
            ++i;
            continue;
        }
        const std::string_view pair = text.substr(i, 2);
        const std::u16string decoded = Cp932ToUtf16(pair);
        const bool known = decoded.size() == 1 && decoded[0] != u'\uFFFD';
        if (!LeadHasJisRow(b) || !known) {
            out.Add(known ? std::string(pair) : HexName(pair));
            found = true;
        }
        i += 2;
    }
    if (found && std::find(out.Fields.begin(), out.Fields.end(), field) == out.Fields.end())
        out.Fields.push_back(field);
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

std::string UncarriedMessage(const TUncarried& u) {
    return Sj("EUC-JP で表せない文字があります: ") + Join(u.Characters, Sj("、")) + Sj("（") +
           Join(u.Fields, Sj("、")) + Sj("）");
}

// --- libraptor2 ---------------------------------------------------------------------------------

struct TRdfLog {
    std::vector<TFeedFinding> Findings;
    bool HadError = false;
};

void CollectRaptorMessage(void* userData, raptor_log_message* message) {
    auto& log = *static_cast<TRdfLog*>(userData);
    if (message->level < RAPTOR_LOG_LEVEL_WARN || log.Findings.size() >= MaxRdfMessages)
        return;
    const bool error = message->level >= RAPTOR_LOG_LEVEL_ERROR;
    if (error && log.HadError) // what follows the first error mostly follows from it
        return;
    std::string text = message->text ? message->text : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const int line = message->locator ? raptor_locator_line(message->locator) : -1;
    std::string where = line > 0 ? Sj("（") + std::to_string(line) + Sj(" 行目）") : "";
    TFeedFinding finding;
    finding.Level = error ? TFindingLevel::Error : TFindingLevel::Warning;
    finding.Message = Sj(error ? "RDF/XML として読めません" : "RDF/XML の警告") + where + Sj(": ") +
                      Cp932FromUtf8(text);
    log.HadError = log.HadError || error;
    for (const TFeedFinding& seen : log.Findings)
        if (seen == finding)
            return;
    log.Findings.push_back(std::move(finding));
}

// Nothing the feed names is ever fetched.
int RefuseEveryUri(void*, raptor_uri*) {
    return 1;
}

struct TRaptorDeleter {
    void operator()(raptor_world* w) const { raptor_free_world(w); }
    void operator()(raptor_parser* p) const { raptor_free_parser(p); }
    void operator()(raptor_uri* u) const { raptor_free_uri(u); }
};

TFeedFinding ChecklessFailure() {
    return {TFindingLevel::Error, -1, Sj("RDF/XML の検査を始められませんでした")};
}

// --- the checks on the project --------------------------------------------------------------

class TChecker {
public:
    TChecker(const TRssProject& project, TDateTime now) : project_(project), now_(now) {}

    std::vector<TFeedFinding> Run(std::string_view feedBytes);

private:
    void Add(TFindingLevel level, int item, std::string message) {
        findings_.push_back({level, item, std::move(message)});
    }
    void CheckUrl(const std::string& url, int item, const char* what, TFindingLevel level);
    void CheckChannel();
    void CheckItems();
    void CheckEncoding();
    void CheckDate(TDateTime value, int item, bool exported);

    const TRssProject& project_;
    const TDateTime now_;
    std::vector<const TRssItem*> exported_;
    std::vector<TFeedFinding> findings_;
};

void TChecker::CheckUrl(const std::string& url, int item, const char* what, TFindingLevel level) {
    if (url.empty())
        Add(level, item, Sj(what) + Sj(" が空です"));
    else if (!IsAbsoluteHttpUrl(url))
        Add(level, item,
            Sj(what) + Sj(" が http:// か https:// で始まる完全な URL ではありません: ") + url);
}

void TChecker::CheckChannel() {
    const TRssProjectOptions& o = project_.Options;
    if (o.RssTitle.empty())
        Add(TFindingLevel::Error, -1, Sj("フィードのタイトルが空です"));
    CheckUrl(o.RssUrl, -1, "フィードの URL", TFindingLevel::Error);
    CheckUrl(o.SiteUrl, -1, "サイトの URL", TFindingLevel::Error);
    if (o.RssDescription.empty())
        Add(TFindingLevel::Warning, -1, Sj("フィードの説明が空です"));
    if (!o.StyleSheet.empty()) {
        if (!IsAbsoluteHttpUrl(o.StyleSheet.str()))
            Add(TFindingLevel::Warning, -1,
                Sj("スタイルシートの URL が http:// か https:// で始まる完全な URL "
                   "ではありません: ") +
                    o.StyleSheet.str());
        if (!HasStyleSheetExtension(o.StyleSheet.str()))
            Add(TFindingLevel::Warning, -1,
                Sj("スタイルシートは拡張子が .xsl か .css でないと書き出されません: ") +
                    o.StyleSheet.str());
    }
    if (exported_.empty())
        Add(TFindingLevel::Error, -1,
            Sj("公開するアイテムがありません（チェックされたアイテムがないか、出力件数が 0 "
               "です）"));
}

void TChecker::CheckDate(TDateTime value, int item, bool exported) {
    TDateTime earliest = 0;
    TryEncodeDateTime({1995, 1, 1, 0, 0, 0, 0}, earliest);
    const std::string shown = DateTimeToStr(value);
    if (value > now_ + 1.0)
        Add(TFindingLevel::Warning, item,
            exported
                ? Sj("日付が 1 日以上先の未来です: ") + shown
                : Sj("公開しないアイテムの未来の日付がフィード全体の日付になります: ") + shown);
    else if (exported && value < earliest)
        Add(TFindingLevel::Warning, item, Sj("日付が 1995 年より前です: ") + shown);
}

void TChecker::CheckItems() {
    const std::vector<std::string> ids = GiveOutIdentifiers(exported_);
    std::map<std::string, size_t> firstWithId;
    for (size_t k = 0; k < exported_.size(); ++k) {
        const TRssItem& item = *exported_[k];
        const int index = project_.Items.IndexOf(&item);
        if (item.Title.empty())
            Add(TFindingLevel::Warning, index, Sj("タイトルが空です"));
        CheckUrl(item.Url, index, "URL", TFindingLevel::Error);
        const auto [seen, fresh] = firstWithId.emplace(ids[k], k);
        if (!fresh) {
            const int other = project_.Items.IndexOf(exported_[seen->second]);
            Add(TFindingLevel::Error, index,
                Sj("識別子がアイテム ") + std::to_string(other + 1) +
                    Quoted(exported_[seen->second]->Title) +
                    Sj("と同じです（同じ URL で日時も分まで同じ）: ") + ids[k]);
        } else if (!ids[k].empty() && ids[k] == project_.Options.RssUrl.str()) {
            Add(TFindingLevel::Error, index, Sj("識別子がフィードの URL と同じです: ") + ids[k]);
        }
        CheckDate(item.DateTime, index, true);
    }
    // The channel's date is the latest of all items, published or not.
    if (project_.Items.Count() > 0) {
        const TDateTime latest = LatestItemDate(project_);
        for (int i = 0; i < project_.Items.Count(); ++i) {
            const TRssItem* item = project_.Items.Items(i);
            if (item->DateTime == latest) {
                if (std::find(exported_.begin(), exported_.end(), item) == exported_.end())
                    CheckDate(latest, i, false);
                break;
            }
        }
    }
}

void TChecker::CheckEncoding() {
    if (!IsEucJp(project_))
        return;
    const TRssProjectOptions& o = project_.Options;
    TUncarried channel;
    ScanForEucJp(o.RssTitle.str(), Sj("タイトル"), channel);
    ScanForEucJp(o.SiteUrl.str(), Sj("サイトの URL"), channel);
    ScanForEucJp(o.RssUrl.str(), Sj("フィードの URL"), channel);
    ScanForEucJp(o.RssDescription.str(), Sj("説明"), channel);
    ScanForEucJp(o.StyleSheet.str(), Sj("スタイルシート"), channel);
    if (!channel.empty())
        Add(TFindingLevel::Error, -1, Sj("フィード: ") + UncarriedMessage(channel));
    for (const TRssItem* item : exported_) {
        TUncarried u;
        ScanForEucJp(item->Title, Sj("タイトル"), u);
        ScanForEucJp(item->Url, Sj("URL"), u);
        for (const std::string& line : item->Description)
            ScanForEucJp(line, Sj("説明"), u);
        if (!u.empty())
            Add(TFindingLevel::Error, project_.Items.IndexOf(item), UncarriedMessage(u));
    }
}

std::vector<TFeedFinding> TChecker::Run(std::string_view feedBytes) {
    exported_ = SelectExportItems(project_);
    const std::string& rssUrl = project_.Options.RssUrl.str();
    findings_ = CheckRdfXml(feedBytes, IsAbsoluteHttpUrl(rssUrl) ? rssUrl : FallbackBaseUri);
    CheckChannel();
    CheckEncoding();
    CheckItems();
    // Feed-wide findings first, then the items in list order; within one, as found.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const TFeedFinding& a, const TFeedFinding& b) { return a.Item < b.Item; });
    return std::move(findings_);
}

} // namespace

std::vector<TFeedFinding> CheckRdfXml(std::string_view feedBytes, const std::string& baseUri) {
    std::unique_ptr<raptor_world, TRaptorDeleter> world(raptor_new_world());
    if (!world || raptor_world_open(world.get()) != 0)
        return {ChecklessFailure()};
    TRdfLog log;
    raptor_world_set_log_handler(world.get(), &log, CollectRaptorMessage);
    std::unique_ptr<raptor_parser, TRaptorDeleter> parser(raptor_new_parser(world.get(), "rdfxml"));
    std::unique_ptr<raptor_uri, TRaptorDeleter> base(
        raptor_new_uri(world.get(), reinterpret_cast<const unsigned char*>(baseUri.c_str())));
    if (!base)
        base.reset(
            raptor_new_uri(world.get(), reinterpret_cast<const unsigned char*>(FallbackBaseUri)));
    if (!parser || !base)
        return {ChecklessFailure()};
    // The bytes come from a project, and a project from anywhere: the parser may read them and
    // nothing else.
    raptor_parser_set_option(parser.get(), RAPTOR_OPTION_NO_NET, nullptr, 1);
    raptor_parser_set_option(parser.get(), RAPTOR_OPTION_NO_FILE, nullptr, 1);
    raptor_parser_set_option(parser.get(), RAPTOR_OPTION_LOAD_EXTERNAL_ENTITIES, nullptr, 0);
    raptor_parser_set_uri_filter(parser.get(), RefuseEveryUri, nullptr);

    const int started = raptor_parser_parse_start(parser.get(), base.get());
    const int parsed =
        started != 0
            ? started
            : raptor_parser_parse_chunk(parser.get(),
                                        reinterpret_cast<const unsigned char*>(feedBytes.data()),
                                        feedBytes.size(), 1);
    if (parsed != 0 && !log.HadError)
        log.Findings.insert(log.Findings.begin(),
                            {TFindingLevel::Error, -1, Sj("RDF/XML として読めません")});
    return std::move(log.Findings);
}

std::vector<TFeedFinding> CheckFeed(const TRssProject& project, std::string_view feedBytes,
                                    TDateTime now) {
    return TChecker(project, now).Run(feedBytes);
}

std::vector<TFeedFinding> CheckFeed(const TRssProject& project) {
    return CheckFeed(project, BuildRss(project), Now());
}

int CountErrors(const std::vector<TFeedFinding>& findings) {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.Level == TFindingLevel::Error;
    }));
}

std::string LevelName(TFindingLevel level) {
    return Sj(level == TFindingLevel::Error ? "エラー" : "警告");
}

std::string FindingSubject(const TRssProject& project, const TFeedFinding& finding) {
    if (finding.Item < 0 || finding.Item >= project.Items.Count())
        return Sj("フィード");
    return Sj("アイテム ") + std::to_string(finding.Item + 1) +
           Quoted(project.Items.Items(finding.Item)->Title);
}

std::vector<std::string> FormatFindings(const TRssProject& project,
                                        const std::vector<TFeedFinding>& findings) {
    std::vector<std::string> lines;
    lines.reserve(findings.size());
    for (const TFeedFinding& f : findings)
        lines.push_back(LevelName(f.Level) + "\t" + FindingSubject(project, f) + "\t" + f.Message);
    return lines;
}
