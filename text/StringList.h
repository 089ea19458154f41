// The list of lines the store, the feeds and the editor pass around.
#pragma once

#include <string>
#include <vector>

// All text is CP932 (Shift_JIS) bytes; lengths and limits count bytes.
using TStringList = std::vector<std::string>;
