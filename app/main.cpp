// Program entry: a command of the command line, or the window. The window is a program of its
// own (corvane-window), started in this process's place, so that the command line never loads
// Qt's GUI libraries and runs where there is no desktop.
#include "BuildSettings.h"
#include "app/CommandLine.h"
#include "platform/DataFolder.h"
#include "platform/Errors.h"
#include "platform/SecretStore.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string FolderOfThisProgram() {
    std::string exe(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0)
        return ".";
    exe.resize(static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == 0 ? "/" : exe.substr(0, slash);
}

// Beside this program (a build folder, a portable install), else where the installation puts it.
std::string WindowProgram() {
    const std::string folder = FolderOfThisProgram();
    for (const std::string& candidate :
         {folder + "/corvane-window", folder + "/" + CORVANE_WINDOW_FROM_BINDIR})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return std::string();
}

} // namespace

int main(int argc, char* argv[]) {
    // Every command reads the store, and with it the passwords of all projects. The window's
    // program, started in this one's place below, is dumpable again.
    KeepSecretsOutOfCoreDumps();
    TDataFolderChoice folder;
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv, folder))
        return *exitCode;
    if (!folder.notice.empty())
        PrintNotice(stderr, folder.notice);
    // The desktop's folder may be the first of its kind on a new account (no ~/.local yet).
    if (folder.kind == TDataFolderChoice::TKind::Desktop)
        MakeOwnerFolders(folder.path);

    const std::string window = WindowProgram();
    if (window.empty()) {
        PrintError(stderr, "この Corvane にはウィンドウがありません（コマンドだけの版です）。"
                           "コマンドの一覧: corvane --help");
        return 1;
    }
    // The folder chosen here is the window's: it may have been moved just now, and the window's
    // program sits elsewhere than this one.
    std::vector<std::string> args = {window, "--data-folder", folder.path};
    if (!folder.notice.empty()) {
        args.push_back("--notice");
        args.push_back(folder.notice);
    }
    std::vector<char*> argvOut;
    argvOut.reserve(args.size() + 1);
    for (std::string& a : args)
        argvOut.push_back(a.data());
    argvOut.push_back(nullptr);
    ::execv(window.c_str(), argvOut.data());
    PrintError(stderr,
               "ウィンドウのプログラム \"" + window + "\" を起動できません: " + ErrnoText(errno));
    return 1;
}
