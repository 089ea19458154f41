// The command line as scripts and cron use it: the real executable in a child process without a
// display, on a temporary data folder, against a real FTP server and a real HTTP server.
#include "bench/WorkspaceGenerator.h"
#include "feed/FeedCheck.h"
#include "feed/RssWriter.h"
#include "model/RssObj.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "tests/common/UnicodeTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ItemBuilder.h"
#include "tests/support/PyFtpServer.h"
#include "tests/support/SecureServers.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "text/FeedText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace {

using namespace corvane_test;

std::string ReadFile(const std::string& path) {
    std::string data;
    ReadWholeFile(path, data);
    return data;
}

std::string SourceFile(const char* relative) {
    return ReadFile(std::string(CORVANE_TEST_SOURCE_DIR) + "/" + relative);
}

void AddItem(TRssProject& project, const char* titleUtf8, TDateTime date, bool checked = true) {
    auto item = std::make_unique<TRssItem>();
    item->Title = std::string(titleUtf8);
    item->Url = "https://example.jp/" + std::to_string(project.Items.Count());
    item->DateTime = date;
    item->Checked = checked;
    project.Items.Add(std::move(item));
}

// What an FTP server stores in ASCII mode: it takes CR LF for its own line end.
std::string AsciiStored(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

std::vector<std::string> Titles(const TRssProject& project) {
    std::vector<std::string> titles;
    for (int i = 0; i < project.Items.Count(); ++i)
        titles.push_back(project.Items.Items(i)->Title);
    return titles;
}

// A data folder with the active projects "Blog", "Blog News" and "日記", and "Old" in the trash.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(data_);
        TRssProjectList active, trash;
        auto blog = std::make_unique<TRssProject>();
        blog->SetTitle("Blog");
        AddItem(*blog, "下書き", At(2026, 3, 5, 9, 30), false);
        AddItem(*blog, "古い記事", At(2026, 3, 1, 10, 0));
        active.Add(std::move(blog));
        auto news = std::make_unique<TRssProject>();
        news->SetTitle("Blog News");
        active.Add(std::move(news));
        auto diary = std::make_unique<TRssProject>();
        diary->SetTitle(std::string("日記"));
        diary->Options.RssEncoding = "EUC-JP";
        diary->Options.RssTitle = std::string("日々のこと & <メモ>");
        diary->Options.ExportTarget = tmp_.Path() + "/diary.rdf";
        AddItem(*diary, "一月の話", At(2026, 2, 1));
        active.Add(std::move(diary));
        auto old = std::make_unique<TRssProject>();
        old->SetTitle("Old");
        AddItem(*old, "gone", At(2025, 1, 1));
        trash.Add(std::move(old));
        active.SaveToFile(StorePath("rss.xml"));
        trash.SaveToFile(StorePath("trash.xml"));
    }

    std::string StorePath(const char* name) const { return data_ + "/" + name; }
    std::string Store(const char* name = "rss.xml") const { return ReadFile(StorePath(name)); }
    std::unique_ptr<TRssProjectList> Load(const char* name = "rss.xml") const {
        auto list = std::make_unique<TRssProjectList>();
        list->LoadFromFile(StorePath(name));
        return list;
    }
    void SetOptions(int index, const std::function<void(TRssProjectOptions&)>& change) {
        auto list = Load();
        change(list->Items(index)->Options);
        list->SaveToFile(StorePath("rss.xml"));
    }
    // "Blog" uploads to the server's blog.rdf as the server's user; more sets the rest.
    template <typename Server>
    void UploadBlogTo(const Server& server,
                      const std::function<void(TRssProjectOptions&)>& more = {}) {
        SetOptions(0, [&](TRssProjectOptions& o) {
            o.Ftp.Host = "127.0.0.1";
            o.Ftp.Port = server.Port();
            o.Ftp.User = server.User();
            o.Ftp.Password = server.Password();
            o.Ftp.TargetFile = "blog.rdf";
            if (more)
                more(o);
        });
    }

    ProcessResult Corvane(std::vector<std::string> args, std::string input = {},
                          bool errOnTerminal = false) const {
        args.insert(args.begin(), {CORVANE_EXECUTABLE, "--data-folder", data_});
        return RunProcess(args, std::move(input), {}, errOnTerminal);
    }

    // Files of the data folder that a command leaves behind beside the store.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data_)) {
            const std::string name = entry.path().filename().string();
            if (name != "rss.xml" && name != "trash.xml" && name != "Corvane.ini" &&
                name != "Corvane.lock")
                names.push_back(name);
        }
        return names;
    }

    TempFolder tmp_;
    std::string data_ = tmp_.Path() + "/data";
};

