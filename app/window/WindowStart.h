// Starting the window: one window per data folder.
#pragma once

#include "ui/main/MainFrm.h"

#include <memory>
#include <string>

// The main window on dataFolder (file-system bytes), holding the folder's lock. When another
// Corvane holds it, or the lock file cannot be made or locked (a folder that cannot be created,
// a lock file that is a link), says so in the error box and on stderr and returns nothing,
// having read and written nothing.
std::unique_ptr<TMainForm> OpenMainWindow(const std::string& dataFolder);

// The part of that start which needs no display, done first: the workspace of dataFolder with
// its lock taken and, when the lock is ours, its files being read on a worker thread while the
// display and the window are set up. OpenMainWindow then finishes the start on it.
std::unique_ptr<TWorkspace> PrepareWorkspace(const std::string& dataFolder);
std::unique_ptr<TMainForm> OpenMainWindow(std::unique_ptr<TWorkspace> workspace);
