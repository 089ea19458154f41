// The upload protocol, trusted certificate and key file in store files: written only when set,
// read back, and a missing or odd value gives the default.
#include "model/RssObj.h"

#include <gtest/gtest.h>

namespace {

// Returns just the ftp element of a one-project store, from its opening tag through the closing
// one; the 6 added is the length of "</ftp>". Indentation and line ends stay in, so callers
// compare exact bytes.
std::string FtpBlock(const TRssProjectOptions& options) {
    TRssProjectList list;
    auto project = std::make_unique<TRssProject>();
    project->Options = options;
    list.Add(std::move(project));
    const std::string bytes = list.StoreFileBytes();
    const size_t begin = bytes.find("<ftp>");
    return bytes.substr(begin, bytes.find("</ftp>") + 6 - begin);
}

// Puts the given text inside the ftp element of an otherwise minimal store and returns the options
// by value, so they outlive the local list.
TRssProjectOptions Load(const std::string& ftpInner) {
    TRssProjectList list;
    list.LoadFromBytes("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<rssprojects><rssproject>"
                       "<ftp>" +
                       ftpInner + "</ftp></rssproject></rssprojects>\r\n");
    EXPECT_EQ(list.Count(), 1);
    return list.Items(0)->Options;
}

// Compares the whole element, so a protocol, certificate or keyfile line written for default
// settings would fail here. The port 21 comes from the defaults, and a true Passive is stored as
// -1.
TEST(SecureOptionsStore, PlainFtpProjectWritesTheSameLinesAsBefore) {
    TRssProjectOptions options;
    options.Ftp.Host = "example.jp";
    options.Ftp.Passive = true;
    EXPECT_EQ(FtpBlock(options), "<ftp>\r\n"
                                 "      <targetdir></targetdir>\r\n"
                                 "      <targetfile></targetfile>\r\n"
                                 "      <host>example.jp</host>\r\n"
                                 "      <user></user>\r\n"
                                 "      <password></password>\r\n"
                                 "      <port>21</port>\r\n"
                                 "      <passive>-1</passive>\r\n"
                                 "    </ftp>");
}

TEST(SecureOptionsStore, NewSettingsAreWrittenInsideFtpAndReadBack) {
    TRssProjectOptions options;
    options.Ftp.Protocol = TUploadProtocol::Ftps;
    // Neither value is a default, so a setting lost on the way out or back shows up in the
    // comparison below.
    options.Ftp.Port = 990;
    options.Ftp.TrustedCertificate = "AB:CD:EF";
    // Exercises escaping inside an element: "<" and "&" become entities while ">" is written as it
    // is.
    options.Ftp.KeyFile = "/home/u/.ssh/id_<&>";
    const std::string block = FtpBlock(options);
    EXPECT_NE(block.find("      <passive>0</passive>\r\n"
                         "      <protocol>ftps</protocol>\r\n"
                         "      <certificate>AB:CD:EF</certificate>\r\n"
                         "      <keyfile>/home/u/.ssh/id_&lt;&amp;></keyfile>\r\n"
                         "    </ftp>"),
              std::string::npos)
        << block;

    TRssProjectList list;
    auto project = std::make_unique<TRssProject>();
    project->Options = options;
    list.Add(std::move(project));
    TRssProjectList back;
    back.LoadFromBytes(list.StoreFileBytes());
    ASSERT_EQ(back.Count(), 1);
    // Compares all that the options' equality covers, not only the new settings.
    EXPECT_EQ(back.Items(0)->Options, options);
}

TEST(SecureOptionsStore, MissingOrUnknownValuesGiveTheDefaults) {
    struct Case {
        std::string inner;
        TUploadProtocol protocol;
    };
    // "SFTP" is accepted although the writer uses lower case, so the word is matched without
    // regard to case. An unknown or empty word falls back to plain FTP instead of failing the
    // load.
    for (const Case& c :
         {Case{"", TUploadProtocol::Ftp}, Case{"<protocol>SFTP</protocol>", TUploadProtocol::Sftp},
          Case{"<protocol>gopher</protocol>", TUploadProtocol::Ftp},
          Case{"<protocol></protocol>", TUploadProtocol::Ftp}}) {
        SCOPED_TRACE(c.inner);
        const TRssProjectOptions o = Load(c.inner);
        EXPECT_EQ(o.Ftp.Protocol, c.protocol);
        EXPECT_TRUE(o.Ftp.TrustedCertificate.empty());
        EXPECT_TRUE(o.Ftp.KeyFile.empty());
    }
    // Only below <ftp>: an element of the same name elsewhere is not the setting.
    TRssProjectList list;
    // Here the protocol element is a sibling of an empty ftp element, so a search through the
    // whole project would wrongly pick up sftp.
    list.LoadFromBytes("<rssprojects><rssproject><protocol>sftp</protocol><ftp/></rssproject>"
                       "</rssprojects>");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Options.Ftp.Protocol, TUploadProtocol::Ftp);
}

} // namespace
