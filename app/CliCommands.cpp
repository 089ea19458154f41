// The subcommands that read or change the store: list, export, add-item, import.
#include "app/CommandLine.h"

#include "feed/FeedCheck.h"
#include "feed/FeedFile.h"
#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "model/Workspace.h"
#include "platform/Ascii.h"
#include "platform/Errors.h"
#include "platform/HttpGet.h"
#include "text/FeedText.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::unique_ptr<TWorkspace> OpenForReading(const TCliCall& call, TWorkspace::TStore store) {
    RequireDataFolder(call.dataFolder);
    auto workspace = std::make_unique<TWorkspace>(call.dataFolder);
    workspace->LoadWhole(store);
    return workspace;
}

// Commands that save take the data folder's lock first: a running window would overwrite what
// they save, or they what the window saves. A store file that cannot be read whole stops them
// before anything is written, since saving would replace it with the part that was read.
std::unique_ptr<TWorkspace> OpenForWriting(const TCliCall& call) {
    RequireDataFolder(call.dataFolder);
    auto workspace = std::make_unique<TWorkspace>(call.dataFolder);
    switch (workspace->Lock()) {
    case TFileLock::TState::Held:
        break;
    case TFileLock::TState::Busy:
        throw ECliFailure("データフォルダー \"" + call.dataFolder +
                          "\" は別の Corvane（ウィンドウかコマンド）が使っています。"
                          "終わってからもう一度実行してください");
    case TFileLock::TState::Unavailable:
        throw ECliFailure("データフォルダー \"" + call.dataFolder +
                          "\" をロックできません: " + workspace->LockError());
    }
    workspace->LoadWhole(TWorkspace::stActive);
    workspace->LoadWhole(TWorkspace::stTrash);
    workspace->LoadInputHistory();
    return workspace;
}

// What the window's save does with this project selected. A target that names a file of the
// data folder is refused before anything is written; a failure after the store files were saved
// names what was saved, so that a script knows what a retry will find.
void SaveWorkspace(TWorkspace& workspace, const TRssProject& project) {
    const std::string target = project.Options.ExportTarget.str();
    if (project.Options.ExportOnSave)
        workspace.CheckFeedTarget(target);
    std::vector<std::pair<std::string, std::function<void()>>> saves = {
        {workspace.FilePath(TWorkspace::RssFileName) + "\"、\"" +
             workspace.FilePath(TWorkspace::TrashFileName),
         [&workspace] { workspace.SaveProjectFiles(); }},
        {workspace.FilePath(TWorkspace::HistoryFileName),
         [&workspace] { workspace.SaveInputHistory(); }}};
    if (project.Options.ExportOnSave)
        saves.push_back({target, [&] { WriteRss(project, target); }});
    TWorkspace::SaveInOrder(saves);
}

// An item that a run before this one added already: the same title, URL and description, and
// the same date and time when one was given. A script that runs add-item again after a failure
// that came once the store was saved finds its item there.
bool HasSameItem(const TRssProject& project, const TRssItem& item, bool dateGiven) {
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TRssItem& other = *project.Items.Items(i);
        // The store keeps whole seconds.
        const bool sameDate = std::abs(other.DateTime - item.DateTime) < 0.5 / 86400;
        if (other.Title == item.Title && other.Url == item.Url &&
            other.Description == item.Description && (!dateGiven || sameDate))
            return true;
    }
    return false;
}

std::string ListDate(const TRssProject& project) {
    return project.Items.Count() == 0 ? "-" : FormatListDateTime(LatestItemDate(project));
}

TDateTime ParseDate(const std::string& text) {
    TDateTime value = 0;
    if (TryStrToDateTime(text, value))
        return value;
    if (text.find('T') != std::string::npos) {
        try {
            return W3CToDateTime(text);
        } catch (const std::exception&) {
        }
    }
    throw ECliUsage("add-item: 日付と時刻として読めません: " + text);
}

std::string ReadStandardInput() {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad())
        throw ECliFailure("標準入力を読めません");
    return text;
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
        throw ECliFailure("ユーザー名やパスワードを含むURLからは取り込めません。URLから"
                          "「ユーザー名:パスワード@」を除いてください");
}

std::string Fetch(const std::string& url, std::optional<std::chrono::milliseconds> timeout) {
    RefuseCredentials(url);
    THttpGet http;
    std::string data;
    if (!timeout) {
        http.Get(url, data);
        return data;
    }
    // A watchdog ends the request at the deadline; Abort may come from any thread.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool timedOut = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, *timeout, [&] { return done; })) {
            timedOut = true;
            http.Abort();
        }
    });
    auto stopWatchdog = [&] {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
    };
    try {
        http.Get(url, data);
    } catch (const std::exception&) {
        stopWatchdog();
        if (timedOut)
            throw ECliFailure("\"" + url + "\" の取得が --timeout の時間内に終わりませんでした");
        throw;
    }
    stopWatchdog();
    return data;
}

} // namespace

void WriteFeedFile(const TWorkspace& workspace, const TRssProject& project,
                   const std::string& target) {
    workspace.CheckFeedTarget(target);
    WriteRss(project, target);
}

