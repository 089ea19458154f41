/*
 * Turns the arguments into either the start of the window or one run of a subcommand, and turns
 * every outcome of that run into an exit code. RunCommandLine takes the options before the command
 * name, finds the command in the CliCommands table, has ParseCommandArgs fill a TCliCall, settles
 * the data folder and calls the command's function with it. Failures travel as exceptions: a usage
 * error goes to the outermost handler, the rest through ExitCodeOf. The commands share the helpers
 * at the end, and must open the workspace before they resolve a project in it. What they write to
 * standard output counts as written only after Finish has flushed it.
 */
#include "app/CommandLine.h"

#include "BuildSettings.h"
#include "model/RssObj.h"
#include "model/Workspace.h"
#include "platform/CurlFeatures.h"
#include "platform/DataFolder.h"
#include "platform/IniFile.h"
#include "platform/NetworkLibraries.h"
#include "platform/SecretStore.h"
#include "platform/SecureUpload.h"
#include "platform/Utf8.h"
#include "publish/Upload.h"
#include "text/UnicodeText.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <new>
#include <sys/stat.h>

namespace {

// Belongs to every command without being in any row of the table; FindOption and PrintCommandHelp
// add it themselves. A non-null second field means that the option takes a value, and names it in
// the help.
const TCliOption DataFolderOption{"--data-folder", "DIR",
                                  "データフォルダー（既定: ~/.local/share/corvane）", nullptr};

// The result is not checked: for standard output a failed write stays marked on the stream, and
// Finish finds it there.
void Print(std::FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
}

void PrintOverview(std::FILE* out) {
    std::string text = "使い方: corvane [--data-folder DIR] [COMMAND [ARGS...]]\n"
                       "コマンドを指定しないときはウィンドウを開きます。\n\nコマンド:\n";
    for (const TCliCommand& command : CliCommands()) {
        std::string name = command.name;
        // Pads the name to a column of 13. resize would also cut, so a command name must stay
        // shorter than that; the longest now, such as "remove-item", have 11 characters.
        name.resize(13, ' ');
        text += "  " + name + command.summary + "\n";
    }
    text += "\nどのコマンドにも使えるオプション:\n"
            "  -q, --quiet            エラーのほかは何も示さない\n"
            "  -v, --verbose          サーバーとのやりとりも示す（パスワードは伏せる）\n"
            "  -V, --version          版と、使っているネットワークのライブラリを示す\n"
            "\n各コマンドの説明: corvane COMMAND --help\n"
            "終了コード: 0 成功、1 処理の失敗、2 使い方の誤り、3 データフォルダーを別の Corvane が"
            "使用中、\n"
            "  4 サーバーを信頼しなかった、5 ログインを拒まれた、6 ネットワークかサーバーの失敗\n";
    Print(out, text);
}

// Gives "-o, --output FILE" for an option with both an alias and a value, and just "--json" for
// one with neither.
std::string OptionLabel(const TCliOption& option) {
    std::string label = option.alias ? std::string(option.alias) + ", " + option.name : option.name;
    if (option.value)
        label += std::string(" ") + option.value;
    return label;
}

void PrintCommandHelp(std::FILE* out, const TCliCommand& command) {
    std::string text = std::string("使い方: corvane ") + command.name + " " + command.synopsis +
                       "\n" + command.summary + "\n";
    // An empty text leaves the paragraph out. The pointer is followed without a check, so a row
    // without details must hold "" and not null, as version does.
    if (*command.details)
        text += std::string("\n") + command.details;
    text += "\nオプション:\n";
    // Pointers, so that the common option can be listed after the command's own without copying
    // any.
    std::vector<const TCliOption*> options;
    for (const TCliOption& option : command.options)
        options.push_back(&option);
    options.push_back(&DataFolderOption);
    for (const TCliOption* option : options) {
        std::string label = OptionLabel(*option);
        // Only widens: a label longer than 22 is kept whole and its description starts further
        // right. "--data-folder DIR" has 17 characters and gets 5 blanks.
        if (label.size() < 22)
            label.resize(22, ' ');
        text += "  " + label + " " + option->help + "\n";
    }
    text += "  --help                 この説明\n";
    Print(out, text);
}

// Exact match only. The result points into the static table and stays valid; null means unknown,
// and the callers answer that with the list from CommandNames.
const TCliCommand* FindCommand(const std::string& name) {
    for (const TCliCommand& command : CliCommands())
        if (name == command.name)
            return &command;
    return nullptr;
}

std::string CommandNames() {
    std::string names;
    for (const TCliCommand& command : CliCommands())
        names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

// Finds an option by its long name or its alias. The caller stores values under the found option's
// long name, so -o and --output end up as the same entry.
const TCliOption* FindOption(const TCliCommand& command, const std::string& name) {
    if (name == DataFolderOption.name)
        return &DataFolderOption;
    for (const TCliOption& option : command.options)
        if (name == option.name || (option.alias && name == option.alias))
            return &option;
    return nullptr;
}

// Returns true when the argument was one of these flags and has been recorded. It is used both
// before and after the command name, so the flags work in either place.
bool IsGlobalFlag(const std::string& arg, TCliCall& call) {
    if (arg == "-q" || arg == "--quiet") {
        call.quiet = true;
        return true;
    }
    if (arg == "-v" || arg == "--verbose") {
        call.verbose = true;
        return true;
    }
    return false;
}

// Parses what follows the subcommand's name into call.
void ParseCommandArgs(const TCliCommand& command, const std::vector<std::string>& args, size_t i,
                      TCliCall& call) {
    // Set by "--": everything after it is an argument, even when it starts with "-".
    bool onlyArgs = false;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than 2 characters and so counts as an argument. Arguments and
        // options may be mixed in any order.
        if (onlyArgs || arg.size() < 2 || arg[0] != '-') {
            call.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyArgs = true;
            continue;
        }
        // Asked before the command's own options. For upload this means that --verbose sets
        // call.verbose, and its row in the table serves the help only.
        if (IsGlobalFlag(arg, call))
            continue;
        std::string name = arg;
        std::optional<std::string> value;
        // Only a long option can carry its value after "=". "--title=a=b" splits at the first one
        // and gives "a=b", while "-o=x" stays whole and is refused as unknown.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const TCliOption* option = FindOption(command, name);
        if (!option)
            throw ECliUsage(std::string(command.name) + ": 知らないオプションです: " + name);
        // A null value name marks a flag: "--json=1" is refused, and a plain "--json" is stored
        // with an empty text that only shows it was given.
        if (!option->value) {
            if (value)
                throw ECliUsage(std::string(command.name) + ": " + name + " は値を取りません");
            call.options[option->name] = "";
            continue;
        }
        // The next argument is taken as the value whatever it looks like. That is what makes
        // "--description -" work, and it also means that an option whose value was forgotten
        // swallows the option after it.
        if (!value) {
            if (i + 1 >= args.size())
                throw ECliUsage(std::string(command.name) + ": " + name + " には " + option->value +
                                " が要ります");
            value = args[++i];
        }
        // Kept apart from the other options, and replaces a folder given before the command name.
        // For this and every other option with a value, the last one given wins.
        if (option == &DataFolderOption)
            call.dataFolder = *value;
        else
            call.options[option->name] = *value;
    }
    // The commands index call.args without checking its size, so minArgs in the table must cover
    // every argument a command uses unconditionally.
    if (static_cast<int>(call.args.size()) < command.minArgs)
        throw ECliUsage(std::string(command.name) + ": 引数が足りません（corvane " + command.name +
                        " " + command.synopsis + "）");
    // Names the first argument too many: with maxArgs 1 and three arguments that is args[1], the
    // second.
    if (static_cast<int>(call.args.size()) > command.maxArgs)
        throw ECliUsage(std::string(command.name) +
                        ": 余分な引数です: " + call.args[static_cast<size_t>(command.maxArgs)]);
}

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// Keeps a message on one line of standard error. Each CR and LF becomes a blank, and blanks at the
// end are dropped, so a system message ending in a line break leaves no trace of it.
std::string FlattenLines(const std::string& text) {
    std::string line;
    for (char c : text)
        line += (c == '\r' || c == '\n') ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

// Null means the option was not given, which differs from an empty value. The pointer leads into
// the call's own map, so it must not outlive the call.
const std::string* TCliCall::Value(const std::string& option) const {
    const auto it = options.find(option);
    return it == options.end() ? nullptr : &it->second;
}

// The single list of commands: the lookup, the overview, the help and the name list in error
// messages all read it, so a new command needs only a row here and its function. A row holds name,
// synopsis, summary, details, options, the least and the greatest number of arguments, and the
// function.
const std::vector<TCliCommand>& CliCommands() {
    // Options used by several commands are defined once, ahead of the table, because the table
    // copies them when it is built.
    static const TCliOption Json{"--json", nullptr, "スクリプト向けに JSON で書く", nullptr};
    static const TCliOption Timeout{
        "--timeout", "SECONDS", "サーバーが黙っていてよい秒数（既定 120、0 で上限なし）", nullptr};
    static const TCliOption PasswordStdin{"--password-stdin", nullptr,
                                          "パスワードを標準入力の一行目から読む", nullptr};
    static const std::vector<TCliCommand> commands = {
        {"list",
         "[--trash] [--json]",
         "プロジェクトの一覧（位置、名前、アイテム数、公開するアイテム数、最新の日付）",
         "一行に一つのプロジェクトを、タブで区切って書きます。\n"
         "位置は PROJECT として他のコマンドに渡せます。\n",
         {{"--trash", nullptr, "ごみ箱のプロジェクトを一覧にする", nullptr}, Json},
         0,
         0,
         RunList},
        {"show",
         "PROJECT [--json]",
         "プロジェクトの設定を示す",
         "設定ダイアログのすべての設定を、一行に一つ「キー<TAB>値」の形で書きます。\n"
         "キーは set で変えられるものと同じです。パスワードは示しません。\n",
         {Json},
         1,
         1,
         RunShow},
        {"new-project",
         "NAME",
         "プロジェクトを作って保存する",
         "ウィンドウの新規プロジェクトと同じく、既定の設定で一覧の先頭に加えます。\n"
         "設定は set で変えます。\n",
         {},
         1,
         1,
         RunNewProject},
        {"set",
         "PROJECT KEY=VALUE... [--password-stdin]",
         "プロジェクトの設定を変えて保存する",
         "キー: name title site-url feed-url stylesheet description encoding full-text items\n"
         "      protocol host port user passive remote-folder remote-file key-file certificate\n"
         "      export-on-save export-on-upload export-target\n"
         "真偽値は yes/no、encoding は UTF-8/EUC-JP、protocol は ftp/ftps/sftp です。\n"
         "パスワードは引数では渡せません: --password-stdin で標準入力から、\n"
         "あるいは環境変数 CORVANE_PASSWORD に入れて --password-env を付けます。\n",
         {PasswordStdin,
          {"--password-env", nullptr, "パスワードを環境変数 CORVANE_PASSWORD から読む", nullptr}},
         1,
         1000,
         RunSet},
        {"items",
         "PROJECT [--json]",
         "プロジェクトのアイテムの一覧",
         "一行に一つのアイテムを、位置、公開するか（1/0）、日付、タイトル、URL の順に\n"
         "タブで区切って書きます。位置は ITEM として remove-item と edit-item に渡せます。\n",
         {Json},
         1,
         1,
         RunItems},
        {"add-item",
         "PROJECT --title T --url U [--date DATE] [--description TEXT|-] [--unchecked]",
         "アイテムを追加して保存する",
         "アイテムは日付の順に並び、タイトルとURLは入力履歴に入ります。\n"
         "DATE は 2026-03-02T10:00:00+09:00 か 2026/03/02 10:00:00 の形で、省くと今の日時です。\n"
         "--description - は説明を標準入力から読みます。\n"
         "ウィンドウなど別の Corvane がデータフォルダーを使っている間は実行できません。\n",
         {{"--title", "T", "タイトル", nullptr},
          {"--url", "U", "URL", nullptr},
          {"--date", "DATE", "日付と時刻", nullptr},
          {"--description", "TEXT", "説明（- で標準入力）", nullptr},
          {"--unchecked", nullptr, "公開しない（チェックを外す）", nullptr}},
         1,
         1,
         RunAddItem},
        {"edit-item",
         "PROJECT ITEM KEY=VALUE...",
         "アイテムを変えて保存する",
         "ITEM は items が示す位置です。キー: title url date description checked\n"
         "description=- は説明を標準入力から読みます。\n",
         {},
         3,
         1000,
         RunEditItem},
        {"remove-item",
         "PROJECT ITEM",
         "アイテムを削除して保存する",
         "ITEM は items が示す位置です。\n",
         {},
         2,
         2,
         RunRemoveItem},
        {"export",
         "PROJECT [-o FILE]",
         "プロジェクトのRSSファイルを書く",
         "-o がなければ、プロジェクト設定の書き出し先に書きます。-o - は標準出力です。\n"
         "PROJECT はプロジェクトの名前か、list が示す位置です。\n",
         {{"--output", "FILE", "書き出すファイル", "-o"}},
         1,
         1,
         RunExport},
        {"upload",
         "PROJECT [--verbose] [--timeout SECONDS] [--password-stdin] [--trust FINGERPRINT]",
         "プロジェクトのRSSをアップロードする（FTP、FTPS、SFTP）",
         "ウィンドウのアップロードと同じ手順で送り、設定にあればその後で書き出し先にも書きます。\n"
         "端末では進み具合を標準エラーに示します。データフォルダーはロックしません。\n"
         "パスワードは --password-stdin なら標準入力の一行目、次に環境変数 CORVANE_PASSWORD、\n"
         "なければプロジェクトのもの（キーリングかプロジェクトファイル）を使います。\n"
         "確認に通らないサーバーには送りません。--trust に示したフィンガープリントの\n"
         "証明書かホスト鍵なら、このときだけ信頼します（覚えさせるのは trust --accept）。\n",
         {{"--verbose", nullptr, "サーバーとのやりとりを標準エラーに示す（パスワードは伏せる）",
           nullptr},
          Timeout,
          PasswordStdin,
          {"--trust", "FINGERPRINT", "この証明書かホスト鍵をこのときだけ信頼する", nullptr}},
         1,
         1,
         RunUpload},
        {"trust",
         "PROJECT [--accept FINGERPRINT] [--timeout SECONDS]",
         "サーバーの証明書かホスト鍵を示し、信頼する（FTPS、SFTP）",
         "ログインせずにサーバーにつなぎ、示された証明書（FTPS）かホスト鍵（SFTP）と\n"
         "そのフィンガープリント、信頼できない理由を「項目<TAB>値」の形で書きます。\n"
         "終了コードは信頼済みなら 0、そうでなければ 4 です。\n"
         "--accept には示されたフィンガープリントを渡します。サーバーがいまもそれを示すときだけ、\n"
         "証明書はプロジェクトに、ホスト鍵は ~/.ssh/known_hosts に覚えます。\n",
         {{"--accept", "FINGERPRINT", "このフィンガープリントをこれから信頼する", nullptr},
          Timeout},
         1,
         1,
         RunTrust},
        {"import",
         "PROJECT FILE-or-URL [--keep-duplicates] [--timeout SECONDS]",
         "RSS 1.0 のアイテムを取り込んで保存する",
         "http:// か https:// で始まれば取得し、ほかはファイルとして読みます。\n"
         "http と https の中でのリダイレクトは 5 回までたどり、標準エラーに示します。\n"
         "URL とタイトルがどちらもプロジェクトにあるアイテムと同じアイテムは取り込みません。\n"
         "ウィンドウなど別の Corvane がデータフォルダーを使っている間は実行できません。\n",
         {{"--keep-duplicates", nullptr, "取り込み済みのアイテムも、もう一度取り込む", nullptr},
          Timeout},
         2,
         2,
         RunImport},
        {"check",
         "PROJECT [--json]",
         "プロジェクトのフィードを検査する",
         "書き出すフィードを検査し、見つかったことを一行に一つ、\n"
         "「レベル<TAB>対象<TAB>内容」の形で書きます。エラーがあれば終了コードは 1 です。\n",
         {Json},
         1,
         1,
         RunCheck},
        {"version", "", "版と、使っているネットワークのライブラリを示す", "", {}, 0, 0, RunVersion},
    };
    return commands;
}

namespace {

// How a failure ends the process: the exit code a script can act on.
int ExitCodeOf(const std::exception& e) {
    // Carries its own code, such as ExitBusy for a locked data folder, so it needs no mapping.
    if (const auto* failure = dynamic_cast<const ECliFailure*>(&e))
        return failure->Code;
    if (const auto* upload = dynamic_cast<const EUploadError*>(&e)) {
        // No default, so that a compiler can warn when an end is added to the enumeration and has
        // no exit code yet.
        switch (upload->End) {
        case TUploadEnd::Untrusted:
            return ExitUntrusted;
        case TUploadEnd::LoginRefused:
            return ExitLoginRefused;
        // An aborted transfer counts as a network failure, so a script sees one code for every
        // upload worth trying again.
        case TUploadEnd::Network:
        case TUploadEnd::Aborted:
            return ExitNetwork;
        // A local file that failed is no fault of the server and gives the general code.
        case TUploadEnd::Done:
        case TUploadEnd::LocalFile:
            return ExitFailed;
        }
    }
    // Failures that do not arrive as EUploadError are mapped to the same codes, so a script need
    // not know which step of a connection failed.
    if (dynamic_cast<const ETrustError*>(&e))
        return ExitUntrusted;
    if (dynamic_cast<const ELoginError*>(&e))
        return ExitLoginRefused;
    if (dynamic_cast<const ENetworkError*>(&e))
        return ExitNetwork;
    return ExitFailed;
}

// What was written to standard output must have arrived: a full disk or a closed pipe is a
// failure, not a success.
bool FlushOut(std::FILE* out) {
    // Both checks are needed: fflush reports what was still in the buffer, and ferror remembers a
    // write that failed earlier.
    return std::fflush(out) == 0 && !std::ferror(out);
}

// Every way out that has written to standard output goes through here. A failed write turns
// success into failure but never hides a more telling code: an untrusted server stays
// ExitUntrusted.
int Finish(std::FILE* out, int code) {
    if (!FlushOut(out)) {
        PrintError(stderr, "標準出力に書けません");
        return code == ExitDone ? ExitFailed : code;
    }
    return code;
}

std::string VersionText() {
    std::string text = "corvane " + std::to_string(CORVANE_VERSION_MAJOR) + "." +
                       std::to_string(CORVANE_VERSION_MINOR) + "." +
                       std::to_string(CORVANE_VERSION_PATCH) + "\n" + NetworkLibrariesText() + "\n";
    // The line appears only when there is a reason to give; an empty one means there is nothing to
    // report about FTPS.
    if (const std::string& reason = SecureUploadLimits().Reason; !reason.empty())
        text += "FTPS: " + reason + "\n";
    return text;
}

} // namespace

// Needs no data folder: RunCommandLine calls it before choosing one, so it works on a machine
// where none exists.
int RunVersion(TCliCall& call) {
    WriteOut(call, VersionText());
    return 0;
}

// An empty result tells the caller to open the window, and only then is windowFolder set. Any
// number is the exit code of a finished command line, help and usage errors included.
std::optional<int> RunCommandLine(int argc, char** argv, TDataFolderChoice& windowFolder) {
    // The system's reasons in the user's language, as the window gives them. Numbers and dates
    // keep the C locale's forms, which scripts rely on.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    const std::vector<std::string> args(argv + 1, argv + argc);
    TCliCall call;
    try {
        std::string dataFolder;
        size_t i = 0;
        // Takes the options in front of the command name and stops at the first word that is none.
        // A lone "-" stops it too and is then reported as an unknown command.
        while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
            const std::string& arg = args[i];
            if (IsHelp(arg)) {
                PrintOverview(stdout);
                return Finish(stdout, ExitDone);
            }
            if (arg == "--version" || arg == "-V") {
                Print(stdout, VersionText());
                return Finish(stdout, ExitDone);
            }
            if (IsGlobalFlag(arg, call)) {
                ++i;
                continue;
            }
            if (arg == DataFolderOption.name) {
                if (i + 1 >= args.size())
                    throw ECliUsage("--data-folder には DIR が要ります");
                dataFolder = args[i + 1];
                i += 2;
                continue;
            }
            // 14 is the length of "--data-folder=". The form with a blank is handled above and
            // takes two arguments.
            if (arg.rfind("--data-folder=", 0) == 0) {
                dataFolder = arg.substr(14);
                ++i;
                continue;
            }
            throw ECliUsage("知らないオプションです: " + arg + "（corvane --help を参照）");
        }
        // Only options, or nothing at all: the window opens. The quiet and verbose flags are
        // accepted here but not handed on.
        if (i == args.size()) {
            windowFolder = ChooseDataFolder(dataFolder);
            return std::nullopt;
        }
        std::string name = args[i];
        // "help" is not in the table, so it has to be recognised before FindCommand. Words after
        // the command name that follows it are ignored.
        if (name == "help") {
            if (i + 1 >= args.size()) {
                PrintOverview(stdout);
                return Finish(stdout, ExitDone);
            }
            name = args[i + 1];
            const TCliCommand* command = FindCommand(name);
            if (!command)
                throw ECliUsage("知らないコマンドです: " + name + "（" + CommandNames() + "）");
            PrintCommandHelp(stdout, *command);
            return Finish(stdout, ExitDone);
        }
        const TCliCommand* command = FindCommand(name);
        if (!command)
            throw ECliUsage("知らないコマンドです: " + name + "（" + CommandNames() + "）");
        // Looks for a help request before the arguments are parsed, so "export --help" shows the
        // help instead of complaining that the project is missing. It stops at "--", after which
        // "--help" is an ordinary argument.
        for (size_t k = i + 1; k < args.size() && args[k] != "--"; ++k)
            if (IsHelp(args[k])) {
                PrintCommandHelp(stdout, *command);
                return Finish(stdout, ExitDone);
            }
        // Set before parsing, so that a --data-folder after the command name can replace it.
        call.dataFolder = dataFolder;
        ParseCommandArgs(*command, args, i + 1, call);
        if (command->run == RunVersion)
            return Finish(call.out, command->run(call));
        // Chosen only now, when the arguments are known to be in order: a mistyped command ends
        // before any folder is looked at.
        const TDataFolderChoice folder = ChooseDataFolder(call.dataFolder);
        if (!folder.notice.empty() && !call.quiet)
            PrintNotice(stderr, folder.notice);
        call.dataFolder = folder.path;
        // Stays in force when memory runs out, since that handler sets no code of its own.
        int code = ExitFailed;
        try {
            code = command->run(call);
        } catch (const ECliUsage&) {
            // Passed to the outer handler, which gives ExitUsage. Without this clause the general
            // one below could take it for a failed run. The clause for bad_alloc precedes the
            // general one for the same reason: the first match wins.
            throw;
        } catch (const std::bad_alloc&) {
            PrintError(stderr, std::string(command->name) + ": メモリが足りません");
        } catch (const std::exception& e) {
            PrintError(stderr, std::string(command->name) + ": " + e.what());
            code = ExitCodeOf(e);
        }
        // Reached after a failure as well, so what the command wrote before it failed is still
        // flushed.
        return Finish(call.out, code);
    } catch (const ECliUsage& e) {
        PrintError(stderr, e.what());
        return ExitUsage;
    }
}

// Standard output is flushed first, so on a terminal that shows both streams the notice comes
// after the output written before it. The text is always cut down to one line.
void PrintNotice(std::FILE* err, const std::string& utf8) {
    std::fflush(stdout);
    Print(err, "corvane: " + FlattenLines(utf8) + "\n");
    std::fflush(err);
}

void PrintError(std::FILE* err, const std::string& utf8) {
    PrintNotice(err, utf8);
}

// Every text from the command line that goes into the store passes through here. The encoding is
// checked first, so CleanText gets only valid UTF-8. An empty text is let through; a command that
// needs one filled in must check for itself.
std::string ArgText(const std::string& arg, const std::string& what, bool lineBreaksAllowed) {
    if (!IsValidUtf8(arg))
        throw ECliUsage(what + " の値が UTF-8 ではありません");
    if (!lineBreaksAllowed && arg.find_first_of("\r\n") != std::string::npos)
        throw ECliUsage(what + " の値に改行は使えません");
    return CleanText(arg);
}

// An empty path fails in stat and is refused like a missing one. stat follows links, so a link to
// a folder is accepted and a plain file is not. A mistyped folder is thus reported instead of
// being shown as a store without projects.
void RequireDataFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ECliFailure("データフォルダー \"" + folder + "\" がありません");
}

