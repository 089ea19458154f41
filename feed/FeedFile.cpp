/*
 * Takes type and size from the file's metadata first, so that an oversized file is refused before
 * its contents are read into memory.
 */
#include "feed/FeedFile.h"

#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "text/FeedText.h"

#include <sys/stat.h>

bool ReadFeedFile(const std::string& path, std::string& stream) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A file of exactly MaxFeedBytes still passes; the shift by 20 gives whole MiB, here 256.
    if (static_cast<unsigned long long>(st.st_size) > MaxFeedBytes)
        throw EFileError("ファイル \"" + path + "\" は " + std::to_string(MaxFeedBytes >> 20) +
                         " MiB より大きいため取り込めません");
    std::string data;
    if (!ReadWholeFile(path, data))
        return false;
    const size_t nul = data.find('\0');
    if (nul != std::string::npos)
        data.resize(nul);
    stream.clear();
    for (const std::string& line : SplitLines(data)) {
        stream += line;
        stream += "\r\n";
    }
    return true;
}
