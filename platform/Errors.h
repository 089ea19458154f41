// Exception types that carry the messages shown in the application's error box.
#pragma once

#include <stdexcept>
#include <string>

// A text that could not be turned into the value it should denote (a date, a flag, a number).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An index outside a list.
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that could not be created, read or written; the message names the file.
class EFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A network peer failed, refused, or the user aborted the exchange.
class ENetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server, or what stands for the user before it (a key, the ssh-agent), refused the login.
class ELoginError : public ENetworkError {
public:
    using ENetworkError::ENetworkError;
};

// The system's text for an errno value, in UTF-8 whatever the locale's character set.
std::string ErrnoText(int err);
