// The workspace on a real data folder: the start-up load with its unread-file copies, the
// strict load of the command line, saving, and the data folder's lock between processes.
#include "model/Workspace.h"

#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/Errors.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; it is handed to posix_spawn below.
extern char** environ;

namespace {

using corvane_test::TempFolder;

// A failed read is recorded as a test failure but does not stop the caller.
std::string ReadFile(const std::string& path) {
    std::string data;
    EXPECT_TRUE(ReadWholeFile(path, data)) << path;
    return data;
}

// A list of projects with one dated item each.
void SaveStore(const std::string& path, std::initializer_list<const char*> titles) {
    TRssProjectList list;
    for (const char* title : titles) {
        auto project = std::make_unique<TRssProject>();
        project->SetTitle(title);
        auto item = std::make_unique<TRssItem>();
        // The date gives each project a datetime element, which the fixture below searches for
        // when it spoils the second one.
        item->DateTime = 46000.5;
        project->Items.Add(std::move(item));
        list.Add(std::move(project));
    }
    list.SaveToFile(path);
}

std::vector<std::string> Titles(const TRssProjectList& list) {
    std::vector<std::string> titles;
    for (int i = 0; i < list.Count(); ++i)
        titles.push_back(list.Items(i)->GetTitle());
    return titles;
}

// Returns full paths, found by extension alone. Directory order is unspecified, so a direct
// comparison with another list is only sound for at most one copy.
std::vector<std::string> UnreadCopiesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".unread")
            names.push_back(entry.path().string());
    return names;
}

// The three ways a load can go wrong: text that is not well-formed, a document with a different
// root element, and a real store that fails partway through.
enum class Damage { NotXml, NotAStore, BadDateInSecondProject };

// One parameter set: the store file to damage, how, and the titles each list must hold after the
// start-up load. The undamaged store is expected in full.
struct DamagedStore {
    const char* file;
    Damage damage;
    std::vector<std::string> active; // what start-up reads
    std::vector<std::string> trash;
};

// Writes two good stores, then replaces the one named by the parameter with damaged bytes, so each
// test starts with exactly one unreadable file.
class DamagedStoreTest : public testing::TestWithParam<DamagedStore> {
protected:
    void SetUp() override {
        folder_ = tmp_.Path() + "/user/tester";
        std::filesystem::create_directories(folder_);
        SaveStore(folder_ + "/rss.xml", {"A", "B", "C"});
        SaveStore(folder_ + "/trash.xml", {"X"});
        const std::string path = folder_ + "/" + GetParam().file;
        // The NotXml text is the starting value; the two other kinds replace it below.
        damaged_ = "<?xml version=\"1.0\"?><rssprojects><rssproject>cut off";
        if (GetParam().damage == Damage::NotAStore) // a feed written over the store
            damaged_ = "<?xml version=\"1.0\"?><rdf:RDF><channel/></rdf:RDF>";
        if (GetParam().damage == Damage::BadDateInSecondProject) {
            damaged_ = ReadFile(path);
            // The inner find gives the first datetime element and the outer one continues a
            // character later, so it lands on the second, in project B. The replacement ends
            // before the closing tag, which keeps the XML well-formed and leaves only the value
            // wrong.
            const size_t second = damaged_.find("<datetime>", damaged_.find("<datetime>") + 1);
            damaged_.replace(second, damaged_.find("</datetime>", second) - second,
                             "<datetime>no date");
        }
        WriteFileAtomic(path, damaged_);
    }

    TempFolder tmp_;
    std::string folder_;
    // The exact bytes on disk before any load, against which the kept copy is compared.
    std::string damaged_;
};

