// A whole file read into writable memory of its own, outside the heap, for parsing in place.
#pragma once

#include <cstddef>
#include <string>

class TFileBuffer {
public:
    TFileBuffer() = default;
    ~TFileBuffer();
    TFileBuffer(const TFileBuffer&) = delete;
    TFileBuffer& operator=(const TFileBuffer&) = delete;

    // Reads the whole file. Returns false when it does not exist; throws EFileError naming the
    // file when it exists but cannot be read.
    bool Read(const std::string& path);

    char* data() { return static_cast<char*>(mem_); }
    size_t size() const { return size_; }

private:
    void Release();

    void* mem_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};
