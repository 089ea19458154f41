/*
 * Builds projects in memory, has BuildRss or WriteRss turn them into RSS 1.0, and compares the
 * result with whole fixtures or with single lines. The line helpers split a feed at CR LF and pick
 * lines by their beginning, so text with a break inside shows only its first line there. Written
 * files go to a temporary folder, where xmllint and rapper, run as child processes, judge them and
 * count their triples. One test lowers a limit of the whole process and must put it back before
 * anything else is written.
 */
#include "feed/RssWriter.h"

#include "BuildSettings.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "tests/common/HexBytes.h"
#include "tests/support/ItemBuilder.h"
#include "tests/support/SampleFeedProject.h"
#include "text/FeedText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

using corvane_test::AddItem;
using corvane_test::At;
using corvane_test::SampleProject;

// The generator address is a build setting, so the fixtures hold a placeholder that is filled in
// here. Only its first occurrence is replaced, and a fixture without one is returned unchanged.
std::string ReadFixture(const std::string& name) {
    std::string data;
    if (!ReadWholeFile(std::string(CORVANE_TEST_FIXTURES) + "/" + name, data))
        ADD_FAILURE() << "missing fixture " << name;
    const std::string placeholder = "@GENERATOR_AGENT_URL@";
    const size_t at = data.find(placeholder);
    if (at != std::string::npos)
        data.replace(at, placeholder.size(), CORVANE_GENERATOR_AGENT_URL);
    return data;
}

// A folder of its own for each test, deleted with everything in it at the end of the scope.
class TempDir {
public:
    TempDir() {
        // Must be a writable array, because mkdtemp replaces the X's in place to form the unique
        // name.
        char templ[] = "/tmp/corvane-writer-XXXXXX";
        path_ = mkdtemp(templ);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Lists what is left in the folder. The order is that of the directory, so a test expecting
    // several files would have to sort.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::string path_;
};

// Runs a shell command; returns its exit status and sets output to what it printed.
int Run(const std::string& command, std::string& output) {
    // Error output is merged into the same text, which lets callers search it for warnings. The
    // result is -1 when the command can't be started or doesn't exit normally.
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    size_t n;
    // Reads to the end before pclose, so a program with much to say doesn't block on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        output.append(buf, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Checks the file with xmllint and with raptor's RDF/XML parser; returns the number of triples.
int CheckWellFormedRdf(const std::string& path) {
    // The path goes between single quotes in a shell command, so it must not hold one itself.
    std::string out;
    EXPECT_EQ(Run("xmllint --noout '" + path + "'", out), 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Run("rapper -i rdfxml -c 'file://" + path + "'", out), 0) << out;
    // A warning need not change the exit status, so the text is searched for it too.
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    const std::string marker = "Parsing returned ";
    const size_t at = out.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no triple count in: " << out;
        return -1;
    }
    // The count follows the marker directly, as in "Parsing returned 39 triples"; atoi stops at
    // the blank after the number.
    return std::atoi(out.c_str() + at + marker.size());
}

// Only text closed by CR LF becomes a line: "a\r\nb\r\n" gives "a" and "b", and a rest without a
// break is dropped. A finished feed ends with a break, so nothing of it is lost.
std::vector<std::string> Lines(const std::string& feed) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = feed.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(feed.substr(start, at - start));
    return lines;
}

// Returns matches in feed order. For elements the channel has too, such as title and link, entry 0
// is the channel's and entry 1 the first item's.
std::vector<std::string> Matching(const std::string& feed, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : Lines(feed))
        if (line.starts_with(prefix))
            out.push_back(line);
    return out;
}

} // namespace