// Follows a start-up with one bad file: the load reports it in a message instead of throwing,
// keeps a byte-for-byte copy, and a later save may then replace the original.
TEST_P(DamagedStoreTest, StartUpKeepsACopyBeforeAnySaveReplacesTheFile) {
    const DamagedStore& c = GetParam();
    TWorkspace workspace(folder_);
    const std::vector<std::string> messages = workspace.Load();

    EXPECT_EQ(Titles(workspace.RssProjects()), c.active);
    EXPECT_EQ(Titles(workspace.TrashProjects()), c.trash);
    const std::vector<std::string> copies = UnreadCopiesIn(folder_);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(workspace.UnreadCopies(), copies);
    // rfind from position 0 is a prefix test: the copy lies beside the store file and its name
    // begins with the store's name and a dot.
    EXPECT_EQ(copies[0].rfind(folder_ + "/" + c.file + ".", 0), 0u) << copies[0];
    EXPECT_EQ(ReadFile(copies[0]), damaged_);
    struct stat st {};
    ASSERT_EQ(::stat(copies[0].c_str(), &st), 0);
    // Store files can hold passwords, so the copy must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(copies[0]), std::string::npos) << messages[0];
    // Where and what: "1 行目 40 列目: ...".
    EXPECT_NE(messages[0].find(std::string(" 行目 ")), std::string::npos) << messages[0];

    // The save replaces the store file with what was read; the copy stays as it was.
    workspace.SaveProjectFiles();
    TRssProjectList saved;
    // The damaged file must now load as a proper store, which shows that the save really replaced
    // it.
    EXPECT_EQ(saved.LoadFromFile(folder_ + "/" + c.file), TLoadResult::Loaded);
    EXPECT_EQ(ReadFile(copies[0]), damaged_);
    // Saving must not make a second copy of a file already kept.
    EXPECT_EQ(UnreadCopiesIn(folder_).size(), 1u);
}

// The strict counterpart of the start-up load: it throws, and even for the bad date, where
// start-up keeps A and B, the list stays empty. It leaves no copy behind either.
TEST_P(DamagedStoreTest, StrictLoadRefusesAndKeepsNoPart) {
    const DamagedStore& c = GetParam();
    TWorkspace workspace(folder_);
    const TWorkspace::TStore store =
        std::string(c.file) == "rss.xml" ? TWorkspace::stActive : TWorkspace::stTrash;
    EXPECT_ANY_THROW(workspace.LoadWhole(store));
    EXPECT_EQ(workspace.List(store).Count(), 0);
    EXPECT_TRUE(UnreadCopiesIn(folder_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedStoreTest,
    testing::Values(DamagedStore{"rss.xml", Damage::NotXml, {}, {"X"}},
                    DamagedStore{"trash.xml", Damage::NotXml, {"A", "B", "C"}, {}},
                    DamagedStore{"rss.xml", Damage::NotAStore, {}, {"X"}},
                    // The projects before the faulty item stay; the one being read keeps its part.
                    DamagedStore{"rss.xml", Damage::BadDateInSecondProject, {"A", "B"}, {"X"}}));

// A directory in place of trash.xml exists but can be neither read nor copied. With no copy kept,
// the save must throw before writing anything, even the rss.xml that was read without trouble.
TEST(WorkspaceTest, SaveWaitsForTheCopyOfAStoreFileThatCouldNotBeRead) {
    TempFolder tmp;
    const std::string folder = tmp.Path() + "/user/tester";
    std::filesystem::create_directories(folder + "/trash.xml"); // cannot be read, nor copied
    SaveStore(folder + "/rss.xml", {"A"});
    const std::string before = ReadFile(folder + "/rss.xml");

    TWorkspace workspace(folder);
    const std::vector<std::string> messages = workspace.Load();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("上書きされません"), std::string::npos);
    // Makes the list differ from the file, so unchanged bytes afterwards prove that nothing was
    // written.
    workspace.RssProjects().Items(0)->SetTitle("changed");
    EXPECT_ANY_THROW(workspace.SaveProjectFiles());
    EXPECT_EQ(ReadFile(folder + "/rss.xml"), before);
}

// Missing store files are a normal first start: no message from the start-up load and no exception
// from the strict one.
TEST(WorkspaceTest, MissingFilesGiveAnEmptyWorkspaceAndFoldersOnlyForTheOwner) {
    TempFolder tmp;
    const std::string folder = tmp.Path() + "/user/tester";
    TWorkspace workspace(folder);
    workspace.CreateDataFolder();
    // The parent "user" did not exist either, so the intermediate folder must get the same
    // owner-only mode as the last one.
    for (const std::string& path : {tmp.Path() + "/user", folder}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
    EXPECT_TRUE(workspace.Load().empty());
    EXPECT_NO_THROW(workspace.LoadWhole(TWorkspace::stActive));
    EXPECT_EQ(workspace.RssProjects().Count() + workspace.TrashProjects().Count(), 0);
}

TEST(WorkspaceTest, AStoreLinkToAMissingFileIsSaidNotTakenForAnEmptyStore) {
    TempFolder tmp;
    const std::string folder = tmp.Path() + "/data";
    std::filesystem::create_directories(folder);
    // symlink does not need its target to exist, so this makes a dangling link. The name is
    // present in the folder, which sets it apart from a store that was never written.
    ASSERT_EQ(::symlink("/media/usb/rss.xml", (folder + "/rss.xml").c_str()), 0);

    TWorkspace workspace(folder);
    const std::vector<std::string> messages = workspace.Load();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              std::string("\"" + folder +
                          "/rss.xml\" はリンクですが、リンク先の \"/media/usb/rss.xml\" "
                          "がありません。プロジェクトは読み込んでいません"));
    // The command line, which cannot ask, refuses to go on.
    EXPECT_THROW(workspace.LoadWhole(TWorkspace::stActive), EFileError);

    // Should the file come back before a save, its projects are kept aside, not overwritten.
    TWorkspace window(folder);
    // Loads while the link still dangles, so this workspace has not read what the link will name
    // later.
    window.Load();
    window.RssProjects().Add(std::make_unique<TRssProject>());
    // Removes the link itself, not a target, so that a new link can take its name.
    std::filesystem::remove(folder + "/rss.xml");
    SaveStore(tmp.Path() + "/usb.xml", {"on the disk"});
    const std::string onTheDisk = ReadFile(tmp.Path() + "/usb.xml");
    // The link now leads to a real store this workspace has never loaded. The save must notice
    // that and copy its bytes first.
    ASSERT_EQ(::symlink((tmp.Path() + "/usb.xml").c_str(), (folder + "/rss.xml").c_str()), 0);
    window.SaveProjectFiles();
    ASSERT_EQ(window.UnreadCopies().size(), 1u);
    EXPECT_EQ(ReadFile(window.UnreadCopies()[0]), onTheDisk);
}

// Loading clears leftover temporary files of both stores and of the ini file without a message,
// and leaves the unrelated notes.txt alone. No trash.xml appears, as loading does not create
// missing stores.
TEST(WorkspaceTest, StartUpRemovesTheTemporaryFilesOfKilledSaves) {
    TempFolder tmp;
    const std::string folder = tmp.Path();
    SaveStore(folder + "/rss.xml", {"A"});
    for (const char* name :
         {"rss.xml.corvane-00000000deadbeef.tmp", "trash.xml.corvane-00000000deadbeef.tmp",
          "Corvane.ini.0123456789abcdef.tmp", "notes.txt"})
        std::ofstream(folder + "/" + name) << "left";
    TWorkspace workspace(folder);
    EXPECT_TRUE(workspace.Load().empty());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator has no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "rss.xml"}));
}

