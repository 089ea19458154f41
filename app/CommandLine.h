// The command line: subcommands that work on the data folder without a window or a display.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class TRssProject;
class TRssProjectList;
class TWorkspace;
struct TDataFolderChoice;

// The command line was wrong: exit code 2. Messages are UTF-8.
class ECliUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The work failed: exit code 1. Messages are UTF-8, as every exception's.
class ECliFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One parsed subcommand call.
struct TCliCall {
    std::string dataFolder;                     // file-system bytes
    std::map<std::string, std::string> options; // "--title" -> value; flags map to ""
    std::vector<std::string> args;              // the positional arguments
    std::FILE* in = stdin;
    std::FILE* out = stdout;
    std::FILE* err = stderr;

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
// open on windowFolder; otherwise the exit code (0 done, 1 the work failed, 2 wrong usage).
// Creates no Qt object.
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
// The value of --timeout, a positive number of seconds; nothing when it was not given.
std::optional<std::chrono::milliseconds> TimeoutOption(const TCliCall& call);
// Writes the project's feed to target, which must not be a file of the data folder that only
// the workspace writes.
void WriteFeedFile(const TWorkspace& workspace, const TRssProject& project,
                   const std::string& target);

int RunList(TCliCall& call);
int RunExport(TCliCall& call);
int RunUpload(TCliCall& call);
int RunAddItem(TCliCall& call);
int RunImport(TCliCall& call);
int RunCheck(TCliCall& call);
