// The commands that make and change projects and items without the window: new-project, set,
// show, items, edit-item, remove-item.
#include "app/CommandLine.h"

#include "model/Workspace.h"
#include "platform/Ascii.h"
#include "platform/SecretStore.h"
#include "publish/Jobs.h"
#include "text/FeedText.h"
#include "text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <iterator>

namespace {

using json = nlohmann::json;

// One setting of the settings dialog as the command line names it, with how to show and set it.
struct TSetting {
    // The word before "=" in set, and also the first column and the JSON key of show. Lookup
    // compares it exactly.
    const char* key;
    // Gives text even for numbers and flags; RunShow turns it back into a JSON number or boolean
    // by the two marks below.
    std::function<std::string(const TRssProjectOptions&)> get;
    // Throws ECliUsage for a value it refuses. Earlier settings may have been applied by then,
    // which is why RunSet works on a copy of the options.
    std::function<void(TRssProjectOptions&, const std::string& value)> set;
    bool number = false; // in JSON, a number
    bool flag = false;   // in JSON, true or false
};

// RunShow compares this text with "yes" to make a JSON boolean, so the word must change in both
// places or every flag would read as false.
std::string FlagText(bool value) {
    return value ? "yes" : "no";
}

// Accepts four spellings for each answer and throws for anything else, an empty value included.
// The key serves only the message.
bool ParseFlag(const std::string& key, const std::string& value) {
    for (const char* yes : {"yes", "true", "1", "on"})
        if (SameAsciiText(value, yes))
            return true;
    for (const char* no : {"no", "false", "0", "off"})
        if (SameAsciiText(value, no))
            return false;
    throw ECliUsage(key + " には yes か no を指定してください: " + value);
}

// Accepts a whole decimal number from low to high, both included. The text must be used up: "12x"
// stops after 2 of its 3 characters and is refused. The port range refuses 70000, because it is
// above 65535.
int ParseNumber(const std::string& key, const std::string& value, int low, int high) {
    size_t used = 0;
    long long number = 0;
    try {
        // stoll throws when there are no digits and when the number does not fit; both end as used
        // == 0 and so give the same message as a number out of range.
        number = std::stoll(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value.size() || number < low || number > high)
        throw ECliUsage(key + " には " + std::to_string(low) + " から " + std::to_string(high) +
                        " までの数を指定してください: " + value);
    // The cast loses nothing: number has just been found to lie between two int bounds.
    return static_cast<int>(number);
}

// A text setting takes no more than the record keeps: a longer value is refused, never cut.
std::function<void(TRssProjectOptions&, const std::string&)>
TextSetter(const char* key, TShortText TRssProjectOptions::*field, bool lineBreaks = false) {
    // The lambda keeps the key as a pointer, not as a copy of its text, so the caller must pass a
    // string that lasts as long as the setter. The string literals in the table do.
    return [key, field, lineBreaks](TRssProjectOptions& o, const std::string& value) {
        // The length is measured on the text ArgText returns, not on the raw argument, since that
        // is what gets stored. It is counted in CP932 bytes although the text itself is UTF-8.
        const std::string text = ArgText(value, key, lineBreaks);
        if (Cp932Length(text) > TShortText::Capacity)
            throw ECliUsage(std::string(key) + " は " + std::to_string(TShortText::Capacity) +
                            " バイト（CP932 で数えて）までです");
        o.*field = text;
    };
}

// The counterpart of TextSetter for fields inside Ftp, which a pointer to a member of
// TRssProjectOptions cannot reach. Line breaks are refused in all of them.
std::function<void(TRssProjectOptions&, const std::string&)>
FtpTextSetter(const char* key, TShortText TFtpOptions::*field) {
    return [key, field](TRssProjectOptions& o, const std::string& value) {
        const std::string text = ArgText(value, key);
        if (Cp932Length(text) > TShortText::Capacity)
            throw ECliUsage(std::string(key) + " は " + std::to_string(TShortText::Capacity) +
                            " バイト（CP932 で数えて）までです");
        o.Ftp.*field = text;
    };
}

// The one table behind both show and set: a row added here is listed by show in this order and
// accepted by set at once. The help text of set names the keys separately and has to be kept in
// step. The values after the setter are number, then flag, so a flag row ends in "false, true".
const std::vector<TSetting>& Settings() {
    using O = TRssProjectOptions;
    // Built on the first call and kept until the process ends, so the pointers FindSetting gives
    // out stay valid.
    static const std::vector<TSetting> settings = {
        {"name", [](const O& o) { return o.Title.str(); }, TextSetter("name", &O::Title)},
        {"title", [](const O& o) { return o.RssTitle.str(); }, TextSetter("title", &O::RssTitle)},
        {"site-url", [](const O& o) { return o.SiteUrl.str(); },
         TextSetter("site-url", &O::SiteUrl)},
        {"feed-url", [](const O& o) { return o.RssUrl.str(); }, TextSetter("feed-url", &O::RssUrl)},
        {"stylesheet", [](const O& o) { return o.StyleSheet.str(); },
         TextSetter("stylesheet", &O::StyleSheet)},
        {"description", [](const O& o) { return o.RssDescription.str(); },
         [](O& o, const std::string& value) {
             // The store keeps the channel's line breaks as CR LF, as the dialog gives them.
             std::string text;
             // The breaks are rewritten before TextSetter measures the text, so each one counts as
             // two bytes: "a" and "b" on two lines become four bytes, however the argument
             // separated them.
             for (const std::string& line : SplitLines(ArgText(value, "description", true)))
                 text += (text.empty() ? "" : "\r\n") + line;
             TextSetter("description", &O::RssDescription, true)(o, text);
         }},
        {"encoding", [](const O& o) { return o.RssEncoding.str(); },
         [](O& o, const std::string& value) {
             // Stores the literal rather than the user's text, so the record holds one of exactly
             // two spellings.
             if (SameAsciiText(value, "UTF-8"))
                 o.RssEncoding = "UTF-8";
             else if (SameAsciiText(value, "EUC-JP"))
                 o.RssEncoding = "EUC-JP";
             else
                 throw ECliUsage("encoding には UTF-8 か EUC-JP を指定してください: " + value);
         }},
        {"full-text", [](const O& o) { return FlagText(o.ContentEncoded); },
         [](O& o, const std::string& value) { o.ContentEncoded = ParseFlag("full-text", value); },
         false, true},
        {"items", [](const O& o) { return std::to_string(o.NumExportItems); },
         [](O& o, const std::string& value) {
             // The limits are 1 and 100; 0 is refused rather than taken as "no limit".
             o.NumExportItems = ParseNumber("items", value, 1, 100);
         },
         true},
        {"protocol", [](const O& o) { return std::string(ProtocolName(o.Ftp.Protocol)); },
         [](O& o, const std::string& value) {
             const auto protocol = ProtocolFromName(value);
             if (!protocol)
                 throw ECliUsage("protocol には ftp、ftps か sftp を指定してください: " + value);
             // The port follows the protocol's default unless one was chosen.
             if (o.Ftp.Port == DefaultPortOf(o.Ftp.Protocol))
                 o.Ftp.Port = DefaultPortOf(*protocol);
             // Assigned last, because the test above needs the old protocol to tell a default port
             // from a chosen one. A port that differs from the old default stays as it is. RunSet
             // applies settings in the order given, so this test also sees a port set earlier on
             // the same command line.
             o.Ftp.Protocol = *protocol;
         }},
        {"host", [](const O& o) { return o.Ftp.Host.str(); },
         FtpTextSetter("host", &TFtpOptions::Host)},
        {"port", [](const O& o) { return std::to_string(o.Ftp.Port); },
         [](O& o, const std::string& value) { o.Ftp.Port = ParseNumber("port", value, 1, 65535); },
         true},
        {"user", [](const O& o) { return o.Ftp.User.str(); },
         FtpTextSetter("user", &TFtpOptions::User)},
        {"passive", [](const O& o) { return FlagText(o.Ftp.Passive); },
         [](O& o, const std::string& value) { o.Ftp.Passive = ParseFlag("passive", value); }, false,
         true},
        {"remote-folder", [](const O& o) { return o.Ftp.TargetDir.str(); },
         FtpTextSetter("remote-folder", &TFtpOptions::TargetDir)},
        {"remote-file", [](const O& o) { return o.Ftp.TargetFile.str(); },
         FtpTextSetter("remote-file", &TFtpOptions::TargetFile)},
        {"key-file", [](const O& o) { return o.Ftp.KeyFile.str(); },
         FtpTextSetter("key-file", &TFtpOptions::KeyFile)},
        {"certificate", [](const O& o) { return o.Ftp.TrustedCertificate.str(); },
         FtpTextSetter("certificate", &TFtpOptions::TrustedCertificate)},
        {"export-on-save", [](const O& o) { return FlagText(o.ExportOnSave); },
         [](O& o, const std::string& value) {
             // Only records the flag. Whether the export target can be used is checked by RunSet
             // once all changes are in, so the flag and the target may come in either order.
             o.ExportOnSave = ParseFlag("export-on-save", value);
         },
         false, true},
        {"export-on-upload", [](const O& o) { return FlagText(o.ExportOnUpload); },
         [](O& o, const std::string& value) {
             o.ExportOnUpload = ParseFlag("export-on-upload", value);
         },
         false, true},
        {"export-target", [](const O& o) { return o.ExportTarget.str(); },
         TextSetter("export-target", &O::ExportTarget)},
    };
    return settings;
}

// Exact match, upper and lower case distinguished; null for an unknown key, which the caller
// reports.
const TSetting* FindSetting(const std::string& key) {
    for (const TSetting& s : Settings())
        if (key == s.key)
            return &s;
    return nullptr;
}

// Where the password is, never what it is.
std::string PasswordState(const TRssProjectOptions& o) {
    // A password held in the options wins over a keyring entry, so "keyring" is answered only when
    // an id is present and the password is empty. ChoosePassword for an upload makes the same
    // choice, and the two must agree.
    if (!o.Ftp.KeyringId.empty() && o.Ftp.Password.empty())
        return "keyring";
    return o.Ftp.Password.empty() ? "none" : "store";
}

// Splits at the first "=", so a value may hold more of them: "title=a=b" gives "title" and "a=b".
// "title=" gives an empty value, while "=x" and a word without "=" are refused.
std::pair<std::string, std::string> SplitAssignment(const std::string& arg) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        throw ECliUsage("KEY=VALUE の形で指定してください: " + arg);
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// An item by its position in `items` (from 1).
int ResolveItem(const TRssProject& project, const std::string& given) {
    // At most nine digits keep stoi inside an int: the largest text let through is 999999999.
    // Signs, blanks and longer texts become position 0, which the range check below refuses with
    // the same message.
    const bool digits = !given.empty() && given.size() < 10 &&
                        given.find_first_not_of("0123456789") == std::string::npos;
    const int position = digits ? std::stoi(given) : 0;
    if (position < 1 || position > project.Items.Count())
        throw ECliUsage("アイテム \"" + given + "\" はありません（1 から " +
                        std::to_string(project.Items.Count()) + " までの位置で指定してください）");
    // From here on an index from 0, fit for Items(). In an empty project no position passes the
    // check above, so the result can always be used as an index.
    return position - 1;
}

std::string ItemDate(TDateTime value) {
    return DateTimeToW3C(value);
}

// The position is the caller's, counted from 1; an item does not know its own place.
json ItemJson(int position, const TRssItem& item) {
    return json{{"position", position},
                {"checked", item.Checked},
                {"date", ItemDate(item.DateTime)},
                {"title", item.Title},
                {"url", item.Url},
                {"description", DescriptionText(item.Description)}};
}

// Reads from the stream the call carries, byte for byte up to its end.
std::string ReadAllInput(std::FILE* in) {
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, n);
    // fread gives 0 both at the end and on an error; only this check keeps a failed read from
    // passing as a short description.
    if (std::ferror(in))
        throw ECliFailure("標準入力を読めません");
    return text;
}

} // namespace

