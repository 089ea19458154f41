#include "ui/dialogs/ImportUrl.h"

#include "platform/Errors.h"

QString ImportRequestUrl(const QString& text) {
    const QString trimmed = text.trimmed();

    // The authority runs from after "scheme://" (or from the start, when no scheme is given) to
    // the first "/", "?" or "#"; an "@" in it introduces a user name.
    const qsizetype scheme = trimmed.indexOf(QStringLiteral("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    qsizetype end = start;
    while (end < trimmed.size() && trimmed[end] != u'/' && trimmed[end] != u'?' &&
           trimmed[end] != u'#')
        ++end;
    if (trimmed.mid(start, end - start).contains(u'@'))
        throw ENetworkError(std::string(
            "ユーザー名やパスワードを含むURLからは取り込めません。URLから「ユーザー名:パスワード@」"
            "を除いてください"));

    QString url;
    url.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (c.isSpace())
            url += QString::fromLatin1(QString(c).toUtf8().toPercentEncoding());
        else
            url += c;
    }
    return url;
}
