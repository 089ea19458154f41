#include "platform/DataFolder.h"

#include "platform/Errors.h"

#include "platform/Cp932.h"
#include "platform/FileLock.h"
#include "platform/LoginName.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* LockFileName = "Corvane.lock";

// The base directory rules ignore a variable that is empty or not an absolute path.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ParentOf(const std::string& path) {
    const std::string p = Trimmed(path);
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void SyncFolder(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

std::string Reason(int err) {
    return ErrnoText(err);
}

std::string Message(const std::string& utf8) {
    return std::string(utf8);
}

// The names in a folder, "." and ".." left out; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return true;
}

// Removes a folder that holds only files, as the copy below leaves it.
void RemoveFlatFolder(const std::string& path) {
    std::vector<std::string> names;
    ListFolder(path, names);
    for (const std::string& name : names)
        ::unlink(Join(path, name).c_str());
    ::rmdir(path.c_str());
}

// Copies one regular file with its permission bits and flushes it; errno tells why not.
bool CopyFile(const std::string& from, const std::string& to) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        return false;
    const UniqueFd out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (out.get() < 0)
        return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
    return ::fsync(out.get()) == 0;
}

// The move between two file systems. The copy is made under a name of its own and renamed into
// place only when whole, so an interruption leaves the old folder whole and the new one absent.
std::string CopyAcross(const std::string& from, const std::string& to) {
    const std::string staging = to + ".moving";
    RemoveFlatFolder(staging); // a copy that an interrupted move left behind
    std::vector<std::string> names;
    if (!ListFolder(from, names))
        return Reason(errno);
    for (const std::string& name : names) {
        struct stat st {};
        if (::lstat(Join(from, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return Message("\"" + name + "\" は通常のファイルではないため移せません");
    }
    if (::mkdir(staging.c_str(), 0700) != 0)
        return Reason(errno);
    for (const std::string& name : names)
        if (!CopyFile(Join(from, name), Join(staging, name))) {
            const int err = errno;
            RemoveFlatFolder(staging);
            return Message("\"" + name + "\": ") + Reason(err);
        }
    SyncFolder(staging);
    if (::rename(staging.c_str(), to.c_str()) != 0) {
        const int err = errno;
        RemoveFlatFolder(staging);
        return Reason(err);
    }
    SyncFolder(ParentOf(to));
    // The new folder is whole from here on; what is left of the old one is a spare copy.
    RemoveFlatFolder(from);
    return {};
}

} // namespace

bool MakeOwnerFolders(const std::string& path) {
    const std::string folder = Trimmed(path);
    if (folder.empty() || IsFolder(folder))
        return !folder.empty();
    const std::string parent = ParentOf(folder);
    if (parent != folder && !IsFolder(parent) && !MakeOwnerFolders(parent))
        return false;
    ::mkdir(folder.c_str(), 0700);
    return IsFolder(folder);
}

TFolderPlaces DesktopPlaces() {
    TFolderPlaces places;
    std::string exe(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    places.executableFolder = n > 0 ? ParentOf(exe.substr(0, static_cast<size_t>(n))) : ".";
    places.home = AbsoluteEnv("HOME");
    places.dataHome = AbsoluteEnv("XDG_DATA_HOME");
    if (places.dataHome.empty() && !places.home.empty())
        places.dataHome = Join(places.home, ".local/share");
    places.login = GetLoginUserName();
    return places;
}

TDataFolderChoice ChooseDataFolder(const std::string& named, const TFolderPlaces& places) {
    using TKind = TDataFolderChoice::TKind;
    TDataFolderChoice choice;
    if (!named.empty()) {
        choice.path = named;
        choice.kind = TKind::Named;
        return choice;
    }
    const std::string portable = Join(Join(places.executableFolder, "user"), places.login);
    if (!places.login.empty() && IsFolder(portable)) {
        choice.path = portable;
        choice.kind = TKind::Portable;
        return choice;
    }
    // Without a home there is no desktop folder; the portable place is the one left.
    if (places.dataHome.empty()) {
        choice.path = portable;
        choice.kind = TKind::Portable;
        return choice;
    }
    choice.path = Join(places.dataHome, "corvane");
    choice.kind = TKind::Desktop;
    if (Exists(choice.path) || places.home.empty() || places.login.empty())
        return choice;
    const std::string old = Join(Join(places.home, ".local/opt/corvane/user"), places.login);
    if (!IsFolder(old))
        return choice;
    const std::string why = MoveDataFolder(old, choice.path);
    if (why.empty()) {
        choice.notice =
            Message("データフォルダーを \"" + old + "\" から \"" + choice.path + "\" に移しました");
        return choice;
    }
    choice.notice = Message("データフォルダー \"" + old + "\" を \"" + choice.path +
                            "\" に移せませんでした（") +
                    why + Message("）。今回は元の場所のまま使います");
    choice.path = old;
    choice.kind = TKind::OldInstall;
    return choice;
}

TDataFolderChoice ChooseDataFolder(const std::string& named) {
    return ChooseDataFolder(named, DesktopPlaces());
}

std::string MoveDataFolder(const std::string& from, const std::string& to) {
    if (Exists(to))
        return Message("移し先が既にあります");
    if (!MakeOwnerFolders(ParentOf(to)))
        return Message("\"" + ParentOf(to) + "\" を作成できません: ") + Reason(errno);
    // A Corvane still working in the old folder would go on saving there.
    TFileLock lock;
    if (lock.TryLock(Join(from, LockFileName)) == TFileLock::TState::Busy)
        return Message("別の Corvane が使っています");
    if (::rename(from.c_str(), to.c_str()) == 0) {
        SyncFolder(ParentOf(to));
        SyncFolder(ParentOf(from));
        return {};
    }
    const int err = errno;
    if (err != EXDEV)
        return Reason(err);
    lock.Release(); // the lock file is copied like the others
    return CopyAcross(from, to);
}

std::string SettingsFolder() {
    std::string base = AbsoluteEnv("XDG_CONFIG_HOME");
    if (base.empty()) {
        const std::string home = AbsoluteEnv("HOME");
        if (home.empty())
            return {};
        base = Join(home, ".config");
    }
    return Join(base, "corvane");
}

std::string RuntimeFolder() {
    const std::string base = AbsoluteEnv("XDG_RUNTIME_DIR");
    struct stat st {};
    // The base directory rules ask for a folder of the user's own, closed to everyone else.
    if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    std::string folder = Join(base, "corvane");
    ::mkdir(folder.c_str(), 0700);
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return folder;
}