// Shared by add-item and edit-item. The general date form is tried first, and the W3C form only
// for a text with a "T" in it.
TDateTime ParseItemDate(const std::string& text) {
    TDateTime value = 0;
    if (TryStrToDateTime(text, value))
        return value;
    if (text.find('T') != std::string::npos) {
        try {
            // A failure here is swallowed on purpose: control falls through to the usage error
            // below, so the user sees one message whichever form was meant.
            return W3CToDateTime(text);
        } catch (const std::exception&) {
        }
    }
    throw ECliUsage("日付と時刻として読めません: " + text);
}

// Reads without the lock, so it also works while a window has the data folder in use.
int RunShow(TCliCall& call) {
    const auto workspace = OpenForReading(call, TWorkspace::stActive);
    const TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    const TRssProjectOptions& o = project.Options;
    if (call.Has("--json")) {
        json out = json::object();
        for (const TSetting& s : Settings()) {
            // The getters deliver text only. A number row goes through stoll, so "21" becomes 21,
            // and a flag row becomes true when the text is "yes".
            const std::string value = s.get(o);
            if (s.number)
                out[s.key] = std::stoll(value);
            else if (s.flag)
                out[s.key] = value == "yes";
            else
                out[s.key] = value;
        }
        // Not a row of Settings(), because it shows a state and not a value, and so that set
        // cannot take it as KEY=VALUE.
        out["password"] = PasswordState(o);
        WriteOut(call, out.dump(2) + "\n");
        return 0;
    }
    std::string text;
    for (const TSetting& s : Settings())
        text += std::string(s.key) + "\t" + TsvField(s.get(o)) + "\n";
    text += "password\t" + PasswordState(o) + "\n";
    WriteOut(call, text);
    return 0;
}

