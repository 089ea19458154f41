// The project settings dialog driven as a user drives it: values typed into its controls, the
// FTP copy menu, the file dialog, OK and Cancel.
#include "model/RssObj.h"
#include "text/UnicodeText.h"
#include "ui/dialogs/RssProjectFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

namespace {

// Shows the tab page that holds widget, as a user would before typing into it.
void PageOf(QWidget* dialog, QWidget* widget) {
    // The tab widget is looked up by name and may be null; the loop condition tests that before
    // asking for its count, so the helper then does nothing. isAncestorOf finds the widget at any
    // depth of a page. Call this before setFocus, because a widget on a page that is not shown
    // cannot take the focus.
    auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (int i = 0; pages && i < pages->count(); ++i)
        if (pages->widget(i)->isAncestorOf(widget))
            pages->setCurrentIndex(i);
}

// The search covers children at any depth and matches both the object name and the class W, so the
// result is null when either differs. A control that is renamed or given another class has to be
// changed in these tests as well.
template <typename W> W* Find(QWidget* dialog, const char* name) {
    return dialog->findChild<W*>(QLatin1String(name));
}

// A failed check here returns from Click alone and the caller carries on. When the button opens
// another modal dialog, mouseClick does not return until that dialog closes, so whatever is to
// answer it must be queued before Click is called.
void Click(QWidget* dialog, const char* buttonName) {
    auto* button = Find<QPushButton>(dialog, buttonName);
    QVERIFY2(button != nullptr, buttonName);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Runs Execute and calls answer once the modal dialog is up. Whatever answer leaves open is
// cancelled afterwards, so a failed check ends the dialog instead of hanging the test.
bool RunDialog(TRssProjectForm& form, const TRssProjectOptions& options,
               const std::function<void(QDialog*)>& answer) {
    // Execute blocks in its own event loop, so the answer has to be queued first; the zero timer
    // then fires inside that loop, with the dialog up. Capturing by reference works because this
    // function is still waiting in Execute when the lambda runs.
    QTimer::singleShot(0, &form, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QCOMPARE(dialog, &form);
        // A failed QVERIFY or QCOMPARE inside answer leaves just that function, so the loop below
        // still runs and closes what is open.
        answer(dialog);
        // Dialogs are closed from the top down: a message box left over the form is the active
        // modal widget first, then the form itself, where the loop ends. If answer already pressed
        // OK, the form is no longer modal, the cast gives null and the accepted result stands.
        while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            open->reject();
            if (open == &form)
                break;
        }
    });
    return form.Execute(options);
}

// A project with every field away from its default.
TRssProjectOptions FullOptions() {
    // The tests use this as the stored project and change single fields of it. They tell kept
    // values from replaced ones by comparing with what stands here, so a change to a value can
    // weaken a test that relies on the difference.
    TRssProjectOptions o;
    o.Title = std::string("技術ブログ");
    o.NumExportItems = 15;
    o.RssTitle = std::string("技術ブログ 更新情報");
    o.SiteUrl = "https://example.jp/blog/";
    o.RssUrl = "https://example.jp/blog/index.rdf";
    o.StyleSheet = "rss.xsl";
    // The line break is CR LF, the form in which the dialog hands text back. With a lone LF here
    // the description would not compare equal after an OK without changes.
    o.RssDescription = std::string("最新の記事をお届けします\r\n二行目");
    o.RssEncoding = "EUC-JP";
    o.ContentEncoded = true;
    o.Ftp.TargetDir = "/public_html/blog";
    o.Ftp.TargetFile = "index.rdf";
    o.Ftp.Host = "ftp.example.jp";
    o.Ftp.User = "editor";
    o.Ftp.Password = "p@ss&word";
    // The port differs from 21 on purpose of the port tests: where 21 is expected after unusable
    // input, a result of 2121 would show that the old value was kept.
    o.Ftp.Port = 2121;
    o.Ftp.Passive = true;
    o.ExportOnSave = true;
    o.ExportOnUpload = false;
    o.ExportTarget = std::string("/home/editor/フィード/index.rdf");
    return o;
}

