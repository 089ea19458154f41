// Reading the items of RSS 1.0 feeds into a project.
#include "feed/RssReader.h"

#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "tests/support/ItemBuilder.h"
#include "text/SjisText.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using corvane_test::At;

std::string Sjis(std::string_view utf8) {
    return Cp932FromUtf8(utf8);
}

const std::string LoadFailed = Sjis("RSSファイルの読み込みに失敗しました");

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A feed shaped like the writer's output, around the given item blocks (UTF-8 text).
std::string Feed(const std::string& items, const std::string& encoding = "UTF-8") {
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?>\r\n\r\n<rdf:RDF\r\n"
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\r\n"
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\r\n"
           "xmlns=\"http://purl.org/rss/1.0/\">\r\n\r\n"
           "<channel rdf:about=\"http://example.com/rss.rdf\">\r\n<title>T</title>\r\n"
           "<items>\r\n<rdf:Seq>\r\n</rdf:Seq>\r\n</items>\r\n</channel>\r\n" +
           items + "\r\n</rdf:RDF>\r\n";
}

std::string Item(const std::string& title, const std::string& date) {
    return "<item rdf:about=\"http://example.com/" + title + "\">\r\n<title>" + title +
           "</title>\r\n<link>http://example.com/" + title +
           "</link>\r\n<description><![CDATA[d]]></description>\r\n<dc:date>" + date +
           "</dc:date>\r\n</item>\r\n";
}

std::vector<std::string> Titles(const TRssProject& project) {
    std::vector<std::string> titles;
    for (int i = 0; i < project.Items.Count(); ++i)
        titles.push_back(project.Items.Items(i)->Title);
    return titles;
}

void AddItem(TRssProject& project, const std::string& title, TDateTime date) {
    auto item = std::make_unique<TRssItem>();
    item->Title = title;
    item->DateTime = date;
    project.Items.Add(std::move(item));
}

class RssReaderFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(RssReaderFixture, WriterShapedFeedReadsBackSortedNewestFirst) {
    TRssProject project;
    ReadRss(project, Fixture(GetParam()));
    ASSERT_EQ(project.Items.Count(), 3);

    const TRssItem* third = project.Items.Items(0);
    EXPECT_EQ(third->Title, Sjis("三番目 \"引用\""));
    EXPECT_EQ(third->Url, "http://example.com/third.html");
    EXPECT_EQ(third->DateTime, At(2005, 3, 8, 0, 0, 59));
    EXPECT_EQ(third->Description, TStringList{Sjis("ひとこと")});
    EXPECT_TRUE(third->Checked);

    const TRssItem* first = project.Items.Items(1);
    EXPECT_EQ(first->Title, Sjis("春の新作 & 限定品 <予約> ｶﾀｶﾅ"));
    EXPECT_EQ(first->Url, "http://example.com/item?id=1&lang=ja");
    EXPECT_EQ(first->DateTime, At(2005, 3, 7, 14, 5, 9));
    // Markup inside CDATA and the writer's "]]&gt;" come back as written.
    EXPECT_EQ(first->Description, (TStringList{Sjis("一行目"), "", Sjis("三行目 <br /> そのまま"),
                                               Sjis("末尾]]&gt;")}));

    const TRssItem* second = project.Items.Items(2);
    EXPECT_EQ(second->Title, "Second");
    EXPECT_EQ(second->DateTime, At(2005, 3, 1, 8, 0, 0));
    EXPECT_TRUE(second->Description.empty());
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, RssReaderFixture,
                         ::testing::Values("feed-utf8.rdf", "feed-eucjp.rdf"));

TEST(RssReader, DataWithoutBothMarkersInTheHeadAddsNothing) {
    const std::string longComment = "<!--" + std::string(480, 'x') + "-->";
    const std::string rss10 = Feed(Item("a", "2005-03-07T14:05:09+09:00"));
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"rss 2.0",
         "<?xml version=\"1.0\"?>\r\n<rss version=\"2.0\"><channel><item><title>x</title>"
         "<pubDate>Mon, 07 Mar 2005 14:05:09 +0900</pubDate></item></channel></rss>"},
        {"atom", "<?xml version=\"1.0\"?>\r\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>"
                 "<title>x</title><updated>2005-03-07T14:05:09+09:00</updated></entry></feed>"},
        {"rdf without the rss 1.0 namespace",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<item><title>x</title><dc:date>2005-03-07T14:05</dc:date></item></rdf:RDF>"},
        {"markers pushed past the head by a comment",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + longComment +
             rss10.substr(rss10.find("\r\n") + 2)},
        {"empty data", ""},
    };
    for (const auto& c : cases) {
        TRssProject project;
        EXPECT_NO_THROW(ReadRss(project, c.data)) << c.name;
        EXPECT_EQ(project.Items.Count(), 0) << c.name;
    }
    TRssProject control;
    ReadRss(control, rss10);
    EXPECT_EQ(control.Items.Count(), 1);
}

