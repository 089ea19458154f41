// The UTF-8 writers against the CP932 ones they replaced (LegacyCp932Writers.h), on text CP932
// can hold: rss.xml, the feeds in UTF-8 and EUC-JP, and Corvane.ini must keep every byte.
//
// Left out on purpose, as the new writers differ there by design (legacy_cp932::Compared):
// - EUC-JP feeds are compared only on ASCII, half-width katakana and JIS X 0208 without
//   ～ ∥ － ￠ ￡ ￢: the old bytes of those six decode in every standard reader to other
//   characters (〜 ‖ − ¢ £ ¬), and what EUC-JP cannot carry at all (NEC row 13 such as ① ㈱, the
//   IBM kanji such as 髙, the user-defined area) was written as bytes no reader decodes. Both are
//   character references now.
// - URLs: a character CP932 cannot hold is percent-encoded now; no such character is generated.
// - C0 control characters and ill-formed bytes: the model never holds them any more.
#include "BuildSettings.h"
#include "feed/RssWriter.h"
#include "model/InputHistory.h"
#include "model/RssObj.h"
#include "platform/Cp932.h"
#include "platform/DateTime.h"
#include "platform/Utf8.h"
#include "tests/common/HexBytes.h"
#include "tests/legacy/LegacyCp932Writers.h"
#include "tests/support/ItemBuilder.h"
#include "tests/support/SampleFeedProject.h"
#include "tests/support/TempFolder.h"
#include "text/FeedText.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

using corvane_test::AddItem;
using corvane_test::At;
using corvane_test::TempFolder;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Equal bytes, or where they part, with the bytes around it.
testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
    if (expected == actual)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    const size_t from = at < 40 ? 0 : at - 40;
    return testing::AssertionFailure()
           << "the bytes part at offset " << at << " (sizes " << expected.size() << " and "
           << actual.size() << ")\n  old: " << HexBytes(expected.substr(from, 80))
           << "\n  new: " << HexBytes(actual.substr(from, 80))
           << "\n  old text: " << ValidUtf8(expected.substr(from, 80))
           << "\n  new text: " << ValidUtf8(actual.substr(from, 80));
}

// The characters above ASCII that CP932 holds as themselves, as UTF-8; and those of them that
// EUC-JP feeds are compared on (see the top of the file).
struct CharacterPools {
    std::vector<std::string> cp932;
    std::vector<std::string> eucJp;
};

const CharacterPools& Pools() {
    static const CharacterPools pools = [] {
        CharacterPools p;
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            std::string utf8;
            AppendUtf8(utf8, c);
            if (legacy_cp932::Compared(c, false))
                p.cp932.push_back(utf8);
            if (legacy_cp932::Compared(c, true))
                p.eucJp.push_back(utf8);
        }
        return p;
    }();
    return pools;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

void ExpectSameHistory(const TInputHistory& history) {
    // Another section in CP932 and an old history, which the save replaces.
    const std::string before = "[Window]\r\nLeft=10\r\nName=\x93\xFA\x96\x7B\r\n[History]\r\n"
                               "Title0=old\r\n\r\n[Last]\r\nKey=\x83\x5C\r\n";
    TempFolder folder;
    const std::string path = folder.Write("Corvane.ini", before);
    history.SaveInputHistory(path);
    EXPECT_TRUE(SameBytes(legacy_cp932::HistoryFileBytes(history, before), ReadFile(path)));
}