// Each FTP field set here differs from the one in FullOptions, so a copy that leaves a field
// behind is noticed. The titles and the export target differ too, which shows if the copy takes
// more than the FTP settings.
TRssProjectOptions OtherFtpOptions() {
    TRssProjectOptions o;
    o.Title = std::string("お知らせ");
    o.RssTitle = std::string("お知らせ一覧");
    o.Ftp.TargetDir = "/www/news";
    o.Ftp.TargetFile = "news.rdf";
    o.Ftp.Host = "upload.example.net";
    o.Ftp.User = std::string("ユーザー");
    o.Ftp.Password = "secret";
    o.Ftp.Port = 10021;
    o.Ftp.Passive = false;
    o.ExportTarget = "/tmp/news.rdf";
    return o;
}

// The project gets its own copy of the options, so the caller's struct can still serve as the
// expected value after the project has been handed to a list, which then owns it.
std::unique_ptr<TRssProject> Project(const TRssProjectOptions& options) {
    auto project = std::make_unique<TRssProject>();
    project->Options = options;
    return project;
}

// The size is passed along with the data, so the bytes go over unchanged and a zero byte would not
// end them early. The test tables hold QByteArray columns, and Str below is the way back.
QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}
std::string Str(const QByteArray& b) {
    return std::string(b.constData(), size_t(b.size()));
}

} // namespace

// Each test builds its own project list and form, answers the modal dialog through RunDialog and
// checks the outcome once it has closed, so the tests do not depend on each other. A slot ending
// in _data fills a table, and the slot of the same name runs once for each row.
class RssProjectFormTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnFirstTabWithTheNameFocused();
    void okWithoutChanges_data();
    void okWithoutChanges();
    void typedPort_data();
    void typedPort();
    void longName_data();
    void longName();
    void fieldsStopTakingInputAtTheLimit_data();
    void fieldsStopTakingInputAtTheLimit();
    void descriptionTypedInLines();
    void copyFtpOptions_data();
    void copyFtpOptions();
    void copyMenuOfOneProject();
    void browseForExportTarget();
    void exportTargetIsNeverAFileOfTheDataFolder();
};

void RssProjectFormTest::opensOnFirstTabWithTheNameFocused() {
    TRssProjectList projects;
    TRssProjectForm form(nullptr, projects);
    // The third page is selected before the dialog opens, so finding page 0 in the answer proves
    // that opening it goes back to the first page rather than that nobody had left it.
    Find<QTabWidget>(&form, "PageControl1")->setCurrentIndex(2);
    QStringList visited;
    const bool ok = RunDialog(form, FullOptions(), [&](QDialog* dialog) {
        QCOMPARE(Find<QTabWidget>(dialog, "PageControl1")->currentIndex(), 0);
        QCOMPARE(dialog->focusWidget(), Find<QLineEdit>(dialog, "edtProjectTitle"));
        QCOMPARE(Find<QLineEdit>(dialog, "edtStyleSheet")->toolTip(),
                 QStringLiteral("XSLファイルまたは CSSファイルを指定できます"));
        // Tab walks the first page top to bottom, then the buttons.
        for (int i = 0; i < 12 && dialog->focusWidget() != nullptr; ++i) {
            // Each press goes to the control that has the focus at that moment. If the description
            // memo took Tab as text, the focus would stay there and its name would appear twice in
            // the list.
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            visited << dialog->focusWidget()->objectName();
        }
    });
    // The answer presses neither button, so RunDialog rejects the form and Execute gives false.
    QVERIFY(!ok);
    // The name field is missing from the list because it has the focus before the first Tab.
    const QStringList expected = {
        "udNumExportItems",  "edtRssTitle", "edtSiteUrl",        "edtRssUrl", "edtStyleSheet",
        "memRssDescription", "cbEncoding",  "chkContentEncoded", "btnOk",     "btnCancel"};
    // Twelve presses are made but ten names are expected; mid drops the last two, so where the
    // focus goes after btnCancel is left open. A walk that ended early gives a shorter list and
    // fails.
    QCOMPARE(visited.mid(0, expected.size()), expected);
}

