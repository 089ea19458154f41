// The workspace: both project lists, the input history, and the data folder that keeps them.
// The window and the command line both work through it.
#pragma once

#include "model/InputHistory.h"
#include "model/RssObj.h"
#include "platform/FileLock.h"

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TWorkspace {
public:
    enum TStore { stActive = 0, stTrash = 1 };

    static constexpr const char* RssFileName = "rss.xml";
    static constexpr const char* TrashFileName = "trash.xml";
    static constexpr const char* HistoryFileName = "Corvane.ini";
    static constexpr const char* UploadTempFileName = "$temp.rdf";
    static constexpr const char* LockFileName = "Corvane.lock";

    // dataFolder: file-system bytes. Nothing is read or created yet.
    explicit TWorkspace(std::string dataFolder);
    TWorkspace(const TWorkspace&) = delete;
    TWorkspace& operator=(const TWorkspace&) = delete;

    // The folder of the running executable + "/user/" + the login name (the "user" folder itself,
    // with its slash, when the login name is unknown).
    static std::string DefaultDataFolder();

    const std::string& DataFolder() const { return dataFolder_; }
    // DataFolder + "/" + name.
    std::string FilePath(std::string_view name) const;
    // The feed of an upload: in the session's runtime folder (memory, emptied at logout) when
    // there is one, named for this process, else "$temp.rdf" in the data folder (the window's),
    // or, for a process that shares the folder (ownName), named for it there too.
    std::string UploadTempFile(bool ownName = false) const;
    // Removes the feeds of uploads that processes no longer running left behind (a kill), in
    // the runtime folder and the data folder. A failure is not reported.
    void RemoveStaleUploadFiles() const;

    TRssProjectList& RssProjects() { return lists_[stActive]; }
    const TRssProjectList& RssProjects() const { return lists_[stActive]; }
    TRssProjectList& TrashProjects() { return lists_[stTrash]; }
    const TRssProjectList& TrashProjects() const { return lists_[stTrash]; }
    TRssProjectList& List(TStore store) { return lists_[store]; }
    TInputHistory& InputHistory() { return history_; }
    const TInputHistory& InputHistory() const { return history_; }

    // Creates the data folder and the folder above it when missing, open to their owner only
    // (the stores hold FTP passwords). A failure is not reported: the first save shows it.
    void CreateDataFolder() const;

    // One process per data folder: takes the lock of the folder without waiting. Held until
    // this workspace goes; a process that dies loses it with its descriptors.
    TFileLock::TState Lock();
    bool Locked() const { return lock_.Held(); }
    const std::string& LockError() const { return lock_.Error(); }

    // Start-up of the window: the input history, then rss.xml, then trash.xml. Each failure is
    // a message (CP932) and the load goes on. A store file that exists but was not read whole is
    // kept as a copy beside it ("<name>.<yyyymmdd-hhnnss>.unread") before any save may replace
    // it; while no copy could be written, saving is refused. A store file that is a link to a
    // missing file is said, and reads as empty; should the file be there by the save, it is kept
    // as such a copy first. Temporary files that killed saves of the folder's files left are
    // removed first.
    std::vector<std::string> Load();
    // Begins Load() on a worker thread; the next Load() waits for it and returns its messages.
    // Nothing of the workspace may be touched in between. The window's start reads the files
    // this way while the display and the window are being set up, and then while the window
    // stands empty.
    void StartLoading();
    // While a load begun by StartLoading is under way: keeps notify, to be called once on the
    // loading thread as the load ends, and returns true. Otherwise (no load begun, or it has
    // ended) returns false and never calls notify. An empty notify withdraws the one kept, after
    // which it is no longer called, nor running.
    bool NotifyWhenLoaded(std::function<void()> notify);

    // For callers that cannot ask anyone (the command line): reads the store file whole or
    // throws, leaving the list empty. A missing file gives an empty list; a link to a file that
    // is missing is an error.
    void LoadWhole(TStore store);
    // Throws EFileError naming the file when it exists but cannot be read.
    void LoadInputHistory();

    // rss.xml, then trash.xml, each replaced atomically. Throws EFileError; a store file that
    // was not read whole and has no copy yet stops the save before anything is written, and a
    // failure of trash.xml says that rss.xml was saved.
    void SaveProjectFiles();
    // Runs saves in order, each named by the file it writes. When one fails after others have
    // written their files, its error goes on with those files named: a caller that reports it
    // says exactly what is on the disk. Throws EFileError.
    static void
    SaveInOrder(const std::vector<std::pair<std::string, std::function<void()>>>& saves);

    // The feed of a project must never land on a file of the data folder that only the
    // workspace writes (the store files, the history, the lock): throws EFileError saying so
    // when target (file-system bytes) names one of them, links followed.
    void CheckFeedTarget(const std::string& target) const;
    static void CheckFeedTarget(const std::string& dataFolder, const std::string& target);
    // The name of that file ("rss.xml" ...) when target names one in dataFolder, else empty.
    static std::string OwnFileNamedBy(const std::string& dataFolder, const std::string& target);
    void SaveInputHistory() const;
    // A failure is not reported.
    void DeleteUploadTempFile() const;

    // The copies kept of store files that were not read whole (file-system paths).
    std::vector<std::string> UnreadCopies() const;

private:
    // A store file that exists but was not read whole.
    struct TUnreadStore {
        bool pending = false;   // no copy written yet: saving must wait for one
        bool haveBytes = false; // the file's bytes are in data
        std::string path;       // the store file, then its copy
        std::string data;
    };

    void LoadAll(std::vector<std::string>& messages);
    void LoadStore(TStore store, std::vector<std::string>& messages);
    void KeepUnreadCopy(TStore store);
    void EnsureUnreadCopies();

    std::string dataFolder_;
    TRssProjectList lists_[2];
    TInputHistory history_;
    TUnreadStore unread_[2];
    TFileLock lock_;
    std::mutex loadingMutex_; // guards loaded_ and notify_
    bool loaded_ = false;     // the load begun by StartLoading has ended
    std::function<void()> notify_;
    // Last, so that it goes first: a load under way is waited for before what it fills goes.
    std::future<std::vector<std::string>> loading_;
};