TEST(WorkspaceTest, AFeedNeverLandsOnAFileOnlyTheWorkspaceWrites) {
    TempFolder tmp;
    const std::string folder = tmp.Path() + "/data";
    std::filesystem::create_directories(folder);
    SaveStore(folder + "/rss.xml", {"A"});
    ASSERT_EQ(::symlink((folder + "/rss.xml").c_str(), (tmp.Path() + "/feed.rdf").c_str()), 0);
    // A hard link has no target to resolve: its path looks unrelated, and only the identity of the
    // file shows that it is rss.xml.
    ASSERT_EQ(::link((folder + "/rss.xml").c_str(), (tmp.Path() + "/hard.rdf").c_str()), 0);
    // The relative target "data" is resolved from the folder holding the link, so public_html
    // leads to the data folder.
    ASSERT_EQ(::symlink("data", (tmp.Path() + "/public_html").c_str()), 0);
    // Both the folder and the name count: feed.rdf inside the data folder is allowed, and so is an
    // rss.xml outside it.
    const struct {
        std::string target;
        const char* own; // the file it names, or "" for a target that is allowed
    } cases[] = {
        {folder + "/rss.xml", "rss.xml"},
        {tmp.Path() + "/feed.rdf", "rss.xml"},                // a link to it
        {tmp.Path() + "/hard.rdf", "rss.xml"},                // another name of it
        {tmp.Path() + "/public_html/trash.xml", "trash.xml"}, // not there yet, in a linked folder
        {folder + "/../data/Corvane.ini", "Corvane.ini"},
        {folder + "/Corvane.lock", "Corvane.lock"},
        {folder + "/feed.rdf", ""},
        {tmp.Path() + "/rss.xml", ""},
    };
    // Neither loaded nor locked: the check needs only the folder and the target path.
    TWorkspace workspace(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(TWorkspace::OwnFileNamedBy(folder, c.target), c.own);
        // A non-empty name means the target must be refused, with a message that gives both the
        // path as passed and the file it stands for.
        if (*c.own) {
            try {
                workspace.CheckFeedTarget(c.target);
                ADD_FAILURE() << "allowed";
            } catch (const EFileError& e) {
                EXPECT_EQ(e.what(),
                          std::string("\"" + c.target + "\" はデータフォルダーの " + c.own +
                                      " です。RSSの書き出し先にはほかのファイルを"
                                      "指定してください"));
            }
        } else {
            EXPECT_NO_THROW(workspace.CheckFeedTarget(c.target));
        }
    }
}

