// The feed check: each fault of a hand-written feed gives its finding, a clean feed none, and
// the RDF/XML verdict agrees with libraptor2's own command-line parser on the same bytes.
#include "feed/FeedCheck.h"

#include "feed/FeedPreview.h"
#include "feed/RssWriter.h"
#include "tests/common/HexBytes.h"
#include "tests/support/ItemBuilder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/wait.h>

namespace {

using corvane_test::AddItem;
using corvane_test::At;
using corvane_test::TempFolder;

// A function, not a constant: the date tables may not be set up while constants are.
TDateTime CheckTime() {
    // The "now" handed to CheckFeed, fixed so that the date findings don't depend on the day the
    // tests run. It lies two weeks after CleanProject's newest item, so the untouched dates are
    // all in the past.
    return At(2026, 12, 16, 12, 0);
}

// Newest first, as the list keeps them.
std::unique_ptr<TRssProject> CleanProject() {
    // The starting point that each case spoils in one respect. Its texts hold "&", "<", ">" and
    // "]]>" on purpose: a clean result then also shows that markup characters in ordinary text
    // raise nothing. Item 0 is 二日目 and item 1 is 一日目, and the cases count on those positions.
    auto p = std::make_unique<TRssProject>();
    TRssProjectOptions& o = p->Options;
    o.RssTitle = std::string("日記");
    o.SiteUrl = "https://example.jp/";
    o.RssUrl = "https://example.jp/index.rdf";
    o.RssDescription = std::string("毎日の記録 & <メモ>");
    o.StyleSheet = "https://example.jp/feed.xsl";
    AddItem(*p, std::string("二日目"), "https://example.jp/2.html", At(2026, 12, 2, 10, 0),
            {std::string("本文 ]]> も"), std::string("二行目")});
    AddItem(*p, std::string("一日目"), "https://example.jp/1.html", At(2026, 12, 1, 9, 30),
            {std::string("本文")});
    return p;
}

// Takes the zero-based position in the list. The reference stays part of the project, so an
// assignment through it changes what BuildRss will write.
TRssItem& Item(TRssProject& p, int i) {
    return *p.Items.Items(i);
}

// libraptor2's verdict from its own program: 1 when it reports an error.
bool RapperRejects(const std::string& bytes) {
    // The folder has to live until the command has run, since the file goes away with it.
    TempFolder folder;
    const std::string file = folder.Write("feed.rdf", bytes);
    // Fetching over the net and loading external entities are both off, so the verdict rests on
    // the bytes alone. All output is thrown away; only the exit status is used.
    const std::string command = "rapper -q -c -i rdfxml -f noNet=1 -f loadExternalEntities=0 '" +
                                file + "' https://example.jp/index.rdf >/dev/null 2>&1";
    // std::system gives a wait status, not an exit code, so it is taken apart with the WIF/WEX
    // macros below.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
    // The shell answers 127 for a command it can't find. Without this check that would read as
    // "accepted", because only 1 counts as a rejection.
    EXPECT_NE(WEXITSTATUS(status), 127) << "rapper is missing (raptor2-utils)";
    return WEXITSTATUS(status) == 1;
}

// Looks at the level and the start of the message together, since other findings, such as an empty
// channel title, are errors too but say nothing about the RDF/XML verdict.
bool SaysNotRdf(const std::vector<TFeedFinding>& findings) {
    for (const TFeedFinding& f : findings)
        if (f.Level == TFindingLevel::Error &&
            f.Message.starts_with(std::string("RDF/XML として読めません")))
            return true;
    return false;
}

// Text for failure messages. An empty list is written as "(none)", so that a finding that failed
// to appear is visible as such.
std::string Describe(const TRssProject& p, const std::vector<TFeedFinding>& findings) {
    std::string out;
    for (const std::string& line : FormatFindings(p, findings))
        out += line + "\n";
    return out.empty() ? "(none)\n" : out;
}

// One fault: spoil changes a fresh clean project before the feed is built, and a single finding
// must then match level, item and message at once.
struct TCase {
    const char* name;
    std::function<void(TRssProject&)> spoil;
    TFindingLevel level;
    int item;            // -1: the feed as a whole
    const char* message; // UTF-8; the finding's message starts with it
};

const TCase Cases[] = {
    {"item URL without scheme", [](TRssProject& p) { Item(p, 0).Url = "www.example.jp/2.html"; },
     TFindingLevel::Error, 0,
     "URL が http:// か https:// で始まる完全な URL ではありません: www.example.jp/2.html"},
    {"item URL with a blank", [](TRssProject& p) { Item(p, 1).Url = "https://example.jp/a b"; },
     TFindingLevel::Error, 1, "URL が http:// か https:// で始まる"},
    {"empty item URL", [](TRssProject& p) { Item(p, 1).Url = ""; }, TFindingLevel::Error, 1,
     "URL が空です"},
    {"relative feed URL", [](TRssProject& p) { p.Options.RssUrl = "index.rdf"; },
     TFindingLevel::Error, -1, "フィードの URL が http:// か https:// で始まる"},
    {"ftp site URL", [](TRssProject& p) { p.Options.SiteUrl = "ftp://example.jp/"; },
     TFindingLevel::Error, -1, "サイトの URL が http:// か https:// で始まる"},
    {"empty site URL", [](TRssProject& p) { p.Options.SiteUrl = ""; }, TFindingLevel::Error, -1,
     "サイトの URL が空です"},
    {"empty channel title", [](TRssProject& p) { p.Options.RssTitle = ""; }, TFindingLevel::Error,
     -1, "フィードのタイトルが空です"},
    {"empty channel description", [](TRssProject& p) { p.Options.RssDescription = ""; },
     TFindingLevel::Warning, -1, "フィードの説明が空です"},
    {"empty item title", [](TRssProject& p) { Item(p, 1).Title = ""; }, TFindingLevel::Warning, 1,
     "タイトルが空です"},
    {"three items of one URL, the last two in one minute",
     [](TRssProject& p) {
         // All three items now share one URL. The first keeps it as its identifier; repeats get
         // the date to the minute appended. 09:30:20 and 09:30:00 both give 202612010930, so the
         // last two clash. The clash is reported at index 2, and its message names "アイテム 2", which
         // is index 1 counted from one.
         Item(p, 0).Url = Item(p, 1).Url;
         // Dates count in days, so 20.0 / 86400 is twenty seconds: a different time within the
         // same minute.
         Item(p, 1).DateTime = At(2026, 12, 1, 9, 30) + 20.0 / 86400;
         AddItem(p, std::string("三つ目"), Item(p, 1).Url, At(2026, 12, 1, 9, 30), {});
     },
     TFindingLevel::Error, 2, "識別子がアイテム 2「一日目」と同じです"},
    {"item URL that is the feed's own",
     [](TRssProject& p) { Item(p, 0).Url = p.Options.RssUrl.str(); }, TFindingLevel::Error, 0,
     "識別子がフィードの URL と同じです"},
    {"2062 typed for 2026", [](TRssProject& p) { Item(p, 0).DateTime = At(2062, 12, 2, 10, 0); },
     TFindingLevel::Warning, 0, "日付が 1 日以上先の未来です: 2062/12/02 10:00:00"},
    {"date before 1995", [](TRssProject& p) { Item(p, 1).DateTime = At(1994, 12, 31, 23, 59); },
     TFindingLevel::Warning, 1, "日付が 1995 年より前です"},
    {"unpublished item dated in the future sets the channel date",
     [](TRssProject& p) {
         // Two days ahead of CheckTime and not checked. The item itself isn't published, but the
         // channel date is the latest of all items, so its future date would still reach the feed.
         AddItem(p, std::string("下書き"), "https://example.jp/3.html", CheckTime() + 2, {}, false);
     },
     TFindingLevel::Warning, 2, "公開しないアイテムの未来の日付がフィード全体の日付になります"},
    {"no checked item",
     [](TRssProject& p) {
         // Both have to be cleared, as one checked item would be enough to publish something.
         Item(p, 0).Checked = false;
         Item(p, 1).Checked = false;
     },
     TFindingLevel::Error, -1, "公開するアイテムがありません"},
    {"nothing exported", [](TRssProject& p) { p.Options.NumExportItems = 0; }, TFindingLevel::Error,
     -1, "公開するアイテムがありません"},
    {"relative stylesheet", [](TRssProject& p) { p.Options.StyleSheet = "feed.xsl"; },
     TFindingLevel::Warning, -1, "スタイルシートの URL が http:// か https:// で始まる"},
    {"stylesheet the writer leaves out",
     [](TRssProject& p) { p.Options.StyleSheet = "https://example.jp/feed.xslt"; },
     TFindingLevel::Warning, -1, "スタイルシートは拡張子が .xsl か .css でないと書き出されません"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of TCase. A
// failing parameter is then shown by its name instead of as raw bytes.
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.name;
}

class FeedCheckCase : public testing::TestWithParam<TCase> {};

// Two separate claims for each fault: the expected finding is there, and the check's RDF/XML
// verdict equals that of the rapper program on the very same bytes. A fault in the project need
// not make the feed unreadable, so for many cases both verdicts are simply "readable".
TEST_P(FeedCheckCase, RaisesItsFindingAndAgreesWithRaptor) {
    const TCase& c = GetParam();
    auto p = CleanProject();
    c.spoil(*p);
    const std::string bytes = BuildRss(*p);
    const std::vector<TFeedFinding> findings = CheckFeed(*p, bytes, CheckTime());

    // One match is enough; further findings caused by the same fault don't fail the case. Messages
    // are compared by their beginning, so the table may leave off the tail.
    bool found = false;
    for (const TFeedFinding& f : findings)
        found = found || (f.Level == c.level && f.Item == c.item &&
                          f.Message.starts_with(std::string(c.message)));
    EXPECT_TRUE(found) << "expected: " << c.message << "\ngot:\n" << Describe(*p, findings);
    EXPECT_EQ(SaysNotRdf(findings), RapperRejects(bytes)) << Describe(*p, findings);
}

INSTANTIATE_TEST_SUITE_P(Faults, FeedCheckCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TCase>& info) {
                             // Test names may hold only ASCII letters, digits and underscores, so
                             // "ftp site URL" becomes ftp_site_URL. Two cases must not turn into
                             // the same name, or GoogleTest refuses the suite.
                             std::string name;
                             // The cast matters because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (const char* s = info.param.name; *s; ++s)
                                 name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                             return name;
                         });

TEST(FeedCheck, CleanProjectRaisesNothingInEitherEncodingAndRaptorAccepts) {
    for (const char* encoding : {"UTF-8", "EUC-JP"}) {
        for (bool full : {false, true}) {
            auto p = CleanProject();
            p->Options.RssEncoding = encoding;
            p->Options.ContentEncoded = full;
            // Characters EUC-JP carries (kanji of the last JIS row, half-width katakana, the JIS
            // X 0208 forms of symbols that CP932 also has in row 13) and characters it carries
            // as references only (NEC's and IBM's, the user-defined area, emoji, Latin).
            Item(*p, 0).Title = std::string("熙と堯 ｶﾀｶﾅ ∵≒ ①㈱㌔髙\uE000😀é");
            // The same kinds of characters in the description, which the writer puts into a CDATA
            // section, where a character reference has to be written differently from one in a
            // title.
            Item(*p, 0).Description = {"髙橋さんと①", "〜 ～ − ‖ ¢ £ ¬"};
            p->Options.RssDescription = "第②号 ～ 通常の文字";
            // A control character XML does not allow: the writer leaves it out.
            Item(*p, 1).Title = std::string("一日目") + "\x01\x0B";
            const std::string bytes = BuildRss(*p);
            const auto findings = CheckFeed(*p, bytes, CheckTime());
            // Empty means no warnings either, not just no errors.
            EXPECT_TRUE(findings.empty()) << encoding << "\n" << Describe(*p, findings);
            EXPECT_FALSE(RapperRejects(bytes)) << encoding;
        }
    }
}

TEST(FeedCheck, RaptorReadsOnlyTheBytes) {
    // An external entity naming a local file that is not well-formed: read, it would break the
    // document; left alone, the document holds nothing wrong.
    TempFolder folder;
    // Reading this file through the entity would put an unclosed tag into the document, so a
    // finding below would show that the file had been opened.
    const std::string outside = folder.Write("outside.xml", "<unclosed");
    const std::string feed =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE rdf:RDF [<!ENTITY outside SYSTEM \"file://" +
        outside +
        "\">]>\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
        " xmlns=\"http://purl.org/rss/1.0/\">\n"
        "<channel rdf:about=\"https://example.jp/\"><title>a&outside;</title></channel>\n"
        "</rdf:RDF>\n";
    const auto findings = CheckRdfXml(feed, "https://example.jp/index.rdf");
    EXPECT_FALSE(SaysNotRdf(findings)) << Describe(TRssProject(), findings);

    // The counterpart: broken and empty data do raise the finding, so its absence above isn't just
    // a check that stays silent. A base that is no URI still gives a finding and not an exception.
    EXPECT_TRUE(SaysNotRdf(CheckRdfXml("<rdf:RDF", "https://example.jp/index.rdf")));
    EXPECT_TRUE(SaysNotRdf(CheckRdfXml("", "not a uri at all")));
}

TEST(FeedCheck, FormatsOneLinePerFindingWithLevelAndSubject) {
    auto p = CleanProject();
    Item(*p, 1).Title = "";
    p->Options.RssTitle = "";
    const auto lines = FormatFindings(*p, CheckFeed(*p, BuildRss(*p), CheckTime()));
    // Exactly two lines are needed, as both are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    // Three fields parted by tabs: level, subject, message. The feed's own finding comes before
    // those of the items.
    EXPECT_EQ(lines[0], "エラー\tフィード\tフィードのタイトルが空です");
    // Index 1 is shown as 2, and an empty title leaves its brackets empty.
    EXPECT_EQ(lines[1], "警告\tアイテム 2「」\tタイトルが空です");
}

TEST(FeedPreview, ShowsWhatTheWrittenBytesHoldInFeedOrder) {
    for (const char* encoding : {"UTF-8", "EUC-JP"}) {
        auto p = CleanProject();
        p->Options.RssEncoding = encoding;
        p->Options.ContentEncoded = true;
        // Only the first checked item, 二日目, is exported, so the preview must hold one item
        // although the project has three.
        p->Options.NumExportItems = 1;
        AddItem(*p, std::string("非公開"), "https://example.jp/x.html", At(2026, 12, 3), {}, false);
        const TFeedPreview preview = ReadFeedPreview(BuildRss(*p));
        EXPECT_EQ(preview.Title, std::string("日記"));
        EXPECT_EQ(preview.Description, std::string("毎日の記録 & <メモ>"));
        ASSERT_EQ(preview.Items.size(), 1u) << encoding;
        EXPECT_EQ(preview.Items[0].Title, std::string("二日目"));
        EXPECT_EQ(preview.Items[0].Link, "https://example.jp/2.html");
        EXPECT_EQ(preview.Items[0].Date, "2026-12-02T10:00:00+09:00");
        // CDATA content is not decoded further, so the writer's "]]&gt;" is still an entity here,
        // and each description line is followed by a "<br />".
        EXPECT_EQ(preview.Items[0].ContentHtml, std::string("本文 ]]&gt; も<br />二行目<br />"));
    }
    // Well-formed XML of another kind is an error here, not an empty preview.
    EXPECT_THROW(ReadFeedPreview("<rss><channel/></rss>"), std::runtime_error);
}

} // namespace
