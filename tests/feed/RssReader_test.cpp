// Reading the items of RSS 1.0 feeds into a project.
#include "feed/RssReader.h"

#include "platform/Errors.h"
#include "tests/common/HexBytes.h"
#include "tests/common/TimeZone.h"
#include "tests/support/ItemBuilder.h"
#include "text/FeedText.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using corvane_test::At;

// The whole message for data that is not well-formed; for bytes that don't decode it is followed
// by the encoding and the place.
const std::string LoadFailed = "RSSファイルの読み込みに失敗しました";

// Opened in binary so that CR LF and the EUC-JP bytes arrive unchanged. A file that can't be
// opened is recorded as a failure at once, since the empty text would otherwise only show up later
// as a wrong item count.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(CORVANE_TEST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A feed shaped like the writer's output, around the given item blocks (UTF-8 text).
std::string Feed(const std::string& items, const std::string& encoding = "UTF-8") {
    // The encoding argument changes the declaration alone; nothing is converted. Items go in as
    // given, without escaping, which lets the tests pass in bytes of another encoding or broken
    // markup. The rdf:Seq stays empty, so items are found by their elements and not through that
    // list.
    return "<?xml version=\"1.0\" encoding=\"" + encoding +
           "\"?>\r\n\r\n<rdf:RDF\r\n"
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\r\n"
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\r\n"
           "xmlns=\"http://purl.org/rss/1.0/\">\r\n\r\n"
           "<channel rdf:about=\"http://example.com/rss.rdf\">\r\n<title>T</title>\r\n"
           "<items>\r\n<rdf:Seq>\r\n</rdf:Seq>\r\n</items>\r\n</channel>\r\n" +
           items + "\r\n</rdf:RDF>\r\n";
}

// The title also serves as the last part of the URL, so it should be plain text where the address
// matters. ItemAt further down takes a link of its own.
std::string Item(const std::string& title, const std::string& date) {
    return "<item rdf:about=\"http://example.com/" + title + "\">\r\n<title>" + title +
           "</title>\r\n<link>http://example.com/" + title +
           "</link>\r\n<description><![CDATA[d]]></description>\r\n<dc:date>" + date +
           "</dc:date>\r\n</item>\r\n";
}

// Keeps the list's order, so comparing the result checks sorting as well as content.
std::vector<std::string> Titles(const TRssProject& project) {
    std::vector<std::string> titles;
    for (int i = 0; i < project.Items.Count(); ++i)
        titles.push_back(project.Items.Items(i)->Title);
    return titles;
}

// Appends without sorting, and the list takes ownership. The URL is not set here; a test that
// compares URLs has to set it itself.
void AddItem(TRssProject& project, const std::string& title, TDateTime date) {
    auto item = std::make_unique<TRssItem>();
    item->Title = title;
    item->DateTime = date;
    project.Items.Add(std::move(item));
}

class RssReaderFixture : public ::testing::TestWithParam<const char*> {};

// Both fixtures hold the same three items, one in UTF-8 and one in EUC-JP, so a single set of
// expectations covers them. Positions follow the date: 8 March, 7 March, 1 March.
TEST_P(RssReaderFixture, WriterShapedFeedReadsBackSortedNewestFirst) {
    TRssProject project;
    ReadRss(project, Fixture(GetParam()));
    // Fatal on purpose, as the items at 0, 1 and 2 are dereferenced below.
    ASSERT_EQ(project.Items.Count(), 3);

    const TRssItem* third = project.Items.Items(0);
    EXPECT_EQ(third->Title, std::string("三番目 \"引用\""));
    EXPECT_EQ(third->Url, "http://example.com/third.html");
    EXPECT_EQ(third->DateTime, At(2005, 3, 8, 0, 0, 59));
    EXPECT_EQ(third->Description, TStringList{std::string("ひとこと")});
    EXPECT_TRUE(third->Checked);

    const TRssItem* first = project.Items.Items(1);
    EXPECT_EQ(first->Title, std::string("春の新作 & 限定品 <予約> ｶﾀｶﾅ"));
    EXPECT_EQ(first->Url, "http://example.com/item?id=1&lang=ja");
    EXPECT_EQ(first->DateTime, At(2005, 3, 7, 14, 5, 9));
    // Markup inside CDATA and the writer's "]]&gt;" come back as written.
    EXPECT_EQ(first->Description,
              (TStringList{std::string("一行目"), "", std::string("三行目 <br /> そのまま"),
                           std::string("末尾]]&gt;")}));

    const TRssItem* second = project.Items.Items(2);
    EXPECT_EQ(second->Title, "Second");
    EXPECT_EQ(second->DateTime, At(2005, 3, 1, 8, 0, 0));
    // An empty description gives an empty list, not a list with one empty line.
    EXPECT_TRUE(second->Description.empty());
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, RssReaderFixture,
                         ::testing::Values("feed-utf8.rdf", "feed-eucjp.rdf"));

