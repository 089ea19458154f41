// INI files held in memory as bytes: sections found by name, keys read and written, every other
// line kept as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TIniFile {
public:
    // Reads the file (whole, whatever a save in place that was cut short left in it); a missing
    // file reads as an empty one. Throws EFileError naming the file when
    // it exists but cannot be read.
    void LoadFromFile(const std::string& path);
    // Lines end at CR LF, a lone CR or a lone LF. Bytes that a save in place cut short left are
    // read as the file would be.
    void LoadFromBytes(std::string_view data);

    bool SectionExists(std::string_view section) const;
    // The bytes after the first "=" of the first line of the section whose key matches, or nothing
    // when the section or the key is missing. Section names and keys match with ASCII letters
    // folded (the file is CP932: the second byte of a double-byte character is never folded).
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    // Replaces the value of the key, or adds the key at the end of the section, or the section at
    // the end of the file. A value cannot hold a line break: CR and LF become blanks.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Removes every section of that name with all its lines.
    void EraseSection(std::string_view section);

    // Every line followed by CR LF.
    std::string ToBytes() const;
    // Replaces the file atomically; a new file is readable by its owner only, an existing one keeps
    // its mode and owner. Throws EFileError naming the file.
    void SaveToFile(const std::string& path) const;

private:
    struct Section {
        std::string name;
        std::vector<std::string> lines; // the header line first
        // Folded key -> index in lines of its first line; built on the first lookup.
        mutable std::unordered_map<std::string, size_t> keys;
        mutable bool indexed = false;
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;
    static void IndexKeys(const Section& section);

    std::vector<std::string> preamble_; // lines before the first section
    std::vector<Section> sections_;
};
