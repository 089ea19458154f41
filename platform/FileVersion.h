// The program's version, as the about box shows it.
#pragma once

#include <cstdint>
#include <string>

// The version compiled into this program (fileName is accepted for the callers' sake and ignored).
bool ReadFileVersion(const std::string& fileName, std::uint16_t& major, std::uint16_t& minor,
                     std::uint16_t& release, std::uint16_t& build);