// The name is checked in full before the store is opened. An existing project of the same name is
// not looked for; two of them can then only be told apart by position.
int RunNewProject(TCliCall& call) {
    const std::string name = ArgText(call.args[0], "NAME");
    if (name.empty())
        throw ECliUsage("プロジェクトの名前が空です");
    if (Cp932Length(name) > TShortText::Capacity)
        throw ECliUsage("プロジェクトの名前は 255 バイト（CP932 で数えて）までです");
    const auto workspace = OpenForWriting(call);
    auto project = std::make_unique<TRssProject>();
    project->SetTitle(name);
    // As the window's new project: at the top of the list.
    workspace->RssProjects().Insert(0, std::move(project));
    SaveWorkspace(*workspace, nullptr, false);
    // The project was moved into the list and the pointer is empty by now, so the name comes from
    // the local copy. The position is always 1, since the insertion was at index 0.
    if (!call.quiet)
        WriteOut(call, "1\t" + TsvField(name) + "\n");
    return 0;
}

// Works in stages so that a refused command changes nothing: first the arguments and the password,
// then the lock and the project, then all changes on a copy of the options, and only at the end
// the project itself and the save.
int RunSet(TCliCall& call) {
    std::vector<std::pair<const TSetting*, std::string>> changes;
    // args[0] is the project; the settings start at 1. There may be none of them when only a
    // password is given.
    for (size_t k = 1; k < call.args.size(); ++k) {
        const auto [key, value] = SplitAssignment(call.args[k]);
        // Caught ahead of the lookup, which would call it an unknown setting and not say how to
        // pass a password instead.
        if (key == "password")
            throw ECliUsage("パスワードは引数では渡せません（引数はマシンのどのユーザーにも"
                            "見えます）。--password-stdin か --password-env を使ってください");
        const TSetting* setting = FindSetting(key);
        if (!setting)
            throw ECliUsage("知らない設定です: " + key + "（corvane set --help を参照）");
        // A key given twice is kept twice and applied in order, so the last one wins.
        changes.emplace_back(setting, value);
    }
    TSecretText password;
    const char* from = nullptr;
    bool passwordGiven = false;
    // GivenPassword falls back to the environment by itself. Asking it only when an option was
    // given keeps a variable that happens to be set from changing the stored password.
    if (call.Has("--password-stdin") || call.Has("--password-env")) {
        // With both options standard input wins, so a missing variable matters only when
        // --password-env stands alone.
        if (call.Has("--password-env") && !call.Has("--password-stdin") &&
            !std::getenv("CORVANE_PASSWORD"))
            throw ECliUsage("環境変数 CORVANE_PASSWORD がありません");
        passwordGiven = GivenPassword(call, password.value(), from);
    }
    // The command table demands just the project, so a command with nothing to change is refused
    // here, before the lock.
    if (changes.empty() && !passwordGiven)
        throw ECliUsage("set: 変える設定がありません（KEY=VALUE か --password-stdin）");

    const auto workspace = OpenForWriting(call);
    TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    // A copy: when the third of three settings is refused, the first two go away with it.
    TRssProjectOptions options = project.Options;
    for (const auto& [setting, value] : changes)
        setting->set(options, value);
    if (passwordGiven) {
        // Into the store file, scrambled as a password typed into the dialog is kept before its
        // first save: the window's next save moves it into the keyring when that is on.
        options.Ftp.Password = password.str();
        // Needed above all for an empty password: with the old id left in place the project would
        // still take its password from the keyring, and PasswordState would say "keyring" where it
        // now says "none".
        options.Ftp.KeyringId = "";
    }
    // Looks at the result of all changes together, so it also covers an old target with a newly
    // set flag. Without automatic export the target is not checked here.
    if (options.ExportOnSave || options.ExportOnUpload)
        workspace->CheckFeedTarget(options.ExportTarget.str());
    project.Options = options;
    // The project has its own copy by now; this one would otherwise stay in memory during the
    // save.
    options.Ftp.Password.wipe();
    SaveWorkspace(*workspace, nullptr, false);
    return 0;
}

