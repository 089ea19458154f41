/*
 * Looks up the real user's name in the system's user database.
 */
#include "platform/LoginName.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string GetLoginUserName() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
        result->pw_name == nullptr)
        return std::string();
    // pw_name points into buf, so it is copied before returning.
    std::string name = result->pw_name;
    if (name.size() > 255)
        name.resize(255);
    return name;
}
