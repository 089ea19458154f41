#include "feed/FeedEncoding.h"

bool IsEucJp(const TRssProject& project) {
    const std::string& e = project.Options.RssEncoding;
    static const char target[] = "EUC-JP";
    if (e.size() != 6)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        char c = e[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != target[i])
            return false;
    }
    return true;
}