// The positions written here are the ones edit-item and remove-item take. They hold only until an
// item is added, removed or given a new date.
int RunItems(TCliCall& call) {
    const auto workspace = OpenForReading(call, TWorkspace::stActive);
    const TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    if (call.Has("--json")) {
        json out = json::array();
        for (int i = 0; i < project.Items.Count(); ++i)
            out.push_back(ItemJson(i + 1, *project.Items.Items(i)));
        WriteOut(call, out.dump(2) + "\n");
        return 0;
    }
    std::string text;
    for (int i = 0; i < project.Items.Count(); ++i) {
        const TRssItem& item = *project.Items.Items(i);
        // Only the title and the URL can hold tabs or line breaks, so only they need escaping to
        // keep one item on one line.
        text += std::to_string(i + 1) + "\t" + (item.Checked ? "1" : "0") + "\t" +
                ItemDate(item.DateTime) + "\t" + TsvField(item.Title) + "\t" + TsvField(item.Url) +
                "\n";
    }
    WriteOut(call, text);
    return 0;
}

int RunRemoveItem(TCliCall& call) {
    const auto workspace = OpenForWriting(call);
    TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    // ResolveItem throws for a bad position before anything is deleted. Later items move up: after
    // item 2 is removed the old item 3 is item 2, so a script that removes several should go from
    // the highest position down.
    project.Items.Delete(ResolveItem(project, call.args[1]));
    SaveWorkspace(*workspace, &project, false);
    return 0;
}

