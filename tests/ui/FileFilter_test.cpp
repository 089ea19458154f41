// File dialog filters written as "description|patterns" pairs, turned into Qt's form.
#include "ui/common/FileFilter.h"

#include <QtTest>

// Qt Test runs converts once for each row that converts_data adds and hands over both columns by
// name, so a new case needs only a new row.
class FileFilterTest : public QObject {
    Q_OBJECT
private slots:
    void converts_data();
    void converts();
};

void FileFilterTest::converts_data() {
    QTest::addColumn<QString>("paired");
    QTest::addColumn<QString>("expected");
    QTest::newRow("feed files")
        << QStringLiteral("RDFファイル (*.rdf)|*.rdf|XMLファイル (*.xml)|*.xml|対応ファイル "
                          "(*.rdf;*.xml)|*.rdf;*.xml|すべてのファイル (*.*)|*.*")
        << QStringLiteral("RDFファイル (*.rdf);;XMLファイル (*.xml);;対応ファイル (*.rdf "
                          "*.xml);;すべてのファイル (*)");
    QTest::newRow("description without patterns") << "Text|*.txt"
                                                  << "Text (*.txt)";
    // The pattern field decides what ends up in the parentheses: "(*.rdf)" in the description
    // gives way to "(*.rdf *.rss)".
    QTest::newRow("patterns the description does not show") << "Feeds (*.rdf)|*.rdf;*.rss"
                                                            << "Feeds (*.rdf *.rss)";
    // Without a bar there is no pattern field to pair with, so no filter comes out.
    QTest::newRow("pattern field missing") << "Lonely"
                                           << "";
}

void FileFilterTest::converts() {
    QFETCH(QString, paired);
    QFETCH(QString, expected);
    QCOMPARE(QtFileFilter(paired), expected);
}

QTEST_MAIN(FileFilterTest)
#include "FileFilter_test.moc"
