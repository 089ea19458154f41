#include "app/CommandLine.h"

#include "BuildSettings.h"
#include "model/RssObj.h"
#include "model/Workspace.h"
#include "platform/IniFile.h"
#include "platform/Utf8.h"
#include "text/UnicodeText.h"

#include <cctype>
#include <clocale>
#include <new>
#include <sys/stat.h>

namespace {

const TCliOption DataFolderOption{
    "--data-folder", "DIR", "データフォルダー（既定: 実行ファイルのフォルダー/user/ログイン名）",
    nullptr};

void Print(std::FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
}

void PrintOverview(std::FILE* out) {
    std::string text = "使い方: corvane [--data-folder DIR] [COMMAND [ARGS...]]\n"
                       "コマンドを指定しないときはウィンドウを開きます。\n\nコマンド:\n";
    for (const TCliCommand& command : CliCommands()) {
        std::string name = command.name;
        name.resize(10, ' ');
        text += "  " + name + command.summary + "\n";
    }
    text += "\n各コマンドの説明: corvane COMMAND --help\n"
            "終了コード: 0 成功、1 処理の失敗、2 使い方の誤り\n";
    Print(out, text);
}

std::string OptionLabel(const TCliOption& option) {
    std::string label = option.alias ? std::string(option.alias) + ", " + option.name : option.name;
    if (option.value)
        label += std::string(" ") + option.value;
    return label;
}

void PrintCommandHelp(std::FILE* out, const TCliCommand& command) {
    std::string text = std::string("使い方: corvane ") + command.name + " " + command.synopsis +
                       "\n" + command.summary + "\n";
    if (*command.details)
        text += std::string("\n") + command.details;
    text += "\nオプション:\n";
    std::vector<const TCliOption*> options;
    for (const TCliOption& option : command.options)
        options.push_back(&option);
    options.push_back(&DataFolderOption);
    for (const TCliOption* option : options) {
        std::string label = OptionLabel(*option);
        if (label.size() < 22)
            label.resize(22, ' ');
        text += "  " + label + " " + option->help + "\n";
    }
    text += "  --help                 この説明\n";
    Print(out, text);
}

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

const TCliOption* FindOption(const TCliCommand& command, const std::string& name) {
    if (name == DataFolderOption.name)
        return &DataFolderOption;
    for (const TCliOption& option : command.options)
        if (name == option.name || (option.alias && name == option.alias))
            return &option;
    return nullptr;
}

// Parses what follows the subcommand's name into call.
void ParseCommandArgs(const TCliCommand& command, const std::vector<std::string>& args, size_t i,
                      TCliCall& call) {
    bool onlyArgs = false;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyArgs || arg.size() < 2 || arg[0] != '-') {
            call.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyArgs = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const TCliOption* option = FindOption(command, name);
        if (!option)
            throw ECliUsage(std::string(command.name) + ": 知らないオプションです: " + name);
        if (!option->value) {
            if (value)
                throw ECliUsage(std::string(command.name) + ": " + name + " は値を取りません");
            call.options[option->name] = "";
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                throw ECliUsage(std::string(command.name) + ": " + name + " には " + option->value +
                                " が要ります");
            value = args[++i];
        }
        if (option == &DataFolderOption)
            call.dataFolder = *value;
        else
            call.options[option->name] = *value;
    }
    if (static_cast<int>(call.args.size()) < command.minArgs)
        throw ECliUsage(std::string(command.name) + ": 引数が足りません（corvane " + command.name +
                        " " + command.synopsis + "）");
    if (static_cast<int>(call.args.size()) > command.maxArgs)
        throw ECliUsage(std::string(command.name) +
                        ": 余分な引数です: " + call.args[static_cast<size_t>(command.maxArgs)]);
}

bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

