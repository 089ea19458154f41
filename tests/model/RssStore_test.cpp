/*
 * Checks how a list of projects is written to the store file and read back. The writing tests
 * compare bytes with a fixture, with the lines of WriteXml, or with pieces of expected XML; the
 * reading tests feed hand-made XML to LoadFromBytes or LoadFromFile. Loading has three kinds of
 * outcome: a TLoadResult, an EConvertError that keeps what was read so far, and an EFileError for
 * a file that cannot be read. The round trips join both halves and show what is lost on the way,
 * such as fractions of a second and a last empty line. The saving tests at the end cover file
 * modes and failed writes.
 */
#include "model/RssStore.h"

#include "model/StoreValues.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/HugePageHeap.h"
#include "tests/support/ItemBuilder.h"
#include "text/FeedText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using corvane_test::At;

// CP932 text from the UTF-8 literals of this file.
std::string Fixture(const char* name) {
    return std::string(CORVANE_TEST_FIXTURES) + "/" + name;
}

// A non-void function cannot use ASSERT, so a failed read is reported and the test goes on with
// whatever data holds.
std::string ReadFile(const std::string& path) {
    std::string data;
    EXPECT_TRUE(ReadWholeFile(path, data)) << path;
    return data;
}

// Binary mode keeps CR LF as given. The temporary stream is closed at the end of the statement, so
// the data is in the file before the next call. An existing file is emptied and refilled, which
// leaves its mode alone.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X characters, so it needs an array it may change,
        // not a string literal.
        char tmpl[] = "/tmp/corvane_store_test_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        // The error_code overloads do not throw on file system errors, which a destructor must not
        // let out. The owner's rights come back first, because a test may have taken write
        // permission from the folder and its files could then not be removed.
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    // Gives a path inside the folder. As / binds tighter than +, a name built this way can stand
    // in the middle of a string sum without parentheses.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::unique_ptr<TRssItem> Item(const std::string& title, const std::string& url, TDateTime at,
                               TStringList description, bool checked) {
    auto item = std::make_unique<TRssItem>();
    item->Title = title;
    item->Url = url;
    item->DateTime = at;
    item->Description = std::move(description);
    item->Checked = checked;
    return item;
}

// The workspace that tests/model/fixtures/store_two_projects.xml holds.
void MakeFixtureList(TRssProjectList& list) {
    // These values and the fixture file have to change together, since the write test compares
    // them byte for byte. They put &, <, > and quotes into texts and "]]>" into a title, a
    // description line and the channel description, each of which needs its own escaping.
    auto p = std::make_unique<TRssProject>();
    TRssProjectOptions& o = p->Options;
    o.Title = std::string("日記 & <メモ> \"引用\"");
    o.Ftp.TargetDir = "/public_html";
    o.Ftp.TargetFile = "index.rdf";
    o.Ftp.Host = "ftp.example.jp";
    o.Ftp.User = "taro";
    o.Ftp.Password = "ab";
    o.Ftp.Port = 2121;
    o.Ftp.Passive = true;
    o.ExportOnSave = true;
    o.ExportOnUpload = false;
    o.ExportTarget = "/home/taro/rss.rdf";
    o.RssTitle = std::string("私の日記");
    o.SiteUrl = "https://example.jp/?a=1&b=2";
    o.RssUrl = "https://example.jp/rss.rdf";
    o.StyleSheet = "style.xsl";
    o.RssDescription = std::string("一行目\r\n二行目 ]]> end");
    o.RssEncoding = "EUC-JP";
    o.ContentEncoded = true;
    o.NumExportItems = 15;
    p->Items.Add(Item(std::string("タイトル ]]> & \"x\""), "https://example.jp/1?x=<y>",
                      At(2026, 1, 5, 9, 7, 3),
                      {std::string("一行目"), "", std::string("三行目 ]]>")}, true));
    // Midnight is written as a date without a time, and the description is one empty line, which
    // is not the same as none.
    p->Items.Add(Item("Midnight", "", At(2026, 2, 28), {""}, false));
    list.Add(std::move(p));
    // A second project with nothing but defaults, to fix what an untouched project looks like in
    // the file.
    list.Add(std::make_unique<TRssProject>());
}

// A store file around the given project elements, as a person might write one.
std::string StoreText(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<rssprojects>\r\n" + body +
           "</rssprojects>\r\n";
}

// The texts go in as they are, without escaping. With a two-letter title, 35 characters stand
// before <datetime>, so an error in the date is reported at column 36 when the item starts the
// line.
std::string ItemXml(const std::string& title, const std::string& datetime = "2026/01/05 10:00",
                    const std::string& checked = "-1") {
    return "<item><title>" + title + "</title><url>u</url><datetime>" + datetime +
           "</datetime><description><![CDATA[d]]></description><checked>" + checked +
           "</checked></item>";
}

// Returns the message of an EConvertError. When nothing is thrown the fixed text comes back
// instead, so a missing error shows up as a plain mismatch; exceptions of unrelated types pass
// through to the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "(no error)";
}

// Compares the fields the store keeps; SortIndex is not among them. The dates must be equal to the
// last bit.
void ExpectSameItem(const TRssItem& a, const TRssItem& b) {
    EXPECT_EQ(a.Title, b.Title);
    EXPECT_EQ(a.Url, b.Url);
    EXPECT_EQ(a.DateTime, b.DateTime);
    EXPECT_EQ(a.Description, b.Description);
    EXPECT_EQ(a.Checked, b.Checked);
}

} // namespace

