/*
 * Checks the in-memory model: items and their list, projects and their list, and the
 * length-limited text type. Small builders make items with known titles and times, and most list
 * tests join the titles into one string, so an order is checked in one comparison. Sorting is
 * checked first on small tables and then against std::stable_sort on 2000 items. The remaining
 * tests cover ownership as items and projects move between lists, index errors that must leave a
 * list unchanged, defaults, copying, and where a long text is cut.
 */
#include "model/RssObj.h"
#include "platform/Errors.h"
#include "tests/common/HexBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A TDateTime counts days, with the time of day as the fraction: At(12) is 38418 + 43200 / 86400 =
// 38418.5. Equal arguments give the same double, which the tests on ties rely on.
TDateTime At(int hour, int minute = 0, double seconds = 0) {
    return 38418.0 + (hour * 3600.0 + minute * 60.0 + seconds) / 86400.0; // 2005-03-07
}

// Sets the title and time and leaves the rest at the defaults of a new item. The caller owns the
// result until it moves it into a list.
std::unique_ptr<TRssItem> Item(const char* title, TDateTime when) {
    auto item = std::make_unique<TRssItem>();
    item->Title = title;
    item->DateTime = when;
    return item;
}

// Joins the titles in list order, so one-letter titles turn an order into a short string such as
// "BAC".
std::string Titles(const TRssItemList& list) {
    std::string s;
    for (int i = 0; i < list.Count(); ++i)
        s += list.Items(i)->Title;
    return s;
}

// The items in the order they are added, and their titles joined in the order expected after the
// sort.
struct SortCase {
    std::vector<std::pair<const char*, TDateTime>> items;
    const char* expected;
};

} // namespace

TEST(RssItemList, SortByDatePutsNewestFirstAndKeepsEqualTimesInOrder) {
    // In the first row B at 12:00 moves to the front, while A and C, both at 10:00, keep the order
    // they were added in: "BAC". The second row adds C before A, so a sort that fell back on the
    // title for ties would fail there.
    const SortCase cases[] = {
        {{{"A", At(10)}, {"B", At(12)}, {"C", At(10)}}, "BAC"},
        {{{"C", At(10)}, {"A", At(10)}, {"B", At(12)}}, "BCA"},
        {{{"B", At(12)}, {"A", At(10)}, {"C", At(10)}}, "BAC"}, // already sorted
        {{}, ""},
        {{{"A", At(10)}}, "A"},
        // Less than a second apart is not equal: the later one comes first.
        {{{"A", At(10, 0, 0.25)}, {"B", At(10, 0, 0.5)}}, "BA"},
        {{{"A", At(10, 0, 1)}, {"B", At(10, 0, 1.001)}, {"C", At(10, 0, 1)}}, "BAC"},
        // Dates before 1899-12-30 and day 0 itself.
        {{{"A", -1.25}, {"B", 0}, {"C", -2.5}, {"D", 0}}, "BDAC"},
        // Both zeros are the same date-time.
        {{{"A", -0.0}, {"B", 1}, {"C", 0.0}, {"D", -0.0}}, "BACD"},
    };
    for (const auto& c : cases) {
        TRssItemList list;
        for (const auto& [title, when] : c.items)
            list.Add(Item(title, when));
        list.SortByDate();
        EXPECT_EQ(Titles(list), c.expected);
    }
}

