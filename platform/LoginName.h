// Who is running the program: the store keeps one folder per login name.
#pragma once

#include <string>

// The login name of the calling user; empty when it cannot be found.
std::string GetLoginUserName();
