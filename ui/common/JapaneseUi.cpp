/*
 * Sets the application's language and font through state that Qt keeps for the whole process:
 * default locale, translator and default font.
 */
#include "ui/common/JapaneseUi.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallJapaneseUi() {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Installing a translator does not hand over its ownership, so the application object is its
    // parent.
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void ApplyHouseFont() {
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(12);
    QApplication::setFont(font);
}
