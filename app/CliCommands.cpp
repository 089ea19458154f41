// The subcommands that read or change the store: list, export, add-item, import.
#include "app/CommandLine.h"

#include "feed/FeedCheck.h"
#include "feed/FeedFile.h"
#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "model/Workspace.h"
#include "platform/Ascii.h"
#include "platform/Errors.h"
#include "publish/Jobs.h"
#include "text/FeedText.h"

#include <nlohmann/json.hpp>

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

// "-" fills the column of a project without items, so LatestItemDate is asked only about a project
// that has some.
std::string ListDate(const TRssProject& project) {
    return project.Items.Count() == 0 ? "-" : FormatListDateTime(LatestItemDate(project));
}

// Takes everything up to the end of input, line breaks included; whether they may stay is decided
// by ArgText in the caller.
std::string ReadStandardInput() {
    std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    if (std::cin.bad())
        throw ECliFailure("標準入力を読めません");
    return text;
}

} // namespace

// Builds the whole answer, JSON or text, before WriteOut is called once, so a failure halfway
// through the list prints no partial table. With no projects the JSON is an empty array and the
// text is empty.
int RunList(TCliCall& call) {
    const TWorkspace::TStore store =
        call.Has("--trash") ? TWorkspace::stTrash : TWorkspace::stActive;
    const auto workspace = OpenForReading(call, store);
    const TRssProjectList& list =
        store == TWorkspace::stTrash ? workspace->TrashProjects() : workspace->RssProjects();
    nlohmann::json json = nlohmann::json::array();
    std::string text;
    for (int i = 0; i < list.Count(); ++i) {
        const TRssProject& project = *list.Items(i);
        int checked = 0;
        for (int k = 0; k < project.Items.Count(); ++k)
            checked += project.Items.Items(k)->Checked ? 1 : 0;
        if (call.Has("--json")) {
            // An empty project gets a null "latest" here, where the text form has "-". Positions
            // count from 1, as ResolveProject expects them back.
            json.push_back(
                {{"position", i + 1},
                 {"name", project.GetTitle()},
                 {"items", project.Items.Count()},
                 {"published", checked},
                 {"latest", project.Items.Count() == 0
                                ? nlohmann::json()
                                : nlohmann::json(DateTimeToW3C(LatestItemDate(project)))}});
            continue;
        }
        text += std::to_string(i + 1) + "\t" + TsvField(project.GetTitle()) + "\t" +
                std::to_string(project.Items.Count()) + "\t" + std::to_string(checked) + "\t" +
                ListDate(project) + "\n";
    }
    WriteOut(call, call.Has("--json") ? json.dump(2) + "\n" : text);
    return 0;
}

int RunCheck(TCliCall& call) {
    const auto workspace = OpenForReading(call, TWorkspace::stActive);
    const TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    const std::vector<TFeedFinding> findings = CheckFeed(project);
    if (call.Has("--json")) {
        nlohmann::json json = nlohmann::json::array();
        // Item is an index from 0, and a negative one becomes null in JSON. Index 2 is written as
        // 3, the position the items command shows for it.
        for (const TFeedFinding& f : findings)
            json.push_back({{"level", f.Level == TFindingLevel::Error ? "error" : "warning"},
                            {"item", f.Item < 0 ? nlohmann::json() : nlohmann::json(f.Item + 1)},
                            {"subject", FindingSubject(project, f)},
                            {"message", f.Message}});
        WriteOut(call, json.dump(2) + "\n");
    } else {
        std::string text;
        for (const TFeedFinding& f : findings)
            text += TsvField(LevelName(f.Level)) + "\t" + TsvField(FindingSubject(project, f)) +
                    "\t" + TsvField(f.Message) + "\n";
        WriteOut(call, text);
    }
    // A script gates a publish on the exit code; warnings alone do not stop it.
    return CountErrors(findings) > 0 ? 1 : 0;
}

int RunExport(TCliCall& call) {
    const auto workspace = OpenForReading(call, TWorkspace::stActive);
    const TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    const std::string* output = call.Value("--output");
    // "-" sends the feed to standard output and returns before the project's own target is looked
    // at, so it works for a project that has none.
    if (output && *output == "-") {
        const std::string feed = BuildRss(project);
        WriteOut(call, feed);
        return 0;
    }
    // A given -o wins over the project's setting. The check for an empty target covers both an
    // unset project and -o with an empty value.
    std::string target = output ? *output : project.Options.ExportTarget.str();
    if (target.empty())
        throw ECliFailure(
            "プロジェクトに書き出し先が設定されていません。-o FILE で指定してください");
    ExportFeed(*workspace, project, target);
    return 0;
}

// Everything that depends on the arguments alone is checked, and standard input is read, before
// OpenForWriting takes the lock. A slow pipe therefore does not keep the data folder busy, and a
// bad date is refused without opening the store.
int RunAddItem(TCliCall& call) {
    const std::string* title = call.Value("--title");
    const std::string* url = call.Value("--url");
    // One missing option is named at a time: with neither given, title is null and the message
    // names --title; with only the title given it names --url.
    if (!title || !url)
        throw ECliUsage(std::string("add-item: ") + (title ? "--url" : "--title") +
                        " がありません（corvane add-item --help を参照）");
    const std::string* date = call.Value("--date");
    const std::string* description = call.Value("--description");
    const std::string descriptionText = !description          ? std::string()
                                        : *description == "-" ? ReadStandardInput()
                                                              : *description;

    TNewItem item;
    item.Title = ArgText(*title, "--title");
    item.Url = ArgText(*url, "--url");
    // The description alone may hold line breaks; the title and the URL are refused with them.
    item.Description = ArgText(descriptionText, "--description", true);
    if (date)
        item.Date = ParseItemDate(*date);
    item.Checked = !call.Has("--unchecked");

    const auto workspace = OpenForWriting(call);
    TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    // False means the same item was there already. That is reported but is no failure, so the exit
    // code stays 0 and a script can repeat the command.
    const bool added = AddNewItem(*workspace, project, item);
    // Saved all the same: what a failed run left unsaved (the trash, the history, the feed) is
    // written now.
    SaveWorkspace(*workspace, &project, true);
    if (!added) {
        if (!call.quiet)
            WriteOut(call, "同じアイテムが既にあるため、追加しませんでした\n");
    }
    return 0;
}

// The lock is taken before the source is read and held during the fetch, so the project that was
// resolved is still the one the items go into. Only the timeout is checked earlier.
int RunImport(TCliCall& call) {
    const std::string& source = call.args[1];
    const auto timeout = TimeoutOption(call);
    const auto workspace = OpenForWriting(call);
    TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));

    TFetchOptions fetch;
    if (timeout)
        fetch.Timeout = *timeout;
    if (!call.quiet)
        fetch.Redirected = [&call](const std::string& to) {
            PrintNotice(call.err, "リダイレクト: " + to);
        };
    // The source is read completely before ImportFeed touches the project. A fetch that throws
    // leaves through here, ahead of SaveWorkspace, and the store file stays as it was.
    const std::string data = ReadFeedSource(source, fetch);
    const TImportCount count = ImportFeed(project, data, call.Has("--keep-duplicates"));
    // Saved also when every item was there already: a run that failed after the store was saved
    // (the feed, say) is finished by running it again.
    SaveWorkspace(*workspace, &project, true);
    if (!call.quiet)
        WriteOut(call, ImportReport(count) + "\n");
    return 0;
}
