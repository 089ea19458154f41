/*
 * Carries out the jobs that work on a workspace and its projects: saving, exporting, adding an
 * item, importing and preparing a feed's upload. Export targets are checked before anything is
 * written or sent, so a refused target leaves no half-done job. An import runs from
 * ReadFeedSource, which gets the bytes, through ReadImport, which picks the new items, to
 * ImportFeed, which adds them. An upload object writes its feed file when it is built, sends it in
 * Run and may remove it when destroyed.
 */
#include "publish/Jobs.h"

#include "feed/FeedFile.h"
#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "platform/Ascii.h"
#include "platform/Errors.h"
#include "platform/HttpGet.h"
#include "platform/SecretStore.h"
#include "text/FeedText.h"

#include <cmath>
#include <stdexcept>
#include <unistd.h>

void ExportFeed(const TWorkspace& workspace, const TRssProject& project, const std::string& target) {
    workspace.CheckFeedTarget(target);
    WriteRss(project, target);
}

void CheckExportOnSave(const TWorkspace& workspace, const TRssProject* selected) {
    if (selected && selected->Options.ExportOnSave)
        workspace.CheckFeedTarget(selected->Options.ExportTarget.str());
}

void ExportOnSave(const TWorkspace& workspace, const TRssProject* selected) {
    if (selected && selected->Options.ExportOnSave)
        ExportFeed(workspace, *selected, selected->Options.ExportTarget.str());
}

void SaveWorkspace(TWorkspace& workspace, const TRssProject* selected, bool withHistory) {
    CheckExportOnSave(workspace, selected);
    // Each entry pairs the file names to report with the step that writes them. The first step
    // writes two files, so its name joins two paths with the quotation marks between them. The
    // lambdas hold references, which is sound because the list is used up before this function
    // returns.
    std::vector<std::pair<std::string, std::function<void()>>> saves = {
        {workspace.FilePath(TWorkspace::RssFileName) + "\"、\"" +
             workspace.FilePath(TWorkspace::TrashFileName),
         [&workspace] { workspace.SaveProjectFiles(); }}};
    if (withHistory)
        saves.push_back({workspace.FilePath(TWorkspace::HistoryFileName),
                         [&workspace] { workspace.SaveInputHistory(); }});
    // The export comes last, so the workspace's own files are written before a target elsewhere
    // can fail.
    if (selected && selected->Options.ExportOnSave)
        saves.push_back({selected->Options.ExportTarget.str(),
                         [&] { ExportOnSave(workspace, selected); }});
    TWorkspace::SaveInOrder(saves);
}

namespace {

// An item that a run before this one added already: the same title, URL and description, and
// the same date and time when one was given.
bool HasSameItem(const TRssProject& project, const TRssItem& item, bool dateGiven) {
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TRssItem& other = *project.Items.Items(i);
        // The store keeps whole seconds.
        const bool sameDate = std::abs(other.DateTime - item.DateTime) < 0.5 / 86400;
        // Without a given date the new item carries the current time, which would differ on each
        // run, so dates are then left out of the comparison.
        if (other.Title == item.Title && other.Url == item.Url &&
            other.Description == item.Description && (!dateGiven || sameDate))
            return true;
    }
    return false;
}

bool IsHttpUrl(const std::string& text) {
    return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

// A user name or password in the URL would go to the server in the clear, in a header that the
// import's request never carries: such a URL is refused before anything is sent.
void RefuseCredentials(const std::string& url) {
    const size_t start = url.find("://") + 3;
    const size_t end = url.find_first_of("/?#", start);
    if (url.substr(start, end == std::string::npos ? std::string::npos : end - start).find('@') !=
        std::string::npos)
        throw ENetworkError("ユーザー名やパスワードを含むURLからは取り込めません。URLから"
                            "「ユーザー名:パスワード@」を除いてください");
}

std::string Fetch(const std::string& url, const TFetchOptions& options) {
    RefuseCredentials(url);
    THttpGet http;
    http.Timeout = options.Timeout;
    std::string data;
    const THttpResult result = http.Get(url, data);
    // Redirects are reported after the fetch has ended; when Get throws, none are.
    if (options.Redirected)
        for (const std::string& to : result.Redirects)
            options.Redirected(to);
    return data;
}

} // namespace

