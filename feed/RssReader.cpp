#include "feed/RssReader.h"

#include "model/StrictXml.h"
#include "platform/Cp932Bulk.h"
#include "text/SjisText.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Only the head of the raw data is looked at for the encoding and the RSS 1.0 markers.
constexpr size_t HeadBytes = 500;

// "RSSファイルの読み込みに失敗しました" in CP932.
const char LoadFailedMessage[] = "RSS\x83t\x83@\x83"
                                 "C\x83\x8B\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E"
                                 "\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The texts of the item elements ("rdf:RDF/item": item children of a top-level rdf:RDF), taken
// while the document streams past: no tree of it is ever built, and only the texts kept are
// copied.
class TItemCollector : public TStrictXmlParser::Handler {
public:
    std::vector<TRssItemElement> Items;

    void StartElement(const char* name) override {
        ++depth_;
        if (depth_ == 1) {
            rootIsRdf_ = std::strcmp(name, "rdf:RDF") == 0;
        } else if (depth_ == 2) {
            inItem_ = rootIsRdf_ && std::strcmp(name, "item") == 0;
            if (inItem_) {
                Items.emplace_back();
                found_ = 0;
            }
        } else if (inItem_ && found_ != AllFields) {
            // Only the first element of each name counts; the texts of elements nested in it
            // are part of its text.
            for (unsigned f = 0; f < FieldCount; ++f) {
                if (!(found_ & (1u << f)) && std::strcmp(name, FieldNames[f]) == 0) {
                    found_ |= 1u << f;
                    open_ |= 1u << f;
                    openDepth_[f] = depth_;
                    break;
                }
            }
        }
    }

    void EndElement() override {
        for (unsigned f = 0; open_ && f < FieldCount; ++f)
            if ((open_ & (1u << f)) && openDepth_[f] == depth_)
                open_ &= ~(1u << f);
        if (depth_ == 2)
            inItem_ = false;
        --depth_;
    }

    void Text(std::string_view utf8) override {
        for (unsigned f = 0; open_ && f < FieldCount; ++f)
            if (open_ & (1u << f))
                Field(Items.back(), f).append(utf8);
    }

private:
    static constexpr unsigned FieldCount = 4;
    static constexpr unsigned AllFields = (1u << FieldCount) - 1;
    static constexpr const char* FieldNames[FieldCount] = {"title", "link", "description",
                                                           "dc:date"};
    static std::string& Field(TRssItemElement& e, unsigned f) {
        switch (f) {
        case 0:
            return e.Title;
        case 1:
            return e.Link;
        case 2:
            return e.Description;
        default:
            return e.Date;
        }
    }

    int depth_ = 0;
    bool rootIsRdf_ = false;
    bool inItem_ = false;
    unsigned found_ = 0;
    unsigned open_ = 0;
    int openDepth_[FieldCount] = {};
};

// The document is the data converted to CP932 and read back as text, so a character that CP932
// lacks is already "?" (or its best fit) when the parser meets it. Where every character of the
// data survives that trip unchanged, the trip gives back the data itself: the parser reads the
// data as it is, and only the texts kept are converted, once. Other data makes the trip.
// The text is decoded already, so the encoding its declaration names must not be applied a
// second time: the parser is told it is UTF-8 whatever the declaration says.
bool ParseFeed(std::string_view data, bool eucJp, TItemCollector& collector) {
    if (!eucJp && Utf8RoundTripsThroughCp932(data))
        return ParseStrictXml(data, collector, "UTF-8");
    std::string utf8;
    AppendCp932AsUtf8(utf8, eucJp ? EucToSjis(data) : Utf8ToSjis(data));
    return ParseStrictXml(utf8, collector, "UTF-8");
}

// The text of an item's element as the model keeps it.
std::string ItemElementText(const std::string& utf8) {
    std::string text;
    AppendUtf8AsCp932(text, utf8);
    return text;
}

} // namespace

void ReadRss(TRssProject& project, std::string_view data) {
    const std::string_view head = data.substr(0, HeadBytes);
    if (!Contains(head, "<rdf:RDF") || !Contains(head, "http://purl.org/rss/1.0/"))
        return;

    // Nothing is appended before the whole document has been read as well-formed.
    TItemCollector collector;
    if (!ParseFeed(data, Contains(head, "encoding=\"EUC-JP\""), collector))
        throw std::runtime_error(LoadFailedMessage);
    for (const TRssItemElement& element : collector.Items)
        ReadRssItem(element, project);

    project.Items.SortByDate();
}

void ReadRssItem(const TRssItemElement& element, TRssProject& project) {
    auto item = std::make_unique<TRssItem>();
    item->Title = ItemElementText(element.Title);
    item->Url = ItemElementText(element.Link);
    item->Description = SplitLines(ItemElementText(element.Description));
    // A bad date leaves here, before the item is appended.
    item->DateTime = W3CToDateTime(ItemElementText(element.Date));
    project.Items.Add(std::move(item));
}