int RunList(TCliCall& call) {
    const TWorkspace::TStore store =
        call.Has("--trash") ? TWorkspace::stTrash : TWorkspace::stActive;
    const auto workspace = OpenForReading(call, store);
    const TRssProjectList& list =
        store == TWorkspace::stTrash ? workspace->TrashProjects() : workspace->RssProjects();
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        const TRssProject& project = *list.Items(i);
        int checked = 0;
        for (int k = 0; k < project.Items.Count(); ++k)
            checked += project.Items.Items(k)->Checked ? 1 : 0;
        text += std::to_string(i + 1) + "\t" + project.GetTitle() + "\t" +
                std::to_string(project.Items.Count()) + "\t" + std::to_string(checked) + "\t" +
                ListDate(project) + "\n";
    }
    std::fwrite(text.data(), 1, text.size(), call.out);
    return 0;
}

int RunCheck(TCliCall& call) {
    const auto workspace = OpenForReading(call, TWorkspace::stActive);
    const TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    const std::vector<TFeedFinding> findings = CheckFeed(project);
    std::string text;
    for (const std::string& line : FormatFindings(project, findings))
        text += line + "\n";
    std::fwrite(text.data(), 1, text.size(), call.out);
    // A script gates a publish on the exit code; warnings alone do not stop it.
    return CountErrors(findings) > 0 ? 1 : 0;
}

int RunExport(TCliCall& call) {
    const auto workspace = OpenForReading(call, TWorkspace::stActive);
    const TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    const std::string* output = call.Value("--output");
    if (output && *output == "-") {
        const std::string feed = BuildRss(project);
        if (std::fwrite(feed.data(), 1, feed.size(), call.out) != feed.size() ||
            std::fflush(call.out) != 0)
            throw ECliFailure("標準出力に書けません");
        return 0;
    }
    std::string target = output ? *output : project.Options.ExportTarget.str();
    if (target.empty())
        throw ECliFailure(
            "プロジェクトに書き出し先が設定されていません。-o FILE で指定してください");
    WriteFeedFile(*workspace, project, target);
    return 0;
}

int RunAddItem(TCliCall& call) {
    const std::string* title = call.Value("--title");
    const std::string* url = call.Value("--url");
    if (!title || !url)
        throw ECliUsage(std::string("add-item: ") + (title ? "--url" : "--title") +
                        " がありません（corvane add-item --help を参照）");
    const std::string* date = call.Value("--date");
    const TDateTime when = date ? ParseDate(*date) : Now();
    const std::string* description = call.Value("--description");
    const std::string descriptionText = !description          ? std::string()
                                        : *description == "-" ? ReadStandardInput()
                                                              : *description;

    const auto workspace = OpenForWriting(call);
    TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));

    // As the window's new item: dated, placed on top, then sorted into the date order; a title
    // or URL that differs from the new item's enters the history as a commit of the field does.
    auto item = std::make_unique<TRssItem>();
    const std::string defaultTitle = item->Title;
    item->Title = ArgText(*title, "--title");
    item->Url = ArgText(*url, "--url");
    item->DateTime = when;
    item->Description = SplitLines(ArgText(descriptionText, "--description", true));
    item->Checked = !call.Has("--unchecked");
    if (item->Title != defaultTitle)
        workspace->InputHistory().AddTitleHistory(item->Title);
    if (!item->Url.empty())
        workspace->InputHistory().AddUrlHistory(item->Url);
    const bool added = !HasSameItem(project, *item, date != nullptr);
    if (added) {
        project.Items.Insert(0, std::move(item));
        project.Items.SortByDate();
    }

    // Saved all the same: what a failed run left unsaved (the trash, the history, the feed) is
    // written now.
    SaveWorkspace(*workspace, project);
    if (!added) {
        const std::string note = "同じアイテムが既にあるため、追加しませんでした\n";
        std::fwrite(note.data(), 1, note.size(), call.out);
    }
    return 0;
}

int RunImport(TCliCall& call) {
    const std::string& source = call.args[1];
    const auto timeout = TimeoutOption(call);
    const auto workspace = OpenForWriting(call);
    TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));

    std::string data;
    if (IsHttpUrl(source)) {
        data = Fetch(source, timeout);
    } else if (!ReadFeedFile(source, data)) {
        throw ECliFailure("ファイル \"" + source + "\" がありません");
    }

    TImportedItems imported = ReadNewItems(project, data, call.Has("--keep-duplicates"));
    const int added = static_cast<int>(imported.Items.size());
    if (added == 0 && imported.Skipped == 0)
        throw ECliFailure("取り込めるアイテムがありませんでした");
    AddImportedItems(project, imported);
    // Saved also when every item was there already: a run that failed after the store was saved
    // (the feed, say) is finished by running it again.
    SaveWorkspace(*workspace, project);
    std::string report = std::to_string(added) + " 件のアイテムを取り込みました";
    if (imported.Skipped > 0)
        report += "（取り込み済みの " + std::to_string(imported.Skipped) + " 件は飛ばしました）";
    report += "\n";
    std::fwrite(report.data(), 1, report.size(), call.out);
    return 0;
}