TEST(RssReader, WhatIsNoRss10FeedAddsNothing) {
    const std::string rss10 = Feed(Item("a", "2005-03-07T14:05:09+09:00"));
    // Look-alikes that must be passed over quietly: other feed formats, RDF without the namespace,
    // the namespace mentioned but not used, and data that is no XML. Data that does look like RSS
    // 1.0 but is broken is an error instead, as a later test shows.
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
        {"the namespace in a comment only",
         "<!-- http://purl.org/rss/1.0/ --><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><item><title>x</title>"
         "<dc:date>2005-03-07T14:05</dc:date></item></rdf:RDF>"},
        {"no xml at all", "just text"},
        {"empty data", ""},
    };
    for (const auto& c : cases) {
        TRssProject project;
        EXPECT_NO_THROW(ReadRss(project, c.data)) << c.name;
        EXPECT_EQ(project.Items.Count(), 0) << c.name;
    }
    // Without this control the zeros above could come from the Feed and Item helpers producing
    // something the reader never accepts.
    TRssProject control;
    ReadRss(control, rss10);
    EXPECT_EQ(control.Items.Count(), 1);
}

// The bytes are decoded as XML says: a byte-order mark, else the declaration in either quotes and
// any case; bytes that do not decode in that encoding make the feed unreadable, as for xmllint.
TEST(RssReader, TheEncodingIsReadAsXmlSays) {
    const std::string title = "日本語ｶﾅ〜";
    const std::string items = Item(title, "2005-03-07T14:05");
    // Swaps the declaration in finished bytes. The 16 is the length of encoding="UTF-8": eight
    // letters, the equals sign and seven characters with the quotes. The text must be present,
    // since replace throws when find gives npos.
    auto declared = [&](const std::string& bytes, const std::string& declaration) {
        std::string data = bytes;
        data.replace(data.find("encoding=\"UTF-8\""), 16, declaration);
        return data;
    };
    // The title's characters in EUC-JP: half-width katakana take two bytes starting with 8E, and
    // A1 C1 is the wave dash.
    const std::string eucJp = "\xC6\xFC\xCB\xDC\xB8\xEC\x8E\xB6\x8E\xC5\xA1\xC1";
    // The same text in Shift_JIS. Its 81 60 is read as the fullwidth tilde "～", not the wave dash,
    // which is why the Shift_JIS case expects a title of its own.
    const std::string shiftJis = "\x93\xFA\x96\x7B\x8C\xEA\xB6\xC5\x81\x60";
    // Still declared as UTF-8, because Feed's default is used. The cases pass it through declared,
    // except the one that wants bytes and declaration to disagree.
    const std::string eucFeed = Feed(Item(eucJp, "2005-03-07T14:05"));
    const std::string sjisFeed = Feed(Item(shiftJis, "2005-03-07T14:05"));
    // Moves the root element more than 5000 bytes from the start, so a reader that looks for it
    // only near the beginning would fail the case.
    const std::string longComment = "<!--" + std::string(5000, 'x') + "-->\r\n";
    const struct {
        const char* name;
        std::string data;
        std::string title; // empty: unreadable
    } cases[] = {
        {"EUC-JP", declared(eucFeed, "encoding=\"EUC-JP\""), title},
        {"euc-jp in lower case", declared(eucFeed, "encoding=\"euc-jp\""), title},
        {"EUC-JP in single quotes", declared(eucFeed, "encoding='EUC-JP'"), title},
        {"blanks around the equals sign", declared(eucFeed, "encoding = 'EUC-JP'"), title},
        {"Shift_JIS", declared(sjisFeed, "encoding=\"Shift_JIS\""), "日本語ｶﾅ～"},
        {"UTF-8", Feed(items), title},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + Feed(items), title},
        {"a byte-order mark wins over the declaration",
         "\xEF\xBB\xBF" + declared(Feed(items), "encoding=\"EUC-JP\""), title},
        {"no declaration", Feed(items).substr(Feed(items).find("<rdf:RDF")), title},
        {"a long comment before the root",
         Feed(items).insert(Feed(items).find("<rdf:RDF"), longComment), title},
        {"UTF-8 bytes declared EUC-JP", declared(Feed(items), "encoding=\"EUC-JP\""), ""},
        {"EUC-JP bytes declared UTF-8", eucFeed, ""},
        {"an encoding no reader knows", declared(Feed(items), "encoding=\"X-NONE\""), ""},
    };
    for (const auto& c : cases) {
        TRssProject project;
        if (c.title.empty()) {
            // Every unreadable case must throw and also leave the project empty.
            EXPECT_THROW(ReadRss(project, c.data), std::runtime_error) << c.name;
            EXPECT_EQ(project.Items.Count(), 0) << c.name;
            continue;
        }
        ASSERT_NO_THROW(ReadRss(project, c.data)) << c.name;
        ASSERT_EQ(project.Items.Count(), 1) << c.name;
        EXPECT_EQ(project.Items.Items(0)->Title, c.title) << c.name;
    }
    // A byte that does not decode is named by its place.
    TRssProject project;
    std::string bad = declared(eucFeed, "encoding=\"EUC-JP\"");
    // The first C6 is in the rdf:about attribute, where Item writes the title first. Turning the
    // byte after it into a blank leaves a lead byte without a valid second one.
    const size_t at = bad.find("\xC6");
    bad[at + 1] = '\x20';
    try {
        ReadRss(project, bad);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The place is that of the lead byte, counted from one: a bad pair starting at offset 300
        // is reported as byte 301.
        EXPECT_EQ(e.what(), LoadFailed + ": EUC-JP として読めないバイトがあります（先頭から " +
                                std::to_string(at + 1) + " バイト目）");
    }
}

