// A file system of a size of its own (tmpfs), so that a test can fill the disk without filling the
// machine's. Mounting needs root: elsewhere Mounted() is false and the test skips that part.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvane_test {

class SmallDisk {
public:
    // size: as mount takes it ("4m").
    SmallDisk(const std::string& path, const char* size) : path_(path) {
        std::filesystem::create_directories(path_);
        mounted_ = ::geteuid() == 0 && std::system(("mount -t tmpfs -o size=" + std::string(size) +
                                                    " tmpfs '" + path_ + "' 2>/dev/null")
                                                       .c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_ && std::system(("umount '" + path_ + "'").c_str()) != 0)
            std::fprintf(stderr, "could not unmount %s\n", path_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }

    // Fills the disk with a file of its own until only free bytes are left (or removes it).
    void LeaveFree(size_t free) const {
        const std::string filler = path_ + "/filler";
        std::filesystem::remove(filler);
        struct statvfs vfs {};
        ::statvfs(path_.c_str(), &vfs);
        const size_t room = static_cast<size_t>(vfs.f_bavail) * vfs.f_frsize;
        if (room <= free)
            return;
        std::FILE* f = std::fopen(filler.c_str(), "wb");
        const std::string chunk(1 << 16, 'f');
        for (size_t left = room - free; f && left > 0;) {
            const size_t n = left < chunk.size() ? left : chunk.size();
            std::fwrite(chunk.data(), 1, n, f);
            left -= n;
        }
        if (f)
            std::fclose(f);
    }
    void Empty() const { std::filesystem::remove(path_ + "/filler"); }

private:
    std::string path_;
    bool mounted_ = false;
};

} // namespace corvane_test
