/*
 * Loads and saves the two project lists and the input history of one data folder, and keeps a
 * store file that could not be read from being lost to a later save. LoadAll is the body of a
 * load: Load runs it directly, or collects the messages of the worker that StartLoading began.
 * LoadStore notes in unread_ what it could not read, and SaveProjectFiles settles those notes
 * through EnsureUnreadCopies before it writes. Problems of a load become messages, while LoadWhole
 * and the saves throw.
 */
#include "model/Workspace.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Errors.h"
#include "platform/LoginName.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Indexed by TStore, so the order must stay that of stActive = 0 and stTrash = 1.
const char* const StoreFileNames[2] = {TWorkspace::RssFileName, TWorkspace::TrashFileName};

// Makes one level only, so the folder above must be there first. Whatever already has that name is
// left as it is, its mode included.
void MakeFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        ::mkdir(path.c_str(), 0700);
}

// "/opt/app/prog" gives "/opt/app", "/prog" gives "/", and a bare "prog" gives ".". Slashes at the
// end go first, or "a/b/" would give "a/b" instead of "a".
std::string ParentFolder(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// Local time to the second: two calls within one second give the same text, which is why
// KeepUnreadCopy also numbers its names.
std::string NowStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// A message built from UTF-8 text and file-system paths.
std::string Message(const std::string& utf8) {
    return std::string(utf8);
}

// whyNot: where and what (CP932), or empty.
std::string NotLoadableMessage(const std::string& path, const std::string& whyNot) {
    std::string message =
        Message("\"" + path + "\" はプロジェクトファイルとして読み込めませんでした");
    if (!whyNot.empty())
        message += Message("（") + whyNot + Message("）");
    return message;
}

std::string OutOfMemoryMessage(const std::string& path) {
    return Message("メモリが足りないため \"" + path + "\" を読み込めません");
}

std::string DanglingLinkMessage(const std::string& path, const std::string& target) {
    return Message("\"" + path + "\" はリンクですが、リンク先の \"" + target +
                   "\" がありません。プロジェクトは読み込んでいません");
}

// The files of the data folder that only the workspace writes.
const char* const OwnFileNames[] = {TWorkspace::RssFileName, TWorkspace::TrashFileName,
                                    TWorkspace::HistoryFileName, TWorkspace::LockFileName};

} // namespace

TWorkspace::TWorkspace(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}

std::string TWorkspace::DefaultDataFolder() {
    std::string exe(PATH_MAX, '\0');
    // readlink puts no terminating zero, so n alone says where the path ends. On failure the
    // folder becomes "." and the result is relative to the current directory.
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    std::string folder = n > 0 ? ParentFolder(exe.substr(0, static_cast<size_t>(n))) : ".";
    // The root already ends in a slash: "/prog" must give "/user/", not "//user/".
    if (folder != "/")
        folder += '/';
    return folder + "user/" + GetLoginUserName();
}