// Store file, feeds (UTF-8 always, EUC-JP when its text is compared there; full text on and
// off), and the history of its items' titles and URLs.
void ExpectSameFiles(TRssProjectList& list, bool eucJp) {
    ASSERT_GT(list.Count(), 0);
    EXPECT_TRUE(SameBytes(legacy_cp932::StoreFileBytes(list), list.StoreFileBytes()));
    TInputHistory history;
    for (int i = 0; i < list.Count(); ++i) {
        TRssProject& project = *list.Items(i);
        const TRssProjectOptions saved = project.Options;
        for (const char* encoding : {"UTF-8", "EUC-JP", "euc-jp"}) {
            if (!eucJp && encoding != std::string_view("UTF-8"))
                continue;
            for (const bool full : {false, true}) {
                SCOPED_TRACE(std::string(encoding) + (full ? ", full text" : ""));
                project.Options.RssEncoding = encoding;
                project.Options.ContentEncoded = full;
                EXPECT_TRUE(SameBytes(legacy_cp932::FeedBytes(project), BuildRss(project)));
            }
        }
        project.Options = saved;
        for (int k = 0; k < project.Items.Count(); ++k) {
            history.AddTitleHistory(project.Items.Items(k)->Title);
            history.AddUrlHistory(project.Items.Items(k)->Url);
        }
    }
    ExpectSameHistory(history);
}

// The settings hold at most 255 bytes of CP932: the new measure must cut CP932 text where the
// old byte count did.
void ExpectSameCut(const std::string& text) {
    const TShortText cut(text);
    EXPECT_EQ(HexBytes(legacy_cp932::Cp932(cut.str())),
              HexBytes(std::string(legacy_cp932::Cp932Prefix(legacy_cp932::Cp932(text), 255))))
        << text;
}

