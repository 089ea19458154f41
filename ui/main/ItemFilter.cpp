#include "ui/main/ItemFilter.h"

#include "text/SearchText.h"
#include "text/UnicodeText.h"
#include "ui/common/QtText.h"

namespace {

// The parts of an item that the search looks in, folded, each apart from the next by a character
// no search word holds, so that no word is found across two of them.
constexpr char FieldSeparator = '\x1F';

std::vector<std::string> Words(const std::string& folded) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= folded.size()) {
        size_t end = folded.find(' ', start);
        if (end == std::string::npos)
            end = folded.size();
        if (end > start)
            words.push_back(folded.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Every word of before is part of a word of after.
bool Contains(const std::vector<std::string>& after, const std::vector<std::string>& before) {
    for (const std::string& word : before) {
        bool found = false;
        for (const std::string& longer : after)
            found = found || longer.find(word) != std::string::npos;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

bool TItemFilter::SetText(const QString& text) {
    // A search word holds no control character; a line break pasted into the field parts words.
    std::string folded = SearchFold(CleanText(FromQString(text)));
    for (char& c : folded)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    std::vector<std::string> words = Words(folded);
    text_ = text;
    if (words == words_)
        return true;
    narrows_ = !words_.empty() && Contains(words, words_);
    words_ = std::move(words);
    return false;
}

const std::string& TItemFilter::Folded(const TRssItem& item) {
    auto [at, inserted] = folded_.try_emplace(&item);
    if (inserted) {
        std::string& folded = at->second;
        AppendSearchFold(folded, item.Title);
        folded += FieldSeparator;
        AppendSearchFold(folded, item.Url);
        folded += FieldSeparator;
        for (const std::string& line : item.Description) {
            AppendSearchFold(folded, line);
            folded += '\n';
        }
    }
    return at->second;
}

bool TItemFilter::Matches(const TRssItem& item) {
    if (words_.empty())
        return true;
    const std::string& folded = Folded(item);
    for (const std::string& word : words_)
        if (!FoldedContains(folded, word))
            return false;
    return true;
}

void TItemFilter::Prepare(const TRssProject& project) {
    folded_.reserve(folded_.size() + static_cast<size_t>(project.Items.Count()));
    for (int i = 0; i < project.Items.Count(); ++i)
        Folded(*project.Items.Items(i));
}