TEST(RssReader, ItemsAreTakenOnlyDirectlyUnderRdfRdfAndTextsFromAnyDepth) {
    // Complete in itself, so the only reason to leave it out is where it stands: inside the
    // channel and not directly under rdf:RDF.
    const std::string inChannel = "<item rdf:about=\"x\"><title>in channel</title>"
                                  "<dc:date>2005-03-07T14:05</dc:date></item>";
    std::string data =
        Feed("<item rdf:about=\"n\">\r\n<dc:subject><title>nested</title></dc:subject>"
             "<title>second title</title>\r\n<link> spaced </link>\r\n"
             "<description>a<![CDATA[b]]><p>c\r\nd</p>\r\n</description>"
             "<meta><dc:date>2005-03-07T14:05:09</dc:date></meta></item>\r\n"
             "<item><dc:date>2005-03-06T00:00</dc:date></item>\r\n");
    // A length of zero makes replace insert, here just before the channel's end tag.
    data.replace(data.find("</channel>"), 0, inChannel);

    TRssProject project;
    ReadRss(project, data);
    ASSERT_EQ(project.Items.Count(), 2);
    const TRssItem* nested = project.Items.Items(0);
    // The first title at any depth wins, even one inside another element; the second is ignored.
    EXPECT_EQ(nested->Title, "nested");
    // Blanks around the address are kept, not trimmed.
    EXPECT_EQ(nested->Url, " spaced ");
    // Text and CDATA from all levels are joined to "abc", a break, "d" and a final break, then
    // split into lines. The final break adds no empty line.
    EXPECT_EQ(nested->Description, (TStringList{"abc", "d"}));
    EXPECT_EQ(nested->DateTime, At(2005, 3, 7, 14, 5, 9));
    // Missing elements give empty texts, not the defaults of a new item.
    const TRssItem* bare = project.Items.Items(1);
    EXPECT_EQ(bare->Title, "");
    EXPECT_EQ(bare->Url, "");
    EXPECT_TRUE(bare->Description.empty());
}