// Each row is a stored project and what pressing OK alone makes of it. There is no expected port
// column because the port has to come back as it was stored.
void RssProjectFormTest::okWithoutChanges_data() {
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<int>("numItems");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("expectedEncoding");
    QTest::addColumn<QByteArray>("expectedDescription");
    QTest::addColumn<int>("expectedNumItems");

    const QByteArray d = Bytes(std::string("最新の記事をお届けします\r\n二行目"));
    QTest::newRow("unchanged") << QByteArray("EUC-JP") << d << 15 << 2121 << QByteArray("EUC-JP")
                               << d << 15;
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << d << 1 << 21 << QByteArray("UTF-8") << d << 1;
    // The encoding is matched without regard to case and saved in the spelling of the expected
    // column: "euc-jp" comes back as "EUC-JP". The count of 100 is the top of the spin box's
    // range, as the 1 in the row before is the bottom.
    QTest::newRow("euc-jp lower case")
        << QByteArray("euc-jp") << d << 100 << 21 << QByteArray("EUC-JP") << d << 100;
    QTest::newRow("utf-8 lower case")
        << QByteArray("utf-8") << d << 10 << 21 << QByteArray("UTF-8") << d << 10;
    // A name other than the two encodings in the rows above is not kept: Shift_JIS, and the empty
    // name in the next row, are expected back as UTF-8.
    QTest::newRow("other encoding")
        << QByteArray("Shift_JIS") << d << 10 << 21 << QByteArray("UTF-8") << d << 10;
    QTest::newRow("empty encoding")
        << QByteArray() << d << 10 << 21 << QByteArray("UTF-8") << d << 10;
    // All three kinds of line end become CR LF, and a CR followed by LF counts as one break, not
    // two: three breaks go in and three come out.
    QTest::newRow("lone CR and LF") << QByteArray("UTF-8") << QByteArray("a\rb\nc\r\nd") << 10 << 21
                                    << QByteArray("UTF-8") << QByteArray("a\r\nb\r\nc\r\nd") << 10;
    // A break at the very end must survive the trip through the memo, where it shows as an empty
    // last line.
    QTest::newRow("line end at the end") << QByteArray("UTF-8") << QByteArray("a\r\n") << 10 << 21
                                         << QByteArray("UTF-8") << QByteArray("a\r\n") << 10;
    QTest::newRow("lone CR at the end") << QByteArray("UTF-8") << QByteArray("a\r") << 10 << 21
                                        << QByteArray("UTF-8") << QByteArray("a\r\n") << 10;
    // The input has four breaks, two before the x and two after it, the last of them already CR
    // LF. Four CR LF come out, so empty lines are neither dropped nor merged.
    QTest::newRow("empty lines") << QByteArray("UTF-8") << QByteArray("\n\nx\n\r\n") << 10 << 21
                                 << QByteArray("UTF-8") << QByteArray("\r\n\r\nx\r\n\r\n") << 10;
    // The spin box holds 1 to 100: a stored count outside shows, and is saved, as the nearest end.
    QTest::newRow("count 0") << QByteArray("UTF-8") << d << 0 << 21 << QByteArray("UTF-8") << d
                             << 1;
    QTest::newRow("count -5") << QByteArray("UTF-8") << d << -5 << 21 << QByteArray("UTF-8") << d
                              << 1;
    QTest::newRow("count 500") << QByteArray("UTF-8") << d << 500 << 21 << QByteArray("UTF-8") << d
                               << 100;
    // Unlike the item count, the port is not brought into a range: 70000 and, in the next row, -1
    // are saved as they were.
    QTest::newRow("port above range kept")
        << QByteArray("UTF-8") << d << 10 << 70000 << QByteArray("UTF-8") << d << 10;
    QTest::newRow("negative port kept")
        << QByteArray("UTF-8") << d << 10 << -1 << QByteArray("UTF-8") << d << 10;
}

