// Where Corvane keeps its files: the data folder (the desktop's, a portable one beside the
// executable, or the one named), the settings folder and the runtime folder, and the one move of
// a data folder from the place where earlier versions were installed.
#pragma once

#include <string>

// The places the choice looks at, taken from the environment by DesktopPlaces(); the tests give
// their own.
struct TFolderPlaces {
    std::string executableFolder; // folder of the running program
    std::string home;             // $HOME
    std::string dataHome;         // $XDG_DATA_HOME, or $HOME/.local/share
    std::string login;            // the login name
};

struct TDataFolderChoice {
    enum class TKind {
        Named,      // --data-folder
        Portable,   // <executable folder>/user/<login>, as earlier versions kept it
        Desktop,    // <data home>/corvane
        OldInstall, // the old install's folder, used because it could not be moved (see notice)
    };
    std::string path; // file-system bytes
    TKind kind = TKind::Desktop;
    // For the user (CP932): the folder was moved, or why it stayed where it was. Empty when
    // there is nothing to say.
    std::string notice;
};

TFolderPlaces DesktopPlaces();

// The data folder: the named one when given; else a folder of the portable layout that exists
// beside the executable; else <data home>/corvane. When that one does not exist yet and the
// old install's folder (~/.local/opt/corvane/user/<login>) does, the old folder is moved there
// first, whole or not at all; when the move cannot be made the old folder is used as it is.
// Creates nothing but what the move needs.
TDataFolderChoice ChooseDataFolder(const std::string& named, const TFolderPlaces& places);
TDataFolderChoice ChooseDataFolder(const std::string& named);

// Moves the data folder from to the path to, which must not exist: a rename when both are on
// one file system, else a copy into a sibling of to that is renamed into place once complete,
// after which the old files are removed. An interrupted move leaves either folder whole; a
// partial copy left by one is removed by the next try. Refuses while another Corvane holds the
// old folder's lock. Returns an empty text on success, else why not (CP932), having lost nothing.
std::string MoveDataFolder(const std::string& from, const std::string& to);

// Creates path and any missing folder above it, open to their owner only. Returns false when
// it is not a folder afterwards.
bool MakeOwnerFolders(const std::string& path);

// $XDG_CONFIG_HOME/corvane (or ~/.config/corvane): the window's state and the settings.
std::string SettingsFolder();
// $XDG_RUNTIME_DIR/corvane, created owner-only, when the variable names a folder of this user
// that only they can enter; empty otherwise.
std::string RuntimeFolder();
