/*
 * Moves project passwords between the options that get saved and the keyring, and reads one back
 * on demand. A project carries the password text, a keyring id or both, and the text wins. The
 * keeper's steps share seen_: Remember and MoveForSave put ids in, and ForgetUnused clears only
 * ids found there that no listed or trashed project still uses. Clearing waits until the store
 * files are written, since until then the files on disk may name the old entries.
 */
#include "model/Passwords.h"

#include "model/RssObj.h"
#include "model/Workspace.h"
#include "platform/Cp932.h"
#include "platform/DataFolder.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <set>

namespace {

using Keyring::TResult;

// A message built from UTF-8 text.
std::string Message(const std::string& utf8) {
    return std::string(utf8);
}

std::string Quoted(const TRssProjectOptions& o) {
    return Message("\"") + o.Title.str() + Message("\"");
}

// What the desktop's keyring manager shows for the entry.
std::string Label(const TRssProjectOptions& o) {
    return "Corvane: " + o.Title.str() + " (" + o.Ftp.User.str() + "@" + o.Ftp.Host.str() + ")";
}

// The data folder as the entries name it: the same folder gives the same text however it was
// named on the command line.
std::string FolderKey(const TWorkspace& workspace) {
    // Given a null buffer, realpath allocates the result, so it is freed here. If it fails, as for
    // a folder that does not exist, the name serves as given.
    char* resolved = ::realpath(workspace.DataFolder().c_str(), nullptr);
    if (!resolved)
        return workspace.DataFolder();
    std::string folder = resolved;
    std::free(resolved);
    return folder;
}

// The trash is included because its projects keep their passwords and ids. f gets the options by
// reference and may change them.
template <class F> void ForEachProject(TWorkspace& workspace, F&& f) {
    for (TRssProjectList* list : {&workspace.RssProjects(), &workspace.TrashProjects()})
        for (int i = 0; i < list->Count(); ++i)
            f(list->Items(i)->Options);
}

} // namespace

bool KeyringEnabled() {
    const std::string folder = SettingsFolder();
    if (folder.empty())
        return true;
    TIniFile ini;
    try {
        ini.LoadFromFile(folder + "/settings.ini");
    } catch (const std::exception&) {
        return true; // the window reports this file's trouble when it saves its state
    }
    std::string value = ini.ReadString("Passwords", "Keyring").value_or("1");
    // " Off " becomes "off" and turns the keyring off; a value outside the four below, even an
    // empty one, leaves it on.
    value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return !(value == "0" || value == "false" || value == "no" || value == "off");
}

void ReadProjectPassword(const TRssProjectOptions& o, TSecretText& password) {
    WipeText(password.value());
    // With neither a password nor an id, the result is an empty password and no exception.
    if (!o.Ftp.Password.empty() || o.Ftp.KeyringId.empty()) {
        password.value() = o.Ftp.Password.str();
        return;
    }
    std::string error;
    switch (Keyring::Lookup(o.Ftp.KeyringId.str(), password, error)) {
    case TResult::Done:
        return;
    case TResult::NotFound:
        throw EPasswordUnavailable(Message("プロジェクト ") + Quoted(o) +
                                   Message(" のパスワードがキーリングにありません"));
    case TResult::NoService:
        throw EPasswordUnavailable(
            Message("プロジェクト ") + Quoted(o) +
            Message(" のパスワードはキーリングにありますが、キーリング（Secret "
                    "Service）に接続できません") +
            (error.empty() ? std::string() : Message(": ") + std::string(error)));
    case TResult::Failed:
        break;
    }
    throw EPasswordUnavailable(Message("プロジェクト ") + Quoted(o) +
                               Message(" のパスワードをキーリングから読めません: ") +
                               std::string(error));
}

void TPasswordKeeper::Remember(const TWorkspace& workspace) {
    for (const TRssProjectList* list : {&workspace.RssProjects(), &workspace.TrashProjects()})
        for (int i = 0; i < list->Count(); ++i)
            if (!list->Items(i)->Options.Ftp.KeyringId.empty())
                seen_.insert(list->Items(i)->Options.Ftp.KeyringId.str());
}

std::vector<std::string> TPasswordKeeper::MoveForSave(TWorkspace& workspace, bool keyringEnabled) {
    // Must come before the moves: an id replaced or emptied below would otherwise be missing from
    // seen_, and ForgetUnused would leave its entry behind.
    Remember(workspace);
    std::vector<std::string> messages;
    if (!Keyring::SessionBusPresent())
        return messages;
    const std::string folder = FolderKey(workspace);
    bool stopped = false; // the keyring failed once: the rest stay where they are
    ForEachProject(workspace, [&](TRssProjectOptions& o) {
        if (stopped)
            return;
        std::string error;
        if (keyringEnabled) {
            if (o.Ftp.Password.empty())
                return;
            // A new entry for every new password: another project that was given this one's
            // settings may still refer to the old entry.
            const std::string id = Keyring::NewId();
            const TResult result =
                Keyring::Store(id, folder, Label(o), o.Ftp.Password.str(), error);
            // The text is wiped only once the entry is stored, so a failed store leaves the
            // password in the options.
            if (result == TResult::Done) {
                o.Ftp.KeyringId = id;
                o.Ftp.Password.wipe();
                seen_.insert(id);
                return;
            }
            stopped = true;
            // Having no service is not reported: the password simply goes into the store file.
            if (result != TResult::NoService)
                messages.push_back(
                    Message("パスワードをキーリングに保存できませんでした: ") + std::string(error) +
                    '\n' + Message("パスワードはこれまでどおりプロジェクトファイルに保存します"));
            return;
        }
        if (o.Ftp.KeyringId.empty())
            return;
        if (!o.Ftp.Password.empty()) { // a new password: it goes into the store file
            o.Ftp.KeyringId = "";
            return;
        }
        TSecretText secret;
        // A missing entry is passed over: its id stays and the next project is tried. Other
        // failures stop the loop, so ten projects give one message, not ten.
        const TResult result = Keyring::Lookup(o.Ftp.KeyringId.str(), secret, error);
        if (result == TResult::Done) {
            o.Ftp.Password = secret.str();
            o.Ftp.KeyringId = "";
        } else if (result != TResult::NotFound) {
            stopped = true;
            messages.push_back(
                Message("キーリングのパスワードをプロジェクトファイルに戻せませんでした: ") +
                std::string(error) + '\n' +
                Message("キーリングを使える状態で、もう一度保存してください"));
        }
    });
    return messages;
}

void TPasswordKeeper::ForgetUnused(const TWorkspace& workspace) {
    if (seen_.empty() || !Keyring::SessionBusPresent() || !workspace.UnreadCopies().empty())
        return;
    std::vector<std::string> ids;
    std::string error;
    // When the listing fails, seen_ is untouched and a later call can try again.
    if (Keyring::IdsOfFolder(FolderKey(workspace), ids, error) != TResult::Done)
        return;
    std::set<std::string> used;
    for (const TRssProjectList* list : {&workspace.RssProjects(), &workspace.TrashProjects()})
        for (int i = 0; i < list->Count(); ++i)
            if (!list->Items(i)->Options.Ftp.KeyringId.empty())
                used.insert(list->Items(i)->Options.Ftp.KeyringId.str());
    // With ids a, b and c in the folder, a and b seen and only a used, just b is cleared. If
    // clearing returns Failed, the id stays in seen_ for the next call.
    for (const std::string& id : ids)
        if (seen_.count(id) != 0 && used.count(id) == 0 &&
            Keyring::Clear(id, error) != TResult::Failed)
            seen_.erase(id);
}
