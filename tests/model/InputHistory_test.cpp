#include "model/InputHistory.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane_history_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/Corvane.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void Write(const std::string& data) { std::ofstream(path_, std::ios::binary) << data; }
    std::string Read() {
        std::string data;
        EXPECT_TRUE(ReadWholeFile(path_, data));
        return data;
    }

    std::string dir_;
    std::string path_;
};

using List = std::vector<std::string>;

} // namespace

TEST(InputHistory, AddsAtTheTopUnlessPresentInAnyCase) {
    TInputHistory h;
    EXPECT_TRUE(h.AddTitleHistory("Foo"));
    EXPECT_FALSE(h.AddTitleHistory("foo"));
    EXPECT_TRUE(h.AddTitleHistory("Bar"));
    EXPECT_FALSE(h.AddTitleHistory("FOO"));
    EXPECT_EQ(h.TitleHistory(), (List{"Bar", "Foo"}));
    // An empty text stays out; only ASCII letters fold, so ア and ャ, Ａ and ａ, é and É are all
    // different entries.
    EXPECT_FALSE(h.AddTitleHistory(""));
    for (const char* text : {"ア", "ャ", "Ａ", "ａ", "é", "É"})
        EXPECT_TRUE(h.AddTitleHistory(text)) << text;
    EXPECT_FALSE(h.AddTitleHistory("BAR"));
    EXPECT_EQ(h.TitleHistory().size(), 8u);
    // The lists are separate.
    EXPECT_TRUE(h.AddUrlHistory("foo"));
    EXPECT_EQ(h.UrlHistory(), (List{"foo"}));
}

TEST_F(HistoryFile, MissingFileOrSectionGivesEmptyLists) {
    TInputHistory h;
    h.LoadInputHistory(path_);
    EXPECT_TRUE(h.TitleHistory().empty());
    Write("[Other]\r\nTitle0=x\r\n");
    h.LoadInputHistory(path_);
    EXPECT_TRUE(h.TitleHistory().empty());
    EXPECT_TRUE(h.UrlHistory().empty());
}

TEST_F(HistoryFile, ReadingStopsAtTheFirstMissingOrEmptyKey) {
    Write("[History]\r\nTitle0=a\r\nTitle1=b\r\nTitle3=d\r\nUrl0=u\r\nUrl1=\r\nUrl2=w\r\n");
    TInputHistory h;
    h.LoadInputHistory(path_);
    EXPECT_EQ(h.TitleHistory(), (List{"a", "b"}));
    EXPECT_EQ(h.UrlHistory(), (List{"u"}));
    h.SaveInputHistory(path_);
    EXPECT_EQ(Read(), "[History]\r\nTitle0=a\r\nTitle1=b\r\nUrl0=u\r\n");
}

// Such an entry is not empty in the file, so it never ended the list there; cleaned to nothing,
// it is left out rather than saved as an empty entry that would.
TEST_F(HistoryFile, AnEntryOfNothingTheModelHoldsIsLeftOut) {
    Write("[History]\r\nTitle0=a\r\nTitle1=\x01\x1F\r\nTitle2=\xEF\xBB\xBF\r\nTitle3=b\x02\r\n");
    TInputHistory h;
    h.LoadInputHistory(path_);
    EXPECT_EQ(h.TitleHistory(), (List{"a", "b"}));
    h.SaveInputHistory(path_);
    EXPECT_EQ(Read(), "[History]\r\nTitle0=a\r\nTitle1=b\r\n");
}

TEST_F(HistoryFile, SavingKeepsOtherSectionsAndTheOrder) {
    const std::string other = "; notes\r\n[Window]\r\nLeft=1\r\n\r\n";
    Write(other + "[History]\r\nTitle0=gone\r\n[Tail]\r\nx=\x83\x41\n");
    TInputHistory h;
    for (const char* title : {"three", "二", "one"})
        h.AddTitleHistory(title);
    h.AddUrlHistory("http://example.jp/?a=1&b=2");
    h.SaveInputHistory(path_);
    EXPECT_EQ(Read(), other + "[Tail]\r\nx=\x83\x41\r\n"
                              "[History]\r\nTitle0=one\r\nTitle1=\x93\xF1\r\nTitle2=three\r\n"
                              "Url0=http://example.jp/?a=1&b=2\r\n");
    TInputHistory back;
    back.LoadInputHistory(path_);
    EXPECT_EQ(back.TitleHistory(), (List{"one", "二", "three"}));
    EXPECT_EQ(back.UrlHistory(), h.UrlHistory());
}

// The file keeps CP932 for what CP932 holds, so an older version reads it as it always did; a text
// CP932 cannot hold goes in as UTF-8 behind its mark, and every character comes back.
TEST_F(HistoryFile, EveryCharacterComesBack) {
    const List titles = {"café 😀", "〜", "한국어", "𠮷野家", "日本語", "e\u0301"};
    TInputHistory h;
    for (auto it = titles.rbegin(); it != titles.rend(); ++it)
        h.AddTitleHistory(*it);
    h.AddUrlHistory("https://example.jp/é?q=日本");
    h.SaveInputHistory(path_);
    EXPECT_NE(Read().find("Title4=\x93\xFA\x96\x7B\x8C\xEA\r\n"), std::string::npos);
    EXPECT_NE(Read().find("Title1=\xEF\xBB\xBF\xE3\x80\x9C\r\n"), std::string::npos);
    TInputHistory back;
    back.LoadInputHistory(path_);
    EXPECT_EQ(back.TitleHistory(), titles);
    EXPECT_EQ(back.UrlHistory(), h.UrlHistory());
}

TEST_F(HistoryFile, FailureNamesTheFile) {
    TInputHistory h;
    h.AddTitleHistory("a");
    const std::string bad = dir_ + "/missing/Corvane.ini";
    try {
        h.SaveInputHistory(bad);
        FAIL();
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
}
