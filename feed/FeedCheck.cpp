// The feed check: libraptor2 judges the bytes as RDF/XML; the rest are the faults a hand-written
// feed typically carries, which a parser accepts but readers do not handle well.
#include "feed/FeedCheck.h"

#include "feed/FeedEncoding.h"
#include "feed/RssWriter.h"
#include "platform/Ascii.h"
#include "text/FeedText.h"
#include "text/UnicodeText.h"

#include <raptor2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Where a relative reference in the feed is resolved when the feed names no usable URL of its
// own. The reserved .invalid domain: the parser fetches nothing in any case.
constexpr const char* FallbackBaseUri = "http://feed.invalid/feed.rdf";

// The cap counts stored findings. The general error that CheckRdfXml may put in front comes on top
// of it, so the parser's part of a result holds at most six.
constexpr size_t MaxRdfMessages = 5;

// A URL a reader can follow from anywhere: http or https, a host, and no blank or control
// character (which would end the link in most readers).
bool IsAbsoluteHttpUrl(std::string_view url) {
    // Index of the first character after the scheme, where the host has to begin.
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
        // Where char is signed, the bytes of Japanese text are negative and would pass as control
        // characters below 0x20; the cast keeps them at 0x80 and above, so such URLs are not
        // refused here.
        const unsigned char b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

// The writer puts a stylesheet line out only for these extensions: from the last full stop on,
// unless a backslash or colon follows it.
bool HasStyleSheetExtension(std::string_view path) {
    // In "C:\v1.0\style" the last full stop belongs to the folder, and the backslash after it
    // shows that the file itself has no extension.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos ||
        path.find_first_of("\\:", dot + 1) != std::string_view::npos)
        return false;
    const std::string_view ext = path.substr(dot);
    // The extension must be exactly four characters, in either case: "A.CSS" passes, but
    // "a.css?v=2" gives ".css?v=2" and fails.
    return ext.size() == 4 && (StartsWithNoCase(ext, ".xsl") || StartsWithNoCase(ext, ".css"));
}

std::string Quoted(const std::string& text) {
    return std::string("「") + text + "」";
}

// --- libraptor2 ---------------------------------------------------------------------------------

struct TRdfLog {
    std::vector<TFeedFinding> Findings;
    // Set once an error has been reported, even if its finding was a duplicate. CheckRdfXml reads
    // it to tell whether a failed parse still needs a message of its own.
    bool HadError = false;
};

// Called by libraptor2 during the parse, with the TRdfLog of CheckRdfXml as userData. Messages
// below warning level are dropped, later errors are dropped after the first one, and warnings are
// still taken after an error until the cap is reached.
void CollectRaptorMessage(void* userData, raptor_log_message* message) {
    auto& log = *static_cast<TRdfLog*>(userData);
    // An error that arrives when the cap is already full of warnings leaves HadError false, so a
    // parse that then fails still gets the general error from CheckRdfXml.
    if (message->level < RAPTOR_LOG_LEVEL_WARN || log.Findings.size() >= MaxRdfMessages)
        return;
    const bool error = message->level >= RAPTOR_LOG_LEVEL_ERROR;
    if (error && log.HadError) // what follows the first error mostly follows from it
        return;
    std::string text = message->text ? message->text : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // The locator may be missing, and a line number may be unknown; in both cases the message goes
    // out without a position.
    const int line = message->locator ? raptor_locator_line(message->locator) : -1;
    std::string where = line > 0 ? std::string("（") + std::to_string(line) + " 行目）" : "";
    TFeedFinding finding;
    finding.Level = error ? TFindingLevel::Error : TFindingLevel::Warning;
    finding.Message = std::string(error ? "RDF/XML として読めません" : "RDF/XML の警告") + where +
                      ": " + CleanText(text);
    log.HadError = log.HadError || error;
    // The same fault on the same line gives an equal finding and is listed once. The line number
    // is part of the text, so the same warning on two lines stays as two findings.
    for (const TFeedFinding& seen : log.Findings)
        if (seen == finding)
            return;
    log.Findings.push_back(std::move(finding));
}

