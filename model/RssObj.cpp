#include "model/RssObj.h"

#include "platform/Cp932.h"
#include "platform/Errors.h"

#include <algorithm>
#include <string>

namespace {

[[noreturn]] void ThrowIndexError(int index) {
    throw EListError(Cp932FromUtf8("リストの範囲外のインデックスです (") + std::to_string(index) +
                     ")");
}

template <typename T>
void CheckIndex(const std::vector<std::unique_ptr<T>>& v, int index, bool allowEnd = false) {
    const int limit = static_cast<int>(v.size()) + (allowEnd ? 1 : 0);
    if (index < 0 || index >= limit)
        ThrowIndexError(index);
}

template <typename T> int IndexOfPtr(const std::vector<std::unique_ptr<T>>& v, const T* p) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].get() == p)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TShortText& TShortText::assign(std::string_view text) {
    value_.assign(Cp932Prefix(text, Capacity));
    return *this;
}

void TRssItem::Assign(const TRssItem& source) {
    if (&source == this)
        return;
    Title = source.Title;
    Url = source.Url;
    DateTime = source.DateTime;
    Description = source.Description;
    Checked = source.Checked;
}

TRssItem* TRssItemList::Items(int index) const {
    CheckIndex(items_, index);
    return items_[static_cast<size_t>(index)].get();
}

void TRssItemList::Add(std::unique_ptr<TRssItem> item) { items_.push_back(std::move(item)); }

void TRssItemList::Insert(int index, std::unique_ptr<TRssItem> item) {
    CheckIndex(items_, index, true);
    items_.insert(items_.begin() + index, std::move(item));
}

std::unique_ptr<TRssItem> TRssItemList::Delete(int index) {
    CheckIndex(items_, index);
    auto item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
}

int TRssItemList::IndexOf(const TRssItem* item) const { return IndexOfPtr(items_, item); }

void TRssItemList::SortByDate() {
    const int n = Count();
    for (int i = 0; i < n; ++i)
        items_[static_cast<size_t>(i)]->SortIndex = n - 1 - i;
    // The sort itself need not be stable: SortIndex breaks every tie in the old order.
    std::sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        if (a->DateTime != b->DateTime)
            return a->DateTime > b->DateTime;
        return a->SortIndex > b->SortIndex;
    });
}

TRssProject* TRssProjectList::Items(int index) const {
    CheckIndex(projects_, index);
    return projects_[static_cast<size_t>(index)].get();
}

void TRssProjectList::Add(std::unique_ptr<TRssProject> project) {
    projects_.push_back(std::move(project));
}

void TRssProjectList::Insert(int index, std::unique_ptr<TRssProject> project) {
    CheckIndex(projects_, index, true);
    projects_.insert(projects_.begin() + index, std::move(project));
}

std::unique_ptr<TRssProject> TRssProjectList::Delete(int index) {
    CheckIndex(projects_, index);
    auto project = std::move(projects_[static_cast<size_t>(index)]);
    projects_.erase(projects_.begin() + index);
    return project;
}

int TRssProjectList::IndexOf(const TRssProject* project) const {
    return IndexOfPtr(projects_, project);
}

void TRssProjectList::Exchange(int i, int j) {
    CheckIndex(projects_, i);
    CheckIndex(projects_, j);
    std::swap(projects_[static_cast<size_t>(i)], projects_[static_cast<size_t>(j)]);
}
