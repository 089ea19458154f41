#include "model/RssObj.h"

#include "platform/Errors.h"
#include "platform/SecretStore.h"
#include "text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

[[noreturn]] void ThrowIndexError(int index) {
    throw EListError("リストの範囲外のインデックスです (" + std::to_string(index) + ")");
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

void TShortText::wipe() {
    WipeText(value_);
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

void TRssItemList::Add(std::unique_ptr<TRssItem> item) {
    items_.push_back(std::move(item));
}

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

int TRssItemList::IndexOf(const TRssItem* item) const {
    return IndexOfPtr(items_, item);
}

namespace {

// A date-time as an unsigned number that orders the other way round: newest first becomes
// ascending. Both zeros are one value, as they compare equal.
std::uint64_t NewestFirstKey(TDateTime value) {
    if (value == 0)
        value = 0;
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    constexpr std::uint64_t Sign = std::uint64_t{1} << 63;
    const std::uint64_t ascending = (bits & Sign) ? ~bits : bits | Sign;
    return ~ascending;
}

struct SortKey {
    std::uint64_t key;
    std::uint32_t position;
};

// Least significant byte first; each pass keeps the order of equal bytes, so the whole sort keeps
// equal keys in their old order. A byte that all keys share costs no pass. Returns where the
// sorted keys are.
SortKey* RadixSort(SortKey* keys, SortKey* other, size_t n) {
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b)
            ++counts[static_cast<size_t>(b)][(keys[i].key >> (8 * b)) & 0xFF];
    for (int b = 0; b < 8; ++b) {
        auto& c = counts[static_cast<size_t>(b)];
        if (c[(keys[0].key >> (8 * b)) & 0xFF] == n)
            continue;
        std::uint32_t sum = 0;
        for (auto& slot : c) {
            const std::uint32_t count = slot;
            slot = sum;
            sum += count;
        }
        for (size_t i = 0; i < n; ++i)
            other[c[(keys[i].key >> (8 * b)) & 0xFF]++] = keys[i];
        std::swap(keys, other);
    }
    return keys;
}

} // namespace

bool TRssItemList::IsSortedByDate() const {
    for (size_t i = 1; i < items_.size(); ++i)
        if (NewestFirstKey(items_[i]->DateTime) < NewestFirstKey(items_[i - 1]->DateTime))
            return false;
    return true;
}

std::vector<std::unique_ptr<TRssItem>> TRssItemList::TakeAll() {
    std::vector<std::unique_ptr<TRssItem>> all;
    all.swap(items_);
    return all;
}

std::vector<const TRssItem*> TRssItemList::Order() const {
    std::vector<const TRssItem*> order;
    order.reserve(items_.size());
    for (const auto& item : items_)
        order.push_back(item.get());
    return order;
}

void TRssItemList::Arrange(const std::vector<const TRssItem*>& order) {
    if (order.size() != items_.size())
        throw EListError("並べ替えの指定がリストと合いません");
    std::unordered_map<const TRssItem*, size_t> position;
    position.reserve(order.size());
    for (size_t i = 0; i < order.size(); ++i)
        position.emplace(order[i], i);
    if (position.size() != order.size())
        throw EListError("並べ替えの指定がリストと合いません");
    for (const auto& item : items_)
        if (position.count(item.get()) == 0)
            throw EListError("並べ替えの指定がリストと合いません");
    // Each item has a place of its own now: nothing fails from here on.
    std::vector<std::unique_ptr<TRssItem>> arranged(items_.size());
    for (auto& item : items_)
        arranged[position.at(item.get())] = std::move(item);
    items_.swap(arranged);
}

void TRssItemList::SortByDate() {
    // The keys are gathered into one array and sorted there, instead of comparing through the
    // item pointers: a large project then sorts at memory speed, and an edit or a copy that
    // leaves the order as it was costs a single pass and no memory. The position in the key
    // breaks the ties, so SortIndex is not needed for them.
    const size_t n = items_.size();
    constexpr size_t Ahead = 16; // items are scattered over the heap: fetch a few ahead
    auto keyAt = [&](size_t i) {
        if (i + Ahead < n)
            __builtin_prefetch(&items_[i + Ahead]->DateTime);
        return NewestFirstKey(items_[i]->DateTime);
    };
    size_t firstOutOfOrder = n;
    for (std::uint64_t previous = 0, i = 0; i < n; ++i) {
        const std::uint64_t key = keyAt(i);
        if (key < previous) {
            firstOutOfOrder = i;
            break;
        }
        previous = key;
    }
    if (firstOutOfOrder == n)
        return;

    // Fresh pages cost a fault each, which in a large project took longer than the sort itself:
    // the working memory stays for the next sort.
    thread_local std::vector<SortKey> keys, other;
    thread_local std::vector<TRssItem*> ordered;
    thread_local std::vector<size_t> runs;
    keys.resize(n);
    other.resize(n);
    ordered.resize(n);
    runs.clear();
    runs.push_back(0);
    for (size_t i = 0; i < n; ++i) {
        keys[i] = {keyAt(i), static_cast<std::uint32_t>(i)};
        if (i > 0 && keys[i].key < keys[i - 1].key)
            runs.push_back(i);
    }
    runs.push_back(n);
    // A list that was in order but for a few items (a date edited, items added) is a few
    // ordered runs: merging them is a pass or two. Otherwise the radix sort.
    constexpr size_t FewRuns = 16;
    const SortKey* sortedKeys;
    if (runs.size() - 1 <= FewRuns) {
        SortKey* from = keys.data();
        SortKey* to = other.data();
        auto earlier = [](const SortKey& a, const SortKey& b) { return a.key < b.key; };
        while (runs.size() > 2) {
            size_t kept = 0;
            for (size_t r = 0; r + 1 < runs.size(); r += 2) {
                const size_t begin = runs[r];
                const size_t middle = runs[r + 1];
                const size_t end = r + 2 < runs.size() ? runs[r + 2] : middle;
                std::merge(from + begin, from + middle, from + middle, from + end, to + begin,
                           earlier);
                runs[kept++] = begin;
            }
            runs[kept++] = n;
            runs.resize(kept);
            std::swap(from, to);
        }
        sortedKeys = from;
    } else {
        sortedKeys = RadixSort(keys.data(), other.data(), n);
    }
    for (size_t i = 0; i < n; ++i)
        ordered[i] = items_[sortedKeys[i].position].release();
    for (size_t i = 0; i < n; ++i)
        items_[i].reset(ordered[i]);
}

TRssProject* TRssProjectList::Items(int index) const {
    CheckIndex(projects_, index);
    return projects_[static_cast<size_t>(index)].get();
}

void TRssProjectList::Add(std::unique_ptr<TRssProject> project) {
    projects_.push_back(std::move(project));
}

void TRssProjectList::TakeAll(TRssProjectList& from) {
    projects_.reserve(projects_.size() + from.projects_.size());
    for (auto& project : from.projects_)
        projects_.push_back(std::move(project));
    from.projects_.clear();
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