// Nothing the feed names is ever fetched.
int RefuseEveryUri(void*, raptor_uri*) {
    // A non-zero result tells libraptor2 to refuse the URI.
    return 1;
}

// One deleter for the three raptor handle types; the overload is picked by the pointer type.
struct TRaptorDeleter {
    void operator()(raptor_world* w) const { raptor_free_world(w); }
    void operator()(raptor_parser* p) const { raptor_free_parser(p); }
    void operator()(raptor_uri* u) const { raptor_free_uri(u); }
};

// Stands for a check that could not run, so that the caller gets an error and not an empty list,
// which would read as a feed without faults. Item -1 marks a finding about the feed as a whole.
TFeedFinding ChecklessFailure() {
    return {TFindingLevel::Error, -1, std::string("RDF/XML の検査を始められませんでした")};
}

// --- the checks on the project --------------------------------------------------------------

class TChecker {
public:
    // Keeps a reference to the project, and Run fills exported_ with pointers to its items, so the
    // project must outlive the checker and stay unchanged during the run.
    TChecker(const TRssProject& project, TDateTime now) : project_(project), now_(now) {}

    std::vector<TFeedFinding> Run(std::string_view feedBytes);

private:
    void Add(TFindingLevel level, int item, std::string message) {
        findings_.push_back({level, item, std::move(message)});
    }
    void CheckUrl(const std::string& url, int item, const char* what, TFindingLevel level);
    void CheckChannel();
    void CheckItems();
    void CheckDate(TDateTime value, int item, bool exported);

    const TRssProject& project_;
    const TDateTime now_;
    std::vector<const TRssItem*> exported_;
    std::vector<TFeedFinding> findings_;
};

// Reports at most one finding: an empty URL is named as empty and not also as incomplete. The
// caller chooses the level and the label put before the message.
void TChecker::CheckUrl(const std::string& url, int item, const char* what, TFindingLevel level) {
    if (url.empty())
        Add(level, item, std::string(what) + " が空です");
    else if (!IsAbsoluteHttpUrl(url))
        Add(level, item,
            std::string(what) +
                " が http:// か https:// で始まる完全な URL ではありません: " + url);
}

void TChecker::CheckChannel() {
    const TRssProjectOptions& o = project_.Options;
    if (o.RssTitle.empty())
        Add(TFindingLevel::Error, -1, std::string("フィードのタイトルが空です"));
    CheckUrl(o.RssUrl, -1, "フィードの URL", TFindingLevel::Error);
    CheckUrl(o.SiteUrl, -1, "サイトの URL", TFindingLevel::Error);
    if (o.RssDescription.empty())
        Add(TFindingLevel::Warning, -1, std::string("フィードの説明が空です"));
    // No stylesheet is a valid choice. One that is set goes through two independent tests, so
    // "style.txt" gets both warnings.
    if (!o.StyleSheet.empty()) {
        if (!IsAbsoluteHttpUrl(o.StyleSheet.str()))
            Add(TFindingLevel::Warning, -1,
                std::string("スタイルシートの URL が http:// か https:// で始まる完全な URL "
                            "ではありません: ") +
                    o.StyleSheet.str());
        if (!HasStyleSheetExtension(o.StyleSheet.str()))
            Add(TFindingLevel::Warning, -1,
                std::string("スタイルシートは拡張子が .xsl か .css でないと書き出されません: ") +
                    o.StyleSheet.str());
    }
    if (exported_.empty())
        Add(TFindingLevel::Error, -1,
            std::string(
                "公開するアイテムがありません（チェックされたアイテムがないか、出力件数が 0 "
                "です）"));
}