// All KEY=VALUE forms are split before the lock is taken, but keys and values are judged later,
// against the copy of the item.
int RunEditItem(TCliCall& call) {
    std::vector<std::pair<std::string, std::string>> changes;
    // args[0] is the project and args[1] the item, so the changes start at 2.
    for (size_t k = 2; k < call.args.size(); ++k)
        changes.push_back(SplitAssignment(call.args[k]));
    const auto workspace = OpenForWriting(call);
    TRssProject& project =
        *workspace->RssProjects().Items(ResolveProject(workspace->RssProjects(), call.args[0]));
    TRssItem& item = *project.Items.Items(ResolveItem(project, call.args[1]));
    // The edits go into this copy, and a key or value refused halfway leaves the item in the list
    // as it was.
    TRssItem edited;
    edited.Assign(item);
    // The list is sorted only when a date was given, so a new title or URL leaves every item at
    // its position.
    bool redated = false;
    for (const auto& [key, value] : changes) {
        if (key == "title") {
            edited.Title = ArgText(value, "title");
            // Goes straight into the workspace and not into the copy. If a later key is refused,
            // the command ends before the save.
            workspace->InputHistory().AddTitleHistory(edited.Title);
        } else if (key == "url") {
            edited.Url = ArgText(value, "url");
            workspace->InputHistory().AddUrlHistory(edited.Url);
        } else if (key == "date") {
            edited.DateTime = ParseItemDate(value);
            redated = true;
        } else if (key == "description") {
            // Read with the lock already held, unlike in add-item: until the input ends, other
            // commands that write find the data folder busy.
            const std::string text = value == "-" ? ReadAllInput(call.in) : value;
            edited.Description = SplitLines(ArgText(text, "description", true));
        } else if (key == "checked") {
            edited.Checked = ParseFlag("checked", value);
        } else {
            throw ECliUsage("知らない項目です: " + key +
                            "（title、url、date、description、checked）");
        }
    }
    // Copied back before the sort, which needs the new date in the list. The reference is not used
    // after that, so it does not matter where the item ends up.
    item.Assign(edited);
    // A new date moves the item where the window's date field would.
    if (redated)
        project.Items.SortByDate();
    SaveWorkspace(*workspace, &project, true);
    return 0;
}
