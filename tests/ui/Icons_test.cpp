// The program's pictures: every image of the commands and of the tree renders, also headless.
#include "ui/common/Icons.h"

#include <QImage>
#include <QPixmap>
#include <QtTest>

namespace {

// Counts pixels that are not fully transparent: a missing SVG engine or resource gives none.
int DrawnPixels(const QIcon& icon, int size) {
    const QImage image = icon.pixmap(size, size).toImage();
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) != 0;
    return drawn;
}

} // namespace

class IconsTest : public QObject {
    Q_OBJECT
private slots:
    void everyImageRenders_data();
    void everyImageRenders();
    void indexesOutsideTheListsGiveNoImage();
};

void IconsTest::everyImageRenders_data() {
    QTest::addColumn<QIcon>("icon");
    for (int i = 0; i < ActionImageCount; ++i)
        QTest::addRow("action %d", i) << ActionIcon(static_cast<TActionImage>(i));
    QTest::newRow("tree project") << TreeIcon(tiProject);
    QTest::newRow("tree trash") << TreeIcon(tiTrash);
    QTest::newRow("program") << AppIcon();
}

void IconsTest::everyImageRenders() {
    QFETCH(QIcon, icon);
    for (int size : {16, 24, 32}) {
        QVERIFY(!icon.pixmap(size, size).isNull());
        QVERIFY2(DrawnPixels(icon, size) > size * size / 4, qPrintable(QString::number(size)));
    }
}

void IconsTest::indexesOutsideTheListsGiveNoImage() {
    QVERIFY(ActionIcon(aiNone).isNull());
    QVERIFY(ActionIcon(ActionImageCount).isNull());
    QVERIFY(TreeIcon(TreeImageCount).isNull());
}

QTEST_MAIN(IconsTest)
#include "Icons_test.moc"
