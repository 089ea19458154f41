// The FTP client against a real FTP server (pyftpdlib) on 127.0.0.1.
#include "platform/FtpClient.h"

#include "tests/support/PyFtpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using corvane_test::PatternBytes;
using corvane_test::PyFtpServer;
using corvane_test::TempFolder;

namespace {

// All tests of the suite share one server and its home folder, so files stored by one test are
// still there for the next. Tests therefore use folders of their own or look for content.
class FtpClientRealServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PyFtpServer("alice", "pa55word"); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Call it before Connect. A test that needs a wrong value overwrites that one setting
    // afterwards.
    void Configure(TFtpClient& client, bool passive) {
        client.Settings.Host = "127.0.0.1";
        client.Settings.Port = server_->Port();
        client.Settings.User = server_->User();
        client.Settings.Password = server_->Password();
        client.Settings.Passive = passive;
        client.Settings.Timeout = std::chrono::seconds(20);
    }

    static PyFtpServer* server_;
    // Made anew for each test, as the framework builds a fresh fixture object each time, unlike
    // the static server.
    TempFolder folder_;
};

PyFtpServer* FtpClientRealServer::server_ = nullptr;

TEST_F(FtpClientRealServer, UploadsArriveByteForByte) {
    ::mkdir((server_->Home() + "/pub").c_str(), 0755);
    // The sizes cover an empty file, exactly 32768 bytes, and 5 MiB plus 17 bytes, which in pieces
    // of 32768 would be 160 full ones and a short last one.
    struct Case {
        bool passive;
        size_t size;
        const char* name;
    };
    for (const Case c :
         {Case{true, 5 * 1024 * 1024 + 17, "passive-big.rdf"},
          Case{false, 5 * 1024 * 1024 + 17, "active-big.rdf"}, Case{true, 0, "passive-empty.rdf"},
          Case{false, 0, "active-empty.rdf"}, Case{false, 32768, "active-one-piece.rdf"}}) {
        SCOPED_TRACE(c.name);
        const std::string bytes = PatternBytes(c.size, static_cast<unsigned>(c.size));
        const std::string file = folder_.Write("feed.rdf", bytes);
        TFtpClient client;
        Configure(client, c.passive);
        // Starts at -1 so that a reported size of 0 for an empty file differs from no report at
        // all.
        std::int64_t workMax = -1;
        int workEnds = 0;
        client.Events.WorkBegin = [&](std::int64_t max) { workMax = max; };
        client.Events.WorkEnd = [&] { ++workEnds; };
        client.Connect();
        client.ChangeDir("pub");
        client.Put(file, c.name);
        // Put leaves the control connection open. An Abort with no transfer running must do no
        // harm to the stored file, which is read back below.
        EXPECT_TRUE(client.Connected());
        client.Abort();
        client.Quit();
        EXPECT_EQ(server_->ReadFile(std::string("pub/") + c.name), bytes);
        EXPECT_EQ(workMax, static_cast<std::int64_t>(c.size));
        EXPECT_EQ(workEnds, 1);
    }
}

TEST_F(FtpClientRealServer, EmptyNamesStoreUniqueFileInTheHomeFolder) {
    ::mkdir((server_->Home() + "/unique").c_str(), 0755);
    const std::string file = folder_.Write("feed.rdf", "<rdf>unique</rdf>\n");
    TFtpClient client;
    Configure(client, true);
    client.Connect();
    client.ChangeDir("unique");
    client.Put(file, "");
    client.ChangeDir(""); // an empty folder is sent too, and this server takes it as the home
    client.Put(file, "");
    client.Quit();
    // The server picks the name, so the file is found by listing the folder. Exactly one file also
    // proves that the second Put went somewhere else.
    const auto names = server_->Files("unique");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(server_->ReadFile("unique/" + names[0]), "<rdf>unique</rdf>\n");
    // Other tests may have left files in the home folder, so the upload is recognised by its
    // content and not by a count.
    bool inHome = false;
    for (const std::string& name : server_->Files())
        inHome = inHome || server_->ReadFile(name) == "<rdf>unique</rdf>\n";
    EXPECT_TRUE(inHome);
}

TEST_F(FtpClientRealServer, WrongPasswordAndMissingFolder) {
    TFtpClient client;
    Configure(client, true);
    client.Settings.Password = "wrong";
    try {
        client.Connect();
        ADD_FAILURE() << "logged in with a wrong password";
    } catch (const EFtpReplyError& e) {
        EXPECT_EQ(e.Code(), 530);
    }
    // A refused login leaves no half-open session: the client counts as disconnected, and the next
    // command fails with the fixed message instead of being sent.
    EXPECT_FALSE(client.Connected());
    try {
        client.ChangeDir("");
        ADD_FAILURE() << "changed folder without a connection";
    } catch (const ENetworkError& e) {
        EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
    }

    TFtpClient other;
    Configure(other, false);
    other.Connect();
    try {
        other.ChangeDir("no-such-folder");
        ADD_FAILURE() << "changed into a missing folder";
    } catch (const EFtpReplyError& e) {
        EXPECT_EQ(e.Code(), 550);
        // The error text starts with the reply code as the server sent it, so only that start is
        // compared; the wording after it belongs to the server.
        EXPECT_EQ(std::string(e.what()).rfind("550 ", 0), 0u) << e.what();
    }
    other.Quit();
}

} // namespace
