/*
 * Hands out the four version numbers fixed at build time; no file is opened and the result is
 * always true.
 */
#include "platform/FileVersion.h"

#include "BuildSettings.h"

bool ReadFileVersion(const std::string&, std::uint16_t& major, std::uint16_t& minor,
                     std::uint16_t& release, std::uint16_t& build) {
    major = CORVANE_VERSION_MAJOR;
    minor = CORVANE_VERSION_MINOR;
    release = CORVANE_VERSION_PATCH;
    build = CORVANE_VERSION_BUILD;
    return true;
}
