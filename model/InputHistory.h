// The input history: titles and URLs committed before, offered by the item editor's fields.
#pragma once

#include <string>
#include <vector>

class TInputHistory {
public:
    // Most recent first. The file holds them as CP932 where CP932 can (ToCp932Slot of Cp932.h),
    // so a history of such texts keeps its bytes.
    const std::vector<std::string>& TitleHistory() const { return titles_; }
    const std::vector<std::string>& UrlHistory() const { return urls_; }

    // Inserts text at the top unless an entry equal to it, letter case ignored, is there.
    // An empty text is never added. Returns whether the history changed.
    bool AddTitleHistory(const std::string& text);
    bool AddUrlHistory(const std::string& text);

    // Replaces both lists with those of the file; a missing file or section gives empty lists.
    // Throws EFileError naming the file when it exists but cannot be read.
    void LoadInputHistory(const std::string& path);
    // Replaces section "History" of the file, keeping its other sections; the file is replaced
    // atomically and created readable by its owner only. Throws EFileError naming the file.
    void SaveInputHistory(const std::string& path) const;

private:
    std::vector<std::string> titles_;
    std::vector<std::string> urls_;
};