std::string FlattenLines(const std::string& text) {
    std::string line;
    for (char c : text)
        line += (c == '\r' || c == '\n') ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

const std::string* TCliCall::Value(const std::string& option) const {
    const auto it = options.find(option);
    return it == options.end() ? nullptr : &it->second;
}

const std::vector<TCliCommand>& CliCommands() {
    static const std::vector<TCliCommand> commands = {
        {"list",
         "[--trash]",
         "プロジェクトの一覧（位置、名前、アイテム数、公開するアイテム数、最新の日付）",
         "一行に一つのプロジェクトを、タブで区切って書きます。\n"
         "位置は PROJECT として他のコマンドに渡せます。\n",
         {{"--trash", nullptr, "ごみ箱のプロジェクトを一覧にする", nullptr}},
         0,
         0,
         RunList},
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
         "PROJECT [--verbose] [--timeout SECONDS]",
         "プロジェクトのRSSをFTPでアップロードする",
         "ウィンドウのアップロードと同じ手順で送り、設定にあればその後で書き出し先にも書きます。\n"
         "端末では進み具合を標準エラーに示します。\n",
         {{"--verbose", nullptr, "サーバーとのやりとりを標準エラーに示す（パスワードは伏せる）",
           nullptr},
          {"--timeout", "SECONDS", "サーバーが応えないまま待つ秒数の上限", nullptr}},
         1,
         1,
         RunUpload},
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
        {"import",
         "PROJECT FILE-or-URL [--keep-duplicates] [--timeout SECONDS]",
         "RSS 1.0 のアイテムを取り込んで保存する",
         "http:// か https:// で始まれば取得し、ほかはファイルとして読みます。\n"
         "URL とタイトルがどちらもプロジェクトにあるアイテムと同じアイテムは取り込みません。\n"
         "ウィンドウなど別の Corvane がデータフォルダーを使っている間は実行できません。\n",
         {{"--keep-duplicates", nullptr, "取り込み済みのアイテムも、もう一度取り込む", nullptr},
          {"--timeout", "SECONDS", "取得にかける秒数の上限", nullptr}},
         2,
         2,
         RunImport},
        {"check",
         "PROJECT",
         "プロジェクトのフィードを検査する",
         "書き出すフィードを検査し、見つかったことを一行に一つ、\n"
         "「レベル<TAB>対象<TAB>内容」の形で書きます。エラーがあれば終了コードは 1 です。\n",
         {},
         1,
         1,
         RunCheck},
    };
    return commands;
}

std::optional<int> RunCommandLine(int argc, char** argv, std::string& windowDataFolder) {
    // The system's reasons in the user's language, as the window gives them. Numbers and dates
    // keep the C locale's forms, which scripts rely on.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        std::string dataFolder;
        size_t i = 0;
        while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
            const std::string& arg = args[i];
            if (IsHelp(arg)) {
                PrintOverview(stdout);
                return 0;
            }
            if (arg == "--version") {
                Print(stdout, "corvane " + std::to_string(CORVANE_VERSION_MAJOR) + "." +
                                  std::to_string(CORVANE_VERSION_MINOR) + "." +
                                  std::to_string(CORVANE_VERSION_PATCH) + "\n");
                return 0;
            }
            if (arg == DataFolderOption.name) {
                if (i + 1 >= args.size())
                    throw ECliUsage("--data-folder には DIR が要ります");
                dataFolder = args[i + 1];
                i += 2;
                continue;
            }
            if (arg.rfind("--data-folder=", 0) == 0) {
                dataFolder = arg.substr(14);
                ++i;
                continue;
            }
            throw ECliUsage("知らないオプションです: " + arg + "（corvane --help を参照）");
        }
        if (i == args.size()) {
            windowDataFolder = dataFolder.empty() ? TWorkspace::DefaultDataFolder() : dataFolder;
            return std::nullopt;
        }
        std::string name = args[i];
        if (name == "help") {
            if (i + 1 >= args.size()) {
                PrintOverview(stdout);
                return 0;
            }
            name = args[i + 1];
            const TCliCommand* command = FindCommand(name);
            if (!command)
                throw ECliUsage("知らないコマンドです: " + name + "（" + CommandNames() + "）");
            PrintCommandHelp(stdout, *command);
            return 0;
        }
        const TCliCommand* command = FindCommand(name);
        if (!command)
            throw ECliUsage("知らないコマンドです: " + name + "（" + CommandNames() + "）");
        for (size_t k = i + 1; k < args.size() && args[k] != "--"; ++k)
            if (IsHelp(args[k])) {
                PrintCommandHelp(stdout, *command);
                return 0;
            }
        TCliCall call;
        call.dataFolder = dataFolder;
        ParseCommandArgs(*command, args, i + 1, call);
        if (call.dataFolder.empty())
            call.dataFolder = TWorkspace::DefaultDataFolder();
        try {
            return command->run(call);
        } catch (const ECliUsage&) {
            throw;
        } catch (const ECliFailure& e) {
            PrintError(stderr, std::string(command->name) + ": " + e.what());
        } catch (const std::bad_alloc&) {
            PrintError(stderr, std::string(command->name) + ": メモリが足りません");
        } catch (const std::exception& e) {
            PrintError(stderr, std::string(command->name) + ": " + e.what());
        }
        return 1;
    } catch (const ECliUsage& e) {
        PrintError(stderr, e.what());
        return 2;
    }
}