// The two stores are saved one after the other, not as a unit. When trash.xml fails, rss.xml is
// already replaced, and the message has to say so.
TEST(WorkspaceTest, AFailedSaveNamesTheFilesThatWereSaved) {
    TempFolder tmp;
    const std::string folder = tmp.Path();
    SaveStore(folder + "/rss.xml", {"A"});
    SaveStore(folder + "/trash.xml", {"X"});
    TWorkspace workspace(folder);
    // The load must succeed before trash.xml is spoiled; otherwise the save would be refused at
    // once, as in the unread-file test above, and rss.xml would not be written.
    ASSERT_TRUE(workspace.Load().empty());
    workspace.RssProjects().Items(0)->SetTitle("changed");
    // trash.xml cannot be replaced now.
    std::filesystem::remove(folder + "/trash.xml");
    // A file cannot be renamed over a directory, so replacing the store fails whatever the user's
    // rights.
    std::filesystem::create_directory(folder + "/trash.xml");
    try {
        workspace.SaveProjectFiles();
        ADD_FAILURE() << "saved";
    } catch (const EFileError& e) {
        const std::string message = std::string(e.what());
        EXPECT_EQ(message.rfind("ファイル \"" + folder + "/trash.xml\" を作成できません", 0), 0u)
            << message;
        EXPECT_NE(message.find("\n（保存できたファイル: \"" + folder + "/rss.xml\"）"),
                  std::string::npos)
            << message;
    }
    // Reads the file back to confirm that the message is true.
    TRssProjectList saved;
    ASSERT_EQ(saved.LoadFromFile(folder + "/rss.xml"), TLoadResult::Loaded);
    EXPECT_EQ(Titles(saved), (std::vector<std::string>{"changed"}));
}

TEST(WorkspaceTest, OneProcessAtATimeHoldsTheDataFolder) {
    TempFolder tmp;
    using State = TFileLock::TState;
    {
        // A folder that does not exist gives Unavailable with an error text, distinct from Busy,
        // which means another holder.
        TWorkspace missing(tmp.Path() + "/none");
        EXPECT_EQ(missing.Lock(), State::Unavailable);
        EXPECT_FALSE(missing.LockError().empty());
    }
    // Held by pointer so that reset can release the lock in the middle of the test.
    auto first = std::make_unique<TWorkspace>(tmp.Path());
    ASSERT_EQ(first->Lock(), State::Held);
    TWorkspace second(tmp.Path());
    // Both workspaces live in one process, so the lock must also exclude a second holder there,
    // not only other processes.
    EXPECT_EQ(second.Lock(), State::Busy);

    // A program started meanwhile (a browser from the about box) does not keep it.
    pid_t sleeper = -1;
    // posix_spawn takes an array of non-const char pointers, so these are writable arrays and not
    // literals.
    char sleep[] = "/bin/sleep", seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    // No file actions are given, so the child inherits every descriptor not marked close-on-exec.
    // It sleeps for 30 seconds, well past the next lock attempt.
    ASSERT_EQ(::posix_spawn(&sleeper, sleep, nullptr, nullptr, argv, environ), 0);
    first.reset();
    // The same object that was Busy can simply try again. This must succeed while the sleeper
    // still runs.
    EXPECT_EQ(second.Lock(), State::Held);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

// The child takes the lock and waits to be killed, so no destructor runs and only the system can
// free the lock.
TEST(WorkspaceTest, AProcessThatDiesLeavesTheLockFree) {
    TempFolder tmp;
    // The pipe tells the parent when the child has tried the lock; without it the parent could get
    // there first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        TWorkspace workspace(tmp.Path());
        const char state = workspace.Lock() == TFileLock::TState::Held ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    // Blocks until the child reports. The parent has closed its own write end, so a child that
    // dies early makes this return 0 and fail instead of hanging.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, 'y');

    TWorkspace workspace(tmp.Path());
    EXPECT_EQ(workspace.Lock(), TFileLock::TState::Busy);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Tried only after waitpid, since kill returns before the process is gone; once it is reaped
    // its descriptors are closed.
    EXPECT_EQ(workspace.Lock(), TFileLock::TState::Held);
}

} // namespace