TEST(StoreWrite, WritesTheExpectedFileByteForByte) {
    TRssProjectList list;
    MakeFixtureList(list);
    EXPECT_EQ(list.StoreFileBytes(), ReadFile(Fixture("store_two_projects.xml")));

    // SaveToFile has to produce the same bytes as StoreFileBytes.
    TempDir dir;
    list.SaveToFile(dir / "rss.xml");
    EXPECT_EQ(ReadFile(dir / "rss.xml"), ReadFile(Fixture("store_two_projects.xml")));
}

// The root element is written even with no project in it; without one the loader would answer
// NotLoadable instead of reading an empty list.
TEST(StoreWrite, EmptyListIsThreeLines) {
    TRssProjectList list;
    EXPECT_EQ(list.StoreFileBytes(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<rssprojects>\r\n</rssprojects>\r\n");
}

TEST(StoreWrite, LinesOfWriteXmlAreTheFile) {
    TRssProjectList list;
    MakeFixtureList(list);
    // A title with all three kinds of line break, a Url with markup characters, and a date that is
    // day 0 with nothing but a time.
    list.Items(0)->Items.Add(Item(std::string("改行\rを\nふくむ\r\nタイトル"), "a\"b<c&d]]>e",
                                  At(1899, 12, 30, 23, 59, 59), {"x\ry", "", ""}, true));
    // WriteXml gives the elements without the XML declaration, so the test puts that line in
    // front.
    TStringList lines{"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"};
    list.WriteXml(lines);
    std::string joined;
    for (const auto& line : lines)
        joined += line + "\r\n";
    std::string expected;
    // A string from WriteXml may hold line breaks of its own. Splitting the joined text and ending
    // each line with CR LF gives the form the file must have.
    for (const auto& line : SplitLines(joined))
        expected += line + "\r\n";
    EXPECT_EQ(list.StoreFileBytes(), expected);
}

TEST(StoreWrite, FileMatchesTheLinesForAnyValidText) {
    // Pieces that escaping and line breaks treat differently, and characters of every length.
    const std::string pieces[] = {"&", "<",    ">", "\"",   "]",  "]]>", "\r", "\n",   "\r\n", "a",
                                  " ", "\x7F", "ｱ", "\x1A", "\t", "é",   "😀",  "日本", "〜"};
    std::mt19937 rng(3);
    // Zero to seven pieces in a row, so empty texts occur, and pieces can meet to form new cases:
    // "\r" before "\n" becomes one line break, "]" before "]]>" a longer run of brackets.
    auto text = [&] {
        std::string t;
        for (int k = static_cast<int>(rng() % 8); k > 0; --k)
            t += pieces[rng() % std::size(pieces)];
        return t;
    };
    TRssProjectList list;
    for (int p = 0; p < 3; ++p) {
        auto project = std::make_unique<TRssProject>();
        project->Options.Title = text();
        project->Options.RssDescription = text();
        project->Options.Ftp.Host = text();
        project->Options.RssEncoding = "UTF-8";
        for (int i = 0; i < 100; ++i)
            project->Items.Add(Item(text(), text(), At(2026, 1, 1), {text(), text()}, true));
        list.Add(std::move(project));
    }
    TStringList lines{"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"};
    list.WriteXml(lines);
    std::string joined;
    for (const auto& line : lines)
        joined += line + "\r\n";
    std::string expected;
    for (const auto& line : SplitLines(joined))
        expected += line + "\r\n";
    // The expected bytes are built from WriteXml as in the test before, so this compares two ways
    // of writing the same list, not a fixed text.
    EXPECT_EQ(list.StoreFileBytes(), expected);
}

TEST(StoreWrite, ItemAndProjectLinesAreIndentedAsTheListNests) {
    TRssItem item;
    item.Description = {"a", "b"};
    TStringList lines;
    item.WriteXml(lines);
    // Seven strings: the opening tag, title, url, datetime, description, checked and the closing
    // tag. The two description lines share the string at index 4, with CR LF inside it.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "<item>");
    EXPECT_EQ(lines[1].substr(0, 9), "  <title>");
    EXPECT_EQ(lines[4], "  <description><![CDATA[a\r\nb]]></description>");
    EXPECT_EQ(lines[6], "</item>");

    // IndentLines prefixes every string, not every physical line of it.
    IndentLines(lines, 4);
    EXPECT_EQ(lines[0], "    <item>");
    // The "b" after the line break gets no indent. Spaces put there would become part of the
    // description when the file is read.
    EXPECT_EQ(lines[4], "      <description><![CDATA[a\r\nb]]></description>");

    TRssProject project;
    TStringList projectLines;
    project.WriteXml(projectLines);
    EXPECT_EQ(projectLines.front().substr(0, 19), "<rssproject title=\"");
    // A project without items still writes the empty <items> pair, which makes up the last three
    // strings together with the closing tag.
    EXPECT_EQ(projectLines[projectLines.size() - 3], "  <items>");
    EXPECT_EQ(projectLines[projectLines.size() - 2], "  </items>");
    EXPECT_EQ(projectLines.back(), "</rssproject>");
}

TEST(StoreWrite, IllFormedUtf8CannotBreakTheFile) {
    // A sequence cut short, in front of markup that the file needs, and characters XML forbids.
    TRssProjectList list;
    auto p = std::make_unique<TRssProject>();
    // Two bytes of a three-byte character. Copied as they are, they would run into the markup that
    // follows.
    p->Options.RssDescription = "end\xE3\x81";
    p->Options.RssEncoding = "a<b&c";
    // A stray byte right before "<", a lead byte at the very end of the title, two characters XML
    // does not allow (U+FFFF and U+0001), and half of a four-byte character.
    p->Items.Add(
        Item("A\x81<B&C\xE3", "u\xEF\xBF\xBF\x01", At(2026, 1, 1), {"line\xF0\x9F"}, true));
    list.Add(std::move(p));
    TRssProjectList back;
    // That the file loads at all shows the markup stayed whole. Below, each broken sequence has
    // become one U+FFFD, while the two forbidden characters are gone, leaving "u".
    ASSERT_EQ(back.LoadFromBytes(list.StoreFileBytes()), TLoadResult::Loaded);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Items(0)->Options.RssDescription.str(), "end\uFFFD");
    EXPECT_EQ(back.Items(0)->Options.RssEncoding.str(), "a<b&c");
    const TRssItem& item = *back.Items(0)->Items.Items(0);
    EXPECT_EQ(item.Title, "A\uFFFD<B&C\uFFFD");
    EXPECT_EQ(item.Url, "u");
    EXPECT_EQ(item.Description, TStringList{"line\uFFFD"});
}

TEST(StoreRead, ReadsTheFixture) {
    TRssProjectList list;
    ASSERT_EQ(list.LoadFromFile(Fixture("store_two_projects.xml")), TLoadResult::Loaded);
    TRssProjectList expected;
    MakeFixtureList(expected);
    ASSERT_EQ(list.Count(), 2);
    TRssProjectOptions o = expected.Items(0)->Options;
    // The parser hands every line break over as LF, and "]]>" was escaped inside CDATA.
    o.RssDescription = std::string("一行目\n二行目 ]]&gt; end");
    EXPECT_EQ(list.Items(0)->Options, o);
    ASSERT_EQ(list.Items(0)->Items.Count(), 2);
    // The expected item is a copy, so that its last line can be changed to the form that comes
    // back without touching the list.
    TRssItem first;
    first.Assign(*expected.Items(0)->Items.Items(0));
    first.Description.back() = std::string("三行目 ]]&gt;");
    ExpectSameItem(*list.Items(0)->Items.Items(0), first);
    ExpectSameItem(*list.Items(0)->Items.Items(1), *expected.Items(0)->Items.Items(1));
    // The defaults of the second project come back because the file spells them out. Elements left
    // out would not give them: a missing numexportitems reads as 0, not 10.
    EXPECT_EQ(list.Items(1)->Options, expected.Items(1)->Options);
    EXPECT_EQ(list.Items(1)->Items.Count(), 0);
}

TEST(StoreRoundTrip, EveryOptionAndItemFieldComesBack) {
    TRssProjectList list;
    auto p = std::make_unique<TRssProject>();
    TRssProjectOptions& o = p->Options;
    o.Title = std::string("題名 & <x> \"y\" ]]> z");
    // Negative numbers are kept, as is the port 65536 below; neither writing nor reading checks a
    // range.
    o.NumExportItems = -3;
    o.RssTitle = std::string("チャンネル");
    o.SiteUrl = "http://a.example/?q=1&r=<2>";
    o.RssUrl = "http://a.example/rss";
    o.StyleSheet = "s.css";
    // The break here is a bare LF, the form the parser hands over. CR LF would be read as LF and
    // the options would not compare equal.
    o.RssDescription = std::string("説明\n二行目");
    o.RssEncoding = "euc-jp";
    o.ContentEncoded = true;
    o.Ftp.TargetDir = "  ";
    o.Ftp.TargetFile = "f.rdf";
    o.Ftp.Host = "h";
    o.Ftp.User = std::string("ユーザー");
    // The length is given because the text holds a zero byte, at which a plain literal would end:
    // 1 + 1 + 1 + 2 + 4 = 9 bytes. XML cannot hold a zero byte; the password survives because it
    // is stored in encoded form.
    o.Ftp.Password = std::string("p\x00wé😀", 9);
    o.Ftp.Port = 65536;
    o.Ftp.Passive = true;
    o.ExportOnSave = true;
    o.ExportOnUpload = true;
    o.ExportTarget = std::string("/ホーム/出力.rdf");
    p->Items.Add(Item(std::string("一"), "", At(2026, 3, 1, 0, 0, 0, 999), {}, false));
    // Title, Url and last description line consist of spaces, which must not be trimmed. A last
    // line of one space is not empty, so it is kept, unlike the empty one of item 4.
    p->Items.Add(Item(" ", "  ", At(1, 1, 1, 23, 59, 59), {"", "a", " "}, true));
    p->Items.Add(Item(std::string("三 ]]> & < > \""), "x", At(9999, 12, 31, 12, 0, 1),
                      {std::string("説明")}, true));
    p->Items.Add(Item("4", "y", At(1999, 1, 2), {"a", ""}, true));
    list.Add(std::move(p));

    TempDir dir;
    list.SaveToFile(dir / "rss.xml");
    TRssProjectList back;
    ASSERT_EQ(back.LoadFromFile(dir / "rss.xml"), TLoadResult::Loaded);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Items(0)->Options, list.Items(0)->Options);
    const TRssItemList& items = back.Items(0)->Items;
    ASSERT_EQ(items.Count(), 4);

    // Fractions of a second are not written.
    EXPECT_EQ(items.Items(0)->DateTime, At(2026, 3, 1));
    EXPECT_EQ(items.Items(0)->Description, TStringList{});
    EXPECT_FALSE(items.Items(0)->Checked);
    ExpectSameItem(*items.Items(1), *list.Items(0)->Items.Items(1));
    ExpectSameItem(*items.Items(2), *list.Items(0)->Items.Items(2));
    // A last empty line is lost.
    EXPECT_EQ(items.Items(3)->Description, TStringList{"a"});
}

