// The desktop's keyring for the upload passwords: the Secret Service of the session bus (GNOME
// Keyring, KWallet) through libsecret. The window and the command line both use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Overwrites a text's bytes, then empties it, so that a password does not outlive its use in
// memory that is freed and handed out again.
void WipeText(std::string& text);

// From now until the process starts another program: no core dump is written and no other
// process of the user may read its memory, which holds the passwords of every project loaded.
void KeepSecretsOutOfCoreDumps();

// A password held for as long as it is used, wiped when it goes.
class TSecretText {
public:
    TSecretText() = default;
    explicit TSecretText(std::string value) : value_(std::move(value)) {}
    ~TSecretText() { WipeText(value_); }
    TSecretText(const TSecretText&) = delete;
    TSecretText& operator=(const TSecretText&) = delete;

    const std::string& str() const { return value_; }
    std::string& value() { return value_; }

private:
    std::string value_;
};

namespace Keyring {

enum class TResult {
    Done,
    NotFound,  // the keyring answered, and holds no such entry
    NoService, // no session bus, or no Secret Service on it
    Failed,    // the keyring answered with an error (locked and not unlocked, refused ...)
};

// Whether the session has a bus to ask: $DBUS_SESSION_BUS_ADDRESS, else the bus at
// $XDG_RUNTIME_DIR/bus. A bus is never started to find out (no X11 autolaunch), and a variable
// that is set but empty means there is none.
bool SessionBusPresent();

// Every call blocks until the keyring answers; where the keyring is locked, the desktop asks
// the user to unlock it meanwhile. error gets the keyring's reason (UTF-8) unless Done.

// The entry is found by id alone, wherever its data folder was when it was stored.
TResult Lookup(const std::string& id, TSecretText& secret, std::string& error);
// Stores secret as the entry id, replacing one of that id; folder (the data folder) and label
// (shown by the desktop's keyring manager, UTF-8) go with it.
TResult Store(const std::string& id, const std::string& folder, const std::string& label,
              const std::string& secret, std::string& error);
// NotFound when there was no such entry.
TResult Clear(const std::string& id, std::string& error);
// The ids of the entries stored for the data folder.
TResult IdsOfFolder(const std::string& folder, std::vector<std::string>& ids, std::string& error);

// A new entry id: 128 random bits in hexadecimal.
std::string NewId();

} // namespace Keyring
