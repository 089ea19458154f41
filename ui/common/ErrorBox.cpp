/*
 * Shows messages and exceptions in one modal box; both overloads end in the same path, so the
 * closing "." is added in one place.
 */
#include "ui/common/ErrorBox.h"

#include "ui/common/QtText.h"

#include <QMessageBox>
#include <new>

QString ErrorBoxText(const QString& message) {
    // ん (U+3093) lies above "." and gets one, while "!" (U+0021) and "." itself do not.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvane"), ErrorBoxText(message),
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("CorvaneErrorBox"));
    box.exec();
}

void ShowErrorBox(QWidget* parent, const std::exception& error) {
    // The library's own words would be "std::bad_alloc".
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return ShowErrorBox(parent, QStringLiteral("メモリが足りません"));
    ShowErrorBox(parent, ToQString(error.what()));
}
