/*
 * Asks the system's user database for the account name behind the process, and hands out version
 * numbers fixed at build time.
 */
#include "model/CommonFuncs.h"

#include "BuildSettings.h"
#include "platform/Errors.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string GetLoginUserName() {
    std::vector<char> buf(16384);
    // The strings in pw point into buf, so buf must live until the name is copied. A uid without
    // an entry gives 0 with a null result, hence both tests.
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
        result->pw_name == nullptr)
        return std::string();
    std::string name = result->pw_name;
    if (name.size() > 255)
        name.resize(255);
    return name;
}

// The path plays no part: whatever file is named, the numbers are this build's own.
bool ReadFileVersion(const std::string&, std::uint16_t& major, std::uint16_t& minor,
                     std::uint16_t& release, std::uint16_t& build) {
    major = CORVANE_VERSION_MAJOR;
    minor = CORVANE_VERSION_MINOR;
    release = CORVANE_VERSION_PATCH;
    build = CORVANE_VERSION_BUILD;
    return true;
}

// --- to be written with the store files ---
std::string EncodePassword(std::string_view) { throw std::logic_error("not implemented yet"); }
std::string DecodePassword(std::string_view) { throw std::logic_error("not implemented yet"); }
int SafeStrToInt(std::string_view, int) { throw std::logic_error("not implemented yet"); }
bool SafeStrToBool(std::string_view, bool) { throw std::logic_error("not implemented yet"); }
bool StrToBoolStrict(std::string_view) { throw std::logic_error("not implemented yet"); }