void RssProjectFormTest::okWithoutChanges() {
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, description);
    QFETCH(int, numItems);
    QFETCH(int, port);
    QFETCH(QByteArray, expectedEncoding);
    QFETCH(QByteArray, expectedDescription);
    QFETCH(int, expectedNumItems);

    TRssProjectOptions options = FullOptions();
    options.RssEncoding = Str(encoding);
    options.RssDescription = Str(description);
    options.NumExportItems = numItems;
    options.Ftp.Port = port;
    // The copy is taken after the inputs are set, so the port and the untouched fields are
    // expected unchanged, and just the three fields with an expected column are replaced.
    TRssProjectOptions expected = options;
    expected.RssEncoding = Str(expectedEncoding);
    expected.RssDescription = Str(expectedDescription);
    expected.NumExportItems = expectedNumItems;

    TRssProjectList projects;
    TRssProjectForm form(nullptr, projects);
    QVERIFY(RunDialog(form, options, [](QDialog* dialog) { Click(dialog, "btnOk"); }));
    // Comparing the options as a whole also catches a change to a field that the table does not
    // mention, such as one on another tab.
    QVERIFY(form.Options() == expected);
}

void RssProjectFormTest::typedPort_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");
    // Text that does not read as a whole number gives 21, not the 2121 the project had when the
    // dialog opened.
    QTest::newRow("empty") << "" << 21;
    QTest::newRow("letters") << "ftp" << 21;
    QTest::newRow("digits then letters") << "21a" << 21;
    QTest::newRow("beyond 32 bits") << "4294967317" << 21;
    QTest::newRow("number") << "990" << 990;
    // Whole numbers are taken as typed with no check of the range, so 0, -21 and 65536 are all
    // stored.
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-21" << -21;
    QTest::newRow("above 65535") << "65536" << 65536;
}

void RssProjectFormTest::typedPort() {
    QFETCH(QString, typed);
    QFETCH(int, expected);
    TRssProjectList projects;
    TRssProjectForm form(nullptr, projects);
    QVERIFY(RunDialog(form, FullOptions(), [&](QDialog* dialog) {
        auto* port = Find<QLineEdit>(dialog, "edtFtpPort");
        // The field opens with the project's 2121, and typed keys would be added to it. In the row
        // "empty" no key follows, so the field is still blank when OK is pressed.
        port->clear();
        QTest::keyClicks(port, typed);
        Click(dialog, "btnOk");
    }));
    QCOMPARE(form.Options().Ftp.Port, expected);
}

// The limit is 255 bytes as counted in CP932. U+3042 takes two, so 127 of them make 254 and one
// more would make 256. With an "x" in front the same 127 fill it exactly: 1 + 254 = 255.
void RssProjectFormTest::longName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("300 single bytes") << QString(300, 'a') << QString(255, 'a');
    QTest::newRow("150 double bytes") << QString(150, QChar(0x3042)) << QString(127, QChar(0x3042));
    QTest::newRow("odd start") << "x" + QString(150, QChar(0x3042))
                               << "x" + QString(127, QChar(0x3042));
    // U+00E9 has no place in CP932 and is counted as two bytes, so 127 of them fit, as with the
    // kana.
    QTest::newRow("characters CP932 cannot hold count two")
        << QString(200, QChar(0x00E9)) << QString(127, QChar(0x00E9));
}

// Text set from outside the keyboard (a program, an old value) is cut by the same measure on OK.
void RssProjectFormTest::longName() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    TRssProjectList projects;
    TRssProjectForm form(nullptr, projects);
    QVERIFY(RunDialog(form, FullOptions(), [&](QDialog* dialog) {
        Find<QLineEdit>(dialog, "edtProjectTitle")->setText(typed);
        Click(dialog, "btnOk");
    }));
    const std::string stored = form.Options().Title;
    // The measure is CP932 bytes, not the size of the stored UTF-8 string: 127 times U+3042 is 254
    // here but 381 bytes in UTF-8. The exact text is compared next, which shows that no character
    // was cut in half.
    QVERIFY(Cp932Length(stored) <= 255);
    QCOMPARE(QString::fromStdString(stored), expected);
}