// For an item that is not exported, only a future date matters, since it can become the date of
// the whole feed; a date before 1995 is reported for exported items alone.
void TChecker::CheckDate(TDateTime value, int item, bool exported) {
    TDateTime earliest = 0;
    TryEncodeDateTime({1995, 1, 1, 0, 0, 0, 0}, earliest);
    const std::string shown = DateTimeToStr(value);
    // A TDateTime counts days, so 1.0 is 24 hours. With now at 45000.5, a date of 45001.5 passes
    // and 45001.75 is reported.
    if (value > now_ + 1.0)
        Add(TFindingLevel::Warning, item,
            exported
                ? std::string("日付が 1 日以上先の未来です: ") + shown
                : std::string("公開しないアイテムの未来の日付がフィード全体の日付になります: ") +
                      shown);
    else if (exported && value < earliest)
        Add(TFindingLevel::Warning, item, std::string("日付が 1995 年より前です: ") + shown);
}

void TChecker::CheckItems() {
    const bool eucJp = IsEucJp(project_);
    // Runs parallel to exported_: ids[k] belongs to exported_[k]. The same eucJp flag goes into
    // PublishedUrl below, so that both sides of that comparison are in the same form.
    const std::vector<std::string> ids = GiveOutIdentifiers(exported_, eucJp);
    std::map<std::string, size_t> firstWithId;
    for (size_t k = 0; k < exported_.size(); ++k) {
        const TRssItem& item = *exported_[k];
        // Findings carry the position in the project's full list, not k, which counts exported
        // items only.
        const int index = project_.Items.IndexOf(&item);
        if (item.Title.empty())
            Add(TFindingLevel::Warning, index, std::string("タイトルが空です"));
        CheckUrl(item.Url, index, "URL", TFindingLevel::Error);
        // emplace keeps the entry already there, so if items 2, 5 and 7 share an identifier, both
        // 5 and 7 are reported as equal to 2.
        const auto [seen, fresh] = firstWithId.emplace(ids[k], k);
        if (!fresh) {
            const int other = project_.Items.IndexOf(exported_[seen->second]);
            Add(TFindingLevel::Error, index,
                std::string("識別子がアイテム ") + std::to_string(other + 1) +
                    Quoted(exported_[seen->second]->Title) +
                    "と同じです（同じ URL で日時も分まで同じ）: " + ids[k]);
        } else if (!ids[k].empty() &&
                   ids[k] == PublishedUrl(project_.Options.RssUrl.str(), eucJp)) {
            // Reached for the first item with the identifier; later ones are already reported as
            // duplicates above.
            Add(TFindingLevel::Error, index,
                std::string("識別子がフィードの URL と同じです: ") + ids[k]);
        }
        CheckDate(item.DateTime, index, true);
    }
    // The channel's date is the latest of all items, published or not.
    if (project_.Items.Count() > 0) {
        const TDateTime latest = LatestItemDate(project_);
        for (int i = 0; i < project_.Items.Count(); ++i) {
            const TRssItem* item = project_.Items.Items(i);
            if (item->DateTime == latest) {
                // An exported item had its date checked in the loop above, so checking it again
                // would report it twice.
                if (std::find(exported_.begin(), exported_.end(), item) == exported_.end())
                    CheckDate(latest, i, false);
                // One item is enough to explain the feed's date, so others with the same date-time
                // are not looked at.
                break;
            }
        }
    }
}

std::vector<TFeedFinding> TChecker::Run(std::string_view feedBytes) {
    // Must come first, since both CheckChannel and CheckItems read exported_. The parser's
    // findings come next because they are assigned to findings_ and would wipe out anything added
    // before.
    exported_ = SelectExportItems(project_);
    const std::string& rssUrl = project_.Options.RssUrl.str();
    findings_ = CheckRdfXml(feedBytes, IsAbsoluteHttpUrl(rssUrl) ? rssUrl : FallbackBaseUri);
    CheckChannel();
    CheckItems();
    // Feed-wide findings first, then the items in list order; within one, as found.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const TFeedFinding& a, const TFeedFinding& b) { return a.Item < b.Item; });
    // A member is not moved from implicitly on return; without the move the list would be copied.
    return std::move(findings_);
}

} // namespace