std::string Repeat(std::string_view text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

struct HardText {
    const char* name;
    std::string text;
    bool eucJp; // compared in EUC-JP feeds too
};

const HardText HardTexts[] = {
    {"empty", "", true},
    {"markup", "a & b < c > d \"e\" 'f' &amp; <![CDATA[", true},
    {"CDATA ends", "]]> x ]]]> ]]>]]> ]]", true},
    {"CDATA end behind a character whose second byte is ]", "ゾ]]> 犠]> ‐]]>", true},
    {"second bytes that look like ASCII", "ソ表能ア\\ヂ~ｱ", true},
    {"line breaks of every kind", "a\r\nb\rc\nd\r\n\r\ne\n\n\rf", true},
    {"line breaks at both ends", "\r\nmiddle\n", true},
    {"tab and blanks", "\ta  b\t", true},
    {"half-width katakana", "ｶﾀｶﾅ ｰﾞﾟ｡｢｣､･ｦﾝ", true},
    {"first and last JIS X 0208 characters of rows 1, 8, 16, 83 and 84",
     "　、。 ╂ 亜 龠 堯槇遙瑤凜熙", true},
    {"backslash and tilde", "C:\\dir\\~user\\", true},
    {"six characters EUC-JP readers decode otherwise", "～∥－￠￡￢", false},
    {"NEC, IBM and user-defined characters", "①㈱㌔∵髙纊\uE000\uE757", false},
    {"255 bytes cut before a double-byte character", "x" + Repeat("あ", 130), true},
    {"255 bytes cut after a double-byte character", Repeat("あ", 130), true},
    {"255 bytes cut among half-width katakana", Repeat("ｱあ", 90), true},
    {"200-byte cut at a double-byte boundary", "x" + Repeat("漢", 110), true},
    {"200-byte cut right after a double-byte character", Repeat("漢", 110), true},
    {"200-byte cut through an escaped CDATA end", std::string(197, 'a') + "]]>" + Repeat("b", 10),
     true},
    {"exactly 200 bytes", Repeat("あ", 100), true},
};

// Every setting, every item text and the descriptions hold the text; the URLs also differ in case
// only, so identifiers get their minute.
TEST(CP932Differential, HandPickedTextsWriteAsBefore) {
    for (const HardText& t : HardTexts) {
        SCOPED_TRACE(t.name);
        ExpectSameCut(t.text);
        TRssProjectList list;
        auto project = std::make_unique<TRssProject>();
        TRssProjectOptions& o = project->Options;
        for (TShortText* field :
             {&o.Title, &o.RssTitle, &o.SiteUrl, &o.RssUrl, &o.RssDescription, &o.Ftp.TargetDir,
              &o.Ftp.TargetFile, &o.Ftp.Host, &o.Ftp.User, &o.Ftp.Password,
              &o.Ftp.TrustedCertificate, &o.Ftp.KeyFile, &o.ExportTarget})
            *field = t.text;
        o.StyleSheet = t.text + ".xsl";
        o.Ftp.Protocol = TUploadProtocol::Ftps;
        AddItem(*project, t.text, t.text, At(2024, 2, 29, 23, 59, 59), SplitLines(t.text));
        AddItem(*project, t.text, AsciiUpper(t.text), At(2024, 3, 1, 0, 0, 1),
                {t.text, "", t.text});
        AddItem(*project, t.text, t.text, At(1999, 12, 31), {""});
        AddItem(*project, t.text, t.text + "#", At(2030, 1, 2, 3, 4, 5), {}, false);
        list.Add(std::move(project));
        ExpectSameFiles(list, t.eucJp);
    }
}

// Identifiers are compared with ASCII letters folded and nothing else: ア (83 41) and ヂ (83 61)
// stay apart, as do characters that only look alike.
TEST(CP932Differential, IdentifiersAsBefore) {
    const std::vector<std::vector<std::string>> cases = {
        {"http://e.jp/ア", "http://e.jp/ヂ", "HTTP://E.JP/ア", "http://e.jp/ア"},
        {"http://e.jp/Ａ", "http://e.jp/ａ", "http://e.jp/A", "http://e.jp/a"},
        {"", "", ""},
        {"ｱ", "ア", "あ", "ｱ"},
    };
    for (const auto& urls : cases) {
        TRssProjectList list;
        auto project = std::make_unique<TRssProject>();
        for (size_t k = 0; k < urls.size(); ++k)
            AddItem(*project, "t", urls[k], At(2020, 5, static_cast<int>(k) + 1, 12, 30));
        list.Add(std::move(project));
        ExpectSameFiles(list, true);
    }
}

// The shapes a description can take: none, empty lines, a trailing empty line.
TEST(CP932Differential, DescriptionShapesAsBefore) {
    const std::vector<TStringList> shapes = {{},        {""},   {"", ""}, {"a", ""},
                                             {"", "a"}, {"あ"}, {"ab"},   {"a", "", "", "b"}};
    for (const TStringList& shape : shapes) {
        TRssProjectList list;
        auto project = std::make_unique<TRssProject>();
        AddItem(*project, "t", "u", At(2020, 1, 1), shape);
        list.Add(std::move(project));
        ExpectSameFiles(list, true);
    }
}

// The reference is the old writer itself: it gives the files the old writer was tested against.
TEST(CP932Differential, ReferenceWritesTheOldExpectedFiles) {
    const std::string fixtures = std::string(CORVANE_TEST_SOURCE_DIR) + "/tests/";
    for (const auto& feed : corvane_test::SampleFeeds) {
        SCOPED_TRACE(feed.fixture);
        const auto project = corvane_test::SampleProject(feed.encoding, feed.full, feed.sheet);
        std::string expected = ReadFile(fixtures + "feed/fixtures/" + feed.fixture);
        const std::string placeholder = "@GENERATOR_AGENT_URL@";
        expected.replace(expected.find(placeholder), placeholder.size(),
                         CORVANE_GENERATOR_AGENT_URL);
        EXPECT_TRUE(SameBytes(expected, legacy_cp932::FeedBytes(*project)));
    }
    TRssProjectList list;
    const std::string store = fixtures + "model/fixtures/store_two_projects.xml";
    ASSERT_EQ(list.LoadFromFile(store), TLoadResult::Loaded);
    EXPECT_TRUE(SameBytes(ReadFile(store), legacy_cp932::StoreFileBytes(list)));
}

// Random projects of CP932 text, markup and line breaks.
class ProjectMaker {
public:
    ProjectMaker(unsigned seed, const std::vector<std::string>& pool) : rng_(seed), pool_(pool) {}

    int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }

    std::string Text(int maxChars, bool lineBreaks) {
        static const char* const specials[] = {"&",  "<",  ">", "\"", "'", "]", "]]>",
                                               "\t", "\\", "~", " ",  "#", "/", ":"};
        const int n = Chance(10) ? Below(maxChars + 1) : Below(12);
        std::string out;
        for (int i = 0; i < n; ++i) {
            const int kind = Below(10);
            if (kind < 4)
                out += pool_[static_cast<size_t>(Below(static_cast<int>(pool_.size())))];
            else if (kind < 7)
                out += static_cast<char>(Chance(50) ? 'a' + Below(26) : 'A' + Below(26));
            else if (kind < 9 || !lineBreaks)
                out += specials[Below(std::size(specials))];
            else
                out += std::array<const char*, 3>{"\r\n", "\r", "\n"}[Below(3)];
        }
        return out;
    }

    // URLs from a few, in either case, so that identifiers repeat.
    std::string Url() {
        static const char* const bases[] = {"http://example.jp/", "HTTP://Example.JP/", "", "ア",
                                            "ヂ"};
        std::string url = bases[Below(std::size(bases))];
        if (Chance(60))
            url += Text(4, false);
        return url;
    }

    TDateTime Date() {
        TDateTime value = 0;
        TryEncodeDateTime({1999 + Below(40), 1 + Below(12), 1 + Below(28), Below(24),
                           Chance(50) ? 0 : Below(60), Below(60), 0},
                          value);
        return value;
    }

    std::unique_ptr<TRssProject> Project() {
        auto p = std::make_unique<TRssProject>();
        TRssProjectOptions& o = p->Options;
        for (TShortText* field :
             {&o.Title, &o.RssTitle, &o.SiteUrl, &o.RssUrl, &o.RssDescription, &o.Ftp.TargetDir,
              &o.Ftp.TargetFile, &o.Ftp.Host, &o.Ftp.User, &o.Ftp.Password,
              &o.Ftp.TrustedCertificate, &o.Ftp.KeyFile, &o.ExportTarget}) {
            const std::string text = Text(200, true);
            ExpectSameCut(text);
            *field = text;
        }
        static const char* const sheets[] = {".xsl", ".XSL", ".Css", ".xslt", "", ".css\\x"};
        o.StyleSheet = Text(8, false) + sheets[Below(std::size(sheets))];
        o.RssEncoding = Chance(80) ? "UTF-8" : Text(8, false);
        o.ContentEncoded = Chance(50);
        o.Ftp.Port = Below(70000) - 10;
        o.Ftp.Passive = Chance(50);
        o.Ftp.Protocol = static_cast<TUploadProtocol>(Below(3));
        o.ExportOnSave = Chance(50);
        o.ExportOnUpload = Chance(50);
        const int items = Below(8);
        o.NumExportItems = Below(items + 3) - 1;
        for (int k = 0; k < items; ++k) {
            TStringList description;
            for (int n = Below(4); n > 0; --n)
                description.push_back(Chance(10) ? std::string() : Text(120, false));
            AddItem(*p, Text(30, Chance(10)), Url(), Date(), description, Chance(80));
        }
        return p;
    }

private:
    std::mt19937 rng_;
    const std::vector<std::string>& pool_;
};

TEST(CP932Differential, RandomProjectsWriteAsBefore) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bool eucJp = seed % 2 == 0;
        ProjectMaker maker(seed, eucJp ? Pools().eucJp : Pools().cp932);
        TRssProjectList list;
        for (int n = 1 + maker.Below(3); n > 0; --n)
            list.Add(maker.Project());
        ExpectSameFiles(list, eucJp);
        if (HasFailure())
            break;
    }
}

} // namespace