// An empty result means the option was not given and the caller's default applies; zero is a real
// answer and means no limit.
std::optional<std::chrono::milliseconds> TimeoutOption(const TCliCall& call) {
    const std::string* text = call.Value("--timeout");
    if (!text)
        return std::nullopt;
    size_t used = 0;
    double seconds = -1;
    try {
        // The whole text must be a number: "1.5s" uses 3 of its 4 characters and is refused. The
        // decimal sign is a point whatever the user's language, because RunCommandLine leaves the
        // number format alone. The range test below is written as a negation so that "nan", for
        // which every comparison is false, is refused too.
        seconds = std::stod(*text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Below a millisecond is no limit one could mean: the same text would mean "none" to one
    // client and "fail at once" to another.
    if (used == 0 || used != text->size() ||
        !(seconds == 0 || (seconds >= 0.001 && seconds <= 86400.0 * 365)))
        throw ECliUsage("--timeout には 0（上限なし）か 0.001 以上の秒数を指定してください: " +
                        *text);
    // Rounded, not cut: 2.5 gives 2500, and the smallest value let through, 0.001, gives 1 and so
    // cannot turn into 0, which would mean no limit.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Takes no lock, so reading commands run beside an open window. Only the store asked for is
// loaded, so the result must not be saved; a command that writes uses OpenForWriting.
std::unique_ptr<TWorkspace> OpenForReading(const TCliCall& call, int store) {
    RequireDataFolder(call.dataFolder);
    auto workspace = std::make_unique<TWorkspace>(call.dataFolder);
    workspace->LoadWhole(static_cast<TWorkspace::TStore>(store));
    return workspace;
}

// The lock comes before the loading: otherwise another process could save in between, and this
// command would write its older state over it. The caller keeps the returned workspace until its
// save is done.
std::unique_ptr<TWorkspace> OpenForWriting(const TCliCall& call) {
    RequireDataFolder(call.dataFolder);
    auto workspace = std::make_unique<TWorkspace>(call.dataFolder);
    switch (workspace->Lock()) {
    case TFileLock::TState::Held:
        break;
    case TFileLock::TState::Busy:
        // Has its own exit code, so a script can tell "try again later" from a folder that cannot
        // be locked at all.
        throw ECliFailure("データフォルダー \"" + call.dataFolder +
                              "\" は別の Corvane（ウィンドウかコマンド）が使っています。"
                              "終わってからもう一度実行してください",
                          ExitBusy);
    case TFileLock::TState::Unavailable:
        throw ECliFailure("データフォルダー \"" + call.dataFolder +
                          "\" をロックできません: " + workspace->LockError());
    }
    // A store file that cannot be read whole stops the command before anything is written,
    // since saving would replace it with the part that was read.
    workspace->LoadWhole(TWorkspace::stActive);
    // The trash and the input history are loaded even for a command that uses neither, because a
    // save may write them together with the active projects.
    workspace->LoadWhole(TWorkspace::stTrash);
    workspace->LoadInputHistory();
    return workspace;
}

// Keeps a value inside its column and its line. The backslash is doubled so that the result can be
// read back: a real tab becomes \t, while a backslash followed by a "t" becomes \\t. UTF-8 passes
// unchanged, since the bytes of its longer characters never equal one of these four.
std::string TsvField(const std::string& text) {
    std::string field;
    field.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t':
            field += "\\t";
            break;
        case '\n':
            field += "\\n";
            break;
        case '\r':
            field += "\\r";
            break;
        case '\\':
            field += "\\\\";
            break;
        default:
            field += c;
        }
    }
    return field;
}

// A short count means the write failed. Text that is still buffered counts as written here, and
// Finish checks later whether it arrived.
void WriteOut(const TCliCall& call, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), call.out) != text.size())
        throw ECliFailure("標準出力に書けません");
}