// "shown" is the field after a paste and two typed "z". In the description row each "ab" with its
// break counts 4 bytes: 63 of them make 252, "ab" brings 254, the next break would need 256 and is
// left out, and one "z" fills 255.
void RssProjectFormTest::fieldsStopTakingInputAtTheLimit_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    const QString kanji(150, QChar(0x3042));
    // The paste alone fills all 255 bytes, so neither typed "z" gets in.
    QTest::newRow("title, ASCII") << "edtRssTitle" << QString(300, 'a') << QString(255, 'a');
    // 127 two-byte characters leave room for one more byte: one "z" of the two typed.
    QTest::newRow("title, kanji") << "edtRssTitle" << kanji << QString(127, QChar(0x3042)) + 'z';
    QTest::newRow("site URL, Latin")
        << "edtSiteUrl" << QString(300, QChar(0x00E9)) << QString(127, QChar(0x00E9)) + 'z';
    // Each emoji is two QString units and is counted as two bytes: 127 make 254 and one "z" fits.
    // The cut must fall between emoji, never inside a pair.
    QTest::newRow("host, emoji") << "edtFtpHost" << QString::fromUtf8("😀").repeated(150)
                                 << QString::fromUtf8("😀").repeated(127) + 'z';
    // The memo's line breaks are the model's CR LF: two bytes each.
    QTest::newRow("description") << "memRssDescription" << QStringLiteral("ab\n").repeated(100)
                                 << QStringLiteral("ab\n").repeated(63) + QStringLiteral("abz");
}

// Typing or pasting past the limit leaves out what does not fit, at once, where the user sees it:
// nothing is cut unseen when OK is pressed.
void RssProjectFormTest::fieldsStopTakingInputAtTheLimit() {
    QFETCH(QString, field);
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    TRssProjectList projects;
    TRssProjectForm form(nullptr, projects);
    QString seen;
    QVERIFY(RunDialog(form, FullOptions(), [&](QDialog* dialog) {
        // The lookup uses QWidget because the rows name line edits as well as a memo; the cast
        // further down tells them apart.
        QWidget* widget = dialog->findChild<QWidget*>(field);
        QVERIFY(widget);
        // The host field is not on the page the dialog opens with, so its page has to be shown
        // before it can take the focus.
        PageOf(dialog, widget);
        widget->setFocus();
        // The old text is removed with keys, as a user would do it, and must be gone before the
        // paste, or it would use up part of the 255 bytes.
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Delete);
        // The clipboard is shared by the whole application, so it is filled right before the paste
        // that reads it.
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
        // Typing at the limit adds nothing more.
        QTest::keyClicks(widget, QStringLiteral("zz"));
        // The text is read before OK is pressed, so it is what the user sees and not what was
        // stored. The memo gives its breaks as a single LF, which is why the expected text has LF
        // although each break counts two bytes.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            seen = edit->text();
        else
            seen = qobject_cast<QPlainTextEdit*>(widget)->toPlainText();
        Click(dialog, "btnOk");
    }));
    // Sizes come first, so a wrong cut is reported as two numbers before the long texts are
    // compared.
    QCOMPARE(seen.size(), shown.size());
    QCOMPARE(seen, shown);
}

