#include "feed/RssReader.h"

#include "feed/FeedEncoding.h"
#include "model/StrictXml.h"
#include "text/FeedText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::string_view RssNamespace = "http://purl.org/rss/1.0/";

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The texts of the item elements ("rdf:RDF/item": item children of a top-level rdf:RDF), taken
// while the document streams past: no tree of it is ever built, and only the texts kept are
// copied.
class TItemCollector : public TStrictXmlParser::Handler {
public:
    std::vector<TRssItemElement> Items;

    // The root is rdf:RDF and one of its attributes names RSS 1.0's namespace.
    bool IsRss10() const { return rootIsRdf_ && rssNamespace_; }

    void StartElementWithAttributes(const char* name, const char* const* attributes) override {
        if (depth_ == 0)
            for (size_t k = 0; attributes[k] && attributes[k + 1]; k += 2)
                rssNamespace_ = rssNamespace_ || attributes[k + 1] == RssNamespace;
        StartElement(name);
    }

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
    bool rssNamespace_ = false;
    bool inItem_ = false;
    unsigned found_ = 0;
    unsigned open_ = 0;
    int openDepth_[FieldCount] = {};
};

} // namespace

void ReadRss(TRssProject& project, std::string_view data) {
    // Nothing is appended before the whole document has been read as well-formed.
    TItemCollector collector;
    std::string why;
    if (!ParseFeedXml(data, collector, &why)) {
        // What names neither rdf:RDF nor RSS 1.0 is no feed of ours, readable or not.
        if (!Contains(data, "rdf:RDF") || !Contains(data, RssNamespace))
            return;
        throw std::runtime_error("RSSファイルの読み込みに失敗しました" +
                                 (why.empty() ? std::string() : ": " + why));
    }
    if (!collector.IsRss10())
        return;
    for (const TRssItemElement& element : collector.Items)
        ReadRssItem(element, project);

    project.Items.SortByDate();
}

namespace {

std::string DuplicateKey(const TRssItem& item) {
    std::string key;
    key.reserve(item.Url.size() + 1 + item.Title.size());
    key += item.Url;
    key += '\0'; // no text of the model holds it
    key += item.Title;
    return key;
}

} // namespace

TImportedItems ReadNewItems(const TRssProject& project, std::string_view data,
                            bool keepDuplicates) {
    TRssProject read;
    ReadRss(read, data);
    std::unordered_set<std::string> held;
    if (!keepDuplicates) {
        held.reserve(static_cast<size_t>(project.Items.Count()));
        for (int i = 0; i < project.Items.Count(); ++i)
            held.insert(DuplicateKey(*project.Items.Items(i)));
    }
    TImportedItems result;
    result.Items = read.Items.TakeAll();
    if (!keepDuplicates) {
        const auto kept = std::remove_if(
            result.Items.begin(), result.Items.end(),
            [&](const std::unique_ptr<TRssItem>& item) { return held.count(DuplicateKey(*item)); });
        result.Skipped = static_cast<int>(result.Items.end() - kept);
        result.Items.erase(kept, result.Items.end());
    }
    return result;
}

void AddImportedItems(TRssProject& project, TImportedItems& items) {
    project.Items.Reserve(project.Items.Count() + static_cast<int>(items.Items.size()));
    for (std::unique_ptr<TRssItem>& item : items.Items)
        project.Items.Add(std::move(item));
    items.Items.clear();
    project.Items.SortByDate();
}

void ReadRssItem(const TRssItemElement& element, TRssProject& project) {
    auto item = std::make_unique<TRssItem>();
    // The parser hands over valid UTF-8 of characters XML allows: the model's text as it is.
    item->Title = element.Title;
    item->Url = element.Link;
    item->Description = SplitLines(element.Description);
    // A bad date leaves here, before the item is appended.
    item->DateTime = W3CToDateTime(element.Date);
    project.Items.Add(std::move(item));
}
