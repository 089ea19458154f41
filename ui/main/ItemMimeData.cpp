/*
 * Packs items into one QMimeData in three forms and reads two of them back. Whole items travel as
 * the bytes of a store file with a single project of clones, so unpacking gives new items. A
 * second form carries the process id and the addresses of the originals, which have a meaning only
 * inside that process.
 */
#include "ui/main/ItemMimeData.h"

#include "ui/common/QtText.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace {

const QString ItemsType = QStringLiteral("application/x-corvane-items");
const QString SourceType = QStringLiteral("application/x-corvane-items-source");

// Title, URL and description lines of each item; the items apart by an empty line.
QString PlainText(const std::vector<const TRssItem*>& items) {
    QString text;
    for (const TRssItem* item : items) {
        // Each line already ends in a newline, so one more makes the empty line: titles A and B
        // alone give "A\n\nB\n".
        if (!text.isEmpty())
            text += u'\n';
        text += ToQString(item->Title) + u'\n';
        if (!item->Url.empty())
            text += ToQString(item->Url) + u'\n';
        for (const std::string& line : item->Description)
            text += ToQString(line) + u'\n';
    }
    return text;
}

} // namespace

QStringList ItemMimeTypes() {
    return {ItemsType, SourceType, QStringLiteral("text/plain")};
}

bool HasItems(const QMimeData* data) {
    return data && data->hasFormat(ItemsType);
}

QMimeData* ItemsMimeData(const TRssProject& project, const std::vector<const TRssItem*>& items) {
    TRssProjectList list;
    auto copy = std::make_unique<TRssProject>();
    for (const TRssItem* item : items) {
        auto clone = std::make_unique<TRssItem>();
        // The project built here owns its items, so it gets clones and the originals stay where
        // they are.
        clone->Assign(*item);
        copy->Items.Add(std::move(clone));
    }
    list.Add(std::move(copy));

    QByteArray source;
    QDataStream out(&source, QIODevice::WriteOnly);
    // ItemsSourceOf reads these back in the same order and widths: process id, project address,
    // count, then one quint64 for each item.
    out << QCoreApplication::applicationPid() << quint64(reinterpret_cast<quintptr>(&project))
        << quint32(items.size());
    for (const TRssItem* item : items)
        out << quint64(reinterpret_cast<quintptr>(item));

    auto* data = new QMimeData;
    data->setData(ItemsType, QByteArray::fromStdString(list.StoreFileBytes()));
    data->setData(SourceType, source);
    data->setText(PlainText(items));
    return data;
}

std::vector<std::unique_ptr<TRssItem>> ItemsFromMimeData(const QMimeData* data) {
    std::vector<std::unique_ptr<TRssItem>> items;
    if (!HasItems(data))
        return items;
    const QByteArray bytes = data->data(ItemsType);
    TRssProjectList list;
    try {
        if (list.LoadFromBytes(std::string_view(bytes.constData(), size_t(bytes.size()))) ==
                TLoadResult::NotLoadable ||
            list.Count() == 0)
            return items;
    } catch (const std::exception&) {
        return items; // what another program put there is no item of ours
    }
    // ItemsMimeData writes one project, so only the first is read; its items pass to the caller
    // before the list is destroyed.
    return list.Items(0)->Items.TakeAll();
}

std::optional<TItemsSource> ItemsSourceOf(const QMimeData* data) {
    if (!data || !data->hasFormat(SourceType))
        return std::nullopt;
    QDataStream in(data->data(SourceType));
    qint64 pid = 0;
    quint64 project = 0;
    quint32 count = 0;
    in >> pid >> project >> count;
    if (in.status() != QDataStream::Ok || pid != QCoreApplication::applicationPid())
        return std::nullopt;
    TItemsSource source;
    source.project = reinterpret_cast<const TRssProject*>(quintptr(project));
    // The count comes from the data, so the loop also ends when the stream fails: a count of 5
    // with two addresses stops after the third read, and the check below then gives nothing
    // instead of a partial list.
    for (quint32 k = 0; k < count && in.status() == QDataStream::Ok; ++k) {
        quint64 item = 0;
        in >> item;
        source.items.push_back(reinterpret_cast<const TRssItem*>(quintptr(item)));
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return source;
}