void RssProjectFormTest::descriptionTypedInLines() {
    TRssProjectList projects;
    TRssProjectForm form(nullptr, projects);
    QVERIFY(RunDialog(form, FullOptions(), [](QDialog* dialog) {
        auto* memo = Find<QPlainTextEdit>(dialog, "memRssDescription");
        memo->setFocus();
        memo->selectAll();
        QTest::keyClick(memo, Qt::Key_Delete);
        QTest::keyClicks(memo, "first line");
        // The first Return ends the line and the second leaves an empty one, which gives the two
        // CR LF in a row in the expected text.
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_Return);
        QInputMethodEvent imeInput; // Japanese arrives through the input method
        imeInput.setCommitString(QStringLiteral("三行目"));
        // sendEvent delivers before it returns, so the event can live on the stack and its text is
        // in the memo before the next Return.
        QApplication::sendEvent(memo, &imeInput);
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, "end");
        Click(dialog, "btnOk");
    }));
    // The memo works with LF breaks; comparing bytes shows that each is stored as CR LF and that
    // none is added after "end".
    QCOMPARE(QByteArray::fromStdString(form.Options().RssDescription),
             Bytes(std::string("first line\r\n\r\n三行目\r\nend")));
}

// Both rows make the same edits and the same copy; just the last button differs, so Cancel is
// tested with as much to throw away as OK has to save.
void RssProjectFormTest::copyFtpOptions_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("then OK") << true;
    QTest::newRow("then Cancel") << false;
}

void RssProjectFormTest::copyFtpOptions() {
    QFETCH(bool, confirm);
    TRssProjectOptions edited = FullOptions();
    const TRssProjectOptions other = OtherFtpOptions();
    TRssProjectList projects;
    // The order matters: the menu is expected to list the projects as the list holds them, so the
    // other project is entry 0 and the edited one entry 1.
    projects.Add(Project(other));
    projects.Add(Project(edited));

    TRssProjectForm form(nullptr, projects);
    const bool ok = RunDialog(form, edited, [&](QDialog* dialog) {
        // Edits on all three tabs before the copy, FTP fields included.
        Find<QLineEdit>(dialog, "edtProjectTitle")->setText(QStringLiteral("改名したブログ"));
        Find<QLineEdit>(dialog, "edtRssTitle")->setText(QStringLiteral("新しいタイトル"));
        Find<QLineEdit>(dialog, "edtExportRssTarget")->setText(QStringLiteral("/srv/feed.rdf"));
        Find<QCheckBox>(dialog, "chkExportRssOnUpload")->setChecked(true);
        // The host and password typed here must be overwritten by the copy; if either turns up at
        // the end, the copy missed that control.
        Find<QLineEdit>(dialog, "edtFtpHost")->setText(QStringLiteral("typed.example.org"));
        Find<QLineEdit>(dialog, "edtFtpPassword")->setText(QStringLiteral("typed"));

        Find<QTabWidget>(dialog, "PageControl1")->setCurrentIndex(1);
        // The menu does not block: Click returns while it is still open, so it can be inspected
        // and clicked from here without a timer.
        Click(dialog, "btnCopyFtpOptions");
        auto* menu = Find<QMenu>(dialog, "pmProjectList");
        QVERIFY(menu->isVisible());
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), 2);
        // The entries carry the stored titles. Entry 1 still has the old name although the title
        // field has already been changed.
        QCOMPARE(items[0]->text(), QStringLiteral("お知らせ"));
        QCOMPARE(items[1]->text(), QStringLiteral("技術ブログ"));
        // actionGeometry is in the menu's own coordinates, which mouseClick also uses, so the
        // centre of that rectangle hits the first entry. Choosing it must also close the menu.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(items[0]).center());
        QVERIFY(!menu->isVisible());

        // The controls show the copied values at once.
        QCOMPARE(Find<QLineEdit>(dialog, "edtFtpHost")->text(),
                 QStringLiteral("upload.example.net"));
        QCOMPARE(Find<QLineEdit>(dialog, "edtFtpPort")->text(), QStringLiteral("10021"));
        // A title typed before the copy stays, because the copy replaces the FTP controls alone.
        QCOMPARE(Find<QLineEdit>(dialog, "edtProjectTitle")->text(),
                 QStringLiteral("改名したブログ"));
        Click(dialog, confirm ? "btnOk" : "btnCancel");
    });
    QCOMPARE(ok, confirm);
    // The workspace's projects are read, never changed.
    QVERIFY(projects.Items(0)->Options == other);
    QVERIFY(projects.Items(1)->Options == edited);
    if (!confirm)
        return;

    // The expected result starts from the stored project, adds the typed edits outside the FTP
    // group and takes the FTP values from the other project. The typed host and password appear
    // nowhere in it.
    TRssProjectOptions expected = edited;
    expected.Title = std::string("改名したブログ");
    expected.RssTitle = std::string("新しいタイトル");
    expected.ExportTarget = "/srv/feed.rdf";
    expected.ExportOnUpload = true;
    expected.Ftp.TargetDir = other.Ftp.TargetDir;
    expected.Ftp.TargetFile = other.Ftp.TargetFile;
    expected.Ftp.Host = other.Ftp.Host;
    expected.Ftp.User = other.Ftp.User;
    expected.Ftp.Password = other.Ftp.Password;
    expected.Ftp.Port = other.Ftp.Port;
    expected.Ftp.Passive = other.Ftp.Passive;
    QVERIFY(form.Options() == expected);
}