bool AddNewItem(TWorkspace& workspace, TRssProject& project, const TNewItem& fields) {
    auto item = std::make_unique<TRssItem>();
    // Read from the fresh item before its title is replaced, so that an unchanged default title
    // stays out of the history.
    const std::string defaultTitle = item->Title;
    item->Title = fields.Title;
    item->Url = fields.Url;
    item->DateTime = fields.Date ? *fields.Date : Now();
    item->Description = SplitLines(fields.Description);
    item->Checked = fields.Checked;
    if (item->Title != defaultTitle)
        workspace.InputHistory().AddTitleHistory(item->Title);
    if (!item->Url.empty())
        workspace.InputHistory().AddUrlHistory(item->Url);
    // Must come before the insertion, or the item would find itself. The history above is updated
    // even when the item turns out to be a duplicate.
    if (HasSameItem(project, *item, fields.Date.has_value()))
        return false;
    project.Items.Insert(0, std::move(item));
    project.Items.SortByDate();
    return true;
}

std::string ReadFeedSource(const std::string& source, const TFetchOptions& options) {
    if (IsHttpUrl(source))
        return Fetch(source, options);
    std::string data;
    if (!ReadFeedFile(source, data))
        throw EFileError("ファイル \"" + source + "\" がありません");
    return data;
}

TImportedItems ReadImport(const TRssProject& project, std::string_view data, bool keepDuplicates) {
    TImportedItems imported = ReadNewItems(project, data, keepDuplicates);
    // A feed whose items were all skipped is no error: the caller gets an empty list and the
    // skipped count.
    if (imported.Items.empty() && imported.Skipped == 0)
        throw std::runtime_error("取り込めるアイテムがありませんでした");
    return imported;
}

std::string ImportReport(const TImportCount& count) {
    std::string report = std::to_string(count.Added) + " 件のアイテムを取り込みました";
    if (count.Skipped > 0)
        report += "（取り込み済みの " + std::to_string(count.Skipped) + " 件は飛ばしました）";
    return report;
}

TImportCount ImportFeed(TRssProject& project, std::string_view data, bool keepDuplicates) {
    TImportedItems imported = ReadImport(project, data, keepDuplicates);
    // Counted before the items are added, so the numbers hold whatever AddImportedItems does to
    // the list.
    const TImportCount count{static_cast<int>(imported.Items.size()), imported.Skipped};
    AddImportedItems(project, imported);
    return count;
}

TFeedUpload::TFeedUpload(const TWorkspace& workspace, const TRssProject& project,
                         std::string password, bool keepFeed)
    // A feed that is not kept is named for this process, so that a window's upload and a
    // command's never share a file.
    : feedFile_(workspace.UploadTempFile(!keepFeed)), keepFeed_(keepFeed) {
    workspace.RemoveStaleUploadFiles();
    // Refused before anything is sent, rather than after the upload.
    if (project.Options.ExportOnUpload)
        workspace.CheckFeedTarget(project.Options.ExportTarget.str());
    // The feed is written here, not in Run, so the transfer sends the project as it was at this
    // moment and later edits do not reach it.
    WriteRss(project, feedFile_);
    upload_ = std::make_unique<TUpload>(project.Options.Ftp, std::move(password));
}

// Takes a finished file, so there is no workspace to clean up and no export target to check;
// keepFeed_ is true, which leaves the file to its owner.
TFeedUpload::TFeedUpload(std::string feedFile, const TFtpOptions& ftp, std::string password)
    : feedFile_(std::move(feedFile)), keepFeed_(true),
      upload_(std::make_unique<TUpload>(ftp, std::move(password))) {}

TFeedUpload::~TFeedUpload() {
    // The result is ignored, as a destructor has nobody to tell and the file may be gone already.
    if (!keepFeed_)
        ::unlink(feedFile_.c_str());
}

void TFeedUpload::Run() {
    upload_->Run(feedFile_);
}

void TFeedUpload::ExportAfterUpload(const TWorkspace& workspace, const TRssProject* project) {
    if (project && project->Options.ExportOnUpload)
        ExportFeed(workspace, *project, project->Options.ExportTarget.str());
}
