// The characters every road of text must keep: typed, stored, published, imported, remembered.
#pragma once

#include <string>
#include <vector>

struct TUnicodeRow {
    const char* name;
    std::string text; // UTF-8
};

// The rows are built on the first call and the same vector is handed out after that, so callers
// loop over it without copying. A function-local static also spares them any question of set-up
// order between source files.
inline const std::vector<TUnicodeRow>& UnicodeTable() {
    static const std::vector<TUnicodeRow> rows = {
        {"latin", "é ñ ü €"},
        {"outside the BMP", "😀"},
        {"zero-width joiner sequence", "👨\u200D👩\u200D👧"},
        {"hangul", "한"},
        {"simplified chinese", "简"},
        {"JIS X 0213", "𠮷"},
        {"wave dash and fullwidth tilde", "〜 ～"},
        {"minus, double bar, cent, pound, not", "− ‖ ¢ £ ¬"},
        {"CP932 vendor characters", "① ㈱"},
        {"combining accent", "e\u0301"},
        {"right to left", "مرحبا"},
        {"plain Japanese", "日本語のテキストｶﾅ"},
    };
    return rows;
}