// Each error is one line on standard error.
void ExpectOneLineError(const ProcessResult& r, const std::string& part) {
    EXPECT_EQ(r.err.rfind("corvane: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

TEST_F(CliTest, WrongUsageIsOneLineAndExitCodeTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"frobnicate"}, "知らないコマンドです: frobnicate"},
        {{"export"}, "引数が足りません"},
        {{"list", "--bogus"}, "知らないオプションです: --bogus"},
        {{"list", "extra"}, "余分な引数です: extra"},
        {{"add-item", "1", "--title"}, "--title には T が要ります"},
        {{"add-item", "1", "--title", "x"}, "--url がありません"},
        {{"add-item", "1", "--title", "x", "--url", "u", "--date", "yesterday"},
         "日付と時刻として読めません: yesterday"},
        {{"upload", "1", "--timeout", "soon"}, "--timeout"},
        {{"export", "Nothing"},
         "プロジェクト \"Nothing\" が見つかりません。候補: 1 \"Blog\", 2 \"Blog News\", 3 "
         "\"日記\""},
        {{"export", "blog"},
         "\"blog\" に当てはまるプロジェクトが複数あります: 1 \"Blog\", 2 \"Blog News\""},
        {{"add-item", "4", "--title", "x", "--url", "u"}, "プロジェクト \"4\" が見つかりません"},
    };
    const std::string before = Store();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const ProcessResult r = Corvane(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        ExpectOneLineError(r, c.error);
    }
    EXPECT_EQ(Store(), before);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CliTest, HelpDescribesEveryCommand) {
    const ProcessResult overview = RunProcess({CORVANE_EXECUTABLE, "--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* command : {"list", "export", "upload", "add-item", "import", "check"}) {
        EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos)
            << command;
        const ProcessResult help = RunProcess({CORVANE_EXECUTABLE, command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("使い方: corvane ") + command + " ", 0), 0u)
            << help.out;
        EXPECT_NE(help.out.find("--data-folder DIR"), std::string::npos);
    }
}

TEST_F(CliTest, ListShowsPositionNameItemsCheckedItemsAndLatestDate) {
    const ProcessResult active = Corvane({"list"});
    EXPECT_EQ(active.exitCode, 0) << active.err;
    EXPECT_EQ(active.out, "1\tBlog\t2\t1\t2026/03/05 09:30\n"
                          "2\tBlog News\t0\t0\t-\n"
                          "3\t日記\t1\t1\t2026/02/01 00:00\n");
    const ProcessResult trash = Corvane({"list", "--trash"});
    EXPECT_EQ(trash.exitCode, 0) << trash.err;
    EXPECT_EQ(trash.out, "1\tOld\t1\t1\t2025/01/01 00:00\n");
}

