// The about box: the version it shows, the hand cursor over its link, and the link itself.
#include "BuildSettings.h"
#include "ui/dialogs/AboutFrm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace {

// Looks the label up by object name, so renaming it in the form gives null here, and the tests use
// the result unchecked.
QLabel* UrlLabel(QWidget* box) {
    return box->findChild<QLabel*>(QStringLiteral("UrlLabel"));
}

// Qt keeps override cursors on one application-wide stack and returns null when it is empty, hence
// the null test before the shape is read.
bool HandCursorShown() {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::PointingHandCursor;
}

// Moves the pointer onto the link, then onto the box's corner outside the panel.
void PointAtLink(QWidget* box) {
    QTest::mouseMove(UrlLabel(box));
}
void PointAway(QWidget* box) {
    // With a box 200 high this is the point (1, 198), near the bottom left: off the label but
    // still inside the dialog.
    QTest::mouseMove(box, QPoint(1, box->height() - 2));
}

} // namespace

// QDesktopServices calls its handler by method name, so open must stay a slot taking one QUrl. It
// records the address, and no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class AboutFormTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheCompiledInVersion();
    void leavingTheLinkRestoresTheCursor();
    void closingOverTheLinkRestoresTheCursor_data();
    void closingOverTheLinkRestoresTheCursor();
    void clickingTheLinkOpensTheHomePage();
};

void AboutFormTest::showsTheCompiledInVersion() {
    TAboutForm box(nullptr);
    QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
    const QString expected = QStringLiteral("Corvane %1.%2.%3")
                                 .arg(CORVANE_VERSION_MAJOR)
                                 .arg(CORVANE_VERSION_MINOR)
                                 .arg(CORVANE_VERSION_PATCH);
    QCOMPARE(box.findChild<QLabel*>(QStringLiteral("ProductName"))->text(), expected);
    QCOMPARE(UrlLabel(&box)->text(), QStringLiteral(CORVANE_HOME_PAGE_URL));
    auto* icon = box.findChild<QLabel*>(QStringLiteral("ProgramIcon"));
    QVERIFY(!icon->pixmap().isNull());
}

void AboutFormTest::leavingTheLinkRestoresTheCursor() {
    TAboutForm box(nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The second round shows that the hand comes back after a restore and that no override piles
    // up on the stack.
    for (int round = 0; round < 2; ++round) {
        PointAtLink(&box);
        QVERIFY(HandCursorShown());
        PointAway(&box);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
}

void AboutFormTest::closingOverTheLinkRestoresTheCursor_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK button") << "ok";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
}

void AboutFormTest::closingOverTheLinkRestoresTheCursor() {
    QFETCH(QString, how);
    // Recorded inside the timer's lambda and checked after exec(), because a failing QVERIFY in
    // the lambda would return from the lambda alone.
    bool hovered = false;
    {
        TAboutForm box(nullptr);
        // exec() blocks, so the input is queued first and runs once the dialog's own event loop
        // turns. With &box as context, the call is dropped if the box dies before it.
        QTimer::singleShot(0, &box, [&] {
            PointAtLink(&box);
            hovered = HandCursorShown();
            if (how == "ok")
                QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("OKButton")),
                                  Qt::LeftButton);
            else if (how == "escape")
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.close();
            // If the chosen way leaves the box open, exec() would hang the test. Ending it with
            // Rejected turns that into a failed comparison below.
            if (box.isVisible())
                box.done(QDialog::Rejected);
        });
        // Escape and the close box must give Accepted too, so Rejected can come from the forced
        // ending above.
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QVERIFY(hovered);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
    // Checked once more after the box is destroyed, in case its destructor touches the cursor
    // stack.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void AboutFormTest::clickingTheLinkOpensTheHomePage() {
    const QUrl home(QStringLiteral(CORVANE_HOME_PAGE_URL));
    UrlCatcher catcher;
    // The scheme comes from the configured address, so the catcher follows a change of home page.
    // The handler is global to the process and is removed below while the catcher still exists.
    QDesktopServices::setUrlHandler(home.scheme(), &catcher, "open");
    {
        TAboutForm box(nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::mouseClick(UrlLabel(&box), Qt::LeftButton);
    }
    QDesktopServices::unsetUrlHandler(home.scheme());
    // Comparing the whole list also fails when one click opens the page twice.
    QCOMPARE(catcher.opened, QList<QUrl>{home});
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

QTEST_MAIN(AboutFormTest)
#include "AboutFrm_test.moc"
