#include "platform/IniFile.h"

#include "platform/Ascii.h"
#include "platform/AtomicFile.h"
#include "platform/Cp932.h"
#include "platform/InPlaceFile.h"

namespace {

// The file holds CP932 bytes, where the second byte of a double-byte character may look like an
// ASCII letter or "]": names and keys are compared with their ASCII letters folded, skipping
// those second bytes.
std::string FoldCaseCp932(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(out[i])))
            ++i;
        else
            out[i] = AsciiLower(out[i]);
    }
    return out;
}

bool SameTextCp932(std::string_view a, std::string_view b) {
    return a.size() == b.size() && FoldCaseCp932(a) == FoldCaseCp932(b);
}

// The name of a section header line ("[name]", blanks allowed around), or nothing.
std::optional<std::string_view> HeaderName(std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    for (size_t i = 1; i < line.size(); ++i) {
        if (IsSjisLeadByte(static_cast<unsigned char>(line[i])))
            ++i;
        else if (line[i] == ']')
            return TrimBlanks(line.substr(1, i - 1));
    }
    return std::nullopt;
}

// The key of a "key=value" line, or nothing for comments and lines without "=".
std::optional<std::string_view> KeyOf(std::string_view line) {
    const size_t eq = line.find('='); // "=" is never the second byte of a character
    if (eq == std::string_view::npos || TrimBlanks(line).front() == ';')
        return std::nullopt;
    return TrimBlanks(line.substr(0, eq));
}

} // namespace

void TIniFile::LoadFromFile(const std::string& path) {
    std::string data;
    if (!ReadSavedFile(path, data))
        data.clear();
    LoadFromBytes(data);
}

void TIniFile::LoadFromBytes(std::string_view data) {
    data = SavedContentsOf(data); // as a file is read
    preamble_.clear();
    sections_.clear();
    auto addLine = [this](std::string_view line) {
        if (const auto name = HeaderName(line)) {
            sections_.push_back(Section{std::string(*name), {std::string(line)}, {}, false});
        } else if (sections_.empty()) {
            preamble_.emplace_back(line);
        } else {
            sections_.back().lines.emplace_back(line);
        }
    };
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        addLine(data.substr(start, i - start));
        if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < data.size())
        addLine(data.substr(start));
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) {
    for (auto& s : sections_)
        if (SameTextCp932(s.name, name))
            return &s;
    return nullptr;
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
    return const_cast<TIniFile*>(this)->FindSection(name);
}

void TIniFile::IndexKeys(const Section& section) {
    if (section.indexed)
        return;
    section.keys.clear();
    for (size_t i = 1; i < section.lines.size(); ++i)
        if (const auto key = KeyOf(section.lines[i]))
            section.keys.emplace(FoldCaseCp932(*key), i); // the first line of a key wins
    section.indexed = true;
}

bool TIniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::optional<std::string> TIniFile::ReadString(std::string_view section,
                                                std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr)
        return std::nullopt;
    IndexKeys(*s);
    const auto it = s->keys.find(FoldCaseCp932(TrimBlanks(key)));
    if (it == s->keys.end())
        return std::nullopt;
    const std::string& line = s->lines[it->second];
    return line.substr(line.find('=') + 1);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Section* s = FindSection(section);
    if (s == nullptr) {
        std::string header = "[";
        header.append(section).append("]");
        sections_.push_back(Section{std::string(section), {std::move(header)}, {}, false});
        s = &sections_.back();
    }
    std::string line(TrimBlanks(key));
    line += '=';
    const size_t valueStart = line.size();
    line += value;
    for (size_t i = valueStart; i < line.size(); ++i)
        if (line[i] == '\r' || line[i] == '\n')
            line[i] = ' ';

    IndexKeys(*s);
    const std::string folded = FoldCaseCp932(TrimBlanks(key));
    const auto it = s->keys.find(folded);
    if (it != s->keys.end()) {
        s->lines[it->second] = std::move(line);
        return;
    }
    // A new key goes behind the last line that is not blank, so that blank lines that part this
    // section from the next stay where they are.
    size_t at = s->lines.size();
    while (at > 1 && TrimBlanks(s->lines[at - 1]).empty())
        --at;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    s->keys.emplace(folded, at);
}

void TIniFile::EraseSection(std::string_view section) {
    std::erase_if(sections_, [&](const Section& s) { return SameTextCp932(s.name, section); });
}

std::string TIniFile::ToBytes() const {
    std::string out;
    auto put = [&out](const std::string& line) {
        out += line;
        out += "\r\n";
    };
    for (const auto& line : preamble_)
        put(line);
    for (const auto& s : sections_)
        for (const auto& line : s.lines)
            put(line);
    return out;
}

void TIniFile::SaveToFile(const std::string& path) const {
    // The history written to /dev/null or a FIFO is a choice of its own: it goes there as it is.
    WriteFileAtomic(path, ToBytes(), 0600, TInPlace::Recoverable, TSpecialFile::WriteInto);
}
