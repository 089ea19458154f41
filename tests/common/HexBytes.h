// Test helper: the bytes of a text for readable failure messages.
#pragma once

#include <string>

// The bytes of a text as "82 A0 41", for readable failure messages.
inline std::string HexBytes(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
