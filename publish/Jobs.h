// The jobs the window and the command line both run on a workspace: saving (then exporting when
// the project asks for it), exporting, adding an item, importing, and an upload of a project's
// feed. Each face only asks for them and reports what they did.
#pragma once

#include "feed/RssReader.h"
#include "model/Workspace.h"
#include "platform/DateTime.h"
#include "publish/Upload.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Writes the project's feed to target (file-system bytes). A target that names a file of the data
// folder (the store files, the history, the lock) is refused with EFileError; a device or a pipe
// is written into, never replaced.
void ExportFeed(const TWorkspace& workspace, const TRssProject& project, const std::string& target);

// The export a save makes when the selected project (or null) asks for it: CheckExportOnSave
// refuses a target that names a file of the data folder, before anything is saved;
// ExportOnSave writes the feed.
void CheckExportOnSave(const TWorkspace& workspace, const TRssProject* selected);
void ExportOnSave(const TWorkspace& workspace, const TRssProject* selected);

// A save as the window's save does it, with selected the project selected (or null): rss.xml,
// trash.xml, the input history when withHistory, then the feed to the export target when the
// selected project asks for it. The target is checked before anything is written; a failure after
// some files were saved names them (TWorkspace::SaveInOrder).
void SaveWorkspace(TWorkspace& workspace, const TRssProject* selected, bool withHistory);

// An item to add, as the window's new item has it once its fields are filled.
struct TNewItem {
    std::string Title;
    std::string Url;
    std::string Description; // lines separated by any line break
    std::optional<TDateTime> Date; // now when not given
    bool Checked = true;
};
// Adds the item to the top of project and sorts the items by date, and a title or URL that
// differs from a new item's enters the input history, as commits of the fields do. An item with
// the same title, URL and description (and the same date when one was given) that the project
// holds already is not added again: a script that runs its command again after a failure finds
// it there. Returns whether it was added. Saves nothing.
bool AddNewItem(TWorkspace& workspace, TRssProject& project, const TNewItem& item);

// How a feed to import is fetched.
struct TFetchOptions {
    // The longest the server may stay silent; zero for no limit.
    std::chrono::milliseconds Timeout{120000};
    // Told each redirect, with where it leads.
    std::function<void(const std::string&)> Redirected;
};
// The bytes of a feed to import: an http:// or https:// URL is fetched, anything else is a file.
// A URL that holds a user name or a password is refused before anything is sent: the import's
// request never carries them, and they would travel in the clear. Throws ENetworkError or
// EFileError.
std::string ReadFeedSource(const std::string& source, const TFetchOptions& options);

// What an import did: the items added, and those left out as the project held them already.
struct TImportCount {
    int Added = 0;
    int Skipped = 0;
};
// The new items of a feed for project (ReadNewItems), not added yet: the window adds them as
// one undoable step. Throws std::runtime_error "取り込めるアイテムがありませんでした" when the
// feed has no item at all.
TImportedItems ReadImport(const TRssProject& project, std::string_view data, bool keepDuplicates);
// What both faces tell of an import: "2 件のアイテムを取り込みました", and the items left out.
std::string ImportReport(const TImportCount& count);
// The new items of a feed appended to project and sorted in (ReadImport).
TImportCount ImportFeed(TRssProject& project, std::string_view data, bool keepDuplicates);

// An upload of a project's feed as both faces run it: the feed written to a temporary file of
// this process, its transfer (Transfer(), on any thread), then the feed to the export target when
// the project asks for it. The export target is checked before anything is written or sent.
class TFeedUpload {
public:
    // password: the one to log in with. keepFeed: the temporary file stays when the upload goes
    // (the window's "$temp.rdf", deleted when it closes); else it is removed then.
    TFeedUpload(const TWorkspace& workspace, const TRssProject& project, std::string password,
                bool keepFeed);
    // A feed already written to feedFile, sent as it is; the file is kept.
    TFeedUpload(std::string feedFile, const TFtpOptions& ftp, std::string password);
    ~TFeedUpload();
    TFeedUpload(const TFeedUpload&) = delete;
    TFeedUpload& operator=(const TFeedUpload&) = delete;

    TUpload& Transfer() { return *upload_; }
    // The transfer of the feed; throws EUploadError.
    void Run();
    // After a transfer that succeeded: the feed of project as it is now (the window's may have
    // changed meanwhile, or gone: null) to its export target, when it asks for it.
    static void ExportAfterUpload(const TWorkspace& workspace, const TRssProject* project);

    const std::string& FeedFile() const { return feedFile_; }

private:
    std::string feedFile_;
    bool keepFeed_;
    std::unique_ptr<TUpload> upload_;
};
