// The list of lines the store, the feeds and the editor pass around.
#pragma once

#include <string>
#include <vector>

// Each line is UTF-8 text without a line break.
using TStringList = std::vector<std::string>;