std::vector<TFeedFinding> CheckRdfXml(std::string_view feedBytes, const std::string& baseUri) {
    // Declared before the parser and the URI, so it is destroyed after them: both belong to this
    // world and have to be freed first.
    std::unique_ptr<raptor_world, TRaptorDeleter> world(raptor_new_world());
    if (!world || raptor_world_open(world.get()) != 0)
        return {ChecklessFailure()};
    TRdfLog log;
    raptor_world_set_log_handler(world.get(), &log, CollectRaptorMessage);
    std::unique_ptr<raptor_parser, TRaptorDeleter> parser(raptor_new_parser(world.get(), "rdfxml"));
    std::unique_ptr<raptor_uri, TRaptorDeleter> base(
        raptor_new_uri(world.get(), reinterpret_cast<const unsigned char*>(baseUri.c_str())));
    // A base that libraptor2 cannot turn into a URI is replaced, so a bad address in the project
    // does not stop the check of the bytes.
    if (!base)
        base.reset(
            raptor_new_uri(world.get(), reinterpret_cast<const unsigned char*>(FallbackBaseUri)));
    if (!parser || !base)
        return {ChecklessFailure()};
    // The bytes come from a project, and a project from anywhere: the parser may read them and
    // nothing else.
    raptor_parser_set_option(parser.get(), RAPTOR_OPTION_NO_NET, nullptr, 1);
    raptor_parser_set_option(parser.get(), RAPTOR_OPTION_NO_FILE, nullptr, 1);
    // Unlike the two options above, this one is switched off with 0.
    raptor_parser_set_option(parser.get(), RAPTOR_OPTION_LOAD_EXTERNAL_ENTITIES, nullptr, 0);
    raptor_parser_set_uri_filter(parser.get(), RefuseEveryUri, nullptr);

    // The options and the filter have to be in place before this call. The final 1 of the chunk
    // call marks the end of the input, so the whole feed is parsed in one go and a document cut
    // short is noticed.
    const int started = raptor_parser_parse_start(parser.get(), base.get());
    const int parsed =
        started != 0
            ? started
            : raptor_parser_parse_chunk(parser.get(),
                                        reinterpret_cast<const unsigned char*>(feedBytes.data()),
                                        feedBytes.size(), 1);
    // A parse can fail without an error reaching the log. The general error then goes in front of
    // any warnings, so that a failure is not returned as warnings alone.
    if (parsed != 0 && !log.HadError)
        log.Findings.insert(log.Findings.begin(),
                            {TFindingLevel::Error, -1, std::string("RDF/XML として読めません")});
    return std::move(log.Findings);
}

// Takes the bytes and the time from the caller, so the result does not depend on the clock. The
// bytes should be those built from this project, since the findings of both are merged into one
// list.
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
    return std::string(level == TFindingLevel::Error ? "エラー" : "警告");
}

// Item positions count from 0 and the text from 1: position 0 reads as item 1 with its title. Both
// -1 and a position past the end of the list give the feed's label, so Items is not indexed out of
// range.
std::string FindingSubject(const TRssProject& project, const TFeedFinding& finding) {
    if (finding.Item < 0 || finding.Item >= project.Items.Count())
        return std::string("フィード");
    return std::string("アイテム ") + std::to_string(finding.Item + 1) +
           Quoted(project.Items.Items(finding.Item)->Title);
}

// Gives one entry per finding, in the order received: level, subject and message, separated by
// tabs. It must get the project that was checked, with its items in the same order, or the titles
// will not match.
std::vector<std::string> FormatFindings(const TRssProject& project,
                                        const std::vector<TFeedFinding>& findings) {
    std::vector<std::string> lines;
    lines.reserve(findings.size());
    for (const TFeedFinding& f : findings)
        lines.push_back(LevelName(f.Level) + "\t" + FindingSubject(project, f) + "\t" + f.Message);
    return lines;
}