TEST_F(CliTest, ExportWritesTheBytesOfTheWindowsFeedWriter) {
    const auto list = Load();
    const std::string diary = BuildRss(*list->Items(2));
    ASSERT_NE(diary.find("encoding=\"EUC-JP\""), std::string::npos);

    // To the project's export target, by position or by name, or to a file of its own.
    ProcessResult r = Corvane({"export", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(tmp_.Path() + "/diary.rdf"), diary);
    r = Corvane({"export", "日記", "-o", tmp_.Path() + "/other.rdf"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(tmp_.Path() + "/other.rdf"), diary);
    r = Corvane({"export", "Blog", "--output=-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, BuildRss(*list->Items(0)));

    r = Corvane({"export", "Blog News"});
    EXPECT_EQ(r.exitCode, 1);
    ExpectOneLineError(r, "書き出し先が設定されていません");
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CliTest, CheckPrintsTheFindingsAndFailsOnlyOnErrors) {
    // "Blog" has no channel settings at all: errors, one line each, as the window lists them.
    const auto list = Load();
    ProcessResult r = Corvane({"check", "Blog"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto findings = CheckFeed(*list->Items(0));
    ASSERT_GT(CountErrors(findings), 0);
    std::string expected;
    for (const std::string& line : FormatFindings(*list->Items(0), findings))
        expected += line + "\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.out.find("エラー\t"), std::string::npos) << r.out;

    // A complete feed passes with nothing printed.
    SetOptions(0, [](TRssProjectOptions& o) {
        o.RssTitle = "Blog";
        o.SiteUrl = "https://example.jp/";
        o.RssUrl = "https://example.jp/index.rdf";
        o.RssDescription = "notes";
    });
    r = Corvane({"check", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CliTest, AddItemThenUploadPublishesTheItem) {
    PyFtpServer ftp("feeds", "pa ss&word");
    std::filesystem::create_directories(ftp.Home() + "/pub");
    UploadBlogTo(ftp, [&](TRssProjectOptions& o) {
        o.Ftp.Passive = true;
        o.Ftp.TargetDir = "pub";
        o.ExportOnUpload = true;
        o.ExportTarget = tmp_.Path() + "/published.rdf";
    });

    // Control characters that XML cannot carry never reach the store.
    ProcessResult r = Corvane({"add-item", "Blog", "--title", "春の記事\x01", "--url",
                               "https://example.jp/spring", "--date", "2026-03-03T08:15:00+09:00",
                               "--description", "-"},
                              "一行目\x07\r\n二行目\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto list = Load();
    const TRssProject& blog = *list->Items(0);
    // Sorted into the date order, newest first.
    EXPECT_EQ(Titles(blog), (std::vector<std::string>{"下書き", "春の記事", "古い記事"}));
    const TRssItem& added = *blog.Items.Items(1);
    EXPECT_EQ(added.Url, "https://example.jp/spring");
    EXPECT_EQ(DateTimeToStr(added.DateTime), "2026/03/03 8:15:00");
    EXPECT_EQ(added.Description, (TStringList{std::string("一行目"), std::string("二行目")}));
    EXPECT_TRUE(added.Checked);
    TIniFile ini;
    ini.LoadFromFile(StorePath("Corvane.ini"));
    // The history file keeps CP932, as it always did.
    EXPECT_EQ(ini.ReadString("History", "Title0"), Utf8ToCp932("春の記事"));
    EXPECT_EQ(ini.ReadString("History", "Url0"), "https://example.jp/spring");

    r = Corvane({"upload", "Blog", "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string feed = BuildRss(blog);
    EXPECT_NE(feed.find("春の記事"), std::string::npos);
    EXPECT_EQ(ftp.ReadFile("pub/blog.rdf"), AsciiStored(feed));
    EXPECT_EQ(ReadFile(tmp_.Path() + "/published.rdf"), feed);
    // The conversation, with the password masked.
    EXPECT_NE(r.err.find("Sent: CWD pub<EOL>"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Sent: pass  ***** <EOL>"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("pa ss&word"), std::string::npos);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CliTest, UploadShowsItsProgressOnATerminal) {
    PyFtpServer ftp;
    UploadBlogTo(ftp);
    const ProcessResult r = Corvane({"upload", "Blog"}, {}, true);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string size = std::to_string(BuildRss(*Load()->Items(0)).size());
    size_t at = 0;
    for (const std::string& step : {std::string("接続中..."), std::string("アップロード中..."),
                                    size + " Byte完了", std::string("接続終了")}) {
        at = r.err.find(step, at);
        EXPECT_NE(at, std::string::npos) << step << " in " << r.err;
    }
}

TEST_F(CliTest, AFailedUploadSaysWhyInItsExitCodeAndExportsNothing) {
    PyFtpServer ftp;
    struct Case {
        const char* password;
        const char* folder;
        const char* error;
        int exitCode;
    };
    const Case cases[] = {
        {"wrong", "", "接続失敗: 530", 5},
        {nullptr, "no-such-folder", "550", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        UploadBlogTo(ftp, [&](TRssProjectOptions& o) {
            if (c.password)
                o.Ftp.Password = c.password;
            o.Ftp.TargetDir = c.folder;
            o.ExportOnUpload = true;
            o.ExportTarget = tmp_.Path() + "/published.rdf";
        });
        const ProcessResult r = Corvane({"upload", "1", "--timeout", "20"});
        EXPECT_EQ(r.exitCode, c.exitCode);
        ExpectOneLineError(r, c.error);
        EXPECT_FALSE(std::filesystem::exists(tmp_.Path() + "/published.rdf"));
        EXPECT_TRUE(Leftovers().empty());
    }
}

TEST_F(CliTest, AServerThatStallsEndsTheCommandAtItsTimeout) {
    // A listening socket that nobody serves: the connection is made, no greeting ever comes.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    SetOptions(0, [&](TRssProjectOptions& o) {
        o.Ftp.Host = "127.0.0.1";
        o.Ftp.Port = ntohs(addr.sin_port);
    });
    THttpTestServer stalling({THttpTestServer::Response({}, true)});
    const std::string before = Store();

    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"upload", "1", "--timeout", "1"}, "接続失敗"},
        {{"import", "1", stalling.Url("/feed.rdf"), "--timeout", "1"}, "タイムアウトしました"},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(args[0]);
        const ProcessResult r = Corvane(args);
        EXPECT_EQ(r.exitCode, 6); // network
        ExpectOneLineError(r, error);
    }
    EXPECT_EQ(Store(), before);

    // While an upload waits on the silent server, the data folder is free: a saving command
    // runs, and so does the window.
    ChildProcess upload({CORVANE_EXECUTABLE, "--data-folder", data_, "upload", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(upload.Running());
    const ProcessResult added =
        Corvane({"add-item", "1", "--title", "while uploading", "--url", "https://example.jp/w"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    ChildProcess window({CORVANE_EXECUTABLE, "--data-folder", data_},
                        {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(WaitUntilLocked(StorePath("Corvane.lock")));
    EXPECT_TRUE(upload.Running());
    window.Kill();
    upload.Kill();
    ::close(silent);
}

// A command runs where there is no desktop: neither linked to nor loading a GUI library, and
// not dumpable while it holds the store's passwords.
TEST_F(CliTest, ACommandLoadsNoGuiLibraryAndIsNotDumpable) {
    const std::vector<std::string> gui = {"libQt6", "libxcb", "libX11", "libGL", "libwayland"};
    const ProcessResult ldd = RunProcess({"/usr/bin/ldd", CORVANE_EXECUTABLE});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
    for (const std::string& lib : gui)
        EXPECT_EQ(ldd.out.find(lib), std::string::npos) << ldd.out;

    // An import that waits on a silent server is a running command to look at. It runs as
    // another user, so that /proc shows whether it may be dumped: the files of a process that
    // may not are root's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the command as another user";
    char folderName[] = "/tmp/corvane-dump-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    std::filesystem::copy_file(StorePath("rss.xml"), folder + "/rss.xml");
    for (const std::string& path : {folder, folder + "/rss.xml"})
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    THttpTestServer stalling({THttpTestServer::Response({}, true)});
    ChildProcess command({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                          CORVANE_EXECUTABLE, "--data-folder", folder, "import", "1",
                          stalling.Url("/feed.rdf"), "--timeout", "30"});
    const std::string proc = "/proc/" + std::to_string(command.Pid());
    for (int i = 0; i < 400 && stalling.Requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_FALSE(stalling.Requests().empty());
    const std::string maps = ReadWhole(proc + "/maps");
    ASSERT_NE(maps.find("libcurl"), std::string::npos) << maps;
    for (const std::string& lib : gui)
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib;
    struct stat st {};
    ASSERT_EQ(::stat((proc + "/maps").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the command may be dumped";
    command.Kill();
    std::filesystem::remove_all(folder);
}

TEST_F(CliTest, ImportReadsAUrlOrAFileAndSaves) {
    const std::string feed = SourceFile("tests/ui/fixtures/two-items.rdf");
    THttpTestServer http({THttpTestServer::Ok(feed)});

    ProcessResult r = Corvane({"import", "Blog News", http.Url("/feed.rdf")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2 件のアイテムを取り込みました\n");
    ASSERT_FALSE(http.Requests().empty());
    EXPECT_EQ(http.Requests()[0].rfind("GET /feed.rdf HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(Titles(*Load()->Items(1)), (std::vector<std::string>{"新しい記事", "古い記事"}));

    r = Corvane(
        {"import", "3", std::string(CORVANE_TEST_SOURCE_DIR) + "/tests/ui/fixtures/two-items.rdf"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Titles(*Load()->Items(2)),
              (std::vector<std::string>{"新しい記事", "古い記事", "一月の話"}));

    // The same feed again adds nothing and says so; --keep-duplicates takes it all again.
    const std::string twoItems =
        std::string(CORVANE_TEST_SOURCE_DIR) + "/tests/ui/fixtures/two-items.rdf";
    r = Corvane({"import", "3", twoItems});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0 件のアイテムを取り込みました（取り込み済みの 2 件は飛ばしました）\n");
    EXPECT_EQ(Titles(*Load()->Items(2)),
              (std::vector<std::string>{"新しい記事", "古い記事", "一月の話"}));
    r = Corvane({"import", "3", twoItems, "--keep-duplicates"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2 件のアイテムを取り込みました\n");
    EXPECT_EQ(
        Titles(*Load()->Items(2)),
        (std::vector<std::string>{"新しい記事", "新しい記事", "古い記事", "古い記事", "一月の話"}));

    // Nothing to take, or nothing there: the store stays as it was.
    const std::string before = Store();
    THttpTestServer notFound({THttpTestServer::Status("404 Not Found", "")});
    const std::tuple<std::string, const char*, int> cases[] = {
        {std::string(CORVANE_TEST_SOURCE_DIR) + "/tests/ui/fixtures/not-rss.xml",
         "取り込めるアイテムがありませんでした", 1},
        {tmp_.Path() + "/missing.rdf", "missing.rdf\" がありません", 1},
        {notFound.Url("/gone"), "404 Not Found", 6},
        // Never sent: the password would travel in the clear.
        {"http://user:secret@127.0.0.1:" + std::to_string(http.Port()) + "/feed.rdf",
         "ユーザー名やパスワードを含むURLからは取り込めません", 6},
    };
    for (const auto& [source, error, exitCode] : cases) {
        SCOPED_TRACE(source);
        r = Corvane({"import", "3", source});
        EXPECT_EQ(r.exitCode, exitCode);
        ExpectOneLineError(r, error);
        EXPECT_EQ(Store(), before);
    }
    EXPECT_EQ(http.Requests().size(), 1u);
}

TEST_F(CliTest, AStoreFileThatCannotBeReadIsNeverReplaced) {
    const std::string damaged = "<?xml version=\"1.0\"?><rssprojects><rssproject>cut off";
    for (const char* file : {"rss.xml", "trash.xml"}) {
        SCOPED_TRACE(file);
        SetUp();
        WriteFileAtomic(StorePath(file), damaged);
        const std::string active = Store("rss.xml");

        std::vector<std::string> listArgs{"list"};
        if (std::string(file) == "trash.xml")
            listArgs.push_back("--trash");
        const ProcessResult list = Corvane(listArgs);
        EXPECT_EQ(list.exitCode, 1);
        ExpectOneLineError(list, std::string(file) +
                                     "\" はプロジェクトファイルとして読み込めませんでした");
        const ProcessResult add = Corvane({"add-item", "1", "--title", "t", "--url", "u"});
        EXPECT_EQ(add.exitCode, 1);
        ExpectOneLineError(add, file);
        EXPECT_EQ(Store(file), damaged);
        EXPECT_EQ(Store("rss.xml"), active);
        EXPECT_TRUE(Leftovers().empty()); // no copy either: nothing was saved
    }
}

TEST_F(CliTest, AFeedNeverLandsOnAFileOfTheDataFolder) {
    // A feed written over rss.xml would leave a well-formed file without a project in it.
    const std::string store = Store(), trash = Store("trash.xml");
    std::filesystem::create_symlink(StorePath("trash.xml"), tmp_.Path() + "/feed.rdf");
    for (const auto& [target, name] :
         {std::pair<std::string, std::string>{StorePath("rss.xml"), "rss.xml"},
          {tmp_.Path() + "/feed.rdf", "trash.xml"},
          {data_ + "/../data/Corvane.lock", "Corvane.lock"}}) {
        SCOPED_TRACE(target);
        const ProcessResult r = Corvane({"export", "1", "-o", target});
        EXPECT_EQ(r.exitCode, 1);
        ExpectOneLineError(r, "\" はデータフォルダーの " + name +
                                  " です。RSSの書き出し先にはほかのファイルを指定してください");
    }
    // A target set in the store is refused before anything is saved or sent.
    SetOptions(0, [&](TRssProjectOptions& o) {
        o.ExportOnSave = true;
        o.ExportOnUpload = true;
        o.ExportTarget = StorePath("rss.xml");
    });
    const std::string withTarget = Store();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add-item", "Blog", "--title", "t", "--url", "u"},
          std::vector<std::string>{"upload", "Blog"}, std::vector<std::string>{"export", "Blog"}}) {
        SCOPED_TRACE(args[0]);
        const ProcessResult r = Corvane(args);
        EXPECT_EQ(r.exitCode, 1);
        ExpectOneLineError(r, "はデータフォルダーの rss.xml です");
    }
    EXPECT_EQ(Store(), withTarget);
    EXPECT_EQ(Store("trash.xml"), trash);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_FALSE(std::filesystem::exists(StorePath("Corvane.ini")));
    EXPECT_NE(store, withTarget);
}

TEST_F(CliTest, AFailedSaveSaysWhatWasSavedAndARetryAddsTheItemOnce) {
    const std::string folder = tmp_.Path() + "/site";
    SetOptions(0, [&](TRssProjectOptions& o) {
        o.ExportOnSave = true;
        o.ExportTarget = folder + "/blog.rdf"; // a folder not made yet
    });
    const std::vector<std::string> add = {"add-item",   "Blog",  "--title",
                                          "新しい記事", "--url", "https://example.jp/new"};
    for (int run = 0; run < 2; ++run) {
        const ProcessResult r = Corvane(add);
        EXPECT_EQ(r.exitCode, 1);
        ExpectOneLineError(r, "blog.rdf\" を作成できません");
        ExpectOneLineError(r, "（保存できたファイル: \"" + StorePath("rss.xml") + "\"、\"" +
                                  StorePath("trash.xml") + "\"、\"" + StorePath("Corvane.ini") +
                                  "\"）");
        EXPECT_EQ(Titles(*Load()->Items(0)),
                  (std::vector<std::string>{"新しい記事", "下書き", "古い記事"}));
    }
    std::filesystem::create_directories(folder);
    ProcessResult r = Corvane(add);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "同じアイテムが既にあるため、追加しませんでした\n");
    EXPECT_EQ(Load()->Items(0)->Items.Count(), 3);
    EXPECT_EQ(ReadFile(folder + "/blog.rdf"), BuildRss(*Load()->Items(0)));

    // An item given its own date is another one when the date differs.
    std::vector<std::string> dated = add;
    dated.insert(dated.end(), {"--date", "2026-03-04T10:00:00+09:00"});
    for (int run = 0; run < 2; ++run) {
        r = Corvane(dated);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    EXPECT_EQ(Load()->Items(0)->Items.Count(), 4);
}

TEST_F(CliTest, AddItemOnANearlyFullDiskSavesEveryFile) {
    SmallDisk disk(tmp_.Path() + "/disk", "160m");
    if (!disk.Mounted())
        GTEST_SKIP() << "a small file system of its own needs root";
    data_ = tmp_.Path() + "/disk/data";
    std::filesystem::create_directories(data_);
    // Room for the new rss.xml and no more: the files after it need the room that the old one
    // gives back once it is let go, which a thread of its own does.
    TRssProjectList active, trash;
    bench::MakeWorkspace(active, 40, 2500, 1);
    bench::MakeWorkspace(trash, 1, 10, 2);
    active.SaveToFile(StorePath("rss.xml"));
    trash.SaveToFile(StorePath("trash.xml"));
    const size_t activeSize = Store().size();
    disk.LeaveFree(activeSize + 8192);

    const ProcessResult r = Corvane({"add-item", "1", "--title", "t", "--url", "u"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Load()->Items(0)->Items.Count(), 2501);
    EXPECT_EQ(Load("trash.xml")->Count(), 1);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CliTest, WhileAWindowHoldsTheDataFolderOnlyReadingCommandsRun) {
    PyFtpServer ftp;
    UploadBlogTo(ftp);
    ChildProcess window({CORVANE_EXECUTABLE, "--data-folder", data_},
                        {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitUntilLocked(StorePath("Corvane.lock")));
    const std::string before = Store();

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add-item", "1", "--title", "t", "--url", "u"},
          std::vector<std::string>{"import", "1", tmp_.Path() + "/none.rdf"}}) {
        const ProcessResult r = Corvane(args);
        EXPECT_EQ(r.exitCode, 3); // busy
        ExpectOneLineError(r, "は別の Corvane（ウィンドウかコマンド）が使っています");
    }
    EXPECT_EQ(Store(), before);

    EXPECT_EQ(Corvane({"list"}).exitCode, 0);
    EXPECT_EQ(Corvane({"export", "1", "-o", tmp_.Path() + "/x.rdf"}).exitCode, 0);
    const ProcessResult upload = Corvane({"upload", "1"});
    EXPECT_EQ(upload.exitCode, 0) << upload.err;
    EXPECT_EQ(ftp.ReadFile("blog.rdf"), AsciiStored(BuildRss(*Load()->Items(0))));
    EXPECT_TRUE(Leftovers().empty()); // its own temporary file, removed after use
    EXPECT_TRUE(window.Running());

    // A window that crashes leaves the folder free.
    window.Kill();
    const ProcessResult r = Corvane({"add-item", "1", "--title", "t", "--url", "u"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Load()->Items(0)->Items.Count(), 3);
}

// An FTPS project from the command line: no one can be asked, so a certificate that fails the
// checks stops the upload before the login; the certificate trusted in the window is accepted.
TEST_F(CliTest, FtpsUploadTrustsOnlyTheProjectsCertificate) {
    TempFolder certs, home;
    TestCertificates ca(certs.Path());
    const std::string cert = ca.SelfSigned("self");
    PyFtpsServer server(cert, home.Path());
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        UploadBlogTo(server, [&](TRssProjectOptions& o) {
            o.Ftp.Protocol = TUploadProtocol::Ftps;
            o.Ftp.TrustedCertificate = trusted ? TestCertificates::Fingerprint(cert) : "";
        });
        const ProcessResult r = Corvane({"upload", "Blog", "--verbose"});
        EXPECT_EQ(r.err.find(server.Password()), std::string::npos);
        if (trusted) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(ReadWhenComplete(home.Path() + "/blog.rdf", 1), BuildRss(*Load()->Items(0)));
            EXPECT_NE(r.err.find("Sent: PASS *****"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 4); // not trusted
            EXPECT_NE(
                r.err.find("corvane trust Blog --accept " + TestCertificates::Fingerprint(cert)),
                std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("Sent: USER"), std::string::npos) << r.err;
        }
    }
}

// What the upload refused, trust shows and accepts: the certificate goes into the project.
TEST_F(CliTest, TrustShowsTheCertificateAndAcceptsOnlyWhatTheServerPresents) {
    TempFolder certs, home;
    TestCertificates ca(certs.Path());
    const std::string cert = ca.SelfSigned("self");
    const std::string fingerprint = TestCertificates::Fingerprint(cert);
    PyFtpsServer server(cert, home.Path());
    UploadBlogTo(server, [&](TRssProjectOptions& o) { o.Ftp.Protocol = TUploadProtocol::Ftps; });

    ProcessResult r = Corvane({"trust", "Blog"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.out.find("フィンガープリント\t" + fingerprint + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("状態\t信頼されていません\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("理由\t"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("corvane trust Blog --accept " + fingerprint), std::string::npos);

    const std::string before = Store();
    r = Corvane({"trust", "Blog", "--accept", "AB:CD"});
    EXPECT_EQ(r.exitCode, 4);
    ExpectOneLineError(r, fingerprint);
    EXPECT_EQ(Store(), before);

    r = Corvane({"trust", "Blog", "--accept", fingerprint});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Load()->Items(0)->Options.Ftp.TrustedCertificate.str(), fingerprint);
    r = Corvane({"trust", "Blog"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("状態\t信頼済み\n"), std::string::npos) << r.out;
    r = Corvane({"upload", "Blog"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadWhenComplete(home.Path() + "/blog.rdf", 1), BuildRss(*Load()->Items(0)));

    // Plain FTP has nothing to trust.
    SetOptions(0, [](TRssProjectOptions& o) { o.Ftp.Protocol = TUploadProtocol::Ftp; });
    r = Corvane({"trust", "Blog"});
    EXPECT_EQ(r.exitCode, 1);
    ExpectOneLineError(r, "FTP（暗号化なし）");
}

// An SFTP project from the command line, by the password of an account made for the test: no
// one can be asked, so a host key that is not in known_hosts yet stops the upload; a known one
// lets the feed through, and the password shows in no output.
TEST_F(CliTest, SftpUploadByPasswordOnlyToAKnownHost) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a password login needs an account of its own, and only root can make one";
    TempFolder keys, home, accountHome;
    SshServer server(keys.Path());
    LocalAccount account(accountHome.Path());
    SetOptions(0, [&](TRssProjectOptions& o) {
        o.Ftp.Protocol = TUploadProtocol::Sftp;
        o.Ftp.Host = "127.0.0.1";
        o.Ftp.Port = server.Port();
        o.Ftp.User = account.Name();
        o.Ftp.Password = account.Password();
        o.Ftp.TargetFile = "blog.rdf";
    });
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "known host" : "unknown host");
        if (known) {
            std::filesystem::create_directories(home.Path() + "/.ssh");
            home.Write(".ssh/known_hosts", server.KnownHostsLine());
        }
        // known_hosts is the one under HOME; env replaces the variable rather than adding one.
        const ProcessResult r =
            RunProcess({"/usr/bin/env", "HOME=" + home.Path(), CORVANE_EXECUTABLE, "--data-folder",
                        data_, "upload", "Blog", "--verbose"});
        EXPECT_EQ(r.err.find(account.Password()), std::string::npos);
        if (known) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(ReadWhole(accountHome.Path() + "/blog.rdf"), BuildRss(*Load()->Items(0)));
        } else {
            EXPECT_EQ(r.exitCode, 4); // not trusted
            const std::string host = "[127.0.0.1]:" + std::to_string(server.Port());
            EXPECT_NE(r.err.find("corvane: upload: " + host), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("corvane trust Blog --accept SHA256:"), std::string::npos);
            EXPECT_FALSE(std::filesystem::exists(accountHome.Path() + "/blog.rdf"));
            EXPECT_FALSE(std::filesystem::exists(home.Path() + "/.ssh/known_hosts"));
        }
    }

    // The host key accepted from the command line goes into known_hosts.
    std::filesystem::remove(home.Path() + "/.ssh/known_hosts");
    auto asUser = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/env", "HOME=" + home.Path(), CORVANE_EXECUTABLE,
                                         "--data-folder", data_};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv);
    };
    ProcessResult r = asUser({"trust", "Blog"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    const size_t at = r.out.find("フィンガープリント\tSHA256:");
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t start = r.out.find('\t', at) + 1;
    const std::string fingerprint = r.out.substr(start, r.out.find('\n', start) - start);
    r = asUser({"trust", "Blog", "--accept", fingerprint + "x"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/.ssh/known_hosts"));
    r = asUser({"trust", "Blog", "--accept", fingerprint});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = asUser({"upload", "Blog"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Every character of the table goes in by the command line and out in both feeds, where the
// readers people use (xmllint, raptor, feedparser) read back exactly what was typed.
TEST_F(CliTest, EveryCharacterReachesTheStandardReadersInBothEncodings) {
    SetOptions(0, [](TRssProjectOptions& o) {
        o.NumExportItems = 100;
        o.RssTitle = "Blog";
        o.SiteUrl = "https://example.jp/";
        o.RssUrl = "https://example.jp/index.rdf";
    });
    const auto& table = UnicodeTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const ProcessResult r =
            Corvane({"add-item", "Blog", "--title", "T" + std::to_string(i) + ":" + table[i].text,
                     "--url", "https://example.jp/" + std::to_string(i), "--date",
                     "2026/04/01 9:" + std::to_string(10 + i) + ":00", "--description", "-"},
                    table[i].text);
        ASSERT_EQ(r.exitCode, 0) << table[i].name << ": " << r.err;
    }
    // A link with a character CP932 could not hold is published percent-encoded; Japanese
    // characters stay as every published link already has them.
    ASSERT_EQ(Corvane({"add-item", "Blog", "--title", "link", "--url",
                       "https://example.jp/é?q=日本", "--date", "2026/04/02"})
                  .exitCode,
              0);
    for (const char* encoding : {"UTF-8", "EUC-JP"}) {
        SCOPED_TRACE(encoding);
        SetOptions(0, [&](TRssProjectOptions& o) { o.RssEncoding = encoding; });
        const std::string feed = tmp_.Path() + "/feed.rdf";
        ASSERT_EQ(Corvane({"export", "Blog", "-o", feed}).exitCode, 0);
        EXPECT_EQ(RunProcess({"/usr/bin/xmllint", "--noout", feed}).exitCode, 0);
        const ProcessResult rapper =
            RunProcess({"/usr/bin/rapper", "-q", "-c", "-i", "rdfxml", "file://" + feed});
        EXPECT_EQ(rapper.exitCode, 0) << rapper.err;
        // feedparser gives each item's title, description and link, one per line, escaped.
        const ProcessResult parsed =
            RunProcess({"/usr/bin/python3", "-c",
                        "import sys, feedparser\n"
                        "d = feedparser.parse(sys.argv[1])\n"
                        "assert not d.bozo, d.bozo_exception\n"
                        "for e in d.entries:\n"
                        "    for v in (e.title, e.summary, e.link):\n"
                        "        sys.stdout.buffer.write(v.encode('unicode_escape') + b'\\n')\n",
                        feed});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
        auto escaped = [](const std::string& text) {
            const ProcessResult r = RunProcess(
                {"/usr/bin/python3", "-c",
                 "import sys; sys.stdout.buffer.write(sys.argv[1].encode('unicode_escape'))",
                 text});
            return r.out;
        };
        for (size_t i = 0; i < table.size(); ++i) {
            const std::string title = "T" + std::to_string(i) + ":" + table[i].text;
            EXPECT_NE(parsed.out.find(escaped(title) + "\n" + escaped(table[i].text) + "\n"),
                      std::string::npos)
                << table[i].name << "\n"
                << parsed.out;
        }
        EXPECT_NE(parsed.out.find(escaped("https://example.jp/%C3%A9?q=日本")), std::string::npos)
            << parsed.out;
    }
}

// A line break cannot stand in a link or a title, and bytes that are no UTF-8 are no text: both
// are said, never dropped or guessed.
TEST_F(CliTest, TextThatCannotBeTakenAsItIsIsRefused) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--title", "a", "--url", "https://example.jp/a\nb"}, "--url の値に改行は使えません"},
        {{"--title", "a\r\nb", "--url", "https://example.jp/"}, "--title の値に改行は使えません"},
        {{"--title", "caf\xE9", "--url", "https://example.jp/"},
         "--title の値が UTF-8 ではありません"},
    };
    const std::string before = Store();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"add-item", "Blog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Corvane(args);
        EXPECT_EQ(r.exitCode, 2) << c.error;
        ExpectOneLineError(r, c.error);
    }
    EXPECT_EQ(Store(), before);
}

// The system's own reason for a failure reaches the terminal in the user's language, as the
// characters it is.
TEST_F(CliTest, SystemReasonsAreReadableInJapanese) {
    const std::string target = tmp_.Path() + "/missing/feed.rdf";
    const ProcessResult r =
        RunProcess({CORVANE_EXECUTABLE, "--data-folder", data_, "export", "Blog", "-o", target}, {},
                   {"LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8", "LANGUAGE="});
    EXPECT_EQ(r.exitCode, 1);
    ExpectOneLineError(r, "そのようなファイルやディレクトリはありません");
}

} // namespace
