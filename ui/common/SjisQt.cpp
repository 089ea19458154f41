#include "ui/common/SjisQt.h"

#include "platform/Cp932.h"

#include <QFile>

QString SjisToQString(std::string_view sjis) {
    const std::u16string u = Cp932ToUtf16(sjis);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string QStringToSjis(const QString& text) {
    std::string sjis = Utf16ToCp932(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
    // A control character pasted from another program would make the next store file or feed
    // one that no XML reader accepts.
    if (HasXmlIllegalControls(sjis))
        sjis = WithoutXmlIllegalControls(sjis);
    return sjis;
}

std::string SjisToFileName(std::string_view sjis) {
    return QStringToFileName(SjisToQString(sjis));
}

std::string QStringToFileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