TEST(StoreRoundTrip, DescriptionForms) {
    // Lines are joined with CR LF, but a single empty line is written as one break to tell it from
    // no lines. Reading drops one break at the end. So {"", ""} is written like {""} and comes
    // back as {""}, and {"a", ""} comes back as {"a"}.
    const struct {
        TStringList written;
        const char* cdata; // the CDATA content in the file, "|" for CR LF
        TStringList read;
    } cases[] = {
        {{}, "", {}},
        {{""}, "|", {""}},
        {{"a"}, "a", {"a"}},
        {{"a", ""}, "a|", {"a"}},
        {{"", ""}, "|", {""}},
        {{"a", "", "b"}, "a||b", {"a", "", "b"}},
        {{"x ]]> y"}, "x ]]&gt; y", {"x ]]&gt; y"}},
    };
    for (const auto& c : cases) {
        TRssProjectList list;
        auto p = std::make_unique<TRssProject>();
        p->Items.Add(Item("t", "u", At(2026, 1, 1), c.written, true));
        list.Add(std::move(p));
        const std::string bytes = list.StoreFileBytes();
        std::string cdata = c.cdata;
        // Replaces the first "|" until none is left. The loop ends because the replacement holds
        // no "|" itself.
        for (size_t i; (i = cdata.find('|')) != std::string::npos;)
            cdata.replace(i, 1, "\r\n");
        EXPECT_NE(bytes.find("<description><![CDATA[" + cdata + "]]></description>\r\n"),
                  std::string::npos)
            << c.cdata;
        TRssProjectList back;
        ASSERT_EQ(back.LoadFromBytes(bytes), TLoadResult::Loaded);
        EXPECT_EQ(back.Items(0)->Items.Items(0)->Description, c.read) << c.cdata;
    }
}

