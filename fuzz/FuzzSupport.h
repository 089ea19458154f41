// What the harnesses share: a failed check that libFuzzer records as a crash, and a private
// folder for the files of one process.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace corvane_fuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "\n*** check failed: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    __builtin_trap();
}

// A broken promise of the code under test: libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::corvane_fuzz::Fail(#condition, __FILE__, __LINE__);                                  \
    } while (0)

// A folder of this process, removed when it exits. In memory where the machine has /dev/shm, as
// every save flushes its file to disk and the harnesses save on every run. A run that stops on a
// finding cannot remove its folder, so the next one removes the folders of processes gone.
class ProcessFolder {
public:
    static const ProcessFolder& Get() {
        static const ProcessFolder folder;
        return folder;
    }
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    ProcessFolder() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr;
        if (base == nullptr) {
            base = std::getenv("TMPDIR");
            if (base == nullptr || *base == '\0')
                base = "/tmp";
        }
        RemoveLeftovers(base);
        std::string pattern =
            std::string(base) + "/" + std::string(Prefix) + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~ProcessFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    static constexpr std::string_view Prefix = "corvane-fuzz-";

    static void RemoveLeftovers(const std::string& base) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(Prefix))
                continue;
            const long pid = std::strtol(name.c_str() + Prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                std::filesystem::remove_all(entry.path(), ignored);
            }
        }
    }

    std::string path_;
};

inline std::string_view AsText(const std::uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Writes the bytes with plain POSIX calls, so that the harness does not go through the code it
// tests; any failure here is the machine's, not a finding.
inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

inline std::string ReadBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    std::string out;
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

// Every CR LF, lone CR and lone LF made one LF: what an XML parser makes of the line breaks of a
// file.
inline std::string LineBreaksAsLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

} // namespace corvane_fuzz