TEST(RssItemList, SortByDateIsStableOnManyTies) {
    // The seed is fixed, so a failure comes back with the same data on the next run.
    std::mt19937 rng(7);
    TRssItemList list;
    std::vector<std::pair<TDateTime, int>> reference;
    // Odd i draw one of five times of day, giving 1000 items with many ties. Even i run from
    // -50000 up to about 53093, since 9999999 / 97 is roughly 103093.
    for (int i = 0; i < 2000; ++i) {
        // Half the items share five date-times; the rest spread over centuries, both signs.
        const TDateTime when = i % 2 ? At(static_cast<int>(rng() % 5))
                                     : -50000.0 + static_cast<double>(rng() % 10000000) / 97.0;
        // The titles are all empty; the Url carries the number of the item, which is what tells
        // equal dates apart in the checks below.
        auto item = Item("", when);
        item->Url = std::to_string(i);
        list.Add(std::move(item));
        reference.emplace_back(when, i);
    }
    // The reference order: comparing with > puts later dates first, and stable_sort leaves equal
    // dates in the order they were added.
    std::stable_sort(reference.begin(), reference.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    list.SortByDate();
    ASSERT_EQ(list.Count(), 2000);
    for (int i = 0; i < list.Count(); ++i)
        ASSERT_EQ(list.Items(i)->Url, std::to_string(reference[static_cast<size_t>(i)].second))
            << "position " << i;

    // Then a few dates edited, as the sort after an edit or a copy meets the list.
    for (const int edits : {1, 3, 12, 40}) {
        // Even e moves an item to one of 999 whole days before all the others, odd e into one of
        // the five shared times. The same item may be drawn twice; the last date then counts in
        // both lists.
        for (int e = 0; e < edits; ++e) {
            const auto i = static_cast<int>(rng() % 2000);
            const TDateTime when = e % 2 ? At(static_cast<int>(rng() % 5)) : -60000.0 + rng() % 999;
            list.Items(i)->DateTime = when;
            // List and reference are in the same order here, so position i means the same item in
            // both. The edit has to go into both before either is sorted again.
            reference[static_cast<size_t>(i)].first = when;
        }
        // This sort starts from the order the last one left, so ties now keep their current
        // positions, not those in which the items were first added.
        std::stable_sort(reference.begin(), reference.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        list.SortByDate();
        for (int i = 0; i < list.Count(); ++i)
            ASSERT_EQ(list.Items(i)->Url, std::to_string(reference[static_cast<size_t>(i)].second))
                << edits << " edits, position " << i;
    }
}

// The description is a list of no lines, not one empty line; the store writes those two
// differently.
TEST(RssItem, NewItemDefaults) {
    const TRssItem item;
    EXPECT_EQ(item.Title, std::string("新規アイテム"));
    EXPECT_EQ(item.Url, "");
    EXPECT_EQ(item.DateTime, 0.0);
    EXPECT_TRUE(item.Description.empty());
    EXPECT_TRUE(item.Checked);
    EXPECT_EQ(item.SortIndex, 0);
}

TEST(RssItem, AssignCopiesEverythingButSortIndexAndOwnsItsLines) {
    TRssItem source;
    source.Title = std::string("題名");
    source.Url = "http://example.jp/a";
    source.DateTime = At(9, 30, 15.5);
    source.Description = {"one", std::string("二行目"), ""};
    source.Checked = false;
    // Both sort indexes differ from the default 0 and from each other, so the check for 7 shows
    // that Assign left the target's own value in place.
    source.SortIndex = 41;

    TRssItem copy;
    copy.Description = {"old", "lines", "to", "replace"};
    copy.SortIndex = 7;
    copy.Assign(source);
    EXPECT_EQ(copy.Title, source.Title);
    EXPECT_EQ(copy.Url, source.Url);
    EXPECT_EQ(copy.DateTime, source.DateTime);
    EXPECT_EQ(copy.Description, source.Description);
    EXPECT_FALSE(copy.Checked);
    EXPECT_EQ(copy.SortIndex, 7);

    // Changing and extending the copy's lines must not reach the source, which holds if Assign
    // copied the strings and did not share them.
    copy.Description[0] = "changed";
    copy.Description.push_back("added");
    EXPECT_EQ(source.Description, (TStringList{"one", std::string("二行目"), ""}));

    // Assigning an item to itself must not empty it, as clearing the target before copying would.
    // The four lines are the three copied ones and the one added above.
    copy.Assign(copy);
    EXPECT_EQ(copy.Description.size(), 4u);
}

TEST(RssItemList, IndexErrorsLeaveTheListAlone) {
    TRssItemList list;
    EXPECT_THROW(list.Items(0), EListError);
    EXPECT_THROW(list.Delete(0), EListError);
    // Count is 0 here, so 0 is the only position Insert accepts.
    EXPECT_THROW(list.Insert(1, std::make_unique<TRssItem>()), EListError);
    EXPECT_THROW(list.Insert(-1, std::make_unique<TRssItem>()), EListError);
    list.Insert(0, Item("A", 0)); // position Count is allowed
    list.Add(Item("B", 0));
    list.Insert(2, Item("C", 0));
    // With three items, 3 is out of range for Items and Delete, though Insert would take it as the
    // position after the last. The titles at the end show that no refused call changed the list.
    EXPECT_THROW(list.Items(3), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    EXPECT_THROW(list.Delete(3), EListError);
    EXPECT_THROW(list.Delete(-1), EListError);
    EXPECT_EQ(Titles(list), "ABC");
}

TEST(RssItemList, DeleteHandsTheItemBack) {
    TRssItemList list;
    list.Add(Item("A", 0));
    list.Add(Item("B", 0));
    list.Add(Item("C", 0));
    // A raw pointer kept for comparison. It stays valid after Delete because the item itself moves
    // on into taken and is not destroyed.
    TRssItem* b = list.Items(1);
    EXPECT_EQ(list.IndexOf(b), 1);
    std::unique_ptr<TRssItem> taken = list.Delete(1);
    EXPECT_EQ(taken.get(), b);
    EXPECT_EQ(taken->Title, "B");
    // The list no longer knows the item although it still exists, so IndexOf answers -1, as it
    // does for null below.
    EXPECT_EQ(list.IndexOf(b), -1);
    EXPECT_EQ(Titles(list), "AC");
    list.Insert(0, std::move(taken));
    EXPECT_EQ(Titles(list), "BAC");
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// An undo puts back the order a sort changed: the same items, no copies.
TEST(RssItemList, ArrangePutsBackAnOrderAndRefusesAnyOther) {
    TRssItemList list;
    list.Add(Item("A", At(9)));
    list.Add(Item("B", At(12)));
    list.Add(Item("C", At(10)));
    EXPECT_FALSE(list.IsSortedByDate());
    // Order hands out pointers that own nothing; they name the list's items and remain usable
    // while those items live.
    const std::vector<const TRssItem*> before = list.Order();
    list.SortByDate();
    EXPECT_TRUE(list.IsSortedByDate());
    EXPECT_EQ(Titles(list), "BCA");
    list.Arrange(before);
    EXPECT_EQ(Titles(list), "ABC");
    EXPECT_EQ(list.Order(), before);

    // Too few items, the right number with A twice and C missing, and the right number with a
    // null. The last two pass a check of the count alone. Arrange has to refuse before it moves
    // anything, since the titles must still read "ABC" after each throw.
    const std::vector<const TRssItem*> wrongs[] = {
        {before[0], before[1]}, {before[0], before[0], before[1]}, {before[0], before[1], nullptr}};
    for (const auto& wrong : wrongs) {
        EXPECT_THROW(list.Arrange(wrong), EListError);
        EXPECT_EQ(Titles(list), "ABC");
    }
    // Ownership of all the items passes to the caller and the list is left empty. The order is
    // kept, so the third one is still C.
    std::vector<std::unique_ptr<TRssItem>> all = list.TakeAll();
    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].get(), before[2]);
}

TEST(RssProject, NewProjectDefaults) {
    const TRssProject p;
    const TRssProjectOptions& o = p.Options;
    EXPECT_EQ(p.GetTitle(), std::string("新規RSSファイル"));
    EXPECT_EQ(o.NumExportItems, 10);
    EXPECT_EQ(o.RssEncoding, "UTF-8");
    EXPECT_EQ(o.Ftp.Port, 21);
    // These texts start empty; the title and the encoding, checked above, are the ones with a
    // default of their own.
    for (const TShortText* t :
         {&o.RssTitle, &o.SiteUrl, &o.RssUrl, &o.StyleSheet, &o.RssDescription, &o.Ftp.TargetDir,
          &o.Ftp.TargetFile, &o.Ftp.Host, &o.Ftp.User, &o.Ftp.Password, &o.ExportTarget})
        EXPECT_TRUE(t->empty());
    EXPECT_FALSE(o.ContentEncoded);
    EXPECT_FALSE(o.Ftp.Passive);
    EXPECT_FALSE(o.ExportOnSave);
    EXPECT_FALSE(o.ExportOnUpload);
    EXPECT_EQ(p.Items.Count(), 0);
}

TEST(ShortText, KeepsWhatMeasures255WithoutSplittingACharacter) {
    const std::string a = "あ"; // two bytes of CP932, and so of the measure
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {std::string(300, 'x'), std::string(255, 'x')},
        {std::string(255, 'x'), std::string(255, 'x')},
        {std::string(253, 'x') + a, std::string(253, 'x') + a}, // ends exactly at 255
        {std::string(254, 'x') + a, std::string(254, 'x')},     // cut before the character
        {std::string(254, 'x') + a + "tail", std::string(254, 'x')},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The same text goes through the constructor and through SetTitle, which must cut it at
        // the same place.
        TShortText t = c.text;
        EXPECT_EQ(t.str(), c.expected) << HexBytes(c.text.substr(240));
        TRssProject p;
        p.SetTitle(c.text);
        EXPECT_EQ(p.GetTitle(), c.expected);
    }
    // Two-byte characters from the first byte on: 127 of them fit, the 128th would need 256.
    std::string many, kana, emoji;
    // By the measure 200 "あ" take 400 and 200 emoji take 400, so both are cut after 127
    // characters, at 254. The 200 half-width kana take 200 and stay whole; a limit on UTF-8 bytes
    // would cut their 600 bytes after 85 characters.
    for (int i = 0; i < 200; ++i) {
        many += a;
        kana += "ｱ";
        emoji += "😀";
    }
    EXPECT_EQ(TShortText(many).str(), many.substr(0, 127 * a.size()));
    // Half-width katakana measure one byte though UTF-8 takes three; a character CP932 cannot
    // hold measures two.
    EXPECT_EQ(TShortText(kana).str(), kana.substr(0, 255 * 3));
    EXPECT_EQ(TShortText(emoji).str(), emoji.substr(0, 127 * 4));
    // Marks that join the character before them are never left behind, nor is half a sequence.
    const std::string family = "👨\u200D👩\u200D👧";
    // After 251 there is room for the first emoji and its joiner, 251 + 2 + 2 = 255, but not for
    // the next emoji. The whole joined group is dropped.
    EXPECT_EQ(TShortText(std::string(251, 'x') + family).str(), std::string(251, 'x'));
    // The "e" alone would fit at 255, but its accent would not, so both go and 254 remain.
    EXPECT_EQ(TShortText(std::string(254, 'x') + "e\u0301").str(), std::string(254, 'x'));
}

TEST(RssProject, OptionsCopyAsAWhole) {
    TRssProject a, b;
    // Each field set below gets a value different from its default, so one that the copy left out
    // would make the two sets of options unequal.
    TRssProjectOptions& o = a.Options;
    o.Title = "T";
    o.NumExportItems = -3;
    o.RssTitle = "rt";
    o.SiteUrl = "su";
    o.RssUrl = "ru";
    o.StyleSheet = "ss.xsl";
    o.RssDescription = "d\r\ne";
    o.RssEncoding = "euc-jp";
    o.ContentEncoded = true;
    o.Ftp.TargetDir = "dir";
    o.Ftp.TargetFile = "file";
    o.Ftp.Host = "host";
    o.Ftp.User = "user";
    o.Ftp.Password = "pw";
    o.Ftp.Port = 2121;
    o.Ftp.Passive = true;
    o.ExportOnSave = true;
    o.ExportOnUpload = true;
    o.ExportTarget = "/tmp/x.rdf";
    b.Options = a.Options;
    EXPECT_EQ(b.Options, a.Options);
    EXPECT_EQ(b.GetTitle(), "T");
    EXPECT_EQ(b.Options.ExportTarget, "/tmp/x.rdf");
    // The copy has its own texts: a new password in b leaves a's as it was.
    b.Options.Ftp.Password = "other";
    EXPECT_EQ(a.Options.Ftp.Password, "pw");
}

TEST(RssProjectList, TrashRoundTripKeepsTheProjectWhole) {
    TRssProjectList active, trash;
    for (const char* name : {"P1", "P2", "P3"}) {
        auto p = std::make_unique<TRssProject>();
        p->SetTitle(name);
        active.Add(std::move(p));
    }
    // The project is followed by its address, to show that the trip through the trash moves the
    // object itself and makes no copy of it.
    TRssProject* p2 = active.Items(1);
    p2->Items.Add(Item("item", At(8)));
    p2->Options.Ftp.Host = "ftp.example.jp";

    trash.Insert(0, active.Delete(1));
    EXPECT_EQ(active.Count(), 2);
    EXPECT_EQ(trash.Items(0), p2);
    // Add appends, so the project returns to the end and not to its old place: P1, P3, P2. The
    // exchange of 0 and 2 below then gives P2, P3, P1.
    active.Add(trash.Delete(0));
    EXPECT_EQ(trash.Count(), 0);
    EXPECT_EQ(active.IndexOf(p2), 2);
    EXPECT_EQ(p2->Options.Ftp.Host, "ftp.example.jp");
    EXPECT_EQ(p2->Items.Items(0)->Title, "item");

    active.Exchange(0, 2);
    EXPECT_EQ(active.Items(0)->GetTitle(), "P2");
    EXPECT_EQ(active.Items(2)->GetTitle(), "P1");
    // Both positions have to be valid, whichever one is wrong. The title checked last shows that
    // the refused calls moved nothing.
    EXPECT_THROW(active.Exchange(0, 3), EListError);
    EXPECT_THROW(active.Exchange(-1, 0), EListError);
    EXPECT_THROW(active.Items(3), EListError);
    EXPECT_THROW(active.Delete(3), EListError);
    EXPECT_THROW(active.Insert(4, std::make_unique<TRssProject>()), EListError);
    EXPECT_EQ(active.IndexOf(nullptr), -1);
    EXPECT_EQ(active.Items(0)->GetTitle(), "P2");
}
