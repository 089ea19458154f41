// Items on the clipboard and in a drag: whole items for Corvane (a store file of one project, so
// another Corvane window takes them too), where they came from for a move within this window, and
// their title, URL and description as text for other programs.
#pragma once

#include "model/RssObj.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

QStringList ItemMimeTypes();
// True when data carries items of Corvane.
bool HasItems(const QMimeData* data);

QMimeData* ItemsMimeData(const TRssProject& project, const std::vector<const TRssItem*>& items);

// New items, copies of those that data carries; empty when it carries none.
std::vector<std::unique_ptr<TRssItem>> ItemsFromMimeData(const QMimeData* data);

// Where the items of a drag came from, when it began in this process. The addresses are only
// names: the receiver finds the project in its lists and the items in the project before using
// them.
struct TItemsSource {
    const TRssProject* project = nullptr;
    std::vector<const TRssItem*> items;
};
std::optional<TItemsSource> ItemsSourceOf(const QMimeData* data);
