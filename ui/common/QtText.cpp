/*
 * Converts between QString and byte strings; only FromQString cleans its text, while ToQString and
 * paths go through unfiltered.
 */
#include "ui/common/QtText.h"

#include "text/UnicodeText.h"

#include <QFile>

QString ToQString(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) {
    return CleanText(text.toStdString());
}

std::string FileNameFromQString(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
