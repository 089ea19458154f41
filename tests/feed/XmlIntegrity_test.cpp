// Hostile and malformed XML meets both readers, the store and the feed import, and fails the
// same way in each; and no text in the model makes either writer produce what they refuse.
#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "model/RssStore.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "tests/support/TempFolder.h"
#include "text/FeedText.h"

#include <gtest/gtest.h>

using corvane_test::TempFolder;

namespace {

const std::string LoadFailed = std::string("RSSファイルの読み込みに失敗しました");

// A feed and a store file with the same DTD and the same title text; the feed keeps its markers
// within the 500 bytes the reader looks at.
std::string FeedWith(const std::string& dtd, const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + dtd +
           "<rdf:RDF xmlns=\"http://purl.org/rss/1.0/\" "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<item rdf:about=\"u\"><title>" +
           title + "</title><link>u</link><dc:date>2026-01-05T10:00</dc:date></item></rdf:RDF>";
}

std::string StoreWith(const std::string& dtd, const std::string& title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n" + dtd +
           "<rssprojects><rssproject><title>" + title +
           "</title><items><item><title>t</title><url>u</url><datetime>2026/01/05</datetime>"
           "<description><![CDATA[d]]></description><checked>-1</checked></item></items>"
           "</rssproject></rssprojects>\r\n";
}

// An entity bomb: each level ten times the one before, 10^8 copies of ten bytes in the end.
std::string Laughs() {
    std::string dtd = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    std::string prev = "a";
    for (char level = 'b'; level <= 'i'; ++level) {
        dtd += std::string("<!ENTITY ") + level + " \"";
        for (int k = 0; k < 10; ++k)
            dtd += "&" + prev + ";";
        dtd += "\">";
        prev = std::string(1, level);
    }
    return dtd + "]>";
}

struct Hostile {
    const char* name;
    std::string dtd;
    std::string title;
    bool cutShort = false;
};

const Hostile HostileCases[] = {
    {"undefined entity", "", "a&nbsp;b"},
    {"bare ampersand", "", "a & b"},
    {"]]> in character data", "", "a]]>b"},
    {"reference to a control character", "", "a&#1;b"},
    {"reference to the zero character", "", "a&#0;b"},
    {"control character behind a reference", "", "a&#x1B;b"},
    {"duplicate attribute", "", "<b x=\"1\" x=\"2\">a</b>"},
    {"external entity", "<!DOCTYPE r [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>", "&ext;"},
    {"entity of an external DTD", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\">", "&nbsp;"},
    {"external parameter entity",
     "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]>", "&x;"},
    {"billion laughs", Laughs(), "&i;"},
    {"truncated file", "", "a", true},
};

std::string Cut(const std::string& data, bool cutShort) {
    return cutShort ? data.substr(0, data.size() - 30) : data;
}

} // namespace

TEST(XmlIntegrity, HostileDocumentsFailBothReadersAndChangeNothing) {
    TempFolder dir;
    for (const Hostile& c : HostileCases) {
        TRssProject project;
        project.Items.Add(std::make_unique<TRssItem>());
        const std::string feed = Cut(FeedWith(c.dtd, c.title), c.cutShort);
        ASSERT_LT(feed.find("http://purl.org/rss/1.0/"), 500u) << c.name;
        try {
            ReadRss(project, feed);
            ADD_FAILURE() << c.name << ": feed was read";
        } catch (const EConvertError& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), LoadFailed) << c.name;
        }
        EXPECT_EQ(project.Items.Count(), 1) << c.name;

        TRssProjectList list;
        list.Add(std::make_unique<TRssProject>());
        const std::string path = dir.Write("rss.xml", Cut(StoreWith(c.dtd, c.title), c.cutShort));
        EXPECT_EQ(list.LoadFromFile(path), TLoadResult::NotLoadable) << c.name;
        EXPECT_EQ(list.Count(), 1) << c.name;
        EXPECT_EQ(list.Items(0)->Items.Count(), 0) << c.name;
    }
}

TEST(XmlIntegrity, EntitiesOfTheInternalSubsetAreResolved) {
    const std::string dtd = "<!DOCTYPE r [<!ENTITY site \"Corvane &#38;#38; co\"><!ENTITY a "
                            "\"&#x3042;\"><!ENTITY twice \"&site;&site;\">]>";
    const std::string title = "A &site; B&a;&#x3042;&twice;";
    const std::string expected = "A Corvane & co Bああ"
                                 "Corvane & coCorvane & co";

    TRssProject project;
    ReadRss(project, FeedWith(dtd, title));
    ASSERT_EQ(project.Items.Count(), 1);
    EXPECT_EQ(project.Items.Items(0)->Title, expected);

    TRssProjectList list;
    ASSERT_EQ(list.LoadFromBytes(StoreWith(dtd, title)), TLoadResult::Loaded);
    EXPECT_EQ(list.Items(0)->GetTitle(), expected);
}

TEST(XmlIntegrity, ControlCharactersNeverReachAFileAndOldFilesStillLoad) {
    std::string controls;
    for (int b = 0; b < 0x20; ++b)
        controls += static_cast<char>(b);
    const std::string dirty = "a" + controls + "あz";

    // Text that got into the model anyhow: the writers leave the bytes out, so what they write
    // loads strictly, without needing the leniency old files get.
    TRssProjectList list;
    list.Add(std::make_unique<TRssProject>());
    TRssProject& p = *list.Items(0);
    p.SetTitle(dirty);
    p.Options.RssTitle = dirty;
    p.Options.RssDescription = dirty;
    p.Options.Ftp.Host = dirty;
    auto item = std::make_unique<TRssItem>();
    item->Title = dirty;
    item->Url = dirty;
    item->Description = {dirty, dirty};
    item->DateTime = 40000;
    p.Items.Add(std::move(item));

    const std::string bytes = list.StoreFileBytes();
    EXPECT_FALSE(HasXmlIllegalControls(bytes));
    TRssProjectList back;
    ASSERT_EQ(back.LoadFromBytes(bytes), TLoadResult::Loaded);
    // A line break in a value is written as CR LF and read as LF.
    EXPECT_EQ(back.Items(0)->Items.Items(0)->Title, "a\t\n\nあz");
    EXPECT_EQ(back.Items(0)->Options.Ftp.Host.str(), "a\t\n\nあz");

    for (const char* encoding : {"UTF-8", "EUC-JP"}) {
        p.Options.RssEncoding = encoding;
        const std::string feed = BuildRss(p);
        EXPECT_FALSE(HasXmlIllegalControls(feed)) << encoding;
        TRssProject imported;
        ReadRss(imported, feed);
        ASSERT_EQ(imported.Items.Count(), 1) << encoding;
        EXPECT_EQ(imported.Items.Items(0)->Url, "a\t\n\nあz") << encoding;
    }

    // A store file an earlier version wrote with the raw bytes, a zero byte among them.
    const std::string old = StoreWith("", dirty);
    TRssProjectList loaded;
    ASSERT_EQ(loaded.LoadFromBytes(old), TLoadResult::LoadedWithoutControlChars);
    EXPECT_EQ(loaded.Items(0)->GetTitle(), "a\t\n\nあz");
    TempFolder dir;
    TRssProjectList fromFile;
    EXPECT_EQ(fromFile.LoadFromFile(dir.Write("rss.xml", old)),
              TLoadResult::LoadedWithoutControlChars);
    EXPECT_EQ(fromFile.Items(0)->GetTitle(), loaded.Items(0)->GetTitle());
}