// A date without a time, a day that doesn't exist, a small "t" and an empty text each stop the
// reading.
TEST(RssReader, BadDateStopsTheImportKeepingEarlierItemsUnsorted) {
    for (const char* bad : {"2005-03-07", "2005-02-30T10:00", "2005-03-07t14:05", ""}) {
        TRssProject project;
        // The oldest item stands first, so a sort would move it to the end and be noticed.
        AddItem(project, "old", At(2000, 1, 1, 0, 0, 0));
        const std::string items = Item("older", "2005-03-01T00:00") +
                                  Item("newer", "2005-03-09T00:00") + Item("bad", bad) +
                                  Item("after", "2005-03-10T00:00");
        EXPECT_THROW(ReadRss(project, Feed(items)), EConvertError) << bad;
        // Items before the bad one stay in the order they were read, the one after it is never
        // reached, and the final sort doesn't happen. ReadNewItems, tested below, adds nothing in
        // the same situation.
        EXPECT_EQ(Titles(project), (std::vector<std::string>{"old", "older", "newer"})) << bad;
    }
}

TEST(RssReader, DataThatIsNotWellFormedFailsWithTheLoadMessage) {
    const std::string good = Feed(Item("a", "2005-03-07T14:05"));
    std::string badUtf8 = good;
    // C3 starts a two-byte sequence and "A" can't continue it. The literal is split because
    // "\xC3A" would be taken as one longer hex escape.
    badUtf8.replace(badUtf8.find("<title>a"), 8,
                    "<title>\xC3"
                    "A");
    // In "cut short", 14 of the 20 bytes are the root's end tag with the breaks around it; the
    // other six take the end of the last item's own tag.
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
        // Something to lose: a failed load must leave what the project already held.
        AddItem(project, "kept", 1);
        try {
            ReadRss(project, c.data);
            ADD_FAILURE() << c.name;
        } catch (const EConvertError&) {
            // Caught ahead of std::runtime_error so that a failed date conversion is told apart
            // from a failed load.
            ADD_FAILURE() << c.name << ": conversion error instead of the load error";
        } catch (const std::runtime_error& e) {
            // The message must be exact. Malformed UTF-8 gets no byte position, unlike the EUC-JP
            // case above.
            EXPECT_EQ(e.what(), LoadFailed) << c.name;
        }
        EXPECT_EQ(Titles(project), std::vector<std::string>{"kept"}) << c.name;
    }
}

// Every character the feed holds is kept as it is, in texts and in names.
TEST(RssReader, EveryCharacterIsKept) {
    // The empty café element after the item puts a non-ASCII letter into an element name as well
    // as into texts.
    for (const std::string title : {"〜", "café", "😀!", "한국어", "𠮷野家", "e\u0301", "مرحبا"}) {
        TRssProject project;
        ReadRss(project, Feed("<item><title>" + title +
                              "</title><dc:date>2005-03-07T14:05</dc:date></item><café />"));
        ASSERT_EQ(project.Items.Count(), 1) << title;
        EXPECT_EQ(project.Items.Items(0)->Title, title);
    }
    // What XML does not allow makes the feed unreadable, as for every reader.
    for (const std::string bad : {"x\xEF\xBF\xBF", "\xC1\x81", "&#xFFFE;", "&#1;"}) {
        TRssProject project;
        // The bytes are shown in hex on failure, since they may not be printable.
        EXPECT_THROW(ReadRss(project, Feed("<item><title>" + bad +
                                           "</title><dc:date>2005-03-07T14:05</dc:date></item>")),
                     std::runtime_error)
            << HexBytes(bad);
    }
}

