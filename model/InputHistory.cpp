#include "model/InputHistory.h"

#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "text/UnicodeText.h"

#include <algorithm>

namespace {

constexpr const char* HistorySection = "History";

bool AddToHistory(std::vector<std::string>& history, const std::string& text) {
    // An empty entry would end the list when the file is read back and lose what follows it.
    if (text.empty())
        return false;
    if (std::any_of(history.begin(), history.end(),
                    [&](const std::string& entry) { return SameText(entry, text); }))
        return false;
    history.insert(history.begin(), text);
    return true;
}

void ReadList(const TIniFile& ini, const char* prefix, std::vector<std::string>& list) {
    list.clear();
    for (int k = 0;; ++k) {
        const auto value = ini.ReadString(HistorySection, prefix + std::to_string(k));
        if (!value || value->empty())
            break;
        // An entry of nothing but what the model never holds (controls, a byte-order mark alone)
        // is left out: kept empty, it would be saved as the empty entry that ends the list.
        std::string text = CleanText(FromCp932Slot(*value));
        if (!text.empty())
            list.push_back(std::move(text));
    }
}

void WriteList(TIniFile& ini, const char* prefix, const std::vector<std::string>& list) {
    for (size_t k = 0; k < list.size(); ++k)
        ini.WriteString(HistorySection, prefix + std::to_string(k), ToCp932Slot(list[k]));
}

} // namespace

bool TInputHistory::AddTitleHistory(const std::string& text) {
    return AddToHistory(titles_, text);
}

bool TInputHistory::AddUrlHistory(const std::string& text) {
    return AddToHistory(urls_, text);
}

void TInputHistory::LoadInputHistory(const std::string& path) {
    TIniFile ini;
    ini.LoadFromFile(path);
    ReadList(ini, "Title", titles_);
    ReadList(ini, "Url", urls_);
}

void TInputHistory::SaveInputHistory(const std::string& path) const {
    TIniFile ini;
    ini.LoadFromFile(path);
    ini.EraseSection(HistorySection);
    WriteList(ini, "Title", titles_);
    WriteList(ini, "Url", urls_);
    ini.SaveToFile(path);
}