// The hour is written without a leading zero, minutes and seconds with two digits, so one second
// past midnight reads "0:00:01". Exactly midnight leaves the time out, and a date alone reads back
// as midnight.
TEST(StoreRoundTrip, DateTimeIsWrittenWithoutMidnight) {
    TRssProjectList list;
    auto p = std::make_unique<TRssProject>();
    p->Items.Add(Item("a", "", At(2026, 2, 28), {}, true));
    p->Items.Add(Item("b", "", At(2026, 2, 28, 0, 0, 1), {}, true));
    p->Items.Add(Item("c", "", At(2026, 2, 28, 13, 5, 0), {}, true));
    list.Add(std::move(p));
    const std::string bytes = list.StoreFileBytes();
    EXPECT_NE(bytes.find("<datetime>2026/02/28</datetime>"), std::string::npos);
    EXPECT_NE(bytes.find("<datetime>2026/02/28 0:00:01</datetime>"), std::string::npos);
    EXPECT_NE(bytes.find("<datetime>2026/02/28 13:05:00</datetime>"), std::string::npos);
    TRssProjectList back;
    back.LoadFromBytes(bytes);
    EXPECT_EQ(back.Items(0)->Items.Items(0)->DateTime, At(2026, 2, 28));
    EXPECT_EQ(back.Items(0)->Items.Items(2)->DateTime, At(2026, 2, 28, 13, 5, 0));
}

// A workspace of many megabytes is read while the heap grows ahead of it in huge pages, and the
// window reads it on a worker thread, whose heap is another: every item must come back whole
// either way, as it does from bytes in memory.
TEST(StoreRoundTrip, LargeFileLoadsWholeOnAnyThread) {
    TRssProjectList list;
    // 25,000 items in all. The run of "x" varies from 0 to 299 with i, so the descriptions have
    // many different lengths, and the number in each Url shows which item it was.
    for (int k = 0; k < 5; ++k) {
        auto p = std::make_unique<TRssProject>();
        p->SetTitle(std::string("計画") + std::to_string(k));
        for (int i = 0; i < 5000; ++i)
            p->Items.Add(
                Item(std::string("題名 & <記事> ") + std::to_string(i),
                     "https://example.jp/diary/" + std::to_string(k * 5000 + i) + ".html",
                     At(2026, 1, 1, i % 24, i % 60, i % 60),
                     {std::string("今日はとても良い天気でした。") + std::string(i % 300, 'x'), "",
                      std::string("続きは明日。")},
                     i % 3 != 0));
        list.Add(std::move(p));
    }
    TempDir dir;
    const std::string path = dir / "rss.xml";
    list.SaveToFile(path);
    // A file no larger than this would not test the heap for large loads, so the test stops here
    // if the items above ever become too few or too short.
    ASSERT_GT(std::filesystem::file_size(path), THugePageHeap::SmallestBuild);
    TRssProjectList fromBytes;
    ASSERT_EQ(fromBytes.LoadFromBytes(ReadFile(path)), TLoadResult::Loaded);
    TRssProjectList onMain;
    ASSERT_EQ(onMain.LoadFromFile(path), TLoadResult::Loaded);
    TRssProjectList onWorker;
    // launch::async forces a thread of its own; the default policy could run the load on this one.
    // get() waits for the end, so onWorker is complete before it is compared, and an exception
    // from the load appears here.
    ASSERT_EQ(std::async(std::launch::async, [&] { return onWorker.LoadFromFile(path); }).get(),
              TLoadResult::Loaded);
    for (const TRssProjectList* loaded : {&fromBytes, &onMain, &onWorker}) {
        ASSERT_EQ(loaded->Count(), list.Count());
        for (int k = 0; k < list.Count(); ++k) {
            const TRssItemList& want = list.Items(k)->Items;
            const TRssItemList& got = loaded->Items(k)->Items;
            EXPECT_EQ(loaded->Items(k)->Options, list.Items(k)->Options);
            ASSERT_EQ(got.Count(), want.Count());
            for (int i = 0; i < want.Count(); ++i)
                ExpectSameItem(*got.Items(i), *want.Items(i));
        }
    }
}