TEST(RssWriter, MatchesTheExpectedFilesByteForByte) {
    TempDir dir;
    for (const auto& v : corvane_test::SampleFeeds) {
        SCOPED_TRACE(v.fixture);
        const auto project = SampleProject(v.encoding, v.full, v.sheet);
        const std::string expected = ReadFixture(v.fixture);
        EXPECT_EQ(BuildRss(*project), expected);
        const std::string path = dir.file(v.fixture);
        WriteRss(*project, path);
        std::string written;
        ASSERT_TRUE(ReadWholeFile(path, written));
        EXPECT_EQ(written, expected);
        // The channel accounts for 9 triples and each of the five items for 6, or 7 with the full
        // text: 39 or 44 in all.
        EXPECT_EQ(CheckWellFormedRdf(path), 9 + 5 * (v.full ? 7 : 6));
    }
    // A project with nothing set must still give a complete, fixed feed.
    const TRssProject empty;
    EXPECT_EQ(BuildRss(empty), ReadFixture("empty.rdf"));
}

TEST(RssWriter, EdgeProjectsAreWellFormedRdf) {
    TempDir dir;
    // The last field is the number of items expected in the feed, not in the project: the
    // unchecked item counts as 0.
    struct Case {
        const char* name;
        std::function<void(TRssProject&)> setup;
        int items;
    } cases[] = {
        {"empty", [](TRssProject&) {}, 0},
        {"unchecked",
         [](TRssProject& p) { AddItem(p, "a", "http://example.jp/a", At(2005, 1, 1), {}, false); },
         0},
        {"odd urls",
         [](TRssProject& p) {
             // The full text adds a seventh triple to each item, so these three give 9 + 21 = 30.
             p.Options.ContentEncoded = true;
             p.Options.RssUrl = "http://example.jp/\"q\"&<x>]]>";
             AddItem(p, "]]>", "http://example.jp/a]]>b", At(2005, 1, 1), {"]]>", "<&>\""});
             // Differs from the item before only in the case of one letter, so its identifier gets
             // a date suffix, on top of a "]]>" that must not end a CDATA section early.
             AddItem(p, "]]]>", "http://example.jp/a]]>B", At(2005, 1, 2), {"]", "]>"});
             // No title and no URL: the empty identifier is a valid relative reference and still
             // counts as an item.
             AddItem(p, "", "", At(2005, 1, 3));
         },
         3},
        {"raw breaks and a zero byte",
         [](TRssProject& p) {
             p.Options.RssEncoding = "EUC-JP";
             p.Options.RssTitle = "a\rb\nc";
             // The length is given because a string made from the literal alone would end at the
             // zero byte.
             AddItem(p, std::string("zero\0byte", 9), "http://example.jp/z", At(2005, 1, 1),
                     {"x\ry\nz", std::string("\0", 1)});
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRssProject p;
        c.setup(p);
        const std::string path = dir.file("edge.rdf");
        WriteRss(p, path);
        const int perItem = p.Options.ContentEncoded ? 7 : 6;
        EXPECT_EQ(CheckWellFormedRdf(path), 9 + c.items * perItem);
    }
}

TEST(RssWriter, TakesTheFirstCheckedItemsUpToNumExportItems) {
    TRssProject p;
    for (int i = 0; i < 25; ++i) {
        // Items 2, 7, 12, 17 and 22 are unchecked, which leaves 20. Item 7 is also dated 100 days
        // after 1 January, 11 April, and that must become the channel date although the item is
        // never exported.
        const bool checked = i % 5 != 2;
        // Dates run backwards through the list but are not sorted by the writer.
        AddItem(p, "t" + std::to_string(i), "http://example.jp/" + std::to_string(i),
                At(2005, 1, 1) + (i == 7 ? 100 : -i), {}, checked);
    }
    // With a limit of 10 the unchecked 2 and 7 are passed over without using up a place, so the
    // last one taken is 11. Zero and negative limits select nothing, and one above the supply
    // takes all 20.
    struct Case {
        int limit;
        std::vector<int> expected;
    } cases[] = {
        {10, {0, 1, 3, 4, 5, 6, 8, 9, 10, 11}},
        {1, {0}},
        {0, {}},
        {-3, {}},
        {100, {0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 20, 21, 23, 24}},
    };
    for (const auto& c : cases) {
        p.Options.NumExportItems = c.limit;
        const std::string feed = BuildRss(p);
        std::vector<std::string> expectedLi, expectedAbout;
        for (int i : c.expected) {
            const std::string url = "http://example.jp/" + std::to_string(i);
            // The same URLs are expected in the channel's list and on the items, in the same
            // order.
            expectedLi.push_back("<rdf:li rdf:resource=\"" + url + "\" />");
            expectedAbout.push_back("<item rdf:about=\"" + url + "\">");
        }
        EXPECT_EQ(Matching(feed, "<rdf:li "), expectedLi) << c.limit;
        EXPECT_EQ(Matching(feed, "<item "), expectedAbout) << c.limit;
        // The channel date is the latest of all items, selected or not.
        EXPECT_EQ(Matching(feed, "<dc:date>")[0], "<dc:date>2005-04-11T00:00:00+09:00</dc:date>");
    }
    EXPECT_EQ(p.Items.Items(7)->Title, "t7"); // the list keeps its order
}

TEST(RssWriter, ChannelDateWithoutSelectedItems) {
    TRssProject p;
    // Without items the result is the start value, 0.
    EXPECT_EQ(LatestItemDate(p), 0.0);
    AddItem(p, "a", "http://example.jp/a", At(2005, 3, 7, 10), {}, false);
    // The latest date stands in the middle of the list, so taking the first or the last item would
    // be noticed.
    AddItem(p, "b", "http://example.jp/b", At(2006, 1, 2, 3, 4, 5), {}, false);
    AddItem(p, "c", "http://example.jp/c", At(2004, 1, 1), {}, false);
    const std::string feed = BuildRss(p);
    // The list element is written even when there is nothing to put in it.
    EXPECT_NE(feed.find("<rdf:Seq>\r\n</rdf:Seq>\r\n"), std::string::npos);
    EXPECT_EQ(feed.find("<item "), std::string::npos);
    EXPECT_NE(feed.find("<dc:date>2006-01-02T03:04:05+09:00</dc:date>"), std::string::npos);

    TRssProject old; // dates before 1899-12-30 never beat the start value 0
    AddItem(old, "a", "u", -5.5);
    EXPECT_EQ(LatestItemDate(old), 0.0);
}

TEST(RssWriter, IdentifiersComparedWithoutRegardToCase) {
    TRssProject p;
    // High enough that the limit can't cut off any of the nine items.
    p.Options.NumExportItems = 100;
    // ア and ャ are two different characters whatever their bytes look like.
    const std::string ka = "ア", kb = "ャ";
    AddItem(p, "1", "http://example.jp/a", At(2005, 3, 7, 14, 5, 59));
    // Equal to item 1 apart from case, so it counts as a repeat and gets "#" and its date to the
    // minute, 200503060930.
    AddItem(p, "2", "HTTP://EXAMPLE.JP/A", At(2005, 3, 6, 9, 30));
    // The 45 seconds are dropped, so the suffix is the same as that of item 2.
    AddItem(p, "3", "http://example.jp/a", At(2005, 3, 6, 9, 30, 45));
    // Its URL as typed already equals an identifier given out before, so it gets a second suffix
    // from its own date: #200503060000.
    AddItem(p, "4", "http://example.jp/A#200503060930", At(2005, 3, 6));
    AddItem(p, "5", "http://example.jp/" + ka, At(2005, 3, 5));
    AddItem(p, "6", "http://example.jp/" + kb, At(2005, 3, 5));
    AddItem(p, "7", "http://example.jp/" + ka, At(2005, 3, 4, 23, 1));
    AddItem(p, "8", "", At(2005, 3, 3, 1, 2));
    // Empty URLs follow the same rule: the first stays empty, the second becomes the suffix alone.
    AddItem(p, "9", "", At(2005, 3, 3, 1, 2));
    const std::string feed = BuildRss(p);
    const std::vector<std::string> expected = {
        "<rdf:li rdf:resource=\"http://example.jp/a\" />",
        "<rdf:li rdf:resource=\"HTTP://EXAMPLE.JP/A#200503060930\" />",
        "<rdf:li rdf:resource=\"http://example.jp/a#200503060930\" />",
        "<rdf:li rdf:resource=\"http://example.jp/A#200503060930#200503060000\" />",
        "<rdf:li rdf:resource=\"http://example.jp/" + ka + "\" />",
        "<rdf:li rdf:resource=\"http://example.jp/" + kb + "\" />",
        "<rdf:li rdf:resource=\"http://example.jp/" + ka + "#200503042301\" />",
        "<rdf:li rdf:resource=\"\" />",
        "<rdf:li rdf:resource=\"#200503030102\" />",
    };
    EXPECT_EQ(Matching(feed, "<rdf:li "), expected);
    // The link keeps the URL alone.
    EXPECT_EQ(Matching(feed, "<link>")[2], "<link>HTTP://EXAMPLE.JP/A</link>");
}

TEST(RssWriter, StyleSheetLineByExtension) {
    // Only the last dot of the last path part counts, with "/", "\" and ":" all ending a part:
    // "a.css/b.xSl" is XSL, "dir.xsl/feed" has no extension. Case is ignored for the type but kept
    // in the address. A null second value means that no stylesheet line is written.
    const std::pair<const char*, const char*> cases[] = {
        {"feed.xsl", "<?xml-stylesheet type=\"text/xsl\" href=\"feed.xsl\"?>"},
        {"FEED.XSL", "<?xml-stylesheet type=\"text/xsl\" href=\"FEED.XSL\"?>"},
        {"a.css/b.xSl", "<?xml-stylesheet type=\"text/xsl\" href=\"a.css/b.xSl\"?>"},
        {"c:\\x\\s.Css", "<?xml-stylesheet type=\"text/css\" href=\"c:\\x\\s.Css\"?>"},
        {"\"q\"&<.css", "<?xml-stylesheet type=\"text/css\" href=\"&quot;q&quot;&amp;&lt;.css\"?>"},
        {".css", "<?xml-stylesheet type=\"text/css\" href=\".css\"?>"},
        {"feed.xslt", nullptr},
        {"feed", nullptr},
        {"feed.xsl?v=2", nullptr},
        {"dir.xsl\\feed", nullptr},
        {"dir.xsl/feed", nullptr},
        {"c.xsl:", nullptr},
        {"feed.xsl ", nullptr},
        {"feed.\x82\x60SL", nullptr}, // a full-width letter is no ASCII letter
        {"", nullptr},
    };
    for (const auto& [sheet, line] : cases) {
        TRssProject p;
        p.Options.StyleSheet = sheet;
        const std::vector<std::string> lines = Lines(BuildRss(p));
        ASSERT_GE(lines.size(), 3u);
        if (line) {
            EXPECT_EQ(lines[1], line) << sheet;
            EXPECT_EQ(lines[2], "") << sheet;
        } else {
            EXPECT_EQ(lines[1], "") << sheet;
            EXPECT_EQ(lines[2], "<rdf:RDF") << sheet;
        }
    }
}

TEST(RssWriter, FullTextModeCutsTheDescriptionOnly) {
    TRssProject p;
    p.Options.NumExportItems = 3;
    AddItem(p, "a", "http://example.jp/a", At(2005, 1, 1), {std::string(193, 'a'), "b]]>c"});
    // The two lines joined by CR LF, with "]]>" escaped: 193 + 2 + 8 = 203 bytes, just over the
    // limit of 200.
    const std::string whole = std::string(193, 'a') + "\r\nb]]&gt;c";

    std::string feed = BuildRss(p);
    // Only the first line of the description, as the break inside it ends the match; the next
    // check looks at the whole text.
    EXPECT_EQ(Matching(feed, "<description>")[1], "<description><![CDATA[" + std::string(193, 'a'));
    EXPECT_NE(feed.find(whole + "]]></description>"), std::string::npos);
    // With the option off, neither the element nor its namespace may appear.
    EXPECT_EQ(feed.find("content"), std::string::npos);

    p.Options.ContentEncoded = true;
    feed = BuildRss(p);
    // Cut after escaping: 200 bytes of "aaa...\r\nb]]&gt;c" end inside the entity.
    const std::string cut = whole.substr(0, 200);
    ASSERT_TRUE(cut.ends_with("b]]&g"));
    EXPECT_NE(feed.find("<description><![CDATA[" + cut + "...]]></description>"),
              std::string::npos);
    // The full text is not shortened, and its lines end in "<br />" instead of a line break.
    EXPECT_EQ(Matching(feed, "<content:encoded>")[0],
              "<content:encoded><![CDATA[" + std::string(193, 'a') +
                  "<br />b]]&gt;c<br />]]></content:encoded>");
    EXPECT_EQ(Matching(feed, "xmlns:content=")[0],
              "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"");

    p.Items.Items(0)->Description = {std::string(300, 'z')};
    feed = BuildRss(p);
    // One long line is cut at 200 in the same way, with the dots added after the count.
    EXPECT_EQ(Matching(feed, "<description>")[1],
              "<description><![CDATA[" + std::string(200, 'z') + "...]]></description>");
}

// A URL keeps every character a published link already had; one CP932 could not hold (which an
// older version published as "?") is percent-encoded, and so, in an EUC-JP feed, is one that
// EUC-JP cannot carry, since a URL must not depend on a character reference.
TEST(RssWriter, UrlsPublishWhatTheirEncodingCannotCarryPercentEncoded) {
    // For each URL, the link expected in a UTF-8 feed and in an EUC-JP feed. The last two rows are
    // opposites: CP932 has "①～" but EUC-JP can't carry them, while the wave dash is not in CP932
    // but is A1 C1 in EUC-JP. Percent-encoding uses the UTF-8 bytes, so é is %C3%A9 in both feeds.
    const struct {
        std::string url;
        std::string utf8;
        std::string eucJp;
    } cases[] = {
        {"https://example.jp/a?b=c&d", "https://example.jp/a?b=c&amp;d",
         "https://example.jp/a?b=c&amp;d"},
        {"https://example.jp/é?q=日本", "https://example.jp/%C3%A9?q=日本",
         "https://example.jp/%C3%A9?q=\xC6\xFC\xCB\xDC"},
        {"https://example.jp/😀", "https://example.jp/%F0%9F%98%80",
         "https://example.jp/%F0%9F%98%80"},
        {"https://example.jp/①～", "https://example.jp/①～",
         "https://example.jp/%E2%91%A0%EF%BD%9E"},
        {"https://example.jp/〜", "https://example.jp/%E3%80%9C", "https://example.jp/\xA1\xC1"},
    };
    for (const auto& c : cases) {
        TRssProject p;
        AddItem(p, "t", c.url, At(2005, 1, 1));
        for (const bool eucJp : {false, true}) {
            // One project is written both ways, so only the encoding option differs.
            p.Options.RssEncoding = eucJp ? "EUC-JP" : "UTF-8";
            const std::string link = eucJp ? c.eucJp : c.utf8;
            const std::string feed = BuildRss(p);
            EXPECT_EQ(Matching(feed, "<link>")[1], "<link>" + link + "</link>") << c.url;
            EXPECT_EQ(Matching(feed, "<item ")[0], "<item rdf:about=\"" + link + "\">") << c.url;
        }
    }
}

// EUC-JP feeds carry what EUC-JP cannot as character references; a CDATA section is closed around
// one. The 200-byte cut measures a character CP932 cannot hold as two bytes.
TEST(RssWriter, EucJpFeedsCarryEveryCharacter) {
    TRssProject p;
    p.Options.RssEncoding = "EUC-JP";
    p.Options.ContentEncoded = true;
    // 196 letters plus two bytes each for é and 😀 make exactly 200, so the x is the first
    // character cut from the description.
    AddItem(p, "あ😀", "http://example.jp/a", At(2005, 1, 1), {std::string(196, 'a') + "é😀x", "髙"});
    const std::string feed = BuildRss(p);
    // A title is plain element text, so the reference can stand directly after the two bytes of あ.
    EXPECT_EQ(Matching(feed, "<title>")[1], "<title>\xA4\xA2&#x1F600;</title>");
    // References aren't recognised inside CDATA, so the section ends before each one and opens
    // again after it. Two in a row leave an empty section between them.
    EXPECT_EQ(Matching(feed, "<description>")[1],
              "<description><![CDATA[" + std::string(196, 'a') +
                  "]]>&#xE9;<![CDATA[]]>&#x1F600;<![CDATA[...]]></description>");
    // Here nothing is cut: the x and the second line follow, with 髙 as a reference too.
    EXPECT_EQ(Matching(feed, "<content:encoded>")[0],
              "<content:encoded><![CDATA[" + std::string(196, 'a') +
                  "]]>&#xE9;<![CDATA[]]>&#x1F600;<![CDATA[x<br />]]>&#x9AD9;<![CDATA[<br "
                  "/>]]></content:encoded>");
}

TEST(RssWriter, EveryLineBreakIsCrLfAndNoByteOrderMark) {
    TRssProject p;
    p.Options.RssTitle = "a\rb";
    // Holds all three kinds of break: LF, CR LF and a lone CR. The CR LF must stay one break and
    // not become two.
    p.Options.RssDescription = "c\nd\r\n\re";
    AddItem(p, "t\n", "http://example.jp/\r", At(2005, 1, 1), {"x\ry", "\n"});
    for (const char* encoding : {"UTF-8", "EUC-JP"}) {
        p.Options.RssEncoding = encoding;
        const std::string feed = BuildRss(p);
        // Starting with the declaration also rules out a byte-order mark.
        EXPECT_TRUE(feed.starts_with("<?xml version=\"1.0\" encoding=\"")) << encoding;
        EXPECT_TRUE(feed.ends_with("</rdf:RDF>\r\n")) << encoding;
        // Checks both directions, so neither a lone CR nor a lone LF gets through anywhere in the
        // feed, whether it comes from the writer or from the project's texts.
        for (size_t i = 0; i < feed.size(); ++i) {
            if (feed[i] == '\r') {
                ASSERT_EQ(feed[i + 1], '\n') << encoding << " at " << i;
            } else if (feed[i] == '\n') {
                ASSERT_EQ(feed[i - 1], '\r') << encoding << " at " << i;
            }
        }
        EXPECT_NE(feed.find("<title>a\r\nb</title>"), std::string::npos);
        EXPECT_NE(feed.find("<![CDATA[c\r\nd\r\n\r\ne]]>"), std::string::npos);
        // "x\ry" becomes two lines; the second entry, itself a break, adds one more after the
        // break that joins the entries.
        EXPECT_NE(feed.find("<![CDATA[x\r\ny\r\n\r\n]]>"), std::string::npos);
    }
}

TEST(RssWriter, ZeroByteDoesNotCutTheFeedShort) {
    TRssProject p;
    // The explicit length of 3 keeps the part behind the zero byte.
    AddItem(p, std::string("a\0b", 3), "http://example.jp/a", At(2005, 1, 1));
    AddItem(p, "second", "http://example.jp/b", At(2005, 1, 1));
    const std::string feed = BuildRss(p);
    // The zero byte is dropped and the text around it joined to "ab". The second item shows that
    // writing went on to the end.
    EXPECT_EQ(feed.find('\0'), std::string::npos);
    EXPECT_NE(feed.find("<title>ab</title>"), std::string::npos);
    EXPECT_NE(feed.find("<title>second</title>"), std::string::npos);
    EXPECT_TRUE(feed.ends_with("</rdf:RDF>\r\n"));
}

TEST(RssWriter, FileThatCannotBeCreatedNamesTheFile) {
    TempDir dir;
    const auto project = SampleProject("UTF-8", false, "");
    // The folder in the path doesn't exist, and WriteRss is expected to report that and not to
    // create it.
    const std::string path = dir.file("missing folder/feed.rdf");
    try {
        WriteRss(*project, path);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_THROW(WriteRss(*project, dir.path()), EFileError); // a folder is no file
}

TEST(RssWriter, FailedWriteLeavesTheOldFeedWhole) {
    TempDir dir;
    const std::string path = dir.file("feed.rdf");
    const auto small = SampleProject("UTF-8", false, "");
    // This is the old feed, whose bytes must come through the failed write unchanged.
    WriteRss(*small, path);
    const std::string before = BuildRss(*small);

    auto big = SampleProject("UTF-8", true, "");
    for (int i = 0; i < 200; ++i)
        AddItem(*big, "t", "http://example.jp/" + std::to_string(i), At(2005, 1, 1),
                {std::string(100, 'd')});
    // Lets the 200 added items into the feed; with a small limit it might stay short enough to be
    // written.
    big->Options.NumExportItems = 1000;

    // A file-size limit below the new feed makes the write fail half way (root ignores
    // permissions, not limits).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that
    // WriteRss can turn into an exception.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // A copy, in which only the soft limit is lowered; with the hard limit unchanged the old value
    // can be set again without special rights.
    rlimit tight = old;
    // Leaves room for the old feed plus 100 bytes, so the write starts but can't finish.
    tight.rlim_cur = before.size() + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    // Kept in a flag and tested after the limit is restored. The limit holds for the whole
    // process, so nothing may leave the test while it is in force.
    bool threw = false;
    try {
        WriteRss(*big, path);
    } catch (const EFileError& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);

    std::string after;
    ASSERT_TRUE(ReadWholeFile(path, after));
    EXPECT_EQ(after, before);
    // A single name also shows that the failed attempt removed whatever it had begun.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"feed.rdf"}); // no temporary file is left
}

TEST(RssWriter, CdataEscapeInElementTextButNotInIdentifiers) {
    TRssProject p;
    p.Options.RssUrl = "http://example.jp/r]]>";
    AddItem(p, "t]]>", "http://example.jp/a]]>b", At(2005, 1, 1), {"d]]>"});
    const std::string feed = BuildRss(p);
    // "]]>" is allowed in an attribute value, so identifiers keep it as typed. In element text XML
    // forbids it, and the title and link below have it escaped.
    EXPECT_EQ(Matching(feed, "<channel ")[0], "<channel rdf:about=\"http://example.jp/r]]>\">");
    EXPECT_EQ(Matching(feed, "<rdf:li ")[0], "<rdf:li rdf:resource=\"http://example.jp/a]]>b\" />");
    EXPECT_EQ(Matching(feed, "<item ")[0], "<item rdf:about=\"http://example.jp/a]]>b\">");
    EXPECT_EQ(Matching(feed, "<title>")[1], "<title>t]]&gt;</title>");
    EXPECT_EQ(Matching(feed, "<link>")[1], "<link>http://example.jp/a]]&gt;b</link>");
    // In CDATA the escape keeps the section from ending early; a reader gets the text back with
    // "&gt;" in it.
    EXPECT_EQ(Matching(feed, "<description>")[1], "<description><![CDATA[d]]&gt;]]></description>");
}
