// The INI reader and writer, and the input history kept in an INI file, on any bytes. The input
// is the file; bytes after its first zero byte, if any, are a tape of edits. Saving the history
// must keep every other section line for line, and every edit must read back as written. The
// history, restricted to text CP932 holds, is saved as the CP932 program saved it.
#include "Cp932Comparison.h"
#include "FuzzSupport.h"

#include "model/InputHistory.h"
#include "platform/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

using namespace corvane_fuzz;

namespace {

// The file's bytes without the sections of that name: what an edit of that section must keep.
std::string BytesWithout(const TIniFile& ini, std::string_view section) {
    TIniFile copy = ini;
    copy.EraseSection(section);
    return copy.ToBytes();
}

// A name that reads back as itself once written: no line break, no "=" or brackets, no ";" in
// front, no blanks around it (they are trimmed), and well-formed double-byte characters.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() == ' ' || name.front() == '\t' || name.front() == ';' ||
        name.back() == ' ' || name.back() == '\t')
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\r' || c == '\n' || c == '=' || c == '[' || c == ']' || c == '\0')
            return false;
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            if (i + 1 == name.size())
                return false;
            const auto trail = static_cast<unsigned char>(name[++i]);
            if (trail < 0x40 || trail == 0x7F || trail > 0xFC)
                return false;
        }
    }
    return true;
}

std::string WithoutLineBreaks(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

void CheckHistory(std::string_view file) {
    const ProcessFolder& folder = ProcessFolder::Get();
    const std::string path = folder.File("Corvane.ini");
    WriteBytes(path, file);

    TIniFile original;
    original.LoadFromBytes(file);
    TIniFile fromFile;
    fromFile.LoadFromFile(path);
    FUZZ_CHECK(fromFile.ToBytes() == original.ToBytes());
    // Reading what was written gives the same lines again.
    TIniFile reread;
    reread.LoadFromBytes(original.ToBytes());
    FUZZ_CHECK(reread.ToBytes() == original.ToBytes());

    // A file this process has just written is readable: EFileError would be a finding.
    TInputHistory history;
    history.LoadInputHistory(path);
    for (const auto* list : {&history.TitleHistory(), &history.UrlHistory()})
        for (const auto& entry : *list)
            FUZZ_CHECK(!entry.empty() && entry.find_first_of("\r\n") == std::string::npos);

    history.SaveInputHistory(path);
    TIniFile saved;
    saved.LoadFromFile(path);
    FUZZ_CHECK(BytesWithout(saved, "History") == BytesWithout(original, "History"));

    TInputHistory again;
    again.LoadInputHistory(path);
    FUZZ_CHECK(again.TitleHistory() == history.TitleHistory());
    FUZZ_CHECK(again.UrlHistory() == history.UrlHistory());

    // Entries are added oldest first, as each goes to the top.
    TInputHistory compared;
    for (auto entry = history.TitleHistory().rbegin(); entry != history.TitleHistory().rend();
         ++entry)
        compared.AddTitleHistory(legacy_cp932::ComparedText(*entry, false));
    for (auto entry = history.UrlHistory().rbegin(); entry != history.UrlHistory().rend(); ++entry)
        compared.AddUrlHistory(legacy_cp932::ComparedText(*entry, false));
    WriteBytes(path, file);
    compared.SaveInputHistory(path);
    CHECK_SAME_BYTES("history against the CP932 writer",
                     legacy_cp932::HistoryFileBytes(compared, file), ReadBytes(path));
}

void CheckEdits(std::string_view file, std::string_view tape) {
    TIniFile ini;
    ini.LoadFromBytes(file);
    FuzzedDataProvider provider(reinterpret_cast<const std::uint8_t*>(tape.data()), tape.size());
    // WriteString takes section names and keys as they are (the program's own are fixed words),
    // so one that does not read back as itself (a line break, "=", blanks around it ...) leaves
    // a file that reads back otherwise. After such a write only the file in memory is checked.
    bool readsBack = true;
    while (provider.remaining_bytes() > 0) {
        const int op = provider.ConsumeIntegralInRange<int>(0, 2);
        const std::string section = provider.ConsumeRandomLengthString(24);
        const std::string key = provider.ConsumeRandomLengthString(24);
        const std::string value = provider.ConsumeRandomLengthString(48);
        const bool plain = IsPlainName(section) && IsPlainName(key);
        if (op == 0) {
            const std::string others = BytesWithout(ini, section);
            ini.WriteString(section, key, value);
            if (plain) {
                FUZZ_CHECK(ini.SectionExists(section));
                FUZZ_CHECK(ini.ReadString(section, key) == WithoutLineBreaks(value));
                FUZZ_CHECK(BytesWithout(ini, section) == others);
                // And so does the file written out and read again.
                if (readsBack) {
                    TIniFile reread;
                    reread.LoadFromBytes(ini.ToBytes());
                    FUZZ_CHECK(reread.ReadString(section, key) == WithoutLineBreaks(value));
                }
            } else {
                readsBack = false;
            }
        } else if (op == 1) {
            ini.EraseSection(section);
            FUZZ_CHECK(!ini.SectionExists(section));
            FUZZ_CHECK(!ini.ReadString(section, key).has_value());
        } else {
            const auto read = ini.ReadString(section, key);
            FUZZ_CHECK(!read.has_value() || ini.SectionExists(section));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);
    const size_t zero = input.find('\0');
    const std::string_view file = input.substr(0, zero);
    CheckHistory(file);
    if (zero != std::string_view::npos)
        CheckEdits(file, input.substr(zero + 1));
    return 0;
}