TEST(StoreWrite, DateTimeTextsAreThoseOfDateTimeToStr) {
    // Values at the edges of the format: years of one and three digits, the last millisecond of
    // year 9999, a negative date, day 0, numbers of days far outside years 1 to 9999, and a
    // midnight that has only milliseconds.
    const TDateTime values[] = {At(2026, 2, 28, 9, 5, 7),
                                At(2026, 12, 31, 23, 59, 59),
                                At(1, 1, 1, 10),
                                At(999, 3, 4, 1),
                                At(9999, 12, 31, 23, 59, 59, 999),
                                -1.25,
                                0.0,
                                1e7,
                                -1e7,
                                At(2026, 2, 28, 0, 0, 0, 600)};
    TRssProjectList list;
    auto p = std::make_unique<TRssProject>();
    for (const TDateTime v : values)
        p->Items.Add(Item("t", "", v, {}, true));
    list.Add(std::move(p));
    const std::string bytes = list.StoreFileBytes();
    size_t at = 0;
    for (const TDateTime v : values) {
        // The items come in the order of values, so each search goes on from where the last one
        // ended. The 10 added below is the length of "<datetime>", and the text runs to the next
        // "<".
        at = bytes.find("<datetime>", at);
        ASSERT_NE(at, std::string::npos);
        at += 10;
        EXPECT_EQ(bytes.substr(at, bytes.find('<', at) - at), DateTimeToStr(v)) << v;
    }
}

TEST(StoreSave, LargeFileIsWrittenInPiecesByteForByte) {
    // Several megabytes, so that the file goes out in many pieces, with values that need
    // converting, escaping and line breaks rewritten wherever a piece may end.
    TRssProjectList list;
    for (int k = 0; k < 3; ++k) {
        auto p = std::make_unique<TRssProject>();
        p->SetTitle(std::string("計画 & <") + std::to_string(k));
        for (int i = 0; i < 4000; ++i)
            p->Items.Add(Item(
                std::string("題名 ]]> \"") + std::to_string(i), "https://example.jp/?a=1&b=2",
                At(2026, 1, 1, i % 24, i % 60, i % 60),
                {std::string("一行目の説明です。"), "", std::string("三行目\r四行目\n五行目 ]]>")},
                i % 3 != 0));
        list.Add(std::move(p));
    }
    TempDir dir;
    list.SaveToFile(dir / "rss.xml");
    const std::string bytes = list.StoreFileBytes();
    // 3 << 20 is 3,145,728 bytes. If the items were made shorter, this check would show that the
    // file is no longer a large one.
    EXPECT_GT(bytes.size(), 3u << 20);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts of several megabytes.
    EXPECT_TRUE(ReadFile(dir / "rss.xml") == bytes);
}

