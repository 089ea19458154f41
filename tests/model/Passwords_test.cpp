// The passwords in a real Secret Service (gnome-keyring-daemon on a bus of the test's own): a save
// moves them from the store file into the keyring and leaves only a marker, an upload reads them
// back, the keyring setting brings them home again, and nothing is lost when the keyring cannot
// take them.
#include "model/Passwords.h"

#include "model/Workspace.h"
#include "platform/Cp932.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using corvane_test::PrivateKeyring;
using corvane_test::TempFolder;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<TRssProject> Project(const char* title, const char* password) {
    auto project = std::make_unique<TRssProject>();
    project->SetTitle(title);
    project->Options.Ftp.Host = "ftp.example.jp";
    project->Options.Ftp.User = "editor";
    project->Options.Ftp.Password = password;
    return project;
}

// The keyring of this test program, emptied before each test.
PrivateKeyring& TestKeyring() {
    PrivateKeyring& keyring = PrivateKeyring::Shared();
    keyring.Clear();
    return keyring;
}

// A data folder with two active projects and one in the trash, saved as an older version did.
struct Folder {
    TempFolder tmp;
    std::string path = tmp.Path() + "/data";

    Folder() {
        std::filesystem::create_directories(path);
        TWorkspace ws(path);
        ws.RssProjects().Add(Project("Blog", "s3cret-blog"));
        ws.RssProjects().Add(Project("NoPassword", ""));
        ws.TrashProjects().Add(Project("Old", "s3cret-old"));
        ws.SaveProjectFiles();
    }
    // The workspace as the window loads it, with its keeper.
    struct Session : TWorkspace {
        using TWorkspace::TWorkspace;
        TPasswordKeeper keeper;
    };
    std::unique_ptr<Session> Open() const {
        auto ws = std::make_unique<Session>(path);
        ws->Load();
        ws->keeper.Remember(*ws);
        return ws;
    }
    // The window's save.
    std::vector<std::string> Save(Session& ws, bool keyring = true) const {
        std::vector<std::string> messages = ws.keeper.MoveForSave(ws, keyring);
        ws.SaveProjectFiles();
        ws.keeper.ForgetUnused(ws);
        return messages;
    }
    std::string Store(const char* name = "rss.xml") const { return Read(path + "/" + name); }
    std::string Password(TWorkspace& ws, int project,
                         TWorkspace::TStore store = TWorkspace::stActive) {
        TSecretText password;
        ReadProjectPassword(ws.List(store).Items(project)->Options, password);
        return password.str();
    }
};

} // namespace

TEST(Passwords, SaveMovesThemIntoTheKeyringAndLeavesAMarker) {
    PrivateKeyring& keyring = TestKeyring();
    Folder folder;
    const std::string before = folder.Store();
    ASSERT_NE(before.find("<password>"), std::string::npos);

    auto ws = folder.Open();
    EXPECT_EQ(folder.Save(*ws), std::vector<std::string>());
    const std::string rss = folder.Store();
    const std::string trash = folder.Store("trash.xml");
    const auto count = [](const std::string& file, const std::string& what) {
        size_t n = 0;
        for (size_t at = file.find(what); at != std::string::npos; at = file.find(what, at + 1))
            ++n;
        return n;
    };
    for (const std::string* file : {&rss, &trash}) {
        EXPECT_EQ(count(*file, "<password>"), count(*file, "<password></password>"));
        EXPECT_EQ(count(*file, "s3cret"), 0u);
        EXPECT_NE(file->find("<keyring>"), std::string::npos);
    }
    // Without a password there is nothing to keep: that project's lines stay as they were.
    const auto block = [](const std::string& file, const char* title) {
        const size_t at = file.find(std::string("<rssproject title=\"") + title);
        return file.substr(at, file.find("</ftp>", at) - at);
    };
    EXPECT_EQ(block(rss, "NoPassword"), block(before, "NoPassword"));
    EXPECT_EQ(block(rss, "Blog").find("<keyring>"), block(rss, "Blog").rfind("<keyring>"));

    const auto entries = keyring.Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        EXPECT_EQ(e.folder, std::filesystem::canonical(folder.path).string());
        EXPECT_TRUE(e.secret == "s3cret-blog" || e.secret == "s3cret-old") << e.secret;
        EXPECT_NE(rss.find("<keyring>" + e.id + "</keyring>") == std::string::npos,
                  trash.find("<keyring>" + e.id + "</keyring>") == std::string::npos);
    }
    EXPECT_NE(entries[0].label.find("Corvane: "), std::string::npos);

    // The window's and the command line's upload read them back from a fresh load.
    auto again = folder.Open();
    EXPECT_EQ(again->RssProjects().Items(0)->Options.Ftp.Password.str(), "");
    EXPECT_EQ(folder.Password(*again, 0), "s3cret-blog");
    EXPECT_EQ(folder.Password(*again, 0, TWorkspace::stTrash), "s3cret-old");
    EXPECT_EQ(folder.Password(*again, 1), "");
    // Saved again with nothing new, nothing changes.
    folder.Save(*again);
    EXPECT_EQ(folder.Store(), rss);
    EXPECT_EQ(keyring.Entries().size(), 2u);
}