TEST(RssReader, OnlyTheExactEucJpDeclarationSelectsEucJp) {
    const std::string title = "日本語";
    const std::string eucItems = Item("e", "2005-03-07T14:05") + "<!--" + title + "-->";
    auto toEuc = [](const std::string& utf8) { return SjisToEuc(Sjis(utf8)); };

    // EUC-JP bytes under a lower-case or single-quoted declaration go through the UTF-8 path,
    // where they are malformed.
    for (const char* decl : {"encoding=\"euc-jp\"", "encoding='EUC-JP'"}) {
        TRssProject project;
        std::string data = toEuc(Feed(eucItems));
        data.replace(data.find("encoding=\"UTF-8\""), 16, decl);
        try {
            ReadRss(project, data);
            ADD_FAILURE() << decl;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), LoadFailed) << decl;
        }
        EXPECT_EQ(project.Items.Count(), 0);
    }
    // UTF-8 bytes are read as UTF-8 whatever encoding the declaration names.
    for (const char* decl : {"euc-jp", "Shift_JIS", "ISO-8859-1"}) {
        TRssProject project;
        ReadRss(project, Feed(Item(title, "2005-03-07T14:05"), decl));
        ASSERT_EQ(project.Items.Count(), 1) << decl;
        EXPECT_EQ(project.Items.Items(0)->Title, Sjis(title)) << decl;
    }
}

TEST(RssReader, ItemsAreTakenOnlyDirectlyUnderRdfRdfAndTextsFromAnyDepth) {
    const std::string inChannel = "<item rdf:about=\"x\"><title>in channel</title>"
                                  "<dc:date>2005-03-07T14:05</dc:date></item>";
    std::string data =
        Feed("<item rdf:about=\"n\">\r\n<dc:subject><title>nested</title></dc:subject>"
             "<title>second title</title>\r\n<link> spaced </link>\r\n"
             "<description>a<![CDATA[b]]><p>c\r\nd</p>\r\n</description>"
             "<meta><dc:date>2005-03-07T14:05:09</dc:date></meta></item>\r\n"
             "<item><dc:date>2005-03-06T00:00</dc:date></item>\r\n");
    data.replace(data.find("</channel>"), 0, inChannel);

    TRssProject project;
    ReadRss(project, data);
    ASSERT_EQ(project.Items.Count(), 2);
    const TRssItem* nested = project.Items.Items(0);
    EXPECT_EQ(nested->Title, "nested");
    EXPECT_EQ(nested->Url, " spaced ");
    EXPECT_EQ(nested->Description, (TStringList{"abc", "d"}));
    EXPECT_EQ(nested->DateTime, At(2005, 3, 7, 14, 5, 9));
    // Missing elements give empty texts, not the defaults of a new item.
    const TRssItem* bare = project.Items.Items(1);
    EXPECT_EQ(bare->Title, "");
    EXPECT_EQ(bare->Url, "");
    EXPECT_TRUE(bare->Description.empty());
}

TEST(RssReader, BadDateStopsTheImportKeepingEarlierItemsUnsorted) {
    for (const char* bad : {"2005-03-07", "2005-02-30T10:00", "2005-03-07t14:05", ""}) {
        TRssProject project;
        AddItem(project, "old", At(2000, 1, 1, 0, 0, 0));
        const std::string items = Item("older", "2005-03-01T00:00") +
                                  Item("newer", "2005-03-09T00:00") + Item("bad", bad) +
                                  Item("after", "2005-03-10T00:00");
        EXPECT_THROW(ReadRss(project, Feed(items)), EConvertError) << bad;
        EXPECT_EQ(Titles(project), (std::vector<std::string>{"old", "older", "newer"})) << bad;
    }
}

TEST(RssReader, DataThatIsNotWellFormedFailsWithTheLoadMessage) {
    const std::string good = Feed(Item("a", "2005-03-07T14:05"));
    std::string badUtf8 = good;
    badUtf8.replace(badUtf8.find("<title>a"), 8,
                    "<title>\xC3"
                    "A");
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"unclosed element", Feed("<item><title>x</item>")},
        {"cut short", good.substr(0, good.size() - 20)},
        {"malformed UTF-8", badUtf8},
        {"UTF-8 ending inside a sequence", good + "\xE3\x81"},
        {"markers only", "<rdf:RDF http://purl.org/rss/1.0/"},
    };
    for (const auto& c : cases) {
        TRssProject project;
        AddItem(project, "kept", 1);
        try {
            ReadRss(project, c.data);
            ADD_FAILURE() << c.name;
        } catch (const EConvertError&) {
            ADD_FAILURE() << c.name << ": conversion error instead of the load error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), LoadFailed) << c.name;
        }
        EXPECT_EQ(Titles(project), std::vector<std::string>{"kept"}) << c.name;
    }
}

TEST(RssReader, ImportMergesByDateWithNewItemsAfterOldOnesOfTheSameDate) {
    TRssProject project;
    AddItem(project, "old-05", At(2005, 3, 5, 12, 0, 0));
    AddItem(project, "old-01", At(2005, 3, 1, 12, 0, 0));
    ReadRss(project, Feed(Item("new-03", "2005-03-03T12:00:00+09:00") +
                          Item("new-05", "2005-03-05T12:00:00Z") +
                          Item("new-09", "2005-03-09T12:00:00-05:00")));
    EXPECT_EQ(Titles(project),
              (std::vector<std::string>{"new-09", "old-05", "new-05", "new-03", "old-01"}));

    // The same feed again doubles its items.
    ReadRss(project, Feed(Item("new-05", "2005-03-05T12:00")));
    EXPECT_EQ(Titles(project), (std::vector<std::string>{"new-09", "old-05", "new-05", "new-05",
                                                         "new-03", "old-01"}));
}

} // namespace