TEST(StoreRead, FlagTexts) {
    // A number other than 0 is true, even 2.5 or -1, and the words True and False count in any
    // case. Anything else makes an option false without an error, while in an item's checked it
    // ends the load.
    const struct {
        const char* text;
        bool option;  // what an option flag becomes
        bool checkOk; // whether checked accepts it
    } cases[] = {
        {"1", true, true},     {"-1", true, true}, {"2.5", true, true},    {"True", true, true},
        {"tRUE", true, true},  {"0", false, true}, {"False", false, true}, {"fALSE", false, true},
        {"yes", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        // The same text goes into four option flags and into checked, so one load shows both
        // rules.
        const std::string project =
            std::string("<rssproject><contentencoded>") + c.text +
            "</contentencoded><exportonsave>" + c.text + "</exportonsave><exportonupload>" +
            c.text + "</exportonupload><ftp><passive>" + c.text + "</passive></ftp><items>" +
            ItemXml("t", "2026/01/05", c.text) + "</items></rssproject>";
        TRssProjectList list;
        if (c.checkOk) {
            ASSERT_EQ(list.LoadFromBytes(StoreText(project)), TLoadResult::Loaded) << c.text;
            EXPECT_EQ(list.Items(0)->Items.Items(0)->Checked, c.option) << c.text;
        } else {
            const std::string error = ErrorOf([&] { list.LoadFromBytes(StoreText(project)); });
            const std::string expected =
                std::string(": '") + c.text + std::string("' は正しい真偽値ではありません");
            // Only the end of the message is compared, because the column in front of it moves
            // with the length of the text. The min keeps substr in range when the message is
            // shorter than expected, as "(no error)" is.
            EXPECT_EQ(error.substr(error.size() - std::min(error.size(), expected.size())),
                      expected);
        }
        // The project is in the list even after the error, with its options set, because they are
        // read before its items.
        ASSERT_EQ(list.Count(), 1);
        const TRssProjectOptions& o = list.Items(0)->Options;
        EXPECT_EQ(o.ContentEncoded, c.option) << c.text;
        EXPECT_EQ(o.ExportOnSave, c.option) << c.text;
        EXPECT_EQ(o.ExportOnUpload, c.option) << c.text;
        EXPECT_EQ(o.Ftp.Passive, c.option) << c.text;
    }
}

TEST(StoreRead, MissingAndUnusableOptionsTakeTheirReplacements) {
    TRssProjectList list;
    // In the first project the port is no number and the other options are missing. In the second,
    // "$10" is hexadecimal for 16 and " 8021" has a space in front that is accepted.
    ASSERT_EQ(list.LoadFromBytes(StoreText("<rssproject><ftp><port>x21</port></ftp></rssproject>"
                                           "<rssproject><numexportitems>$10</numexportitems>"
                                           "<ftp><port> 8021</port></ftp></rssproject>")),
              TLoadResult::Loaded);
    ASSERT_EQ(list.Count(), 2);
    const TRssProjectOptions& a = list.Items(0)->Options;
    // Missing values do not take the defaults of a new project: the count becomes 0 instead of 10
    // and the encoding is empty instead of UTF-8. Only the port falls back to its usual 21.
    EXPECT_EQ(a.NumExportItems, 0);
    EXPECT_EQ(a.Ftp.Port, 21);
    EXPECT_EQ(a.RssEncoding.str(), "");
    EXPECT_EQ(a.Title.str(), "");
    EXPECT_EQ(a.Ftp.Password.str(), "");
    EXPECT_EQ(list.Items(1)->Options.NumExportItems, 16);
    EXPECT_EQ(list.Items(1)->Options.Ftp.Port, 8021);
}

TEST(StoreRead, TextsAreCutAt255BytesOfTheCp932Measure) {
    const std::string longText(300, 'x');
    TRssProjectList list;
    // The rsstitle would be 254 + 2 = 256 with "い", so it ends at 254. The siteurl has room for
    // one "é", 253 + 2 = 255. The rssurl takes "ｱ" and the emoji, 252 + 1 + 2 = 255, and loses the
    // "x". The password is cut after decoding, not in its encoded form.
    list.LoadFromBytes(StoreText(
        "<rssproject><title>" + longText + "</title><rsstitle>" + std::string(254, 'a') + "いう" +
        "</rsstitle><siteurl>" + std::string(253, 'a') + "éé" + "</siteurl><rssurl>" +
        std::string(252, 'a') + "ｱ😀x" + "</rssurl><ftp><password>" + EncodePassword(longText) +
        "</password></ftp><items>" + ItemXml(longText) + "</items></rssproject>"));
    const TRssProjectOptions& o = list.Items(0)->Options;
    EXPECT_EQ(o.Title.str(), std::string(255, 'x'));
    EXPECT_EQ(o.Ftp.Password.str(), std::string(255, 'x'));
    // A double-byte character is not cut in two; one CP932 cannot hold counts as two bytes, a
    // half-width katakana as one.
    EXPECT_EQ(o.RssTitle.str(), std::string(254, 'a'));
    EXPECT_EQ(o.SiteUrl.str(), std::string(253, 'a') + "é");
    EXPECT_EQ(o.RssUrl.str(), std::string(252, 'a') + "ｱ😀");
    // Item texts have no limit.
    EXPECT_EQ(list.Items(0)->Items.Items(0)->Title, longText);
}

TEST(StoreRead, ConversionErrorsEndTheLoadKeepingWhatWasRead) {
    const std::string first = "<rssproject><title>one</title><items>" + ItemXml("1a") +
                              ItemXml("1b") + "</items></rssproject>\r\n";
    // The place is that of the element that holds the value; an item without it, the item's.
    const struct {
        std::string second;
        // In the third case 85 characters come before the item. Its title and url take 35, the
        // datetime element 31 and the description 40, so <checked> begins at column 85 + 106 + 1 =
        // 192.
        std::string message;
        // Counts the item that failed, since an item joins the list before its values are read.
        int itemsOfSecond;
    } cases[] = {
        {"<rssproject><title>two</title><rsstitle>r</rsstitle><ftp><port>99</port></ftp><items>" +
             ItemXml("2a") + "\r\n" + ItemXml("2b", "2026/13/01") + ItemXml("2c") +
             "</items></rssproject>",
         std::string("5 行目 36 列目: '2026/13/01' は正しい日時ではありません"), 2},
        {"<rssproject><title>two</title><rsstitle>r</rsstitle><ftp><port>99</port></ftp><items>" +
             ItemXml("2a") + "\r\n" + ItemXml("2b", "") + "</items></rssproject>",
         std::string("5 行目 36 列目: '' は正しい日時ではありません"), 2},
        {"<rssproject><title>two</title><rsstitle>r</rsstitle><ftp><port>99</port></ftp><items>" +
             ItemXml("2a", "2026/01/05", "checked") + "</items></rssproject>",
         std::string("4 行目 192 列目: 'checked' は正しい真偽値ではありません"), 1},
        {"<rssproject><title>two</title><rsstitle>r</rsstitle><ftp><port>99</port></ftp><items>" +
             ItemXml("2a") + "\r\n <item><title>2b</title><checked>-1</checked></item>" +
             "</items></rssproject>",
         std::string("5 行目 2 列目: '' は正しい日時ではありません"), 2},
    };
    for (const auto& c : cases) {
        TRssProjectList list;
        EXPECT_EQ(ErrorOf([&] {
                      list.LoadFromBytes(StoreText(
                          first + c.second + "<rssproject><title>three</title></rssproject>"));
                  }),
                  c.message);
        // The second project stays although its load broke off, and the third was not reached.
        ASSERT_EQ(list.Count(), 2) << c.message;
        EXPECT_EQ(list.Items(0)->GetTitle(), "one");
        EXPECT_EQ(list.Items(0)->Items.Count(), 2);
        const TRssProject& second = *list.Items(1);
        EXPECT_EQ(second.GetTitle(), "two");
        EXPECT_EQ(second.Options.RssTitle.str(), "r");
        // The port is read before the items, so an error in an item finds it already set.
        EXPECT_EQ(second.Options.Ftp.Port, 99);
        ASSERT_EQ(second.Items.Count(), c.itemsOfSecond);
        EXPECT_EQ(second.Items.Items(0)->Title, "2a");
        // The item being read keeps what was read before the failure.
        EXPECT_EQ(second.Items.Items(c.itemsOfSecond - 1)->Title,
                  c.itemsOfSecond == 2 ? "2b" : "2a");
    }
}

TEST(StoreRead, MalformedPasswordEndsTheLoadBeforeThePort) {
    TRssProjectList list;
    EXPECT_EQ(ErrorOf([&] {
                  // <password> begins at column 56, after 12 + 16 + 22 + 5 = 55 characters. Its
                  // first pair "12" is read as a byte; the second, "ZZ", is no hexadecimal number
                  // and is the part the message quotes.
                  list.LoadFromBytes(StoreText("<rssproject><title>t</title><rsstitle>r</rsstitle>"
                                               "<ftp><password>12ZZ</password><port>99</port>"
                                               "</ftp></rssproject>"));
              }),
              std::string("3 行目 56 列目: 'ZZ' は正しい16進数ではありません"));
    ASSERT_EQ(list.Count(), 1);
    const TRssProjectOptions& o = list.Items(0)->Options;
    EXPECT_EQ(o.RssTitle.str(), "r");
    // Read after the password: still the defaults of a new project.
    EXPECT_EQ(o.Ftp.Port, 21);
    // The title stands before the password in the file but is still the default: the options are
    // read in a fixed order of their own, not in that of the file.
    EXPECT_EQ(o.Title.str(), TRssProjectOptions().Title.str());
}

TEST(StoreRead, FilesThatCannotBeLoadedLeaveTheListAlone) {
    TempDir dir;
    TRssProjectList list;
    // One project already in the list shows that a failed load neither clears it nor adds to it.
    list.Add(std::make_unique<TRssProject>());
    // A missing file has a result of its own, so a caller can tell a first start from a damaged
    // store.
    EXPECT_EQ(list.LoadFromFile(dir / "missing.xml"), TLoadResult::NotFound);
    // The cut at 70 bytes leaves the 56 of the two opening lines, "<rssproject>" and the "<t" of a
    // tag that does not end. The last text is well-formed XML with the wrong root element.
    for (const std::string& bad :
         {std::string(), std::string("not xml"), StoreText("<rssproject><title>a</rssproject>"),
          // A file cut off in the middle, as a full disk once left them.
          StoreText("<rssproject><title>a</title></rssproject>").substr(0, 70),
          std::string("<rss><channel><title>a feed, not a store</title></channel></rss>")}) {
        WriteFile(dir / "bad.xml", bad);
        std::string why;
        EXPECT_EQ(list.LoadFromFile(dir / "bad.xml", &why), TLoadResult::NotLoadable) << bad;
        // The reason names a line even for the empty file.
        EXPECT_NE(why.find(std::string(" 行目 ")), std::string::npos) << why;
        EXPECT_EQ(list.LoadFromBytes(bad), TLoadResult::NotLoadable) << bad;
        EXPECT_EQ(list.Count(), 1);
    }
}

TEST(StoreRead, AConversionErrorNamesTheFileThePlaceAndTheValue) {
    TempDir dir;
    WriteFile(dir / "rss.xml", StoreText("<rssproject><title>a</title><items>\r\n" +
                                         ItemXml("x", "someday") + "</items></rssproject>"));
    TRssProjectList list;
    // LoadFromFile puts the quoted path in front of the place; from LoadFromBytes the same error
    // begins with the line number.
    EXPECT_EQ(ErrorOf([&] { list.LoadFromFile(dir / "rss.xml"); }),
              std::string("\"" + dir / "rss.xml" +
                          "\" の 4 行目 35 列目: 'someday' は正しい日時ではありません"));
}

TEST(StoreRead, FileThatCannotBeReadIsAnErrorNamingIt) {
    TempDir dir;
    TRssProjectList list;
    try {
        // The path is that of a folder: it exists but cannot be read as a file, which is an
        // EFileError and not NotFound.
        list.LoadFromFile(dir.path());
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.path()), std::string::npos) << e.what();
    }
    EXPECT_EQ(list.Count(), 0);
}