// Standard input comes before the environment. True means that a source was named, even when the
// password it gave is empty; false leaves both outputs untouched. Input is appended, so the caller
// must hand in an empty string.
bool GivenPassword(const TCliCall& call, std::string& password, const char*& from) {
    if (call.Has("--password-stdin")) {
        from = "標準入力";
        // Reads just the first line and leaves the rest unused. c is an int so that the byte 0xFF
        // is not mistaken for the end of the input.
        for (int c; (c = std::fgetc(call.in)) != EOF && c != '\n';)
            password += static_cast<char>(c);
        // Removes the CR of a line that ended in CR LF. Just one is taken, so blanks and other
        // characters at the end stay part of the password.
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        // fgetc gives EOF for an error as well; without this check half a password could be sent
        // to a server or stored.
        if (std::ferror(call.in))
            throw ECliFailure("標準入力からパスワードを読めません");
        return true;
    }
    // A variable that is set but empty counts as given, so an upload then goes out with an empty
    // password and does not fall back to the project's own.
    if (const char* value = std::getenv("CORVANE_PASSWORD")) {
        from = "環境変数 CORVANE_PASSWORD";
        password = value;
        return true;
    }
    return false;
}

// Tries the text as a position, then as a full name, then as part of a name. It returns an index
// from 0, or throws when nothing or more than one project fits, so callers use the result without
// a check and no command guesses between two projects.
int ResolveProject(const TRssProjectList& list, const std::string& given) {
    const std::string name = ArgText(given, "PROJECT");
    auto describe = [&](int i) {
        return std::to_string(i + 1) + " \"" + list.Items(i)->GetTitle() + "\"";
    };
    // A long list is cut: the line is for a person, who can run list for the rest.
    auto listed = [&](const std::vector<int>& indexes) {
        // Beyond 20 projects the list ends in ", ...".
        constexpr size_t MaxListed = 20;
        std::string text;
        for (size_t k = 0; k < indexes.size() && k < MaxListed; ++k)
            text += (text.empty() ? "" : ", ") + describe(indexes[k]);
        if (indexes.size() > MaxListed)
            text += ", ...";
        return text.empty() ? std::string("（プロジェクトがありません）") : text;
    };

    // Collected before the number is looked at, because a number is accepted only when no other
    // project bears it as its name.
    std::vector<int> exact;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->GetTitle() == name)
            exact.push_back(i);
    // A number is a position, unless it also is the name of another project.
    const bool digits = !given.empty() && given.size() < 10 &&
                        given.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        const int position = std::stoi(given);
        // A number outside the list is not an error yet: with 5 projects "2026" goes on to the
        // name search and can find one titled "News 2026".
        if (position >= 1 && position <= list.Count()) {
            // If the fourth project is titled "2", then "2" gives the candidates 1 and 3 and is
            // refused. If the second project itself has that title, both readings mean the same
            // one and it is accepted.
            std::vector<int> candidates{position - 1};
            for (int i : exact)
                if (i != position - 1)
                    candidates.push_back(i);
            if (candidates.size() == 1)
                return position - 1;
            throw ECliUsage("\"" + given + "\" は位置とも名前とも取れます: " + listed(candidates));
        }
    }
    // One full match ends the search, so a project "News" can be named although "News old"
    // contains the same word.
    if (exact.size() == 1)
        return exact[0];
    if (exact.size() > 1)
        throw ECliUsage("\"" + given +
                        "\" という名前のプロジェクトが複数あります（位置で指定してください）: " +
                        listed(exact));
    std::vector<int> partial;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& title = list.Items(i)->GetTitle();
        // Compares the name with every stretch of the title that has the same number of bytes: for
        // "bc" in "abc" those start at 0 and 1. Written as a sum, because title.size() -
        // name.size() would wrap round for a title shorter than the name. An empty name matches
        // nothing.
        for (size_t at = 0; !name.empty() && at + name.size() <= title.size(); ++at)
            if (SameText(std::string_view(title).substr(at, name.size()), name)) {
                partial.push_back(i);
                // One hit is enough; going on could list the same project twice and make a clear
                // name look ambiguous.
                break;
            }
    }
    if (partial.size() == 1)
        return partial[0];
    if (partial.size() > 1)
        throw ECliUsage("\"" + given +
                        "\" に当てはまるプロジェクトが複数あります: " + listed(partial));
    // Nothing fitted, so every project is offered as a candidate. For an empty list the helper
    // says that there are no projects.
    std::vector<int> all;
    all.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        all.push_back(i);
    throw ECliUsage("プロジェクト \"" + given + "\" が見つかりません。候補: " + listed(all));
}