void PrintError(std::FILE* err, const std::string& utf8) {
    std::fflush(stdout);
    Print(err, "corvane: " + FlattenLines(utf8) + "\n");
    std::fflush(err);
}

std::string ArgText(const std::string& arg, const std::string& what, bool lineBreaksAllowed) {
    if (!IsValidUtf8(arg))
        throw ECliUsage(what + " の値が UTF-8 ではありません");
    if (!lineBreaksAllowed && arg.find_first_of("\r\n") != std::string::npos)
        throw ECliUsage(what + " の値に改行は使えません");
    return CleanText(arg);
}

void RequireDataFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ECliFailure("データフォルダー \"" + folder + "\" がありません");
}

std::optional<std::chrono::milliseconds> TimeoutOption(const TCliCall& call) {
    const std::string* text = call.Value("--timeout");
    if (!text)
        return std::nullopt;
    size_t used = 0;
    double seconds = 0;
    try {
        seconds = std::stod(*text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text->size() || !(seconds > 0) || seconds > 86400.0 * 365)
        throw ECliUsage("--timeout には正の秒数を指定してください: " + *text);
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

int ResolveProject(const TRssProjectList& list, const std::string& given) {
    const std::string name = ArgText(given, "PROJECT");
    auto describe = [&](int i) {
        return std::to_string(i + 1) + " \"" + list.Items(i)->GetTitle() + "\"";
    };
    // A long list is cut: the line is for a person, who can run list for the rest.
    auto listed = [&](const std::vector<int>& indexes) {
        constexpr size_t MaxListed = 20;
        std::string text;
        for (size_t k = 0; k < indexes.size() && k < MaxListed; ++k)
            text += (text.empty() ? "" : ", ") + describe(indexes[k]);
        if (indexes.size() > MaxListed)
            text += ", ...";
        return text.empty() ? std::string("（プロジェクトがありません）") : text;
    };

    std::vector<int> exact;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items(i)->GetTitle() == name)
            exact.push_back(i);
    // A number is a position, unless it also is the name of another project.
    const bool digits = !given.empty() && given.size() < 10 &&
                        given.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
        const int position = std::stoi(given);
        if (position >= 1 && position <= list.Count()) {
            std::vector<int> candidates{position - 1};
            for (int i : exact)
                if (i != position - 1)
                    candidates.push_back(i);
            if (candidates.size() == 1)
                return position - 1;
            throw ECliUsage("\"" + given + "\" は位置とも名前とも取れます: " + listed(candidates));
        }
    }
    if (exact.size() == 1)
        return exact[0];
    if (exact.size() > 1)
        throw ECliUsage("\"" + given +
                        "\" という名前のプロジェクトが複数あります（位置で指定してください）: " +
                        listed(exact));
    std::vector<int> partial;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& title = list.Items(i)->GetTitle();
        for (size_t at = 0; !name.empty() && at + name.size() <= title.size(); ++at)
            if (SameText(std::string_view(title).substr(at, name.size()), name)) {
                partial.push_back(i);
                break;
            }
    }
    if (partial.size() == 1)
        return partial[0];
    if (partial.size() > 1)
        throw ECliUsage("\"" + given +
                        "\" に当てはまるプロジェクトが複数あります: " + listed(partial));
    std::vector<int> all;
    for (int i = 0; i < list.Count(); ++i)
        all.push_back(i);
    throw ECliUsage("プロジェクト \"" + given + "\" が見つかりません。候補: " + listed(all));
}