// The one project in the list is the stored state of the project being edited, and it is offered
// in its own menu. Choosing it brings back the saved FTP values: the typed user, port 990 and the
// cleared passive box are undone, while the new RSS title stays.
void RssProjectFormTest::copyMenuOfOneProject() {
    TRssProjectOptions stored = FullOptions();
    stored.Title = std::string("R&D ニュース");
    TRssProjectList projects;
    projects.Add(Project(stored));

    TRssProjectForm form(nullptr, projects);
    QVERIFY(RunDialog(form, stored, [](QDialog* dialog) {
        Find<QLineEdit>(dialog, "edtRssTitle")->setText(QStringLiteral("変えたタイトル"));
        Find<QLineEdit>(dialog, "edtFtpUser")->setText(QStringLiteral("someone"));
        Find<QLineEdit>(dialog, "edtFtpPort")->setText(QStringLiteral("990"));
        Find<QCheckBox>(dialog, "chkFtpPassive")->setChecked(false);
        Click(dialog, "btnCopyFtpOptions");
        auto* menu = Find<QMenu>(dialog, "pmProjectList");
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), 1);
        // The name shows as it is, not with "&" taken for an access key.
        QCOMPARE(items[0]->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral("R&D ニュース"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(items[0]).center());
        Click(dialog, "btnOk");
    }));
    TRssProjectOptions expected = stored;
    expected.RssTitle = std::string("変えたタイトル");
    QVERIFY(form.Options() == expected);
}

void RssProjectFormTest::browseForExportTarget() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("新しいフィード.rdf")); // does not exist
    QStringList filters;
    TRssProjectList projects;
    TRssProjectForm form(nullptr, projects);

    // Call this before the click that opens the file dialog. That click blocks until the dialog
    // closes, and the queued timer fires inside the dialog's event loop. The parameter is captured
    // by value because it is gone when the timer fires; the other variables live until the test
    // ends.
    auto answerFileDialog = [&](bool choose) {
        QTimer::singleShot(0, &form, [&, choose] {
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(files != nullptr);
            QCOMPARE(files->objectName(), QStringLiteral("OpenDialog1"));
            filters = files->nameFilters();
            if (!choose) {
                files->reject();
                return;
            }
            // The chosen file does not exist, so this also shows that a new export target can be
            // picked.
            files->selectFile(target);
            QMetaObject::invokeMethod(files, "accept"); // protected in QFileDialog
            // If the dialog did not accept the name it would still be open and the test would
            // hang, so it is rejected; the check of the edit field then fails.
            if (files->isVisible())
                files->reject();
        });
    };
    QVERIFY(RunDialog(form, FullOptions(), [&](QDialog* dialog) {
        auto* edit = Find<QLineEdit>(dialog, "edtExportRssTarget");
        answerFileDialog(true);
        Click(dialog, "btnBrowseRssTarget");
        QCOMPARE(edit->text(), target);
        // Cancelling the second file dialog must leave the path from the first one in the field.
        answerFileDialog(false);
        Click(dialog, "btnBrowseRssTarget");
        QCOMPARE(edit->text(), target);
        Click(dialog, "btnOk");
    }));
    QCOMPARE(QString::fromStdString(form.Options().ExportTarget.str()), target);
    const QStringList expectedFilters = {
        QStringLiteral("RDFファイル (*.rdf)"), QStringLiteral("XMLファイル (*.xml)"),
        QStringLiteral("対応ファイル (*.rdf *.xml)"), QStringLiteral("すべてのファイル (*)")};
    QCOMPARE(filters, expectedFilters);
}