TEST(StoreRead, ProjectsAreFoundAtAnyDepthBelowTheRoot) {
    TRssProjectList list;
    // The second project lies inside elements the store does not know, which is allowed; only a
    // project inside another project is refused. The text also has no XML declaration, so a store
    // need not have one.
    ASSERT_EQ(
        list.LoadFromBytes("<rssprojects><rssproject><title>a</title></rssproject><old><x>"
                           "<rssproject><title>b</title></rssproject></x></old></rssprojects>"),
        TLoadResult::Loaded);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->GetTitle(), "a");
    EXPECT_EQ(list.Items(1)->GetTitle(), "b");
}

TEST(StoreRead, WhatAStoreNeverHoldsMakesTheFileNotLoadable) {
    // Well-formed, but no store: taken for an empty one, its projects would be lost at the next
    // save. Nesting a store never has would multiply every text below it.
    const struct {
        std::string text;
        // The place is that of the element that does not belong. In the second case 39 characters
        // and the 139 of the item come before the inner project, so it starts at column 179. In
        // the last, the unfinished tag "<t" follows the 12 of "<rssproject>", at column 13.
        const char* why;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\r\n<rss><channel><title>feed</title></channel></rss>",
         "2 行目 1 列目: ルート要素が <rssprojects> ではなく <rss> です"},
        {StoreText("<rssproject><title>outer</title><items>" + ItemXml("o") +
                   "<rssproject><title>inner</title></rssproject></items></rssproject>"),
         "3 行目 179 列目: <rssproject> の中に <rssproject> があります"},
        {StoreText("<rssproject><items><item><title>t</title><description>"
                   "<item></item></description></item></items></rssproject>"),
         "3 行目 55 列目: <item> の中に <item> があります"},
        {StoreText("<rssproject><title>a</title></rssproject>").substr(0, 70),
         "3 行目 13 列目: タグなどが閉じないままファイルが終わっています"},
    };
    for (const auto& c : cases) {
        TRssProjectList list;
        list.Add(std::make_unique<TRssProject>());
        std::string why;
        EXPECT_EQ(list.LoadFromBytes(c.text, &why), TLoadResult::NotLoadable) << c.text;
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(list.Count(), 1);
    }
}

