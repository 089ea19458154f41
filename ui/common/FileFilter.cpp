/*
 * Rebuilds "description|patterns" pairs as Qt filters, keeping their order, and supplies the feed
 * dialogs' list through the same conversion.
 */
#include "ui/common/FileFilter.h"

#include <QStringList>

namespace {

const char RssFilePairs[] =
    "RDFファイル (*.rdf)|*.rdf|XMLファイル (*.xml)|*.xml|対応ファイル (*.rdf;*.xml)|*.rdf;*.xml|"
    "すべてのファイル (*.*)|*.*";

} // namespace

QString QtFileFilter(const QString& pairedFilter) {
    const QStringList fields = pairedFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Fields are taken two at a time; a last one without a partner is ignored, and an empty filter
    // gives an empty result.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QString description = fields[i].trimmed();
        QStringList patterns;
        for (const QString& pattern : fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << (pattern.trimmed() == QLatin1String("*.*") ? QStringLiteral("*")
                                                                   : pattern.trimmed());
        // Qt reads the patterns from the trailing parentheses, so the ones shown in the
        // description are replaced by the real list.
        if (description.endsWith(QLatin1Char(')'))) {
            // "XMLファイル (*.xml)" is cut to "XMLファイル" before the list is appended; otherwise the
            // patterns would be shown twice.
            const qsizetype open = description.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                description = description.left(open).trimmed();
        }
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString RssFileFilter() {
    return QtFileFilter(QString::fromUtf8(RssFilePairs));
}
