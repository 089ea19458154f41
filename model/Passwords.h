// Where a project's upload password (or SFTP key passphrase) lives: in the store file, scrambled
// as it always was, or in the desktop's keyring with only the entry's id in the store file
// (<keyring> in <ftp>). The window moves the passwords at each save; the window and the command
// line read them for an upload. Only the window writes to the keyring.
#pragma once

#include "platform/SecretStore.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct TRssProjectOptions;
class TWorkspace;

// False when settings.ini of the settings folder says "[Passwords] Keyring=0" (for a data
// folder that is synchronised between machines, whose keyrings do not follow it).
bool KeyringEnabled();

// A password that could not be had for an upload; the message (CP932) says why and what to do.
class EPasswordUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The password for an upload: Ftp.Password when it is set (kept in the store file, or new and not
// saved yet), else the keyring's entry. Throws EPasswordUnavailable when the keyring cannot give
// it.
void ReadProjectPassword(const TRssProjectOptions& options, TSecretText& password);

// The window's keeper of its workspace's passwords, across the saves of one run.
class TPasswordKeeper {
public:
    // Takes note of the keyring entries that the projects refer to: the window calls it once
    // the workspace is loaded. Only entries noted here or made by this keeper are ever removed.
    void Remember(const TWorkspace& workspace);

    // Before the store files are written. With the keyring on and offered, every password that
    // is set goes into the keyring as a new entry, and the project keeps the entry's id; with
    // the keyring off, every password in the keyring comes back into the store file. What cannot
    // be moved stays where it was, so nothing is lost; the returned messages (CP932) say why.
    // Without a session bus nothing is tried and nothing is said: the passwords stay in the
    // store file as they always were.
    std::vector<std::string> MoveForSave(TWorkspace& workspace, bool keyringEnabled);

    // After the store files were written whole: removes the entries of this data folder that a
    // project referred to and none refers to any more (a password replaced or cleared, a project
    // gone with the emptied trash). An entry this run never saw referred to is left alone: it
    // may belong to projects that a store file could not give whole, or that an older version
    // wrote back without their marker. A failure is not reported: the entries stay.
    void ForgetUnused(const TWorkspace& workspace);

private:
    std::set<std::string> seen_;
};