TEST(StoreRead, ProjectWithoutTitleTakesItsFirstItemsTitle) {
    TRssProjectList list;
    list.LoadFromBytes(StoreText("<rssproject><items>" + ItemXml("最初") + ItemXml("second") +
                                 "</items></rssproject>"));
    // The lookup takes the first <title> anywhere below the project, and here that is the one of
    // the first item.
    EXPECT_EQ(list.Items(0)->GetTitle(), std::string("最初"));
}

TEST(StoreRead, ValueLookups) {
    // Each value is the text of the first element of its name anywhere below the project; an
    // ftp/... value wants an ftp parent below the project.
    TRssProjectList list;
    // For the host, "wrong" has no ftp around it and "deep" has x as its parent, so "right" is
    // taken, the first one directly inside an ftp. In the second project the port outside ftp is
    // passed over in the same way.
    ASSERT_EQ(list.LoadFromBytes(StoreText(
                  "<rssproject><host>wrong</host><a><ftp><x><host>deep</host></x>"
                  "<host>right</host></ftp></a><rsstitle>   </rsstitle>"
                  "<siteurl>a<b>b</b><![CDATA[ c ]]></siteurl><rssurl>1&#13;2</rssurl>"
                  "<stylesheet>\xE6\x97\xA5\xF0\x9F\x98\x80</stylesheet>"
                  "<ftp><user>first</user></ftp><ftp><user>second</user></ftp></rssproject>"
                  "<rssproject><ftp><port>1</port></ftp><port>2</port></rssproject>")),
              TLoadResult::Loaded);
    ASSERT_EQ(list.Count(), 2);
    const TRssProjectOptions& o = list.Items(0)->Options;
    EXPECT_EQ(o.Ftp.Host.str(), "right");
    EXPECT_EQ(o.Ftp.User.str(), "first");
    EXPECT_EQ(o.ExportTarget.str(), "");
    EXPECT_EQ(o.RssTitle.str(), "   ");
    // The value joins the text of nested elements and CDATA sections and keeps the spaces.
    EXPECT_EQ(o.SiteUrl.str(), "ab c ");
    // A CR written as &#13; is not turned into LF as a plain line break would be.
    EXPECT_EQ(o.RssUrl.str(), "1\r2");
    // Every character is kept, CP932 or not.
    EXPECT_EQ(o.StyleSheet.str(), "日😀");
    EXPECT_EQ(list.Items(1)->Options.Ftp.Port, 1);
}

TEST(StoreSave, ANewFileIsReadableByItsOwnerOnlyAnOldOneKeepsItsMode) {
    TempDir dir;
    TRssProjectList list;
    // The mode is set with chmod after the file is written, so the umask of whoever runs the test
    // has no effect on it.
    for (const mode_t mode : {0640u, 0644u, 0600u}) {
        WriteFile(dir / "rss.xml", "old");
        ::chmod((dir / "rss.xml").c_str(), mode);
        list.SaveToFile(dir / "rss.xml");
        struct stat st {};
        ASSERT_EQ(::stat((dir / "rss.xml").c_str(), &st), 0);
        // The mask leaves the permission bits; st_mode also holds the type of the file.
        EXPECT_EQ(st.st_mode & 0777, mode);
    }
    list.SaveToFile(dir / "new.xml");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.xml").c_str(), &st), 0);
    // The store can hold FTP passwords, so a file made for the first time gives no rights to group
    // or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(StoreSave, FailuresNameTheFileAndKeepTheOldOne) {
    TempDir dir;
    TRssProjectList list;
    // The list must need more than the 100 bytes allowed further down. An empty one takes 41 + 15
    // + 16 = 72 and would be saved without an error.
    MakeFixtureList(list);
    // Saving does not create missing folders; it fails and names the path it was given.
    const std::string missing = dir / "no/such/folder/rss.xml";
    try {
        list.SaveToFile(missing);
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }

    // A write that fails half-way, as on a full disk.
    WriteFile(dir / "rss.xml", "old contents");
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // afterwards.
    small.rlim_cur = 100;
    // Writing past the limit sends SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that SaveToFile can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Stays empty if nothing is thrown, and the search for the path below then fails, so the try
    // block needs no FAIL.
    std::string message;
    try {
        list.SaveToFile(dir / "rss.xml");
    } catch (const EFileError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and the signal handling apply to the whole process, so both are put back before
    // the checks, which write output and may fail.
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(message.find(dir / "rss.xml"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(dir / "rss.xml"), "old contents");
    // One entry in the folder, rss.xml itself: the failed save left no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder without write permission (root may write anyway).
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0500);
        // The old file itself is still writable; it is the folder that takes no new entry, and
        // that is enough to make the save fail.
        EXPECT_THROW(list.SaveToFile(dir / "rss.xml"), EFileError);
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(ReadFile(dir / "rss.xml"), "old contents");
    }
}
