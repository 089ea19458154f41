// Which data folder is used, and the one move from the old install place: done whole or not at
// all, whatever was there, and never while another Corvane works in the old folder.
#include "platform/DataFolder.h"

#include "platform/Cp932.h"
#include "platform/FileLock.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;
using corvane_test::TempFolder;
using TKind = TDataFolderChoice::TKind;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a lost file shows up as
// a failed comparison with the expected text and not as an exception.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are made first, since an output stream does not create them. The stream is a
// temporary, so the bytes are flushed and the file closed when the statement ends, before the next
// call looks at it.
void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A home with the executable in <home>/bin, as a package or the run script installs it.
struct Home {
    // Must stay declared before places: members are initialised in the order of declaration, and
    // places is built from tmp.Path().
    TempFolder tmp;
    TFolderPlaces places{tmp.Path() + "/bin", tmp.Path(), tmp.Path() + "/.local/share", "tester"};
    std::string Old() const { return tmp.Path() + "/.local/opt/corvane/user/tester"; }
    std::string Desktop() const { return places.dataHome + "/corvane"; }
    std::string Portable() const { return places.executableFolder + "/user/tester"; }

    // The old layout as earlier versions left it.
    void MakeOld() const {
        // The three files differ in content, so a file that is lost, cut short or mixed up with
        // another fails in ExpectOldMovedTo.
        Write(Old() + "/rss.xml", "<rssprojects>active</rssprojects>");
        Write(Old() + "/trash.xml", "<rssprojects/>");
        Write(Old() + "/Corvane.ini", "[History]\r\n");
        ::chmod(Old().c_str(), 0700);
        ::chmod((Old() + "/rss.xml").c_str(), 0600);
    }
    // Also called with Old() itself, where it proves that a refused move left the contents and the
    // access rights as they were. An ASSERT in here ends only this helper, and the calling test
    // goes on.
    void ExpectOldMovedTo(const std::string& folder) const {
        EXPECT_EQ(Read(folder + "/rss.xml"), "<rssprojects>active</rssprojects>");
        EXPECT_EQ(Read(folder + "/trash.xml"), "<rssprojects/>");
        EXPECT_EQ(Read(folder + "/Corvane.ini"), "[History]\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // Only the bits of group and others are tested here; the owner's bits are left open. The
        // file below is held to its exact mode, so a copy made with default rights such as 0644
        // fails.
        EXPECT_EQ(st.st_mode & 077, 0u);
        ASSERT_EQ(::stat((folder + "/rss.xml").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
};

} // namespace

TEST(DataFolder, ChoiceWithoutAnOldInstall) {
    struct Case {
        const char* what;
        std::string named;
        bool portable;
        bool desktop;
        TKind kind;
    };
    // Each row takes away what won in the row above: first the name, then the portable folder,
    // then the desktop's folder. That pins the order of precedence, down to a desktop folder that
    // is chosen although it does not exist.
    const Case cases[] = {
        {"named wins over all", "/some/where", true, true, TKind::Named},
        {"portable beside the executable", "", true, true, TKind::Portable},
        {"the desktop's", "", false, true, TKind::Desktop},
        {"the desktop's, not made yet", "", false, false, TKind::Desktop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each row, so that folders made for one row cannot decide the next.
        Home home;
        if (c.portable)
            fs::create_directories(home.Portable());
        if (c.desktop)
            fs::create_directories(home.Desktop());
        const TDataFolderChoice choice = ChooseDataFolder(c.named, home.places);
        EXPECT_EQ(choice.kind, c.kind);
        const std::string expected = c.kind == TKind::Named      ? c.named
                                     : c.kind == TKind::Portable ? home.Portable()
                                                                 : home.Desktop();
        EXPECT_EQ(choice.path, expected);
        // With no old install there is nothing to tell the user. A notice is expected only when a
        // move was made or failed.
        EXPECT_EQ(choice.notice, "");
        EXPECT_EQ(fs::exists(home.Desktop()), c.desktop); // choosing creates nothing
    }
}

TEST(DataFolder, OldInstallIsMovedOnceWithAMessage) {
    Home home;
    home.MakeOld();
    const TDataFolderChoice first = ChooseDataFolder("", home.places);
    EXPECT_EQ(first.kind, TKind::Desktop);
    EXPECT_EQ(first.path, home.Desktop());
    EXPECT_NE(first.notice.find("移しました"), std::string::npos);
    // The notice has to name the place the data came from, not just say that it moved.
    EXPECT_NE(first.notice.find(home.Old()), std::string::npos);
    home.ExpectOldMovedTo(home.Desktop());
    EXPECT_FALSE(fs::exists(home.Old()));

    // Once there, the desktop's folder is used and the old place is not looked at again.
    home.MakeOld();
    // Both folders exist now. The call must neither merge them nor report anything, and the checks
    // below find the files of both places untouched.
    const TDataFolderChoice second = ChooseDataFolder("", home.places);
    EXPECT_EQ(second.path, home.Desktop());
    EXPECT_EQ(second.notice, "");
    EXPECT_EQ(Read(home.Old() + "/rss.xml"), "<rssprojects>active</rssprojects>");
    EXPECT_EQ(Read(home.Desktop() + "/trash.xml"), "<rssprojects/>");
}

TEST(DataFolder, OldInstallStaysWhereItIsWhenItCannotMove) {
    struct Case {
        const char* what;
        std::function<void(Home&)> prepare;
        const char* reason; // part of the notice
    };
    // Declared outside the cases because the lock has to outlast prepare: a lock local to the
    // lambda would be destroyed before ChooseDataFolder runs.
    std::unique_ptr<TFileLock> busy;
    const Case cases[] = {
        {"the data home cannot be made",
         [](Home& home) {
             // A plain file stands where a parent folder would be needed, so making the data home
             // fails whatever rights the test runs with. Taking away write permission would not
             // stop root.
             Write(home.tmp.Path() + "/file", "not a folder");
             home.places.dataHome = home.tmp.Path() + "/file/share";
         },
         "を作成できません"},
        {"another Corvane works in it",
         [&busy](Home& home) {
             busy = std::make_unique<TFileLock>();
             // This process plays the other Corvane, so the lock must also shut out a second
             // attempt from the same process. The ASSERT leaves only the lambda; if it fails, the
             // checks after prepare still run.
             ASSERT_EQ(busy->TryLock(home.Old() + "/Corvane.lock"), TFileLock::TState::Held);
         },
         "別の Corvane が使っています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Home home;
        home.MakeOld();
        c.prepare(home);
        const TDataFolderChoice choice = ChooseDataFolder("", home.places);
        EXPECT_EQ(choice.kind, TKind::OldInstall);
        EXPECT_EQ(choice.path, home.Old());
        const std::string notice = choice.notice;
        // Two parts of the notice are checked: that the move failed, which is common to both
        // cases, and the reason, which is the case's own.
        EXPECT_NE(notice.find("移せませんでした"), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
        home.ExpectOldMovedTo(home.Old()); // all still there
        // dataHome is read after prepare may have changed it, so this looks at the place the move
        // was really aimed at.
        EXPECT_FALSE(fs::exists(home.places.dataHome + "/corvane"));
        // Lets go of the lock before home, and the lock file in it, is removed at the end of the
        // pass. In the first case the pointer is null and this does nothing.
        busy.reset();
    }
}

// Across two file systems the folder is copied: under a name of its own first, renamed into
// place when whole. A copy that an interrupted move left behind is thrown away and made anew.
TEST(DataFolder, MoveAcrossFileSystems) {
    Home home;
    // /dev/shm is shared by the whole machine, so the process id keeps test runs at the same time
    // apart.
    const std::string other = "/dev/shm/corvane-test-" + std::to_string(::getpid());
    struct stat a {
    }, b{};
    // With equal device numbers a plain rename would do and the copying would not be tested, so
    // the test is skipped then, as it is when either folder cannot be examined.
    if (::stat("/dev/shm", &b) != 0 || ::stat(home.tmp.Path().c_str(), &a) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // The folder lies outside home.tmp, so it needs its own removal. A destructor does it even
    // when a failed ASSERT leaves the test early.
    struct Cleanup {
        std::string path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{other};
    home.MakeOld();
    // The leftover holds the wrong bytes under a name the move also uses. If the move kept or
    // resumed it, rss.xml would read "half a copy" afterwards.
    Write(other + "/corvane.moving/rss.xml", "half a copy");

    // An empty result means success; otherwise the result is the reason for the failure.
    EXPECT_EQ(MoveDataFolder(home.Old(), other + "/corvane"), "");
    home.ExpectOldMovedTo(other + "/corvane");
    EXPECT_FALSE(fs::exists(other + "/corvane.moving"));
    EXPECT_FALSE(fs::exists(home.Old()));

    // Something that is not a plain file is not copied: nothing moves, nothing is lost.
    home.MakeOld();
    // A subfolder serves as the thing that is not a plain file.
    fs::create_directories(home.Old() + "/backup");
    // The reason comes in code page 932 and is converted so that the search and the failure output
    // work on UTF-8.
    const std::string why = Cp932ToUtf8(MoveDataFolder(home.Old(), other + "/again"));
    EXPECT_NE(why.find("backup"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(other + "/again"));
    EXPECT_FALSE(fs::exists(other + "/again.moving"));
    home.ExpectOldMovedTo(home.Old());
}

TEST(DataFolder, FoldersFromTheEnvironment) {
    TempFolder tmp;
    const std::string runtime = tmp.Path() + "/run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::string open = tmp.Path() + "/open";
    // The mode given to mkdir is cut down by the umask: under 077 the folder would end up as 0700
    // and no longer be open to others. The chmod after it sets the mode for certain.
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ::chmod(open.c_str(), 0755);
    struct Case {
        const char* runtimeDir;
        std::string expected;
    };
    // The rows keep bare pointers into runtime and open, so both strings must live, unchanged,
    // until the loop is done.
    const Case cases[] = {
        {runtime.c_str(), runtime + "/corvane"},
        {"relative/run", ""},         // ignored, as the rules say
        {open.c_str(), ""},           // others may enter it
        {"/nonexistent/corvane", ""}, // not there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtimeDir);
        ::setenv("XDG_RUNTIME_DIR", c.runtimeDir, 1);
        EXPECT_EQ(RuntimeFolder(), c.expected);
    }
    struct stat st {};
    // The first row did more than return a path: RuntimeFolder made the folder, and for the owner
    // alone.
    ASSERT_EQ(::stat((runtime + "/corvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");

    ::setenv("HOME", tmp.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative XDG_CONFIG_HOME is ignored and .config under HOME is used. HOME points into the
    // temporary folder, so the expected path does not depend on who runs the test.
    EXPECT_EQ(SettingsFolder(), tmp.Path() + "/.config/corvane");
    ::setenv("XDG_CONFIG_HOME", (tmp.Path() + "/cfg").c_str(), 1);
    EXPECT_EQ(SettingsFolder(), tmp.Path() + "/cfg/corvane");

    EXPECT_TRUE(MakeOwnerFolders(tmp.Path() + "/a/b/c"));
    // Each level that had to be made gets 0700, not just the last one.
    for (const char* part : {"/a", "/a/b", "/a/b/c"}) {
        ASSERT_EQ(::stat((tmp.Path() + part).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << part;
    }
}
