// The search of the item list: which items a typed text finds, by title, URL and description,
// with case and width folded (SearchText.h). Words parted by blanks must all be found.
#pragma once

#include "model/RssObj.h"

#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

class TItemFilter {
public:
    // True when the text finds nothing new to look for: the filter stays as it was.
    bool SetText(const QString& text);
    const QString& Text() const { return text_; }
    // The folded words that an item must all hold.
    const std::vector<std::string>& FoldedWords() const { return words_; }
    bool Active() const { return !words_.empty(); }
    // True when every item the new text finds was found by the text before (a word typed on):
    // the rows shown need only be narrowed.
    bool Narrows() const { return narrows_; }

    bool Matches(const TRssItem& item);

    // Folds the items that have no folded text yet, so that the first key typed into the search
    // field does not wait for it.
    void Prepare(const TRssProject& project);
    // An item's texts changed: its folded text is made again when next asked for.
    void Forget(const TRssItem* item) { folded_.erase(item); }
    // Items were destroyed: their addresses may come back for other items.
    void ForgetAll() { folded_.clear(); }

private:
    const std::string& Folded(const TRssItem& item);

    QString text_;
    std::vector<std::string> words_;
    bool narrows_ = false;
    std::unordered_map<const TRssItem*, std::string> folded_;
};