TEST(Passwords, EntriesFollowTheProjects) {
    PrivateKeyring& keyring = TestKeyring();
    Folder folder;
    auto ws = folder.Open();
    folder.Save(*ws);
    const std::string oldId = ws->RssProjects().Items(0)->Options.Ftp.KeyringId.str();

    // A new password makes a new entry; the old one goes once the files are saved. A project
    // given the other's settings shares its entry until one of them changes.
    ws->RssProjects().Items(1)->Options.Ftp.KeyringId = oldId;
    ws->RssProjects().Items(0)->Options.Ftp.Password = "n3w-password";
    folder.Save(*ws);
    const std::string newId = ws->RssProjects().Items(0)->Options.Ftp.KeyringId.str();
    EXPECT_NE(newId, oldId);
    EXPECT_EQ(keyring.Entries().size(), 3u);
    EXPECT_EQ(folder.Password(*ws, 1), "s3cret-blog");

    // The trash emptied and the sharing project's password cleared: their entries go.
    ws->TrashProjects().Clear();
    ws->RssProjects().Items(1)->Options.Ftp.KeyringId = "";
    folder.Save(*ws);
    const auto entries = keyring.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, newId);
    EXPECT_EQ(entries[0].secret, "n3w-password");
}

TEST(Passwords, NothingIsForgottenWhileAStoreFileWasNotReadWhole) {
    PrivateKeyring& keyring = TestKeyring();
    Folder folder;
    auto ws = folder.Open();
    folder.Save(*ws);
    ASSERT_EQ(keyring.Entries().size(), 2u);

    // The trash file cannot be read: its project's entry must outlive the save, even when
    // this run saw it referred to before.
    const std::string trash = folder.Store("trash.xml");
    std::ofstream(folder.path + "/trash.xml", std::ios::binary)
        << trash.substr(0, trash.size() / 2);
    auto broken = folder.Open();
    ASSERT_EQ(broken->TrashProjects().Count(), 0);
    broken->keeper.Remember(*ws);
    folder.Save(*broken);
    EXPECT_EQ(keyring.Entries().size(), 2u);

    // An older version wrote the file back without the marker: the entry stays, unseen.
    auto old = folder.Open();
    old->RssProjects().Items(0)->Options.Ftp.KeyringId = "";
    old->SaveProjectFiles();
    auto after = folder.Open();
    folder.Save(*after);
    EXPECT_EQ(keyring.Entries().size(), 2u);
}

TEST(Passwords, KeyringSettingOffBringsThemBackIntoTheStore) {
    PrivateKeyring& keyring = TestKeyring();
    Folder folder;
    auto ws = folder.Open();
    folder.Save(*ws);
    ASSERT_EQ(keyring.Entries().size(), 2u);

    auto back = folder.Open();
    EXPECT_EQ(folder.Save(*back, /*keyring*/ false), std::vector<std::string>());
    EXPECT_EQ(folder.Store().find("<keyring>"), std::string::npos);
    EXPECT_EQ(folder.Store("trash.xml").find("<keyring>"), std::string::npos);
    EXPECT_EQ(keyring.Entries().size(), 0u);
    auto plain = folder.Open();
    EXPECT_EQ(plain->RssProjects().Items(0)->Options.Ftp.Password.str(), "s3cret-blog");

    // The setting comes from settings.ini of the settings folder.
    const std::string config = keyring.Home() + "/config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_TRUE(KeyringEnabled());
    std::filesystem::create_directories(config + "/corvane");
    std::ofstream(config + "/corvane/settings.ini") << "[Window]\r\n[Passwords]\r\nKeyring=0\r\n";
    EXPECT_FALSE(KeyringEnabled());
    std::ofstream(config + "/corvane/settings.ini") << "[Passwords]\r\nKeyring=1\r\n";
    EXPECT_TRUE(KeyringEnabled());
    ::unsetenv("XDG_CONFIG_HOME");
}

// Without a session bus the passwords stay where they are, and an upload says why it has none.
TEST(Passwords, WithoutAKeyringNothingMovesAndNothingIsLost) {
    PrivateKeyring& keyring = TestKeyring();
    Folder folder;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    {
        auto ws = folder.Open();
        const std::string before = folder.Store();
        EXPECT_EQ(folder.Save(*ws), std::vector<std::string>());
        EXPECT_EQ(folder.Store(), before);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.Env().substr(25).c_str(), 1);
    {
        auto ws = folder.Open();
        folder.Save(*ws);
    }
    // The keyring that holds them is out of reach: the marker stays, the upload cannot go on.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    auto ws = folder.Open();
    EXPECT_EQ(folder.Save(*ws), std::vector<std::string>());
    EXPECT_NE(folder.Store().find("<keyring>"), std::string::npos);
    try {
        folder.Password(*ws, 0);
        ADD_FAILURE() << "no error";
    } catch (const EPasswordUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("キーリング"), std::string::npos) << e.what();
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.Env().substr(25).c_str(), 1);
}
