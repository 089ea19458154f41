// Test helper: Japanese literals written in UTF-8 in the source, turned into the model's CP932.
#pragma once

#include "platform/Cp932.h"

#include <string>

inline std::string Sj(const char* utf8) {
    return Cp932FromUtf8(utf8);
}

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
