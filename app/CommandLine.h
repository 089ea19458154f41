// The command line: subcommands that work on the data folder without a window or a display.
#pragma once

#include "platform/DateTime.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class TRssProject;
class TRssProjectList;
class TWorkspace;
struct TDataFolderChoice;

// What a script can act on: the exit codes of every command.
enum TExitCode : int {
    ExitDone = 0,
    ExitFailed = 1,       // the work failed (a file, a store file that cannot be read, ...)
    ExitUsage = 2,        // the command line was wrong
    ExitBusy = 3,         // another Corvane (a window, a saving command) holds the data folder
    ExitUntrusted = 4,    // the server failed the checks and was not trusted
    ExitLoginRefused = 5, // the server refused the login
    ExitNetwork = 6,      // the network or the server failed
};

// The command line was wrong: exit code 2. Messages are UTF-8.
class ECliUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The work failed: exit code 1 unless told. Messages are UTF-8, as every exception's.
class ECliFailure : public std::runtime_error {
public:
    explicit ECliFailure(const std::string& message, int code = ExitFailed)
        : std::runtime_error(message), Code(code) {}
    int Code;
};

// One parsed subcommand call.
struct TCliCall {
    std::string dataFolder;                     // file-system bytes
    std::map<std::string, std::string> options; // "--title" -> value; flags map to ""
    std::vector<std::string> args;              // the positional arguments
    std::FILE* in = stdin;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool quiet = false;   // -q: nothing but errors on stderr
    bool verbose = false; // -v: the conversation with the server too

    bool Has(const std::string& option) const { return options.count(option) != 0; }
    const std::string* Value(const std::string& option) const;
};

struct TCliOption {
    const char* name;  // "--title"
    const char* value; // the value's name in the help ("T"); null for a flag
    const char* help;  // one line (UTF-8)
    const char* alias; // a short form ("-o"), or null
};

struct TCliCommand {
    const char* name;
    const char* synopsis; // the arguments after the name (UTF-8)
    const char* summary;  // one line for the overview
    const char* details;  // further lines of its --help
    std::vector<TCliOption> options;
    int minArgs;
    int maxArgs;
    int (*run)(TCliCall& call);
};

// Every subcommand, in the order of the overview.
const std::vector<TCliCommand>& CliCommands();

// Runs the command line. Returns nothing when no subcommand was named and the window should
// open on windowFolder; otherwise the exit code (TExitCode). Creates no Qt object.
std::optional<int> RunCommandLine(int argc, char** argv, TDataFolderChoice& windowFolder);

// --- shared by the subcommands ---

// "corvane: " + message with every line break made a blank, then a line end.
void PrintNotice(std::FILE* err, const std::string& utf8);
void PrintError(std::FILE* err, const std::string& utf8);
// A project of the list by its name or its 1-based position; throws ECliUsage listing the
// candidates when none or several match.
int ResolveProject(const TRssProjectList& list, const std::string& given);
// Command-line text as the model keeps it. It must be UTF-8, and a line break is refused unless
// the text may hold one (a description): both throw ECliUsage naming what (an option such as
// "--url"). Control characters that XML cannot carry are dropped.
std::string ArgText(const std::string& arg, const std::string& what,
                    bool lineBreaksAllowed = false);
// Throws ECliFailure when the data folder does not exist.
void RequireDataFolder(const std::string& folder);
// The value of --timeout in seconds (0: no limit; at least a millisecond otherwise); nothing
// when it was not given, and the command's default holds.
std::optional<std::chrono::milliseconds> TimeoutOption(const TCliCall& call);
// The workspace of the data folder with both lists and the history read whole, holding the
// folder's lock: a running window would overwrite what a command saves, or it what the window
// saves. Throws ECliFailure with ExitBusy when another Corvane holds the folder.
std::unique_ptr<TWorkspace> OpenForWriting(const TCliCall& call);
// The workspace with one list read whole, without the lock.
std::unique_ptr<TWorkspace> OpenForReading(const TCliCall& call, int store);
// A text for one field of a tab-separated line: a tab, a line break or a backslash in it is
// written as \t, \n, \r or \\, so that a line stays a line and a field a field.
std::string TsvField(const std::string& text);
// Writes text to standard output; a failure (a full disk, a closed pipe) is a failure of the
// command.
void WriteOut(const TCliCall& call, const std::string& text);
// The password given for a command: the first line of standard input with --password-stdin,
// else the environment variable CORVANE_PASSWORD; nothing when neither was given. Never an
// argument: arguments are seen by every user of the machine.
bool GivenPassword(const TCliCall& call, std::string& password, const char*& from);

int RunList(TCliCall& call);
int RunExport(TCliCall& call);
int RunUpload(TCliCall& call);
int RunTrust(TCliCall& call);

// An item's date as a command takes it: 2026/04/01 9:30:00 or 2026-04-01T09:30:00+09:00, in
// local time. Throws ECliUsage for anything else.
TDateTime ParseItemDate(const std::string& text);
int RunAddItem(TCliCall& call);
int RunImport(TCliCall& call);
int RunCheck(TCliCall& call);
int RunNewProject(TCliCall& call);
int RunSet(TCliCall& call);
int RunShow(TCliCall& call);
int RunItems(TCliCall& call);
int RunRemoveItem(TCliCall& call);
int RunEditItem(TCliCall& call);
int RunVersion(TCliCall& call);
