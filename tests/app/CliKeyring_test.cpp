// `corvane upload` with the password in a real Secret Service (gnome-keyring-daemon on a bus of
// the test's own), or given by CORVANE_PASSWORD or standard input; its errors say where the
// password came from; and after the upload no copy of the password is left in the process's
// memory, as a core dump taken at its exit shows.
#include "model/Passwords.h"
#include "model/Workspace.h"
#include "platform/AtomicFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane_test;

namespace {

// Long and unlike anything else in the process, so that a match in memory can only be it.
const std::string Password = "Kq7-corvane-keyring-Zx31-pw";

class CliKeyringTest : public testing::Test {
protected:
    void SetUp() override {
        keyring_.Clear();
        std::filesystem::create_directories(data_);
        TWorkspace ws(data_);
        auto blog = std::make_unique<TRssProject>();
        blog->SetTitle("Blog");
        TRssProjectOptions& o = blog->Options;
        o.Ftp.Host = "127.0.0.1";
        o.Ftp.Port = ftp_.Port();
        o.Ftp.User = ftp_.User();
        o.Ftp.Password = ftp_.Password();
        o.Ftp.TargetFile = "blog.rdf";
        ws.RssProjects().Add(std::move(blog));
        // As the window saves it with the keyring there.
        EXPECT_TRUE(TPasswordKeeper().MoveForSave(ws, true).empty());
        ws.SaveProjectFiles();
        std::string rss;
        ReadWholeFile(data_ + "/rss.xml", rss);
        EXPECT_NE(rss.find("<keyring>"), std::string::npos);
        EXPECT_EQ(rss.find(Password), std::string::npos);
    }

    ProcessResult Upload(std::vector<std::string> env, std::vector<std::string> more = {},
                         std::string input = {}) const {
        std::vector<std::string> args = {CORVANE_EXECUTABLE, "--data-folder", data_,
                                         "upload",           "Blog",          "--verbose"};
        args.insert(args.end(), more.begin(), more.end());
        return RunProcess(args, std::move(input), env);
    }
    bool Uploaded() const { return std::filesystem::exists(ftp_.Home() + "/blog.rdf"); }

    PrivateKeyring& keyring_ = PrivateKeyring::Shared();
    PyFtpServer ftp_{"feeds", Password};
    TempFolder tmp_;
    std::string data_ = tmp_.Path() + "/data";
};

} // namespace

TEST_F(CliKeyringTest, PasswordComesFromTheKeyringOrWhereTheCallerSays) {
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::vector<std::string> args;
        std::string input;
        const char* error; // nothing when the upload succeeds
        int exitCode = 1;  // 5: the server refused the login
    };
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=";
    const PrivateKeyring busWithoutKeyring(/*withKeyring*/ false);
    const Case cases[] = {
        {"the keyring", {keyring_.Env()}, {}, "", nullptr},
        {"no session bus", {noBus}, {}, "", "CORVANE_PASSWORD か --password-stdin"},
        {"a bus without a keyring",
         {busWithoutKeyring.Env()},
         {},
         "",
         "キーリング（Secret Service）に接続できません"},
        {"the environment", {noBus, "CORVANE_PASSWORD=" + Password}, {}, "", nullptr},
        {"standard input", {noBus}, {"--password-stdin"}, Password + "\n", nullptr},
        {"standard input first",
         {keyring_.Env(), "CORVANE_PASSWORD=wrong"},
         {"--password-stdin"},
         Password + "\r\n",
         nullptr},
        {"a wrong one from the environment",
         {keyring_.Env(), "CORVANE_PASSWORD=wrong"},
         {},
         "",
         "（パスワード: 環境変数 CORVANE_PASSWORD）",
         5},
        {"a wrong one from standard input",
         {noBus},
         {"--password-stdin"},
         "wrong\n",
         "（パスワード: 標準入力）",
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(ftp_.Home() + "/blog.rdf");
        const ProcessResult r = Upload(c.env, c.args, c.input);
        EXPECT_EQ(r.err.find(Password), std::string::npos) << r.err;
        if (!c.error) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Uploaded());
            continue;
        }
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("corvane: upload: "), std::string::npos) << r.err;
        EXPECT_FALSE(Uploaded());
    }

    // An entry that is gone says so, and where else the password can come from.
    keyring_.Clear();
    ASSERT_TRUE(keyring_.Entries().empty());
    const ProcessResult r = Upload({keyring_.Env()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("パスワードがキーリングにありません"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("CORVANE_PASSWORD"), std::string::npos) << r.err;
}

// The process is stopped as it exits, when everything it freed is still in its memory, and
// dumped: neither the password's bytes nor their UTF-16 form may be anywhere in it.
TEST_F(CliKeyringTest, NoPasswordIsLeftInTheProcessAfterTheUpload) {
#ifdef CORVANE_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory makes the dump terabytes large";
#endif
    const std::string core = tmp_.Path() + "/corvane.core";
    const ProcessResult r = RunProcess({"/usr/bin/gdb",  "-nx",
                                        "-batch",        "--readnever",
                                        "-ex",           "set auto-solib-add off",
                                        "-ex",           "catch syscall exit_group",
                                        "-ex",           "run",
                                        "-ex",           "gcore " + core,
                                        "-ex",           "kill",
                                        "--args",        CORVANE_EXECUTABLE,
                                        "--data-folder", data_,
                                        "upload",        "Blog",
                                        "--verbose"},
                                       {}, {keyring_.Env()});
    ASSERT_TRUE(Uploaded()) << r.out << r.err;
    std::string dump;
    ASSERT_TRUE(ReadWholeFile(core, dump)) << r.out << r.err;
    ASSERT_GT(dump.size(), 1000000u);
    std::string wide;
    for (char c : Password) {
        wide += c;
        wide += '\0';
    }
    EXPECT_EQ(dump.find(Password), std::string::npos);
    EXPECT_EQ(dump.find(wide), std::string::npos);
    // The dump does hold the process's other texts: the search would have found it there.
    EXPECT_NE(dump.find("Sent: STOR blog.rdf<EOL>"), std::string::npos);
}
