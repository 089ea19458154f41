#include "feed/FeedEncoding.h"

#include "platform/Ascii.h"

bool IsEucJp(const TRssProject& project) {
    return SameAsciiText(project.Options.RssEncoding.str(), "EUC-JP");
}