TEST(RssReader, ImportMergesByDateWithNewItemsAfterOldOnesOfTheSameDate) {
    ScopedTimeZone tokyo("Asia/Tokyo"); // dates with a zone come in as Japan's local time
    TRssProject project;
    AddItem(project, "old-05", At(2005, 3, 5, 12, 0, 0));
    AddItem(project, "old-01", At(2005, 3, 1, 12, 0, 0));
    // In Tokyo, 03:00Z is 12:00 on 5 March, the same moment as old-05, so new-05 ties with it and
    // goes behind. 12:00 at -05:00 is 17:00Z, which is 02:00 on 10 March, the newest of all.
    ReadRss(project, Feed(Item("new-03", "2005-03-03T12:00:00+09:00") +
                          Item("new-05", "2005-03-05T03:00:00Z") +
                          Item("new-09", "2005-03-09T12:00:00-05:00")));
    EXPECT_EQ(Titles(project),
              (std::vector<std::string>{"new-09", "old-05", "new-05", "new-03", "old-01"}));

    // The same feed again doubles its items.
    ReadRss(project, Feed(Item("new-05", "2005-03-05T12:00")));
    EXPECT_EQ(Titles(project), (std::vector<std::string>{"new-09", "old-05", "new-05", "new-05",
                                                         "new-03", "old-01"}));
}

} // namespace

namespace {

// The feed's item, with a link of its own choosing.
std::string ItemAt(const std::string& title, const std::string& link, const std::string& date) {
    // One link serves as both identifier and address. Neither is escaped.
    return "<item rdf:about=\"" + link + "\"><title>" + title + "</title><link>" + link +
           "</link><dc:date>" + date + "</dc:date></item>";
}

// An imported item is left out when the project holds one with the same URL and the same title;
// one that differs in either, or repeats within the feed, comes in. Nothing is added before the
// caller adds it, and a feed that fails adds nothing at all.
TEST(ReadNewItems, LeavesOutItemsTheProjectHoldsByUrlAndTitle) {
    TRssProject project;
    AddItem(project, "held", At(2005, 3, 1, 12, 0, 0));
    // Set by hand, as AddItem leaves the URL alone and the comparison needs both parts.
    project.Items.Items(0)->Url = "http://example.com/a";
    const std::string feed =
        Feed(ItemAt("held", "http://example.com/a", "2005-03-02T12:00") +  // the same
             ItemAt("held", "http://example.com/b", "2005-03-03T12:00") +  // another URL
             ItemAt("Held", "http://example.com/a", "2005-03-04T12:00") +  // another title
             ItemAt("twice", "http://example.com/t", "2005-03-05T12:00") + // twice in the
             ItemAt("twice", "http://example.com/t", "2005-03-05T12:00")); // feed itself
    // With false, items already held are left out. Of the five only the first matches in URL and
    // title; its date differs by a day, which doesn't count. "Held" differs in case and comes in.
    TImportedItems imported = ReadNewItems(project, feed, false);
    EXPECT_EQ(imported.Skipped, 1);
    ASSERT_EQ(imported.Items.size(), 4u);
    // Reading alone leaves the project as it was.
    EXPECT_EQ(project.Items.Count(), 1);
    // Moves the items into the project and sorts it by date, newest first; the import is left
    // empty.
    AddImportedItems(project, imported);
    EXPECT_TRUE(imported.Items.empty());
    // The dates run 5, 5, 4, 3 and 1 March, the last being the item held from the start.
    EXPECT_EQ(Titles(project),
              (std::vector<std::string>{"twice", "twice", "Held", "held", "held"}));

    // Again: everything is there now.
    imported = ReadNewItems(project, feed, false);
    // All five now match, both copies of "twice" among them.
    EXPECT_EQ(imported.Skipped, 5);
    EXPECT_TRUE(imported.Items.empty());
    // Kept on request, as the import always did.
    imported = ReadNewItems(project, feed, true);
    EXPECT_EQ(imported.Skipped, 0);
    EXPECT_EQ(imported.Items.size(), 5u);

    // A bad date keeps its own error type, while broken markup gives a runtime error.
    EXPECT_THROW(ReadNewItems(project, Feed(ItemAt("bad", "http://x/", "no date")), false),
                 EConvertError);
    EXPECT_THROW(ReadNewItems(project, Feed("<item>") + "<cut", false), std::runtime_error);
    // Still the five from before, so neither failed reading added anything.
    EXPECT_EQ(project.Items.Count(), 5);
}

} // namespace