std::string TWorkspace::FilePath(std::string_view name) const {
    std::string path = dataFolder_;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

void TWorkspace::CreateDataFolder() const {
    std::string folder = dataFolder_;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The upper folder first, since mkdir does not create missing parents. The slashes were cut
    // above so that ParentFolder and MakeFolder see the same last component.
    MakeFolder(ParentFolder(folder));
    MakeFolder(folder);
}

TFileLock::TState TWorkspace::Lock() {
    if (lock_.Held())
        return TFileLock::TState::Held;
    return lock_.TryLock(FilePath(LockFileName));
}

void TWorkspace::StartLoading() {
    // The future stays valid until Load takes its result, so a second call before that starts no
    // second worker over the same lists.
    if (loading_.valid())
        return;
    loaded_ = false;
    // The async policy is needed: with the default one the work could be put off until get() and
    // then run on the waiting thread.
    loading_ = std::async(std::launch::async, [this] {
        std::vector<std::string> messages;
        LoadAll(messages);
        // Taken only after the files are read, so NotifyWhenLoaded does not block for the length
        // of a load. It is held through the call of notify_, which makes a withdrawal wait for a
        // running one; for the same reason notify must not itself call NotifyWhenLoaded.
        const std::lock_guard<std::mutex> lock(loadingMutex_);
        loaded_ = true;
        if (notify_)
            notify_();
        // Lets go of whatever the function captured.
        notify_ = nullptr;
        return messages;
    });
}

bool TWorkspace::NotifyWhenLoaded(std::function<void()> notify) {
    const std::lock_guard<std::mutex> lock(loadingMutex_);
    // Checked and stored under one lock: either the worker finds notify when it ends, or loaded_
    // is already set and the caller is told false. No end of a load slips between the two.
    if (!loading_.valid() || loaded_) {
        notify_ = nullptr;
        return false;
    }
    notify_ = std::move(notify);
    return true;
}

std::vector<std::string> TWorkspace::Load() {
    // get() also empties the future, so a further Load reads the files again on the calling
    // thread.
    if (loading_.valid())
        return loading_.get();
    std::vector<std::string> messages;
    LoadAll(messages);
    return messages;
}

void TWorkspace::LoadAll(std::vector<std::string>& messages) {
    for (const char* name : {RssFileName, TrashFileName, HistoryFileName})
        RemoveLeftoverTemporaryFiles(FilePath(name));
    // The history has a try of its own, so its failure does not keep the stores from loading.
    // bad_alloc is caught first because it derives from std::exception, and its text would not
    // name the file.
    try {
        LoadInputHistory();
    } catch (const std::bad_alloc&) {
        messages.push_back(OutOfMemoryMessage(FilePath(HistoryFileName)));
    } catch (const std::exception& e) {
        messages.push_back(e.what());
    }
    LoadStore(stActive, messages);
    LoadStore(stTrash, messages);
}

void TWorkspace::LoadInputHistory() {
    history_.LoadInputHistory(FilePath(HistoryFileName));
}

// Records nothing in unread_, unlike LoadStore: the caller learns of a failure from the exception
// alone.
void TWorkspace::LoadWhole(TStore store) {
    TRssProjectList& list = lists_[store];
    list.Clear();
    const std::string path = FilePath(StoreFileNames[store]);
    std::string whyNot;
    try {
        const TLoadResult result = list.LoadFromFile(path, &whyNot);
        if (result == TLoadResult::NotFound) {
            // Not taken for an empty store: the projects may be on a disk that is not there.
            const std::string target = DanglingLinkTarget(path);
            if (!target.empty())
                throw EFileError(DanglingLinkMessage(path, target));
        }
        // Here NotFound means a plainly missing file, which counts as success with an empty list.
        if (result != TLoadResult::NotLoadable)
            return;
    } catch (...) {
        // Also reached by the EFileError thrown above; a list filled halfway must not stay behind.
        list.Clear();
        throw;
    }
    list.Clear();
    throw EConvertError(NotLoadableMessage(path, whyNot));
}

// A file loaded as it stands, or simply missing, returns without a message. NotLoadable and
// exceptions fall through to the second half, which tries to secure the file's bytes at once.
void TWorkspace::LoadStore(TStore store, std::vector<std::string>& messages) {
    const std::string path = FilePath(StoreFileNames[store]);
    std::string message;
    try {
        std::string whyNot;
        const TLoadResult result = lists_[store].LoadFromFile(path, &whyNot);
        if (result == TLoadResult::LoadedWithoutControlChars) {
            // Written by an earlier version; the next save writes the file without them.
            messages.push_back(
                Message("\"" + path + "\" に含まれていた制御文字を取り除いて読み込みました"));
            return;
        }
        if (result == TLoadResult::NotFound) {
            const std::string target = DanglingLinkTarget(path);
            if (target.empty())
                return;
            messages.push_back(DanglingLinkMessage(path, target));
            // The file may come back before a save (a disk mounted meanwhile): it was not read,
            // so a save keeps a copy of it first, as of any store file not read whole.
            unread_[store] = TUnreadStore{true, false, path, std::string()};
            return;
        }
        if (result != TLoadResult::NotLoadable)
            return;
        message = NotLoadableMessage(path, whyNot);
    } catch (const std::exception& e) {
        message = e.what();
    }

    // The file was not read whole; a later save would replace it with what was read, so its
    // bytes are kept in a copy beside it first.
    TUnreadStore& unread = unread_[store];
    unread.path = path;
    // Set before the read, so that if reading or copying throws, the store stays pending and the
    // next save tries again.
    unread.pending = true;
    try {
        // False only when the file does not exist; other failures to open or read it throw.
        unread.haveBytes = ReadWholeFile(path, unread.data);
        if (!unread.haveBytes)
            unread.pending = false; // gone meanwhile: nothing left to keep
        else
            KeepUnreadCopy(store);
    } catch (const std::exception& e) {
        message += '\n';
        message += dynamic_cast<const std::bad_alloc*>(&e) ? OutOfMemoryMessage(path) : e.what();
        message += '\n';
        message += Message("このファイルは、コピーを残せるまで保存で上書きされません");
    }
    // Both flags matter: a file that vanished is not pending either, but has no copy to name. By
    // now unread.path is the copy.
    if (!unread.pending && unread.haveBytes)
        message += '\n' + Message("元のファイルを \"" + unread.path + "\" に残しました");
    messages.push_back(message);
}

// Writes the kept bytes to a sibling named after the store file with the date and time added;
// unread.path then names the copy. Throws EFileError when the copy cannot be written.
void TWorkspace::KeepUnreadCopy(TStore store) {
    // Expects the bytes in unread.data and the store file's name in unread.path.
    TUnreadStore& unread = unread_[store];
    const std::string base = unread.path + "." + NowStamp();
    std::string copy = base + ".unread";
    // A name already taken gets a number before the ending: "rss.xml.<stamp>.unread", then
    // "rss.xml.<stamp>-2.unread", then "-3".
    for (int n = 2; FileExists(copy); ++n)
        copy = base + "-" + std::to_string(n) + ".unread";
    // The state changes only after this succeeds. If it throws, the bytes and the pending mark
    // remain for another try.
    WriteFileAtomic(copy, unread.data, 0600);
    unread.pending = false;
    unread.path = copy;
    unread.data.clear();
    // clear() alone would keep the buffer, which is as large as the store file was.
    unread.data.shrink_to_fit();
}

// Whatever is thrown here leaves SaveProjectFiles before its first write.
void TWorkspace::EnsureUnreadCopies() {
    for (TStore store : {stActive, stTrash}) {
        TUnreadStore& unread = unread_[store];
        if (!unread.pending)
            continue;
        // No bytes yet: the load could not read the file, or met a link without its target. Bytes
        // already held are used as they are, without a second read.
        if (!unread.haveBytes) {
            unread.haveBytes = ReadWholeFile(unread.path, unread.data);
            if (!unread.haveBytes) {
                // Nothing is there to be overwritten, so the save may go on.
                unread.pending = false;
                continue;
            }
        }
        KeepUnreadCopy(store);
    }
}

std::vector<std::string> TWorkspace::UnreadCopies() const {
    std::vector<std::string> copies;
    for (const TUnreadStore& unread : unread_)
        if (!unread.pending && unread.haveBytes)
            copies.push_back(unread.path);
    return copies;
}

void TWorkspace::SaveProjectFiles() {
    EnsureUnreadCopies();
    const std::string rss = FilePath(RssFileName), trash = FilePath(TrashFileName);
    // The lambdas capture by reference, which holds because SaveInOrder runs them before it
    // returns.
    SaveInOrder({{rss, [&] { lists_[stActive].SaveToFile(rss); }},
                 {trash, [&] { lists_[stTrash].SaveToFile(trash); }}});
}

void TWorkspace::SaveInOrder(
    const std::vector<std::pair<std::string, std::function<void()>>>& saves) {
    std::string saved;
    for (const auto& [path, save] : saves) {
        try {
            save();
        } catch (const std::exception& e) {
            // Nothing was written yet, so the exception goes on unchanged, with its own type. A
            // later failure becomes an EFileError that lists the finished files; the saves after
            // it are not run.
            if (saved.empty())
                throw;
            throw EFileError(e.what() + Message("\n（保存できたファイル: " + saved + "）"));
        }
        saved += (saved.empty() ? "\"" : "、\"") + path + "\"";
    }
}

std::string TWorkspace::OwnFileNamedBy(const std::string& dataFolder, const std::string& target) {
    std::string folder = dataFolder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // NamesSameFile compares the files themselves, not the spelling, so links and other ways to
    // write the path are found, as are names that do not exist yet.
    for (const char* name : OwnFileNames)
        if (NamesSameFile(target, folder + name))
            return name;
    return std::string();
}

void TWorkspace::CheckFeedTarget(const std::string& target) const {
    CheckFeedTarget(dataFolder_, target);
}

void TWorkspace::CheckFeedTarget(const std::string& dataFolder, const std::string& target) {
    const std::string own = OwnFileNamedBy(dataFolder, target);
    if (!own.empty())
        throw EFileError(Message("\"" + target + "\" はデータフォルダーの " + own +
                                 " です。RSSの書き出し先にはほかのファイルを指定してください"));
}

void TWorkspace::SaveInputHistory() const {
    history_.SaveInputHistory(FilePath(HistoryFileName));
}

void TWorkspace::DeleteUploadTempFile() const {
    ::unlink(UploadTempFile().c_str());
}

// For process 4321 the own name is "$temp.4321.rdf". ownName makes a difference only without a
// runtime folder.
std::string TWorkspace::UploadTempFile(bool ownName) const {
    const std::string runtime = RuntimeFolder();
    const std::string own = "$temp." + std::to_string(::getpid()) + ".rdf";
    if (runtime.empty())
        return FilePath(ownName ? own : std::string(UploadTempFileName));
    return runtime + "/" + own;
}

void TWorkspace::RemoveStaleUploadFiles() const {
    for (const std::string& folder : {RuntimeFolder(), dataFolder_}) {
        if (folder.empty())
            continue;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            // Prefix and ending take 6 + 4 = 10 characters, so a longer name has something between
            // them. "$temp.rdf" passes the first two tests by sharing its dot, but has only 9
            // characters and is left alone.
            if (!name.starts_with("$temp.") || !name.ends_with(".rdf") || name.size() <= 10)
                continue;
            const std::string_view digits = name.substr(6, name.size() - 10);
            // At most nine digits fit a 32-bit pid_t and cannot make stol throw.
            if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
                digits.size() > 9)
                continue;
            // Signal 0 sends nothing and only asks whether the process exists. A process of
            // another user answers EPERM, not ESRCH, so its file stays.
            const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
            // Only a file whose process is gone: a running upload keeps its own.
            if (::kill(pid, 0) != 0 && errno == ESRCH)
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    }
}