void RssProjectFormTest::exportTargetIsNeverAFileOfTheDataFolder() {
    // The store files, the history and the lock, however named: directly, through a link, or as
    // a file that does not exist yet. OK says why and leaves the dialog open on the field.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // The temporary QFile creates an empty file and closes it at the end of the statement. It has
    // to exist so that the link made next leads to something.
    QVERIFY(QFile(data + QStringLiteral("/trash.xml")).open(QIODevice::WriteOnly));
    QVERIFY(
        QFile::link(data + QStringLiteral("/trash.xml"), dir.filePath(QStringLiteral("link.rdf"))));
    // Four ways to name a file of the folder: directly without it existing, by a path with "..",
    // through a link whose own name and folder look harmless, and directly again for the lock. Of
    // the targets, trash.xml alone exists.
    const QStringList refused = {
        data + QStringLiteral("/rss.xml"), dir.filePath(QStringLiteral("data/../data/Corvane.ini")),
        dir.filePath(QStringLiteral("link.rdf")), data + QStringLiteral("/Corvane.lock")};
    TRssProjectList projects;
    // The third argument is the data folder, given in the encoding of file names; the other tests
    // leave it out.
    TRssProjectForm form(nullptr, projects, QFile::encodeName(data).toStdString());
    QStringList errors;
    const QString allowed = dir.filePath(QStringLiteral("feed.rdf"));
    QVERIFY(RunDialog(form, FullOptions(), [&](QDialog* dialog) {
        auto* edit = Find<QLineEdit>(dialog, "edtExportRssTarget");
        for (const QString& target : refused) {
            // Each round starts on the first page, away from the export field, so the checks below
            // prove that the refusal itself switches the page and moves the focus.
            Find<QTabWidget>(dialog, "PageControl1")->setCurrentIndex(0);
            edit->setText(target);
            // OK opens a message box that blocks Click until it is closed, so the answer is queued
            // before the click. Texts are added in the order of the refused paths, which the
            // comparison at the end relies on.
            QTimer::singleShot(0, dialog, [&errors] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                errors << box->text();
                box->accept();
            });
            Click(dialog, "btnOk");
            QVERIFY(dialog->isVisible());
            QVERIFY(Find<QTabWidget>(dialog, "PageControl1")->currentWidget()->isAncestorOf(edit));
            QCOMPARE(dialog->focusWidget(), edit);
        }
        // The same open dialog then takes a path outside the data folder, so a refusal does not
        // keep a later OK from closing it.
        edit->setText(allowed);
        Click(dialog, "btnOk");
    }));
    // This check has to come before the loop, which uses the index of an error to pick its name.
    QCOMPARE(errors.size(), refused.size());
    // The names follow the order of the refused paths. The third is trash.xml, not link.rdf: the
    // message names the file the link leads to.
    const QStringList names = {QStringLiteral("rss.xml"), QStringLiteral("Corvane.ini"),
                               QStringLiteral("trash.xml"), QStringLiteral("Corvane.lock")};
    for (qsizetype i = 0; i < errors.size(); ++i)
        QVERIFY2(errors[i].contains(QStringLiteral("はデータフォルダーの ") + names[i] +
                                    QStringLiteral(" です")),
                 qPrintable(errors[i]));
    QCOMPARE(QString::fromStdString(form.Options().ExportTarget.str()), allowed);
}

QTEST_MAIN(RssProjectFormTest)
#include "RssProjectFrm_test.moc"
