// The item list and item editor of the main window: committing fields, the input history, the
// deferred re-sort and the item commands, driven with real key and mouse events.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"

#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>

using namespace harness;

namespace {

// Project A with items a, b, c (newest first; b unchecked) and project B with one item.
void SaveItemsWorkspace(Workspace& ws) {
    TRssProjectList projects;
    // The dates are a day apart, so the sorted order leaves no doubt, and A is saved already
    // sorted: a test that sees another order has caused it. The time 9:00 shows whether a command
    // keeps the time of an item or sets it to midnight.
    projects.Add(MakeProject("A", {{"a", Date(2026, 3, 3, 9), true, "http://a.example/"},
                                   {"b", Date(2026, 3, 2, 9), false, "http://b.example/"},
                                   {"c", Date(2026, 3, 1, 9), true, "http://c.example/"}}));
    projects.Add(MakeProject("B", {{"z", Date(2026, 1, 1)}}));
    ws.Save("rss.xml", projects);
}

// The reference points into the project list of the form, so it must not be used after the form is
// gone. Tests read the data through it and the display through RowTitles, since the two can differ
// only by a bug or before a refresh.
const TRssProject& ProjectA(TMainForm& form) {
    return *form.RssProjects().Items(0);
}

QString ItemTitle(const TRssProject& project, int index) {
    return ToQString(project.Items.Items(index)->Title);
}

// Titles in the order the project holds them, which tells whether a sort reached the data and not
// just the rows on screen.
QStringList ItemTitles(const TRssProject& project) {
    QStringList titles;
    for (int i = 0; i < project.Items.Count(); ++i)
        titles << ItemTitle(project, i);
    return titles;
}

// Converts the stored strings so that QCOMPARE can set them against a QStringList and print both
// sides when they differ.
QStringList History(const std::vector<std::string>& entries) {
    QStringList list;
    for (const std::string& e : entries)
        list << ToQString(e);
    return list;
}

QStringList ComboItems(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Clicks the check mark of a row where the current style draws it, not at a fixed offset. The row
// has to be scrolled into view, because the click goes to its visible rectangle.
void ClickCheckBox(QTreeView* list, int row) {
    const QModelIndex index = list->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(index);
    // Without this feature the style lays the row out with no check mark and returns no usable
    // rectangle for it.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

bool NearNow(TDateTime value) {
    // A TDateTime counts days, so the difference times 86400 is in seconds. A value 0.0005 days
    // off is 43.2 seconds away and passes; 0.001 days is 86.4 seconds and fails. The margin allows
    // for a slow run, in either direction.
    return std::abs(value - Now()) * 86400.0 < 60.0;
}

} // namespace

// Each test saves its own workspace and opens its own form, so a test can run alone or in another
// order. The workspace is declared before the form and so outlives it.
class MainFrmItemsTest : public QObject {
    Q_OBJECT

private slots:
    void typingShowsTheStarAndEscapeRestores();
    void enterCommitsAndMovesOn();
    void clickingAnotherRowCommitsTheFirst();
    void historyGrowsOnlyOnChangedCommits();
    void untouchedFieldsKeepTheirValues();
    // Qt Test pairs this slot with the test of the same name by the _data ending and runs that
    // test once for each row added here.
    void typedDatesAndTimesAreReadWhole_data();
    void typedDatesAndTimesAreReadWhole();
    void listKeepsItsSelection();
    void dateChangeResortsAfterTheLastChange();
    void pendingSortIsCarriedOutWhenTheProjectChanges();
    void dateMenuSetsNowOrMidnight();
    void checkBoxPublishesAtOnce();
    void deleteWithdrawsACheckedItemFirst();
    void copyIsDatedNowAndPlacedBySort();
    void newItemGoesOnTopWithTheTitleFocused();
    void deleteKeyEditsTextWhileAFieldHasTheFocus();
};

void MainFrmItemsTest::typingShowsTheStarAndEscapeRestores() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QCOMPARE(TitleField(form.get())->currentText(), QStringLiteral("a"));

    TypeInto(TitleField(form.get()), QStringLiteral("x"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane *"));
    // Two states are kept apart: EditPending means text typed but not yet stored in the item,
    // Modified means stored data that differs from the file. Either one alone puts the star in the
    // title; enterCommitsAndMovesOn shows it for Modified.
    QVERIFY(form->EditPending() && !form->Modified());
    Idle();
    // Saving has to be offered for a pending edit too, or text just typed could not be saved
    // before leaving the field. Idle runs first, here and below, before the state of an action is
    // read.
    QVERIFY(Act(form.get(), "actSaveFiles")->isEnabled());
    QCOMPARE(ItemTitle(ProjectA(*form), 0), QStringLiteral("a")); // nothing committed yet

    Press(Qt::Key_Escape);
    QCOMPARE(TitleField(form.get())->currentText(), QStringLiteral("a"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane"));
    QVERIFY(!form->EditPending() && !form->Modified());
    // Escape also hands the focus back to the list, so the next key acts on items again.
    QVERIFY(List(form.get())->hasFocus());
    Idle();
    QVERIFY(!Act(form.get(), "actSaveFiles")->isEnabled());

    // The same in the URL field.
    TypeInto(UrlField(form.get()), QStringLiteral("http://typed/"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane *"));
    Press(Qt::Key_Escape);
    QCOMPARE(UrlField(form.get())->currentText(), QStringLiteral("http://a.example/"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane"));
    QVERIFY(answerer.Unexpected().isEmpty());
}

void MainFrmItemsTest::enterCommitsAndMovesOn() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();
    // Fetched once and read after every commit, so the test also relies on a commit changing this
    // object in place rather than replacing it.
    const TRssItem* item = ProjectA(*form).Items.Items(0);

    TypeInto(TitleField(f), QStringLiteral("new title"));
    Press(Qt::Key_Return);
    QVERIFY(UrlField(f)->hasFocus());
    QCOMPARE(ToQString(item->Title), QStringLiteral("new title"));
    QCOMPARE(RowTitles(List(f)).first(), QStringLiteral("new title"));
    QVERIFY(form->Modified() && !form->EditPending());
    QCOMPARE(form->windowTitle(), QStringLiteral("Corvane *"));

    // Sent to whatever has the focus, so the text arrives in the URL field only if Enter really
    // moved there. Ctrl+A makes it replace the old URL instead of adding to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("http://new.example/"));
    // Key_Enter is the key of the number pad and has to work like Key_Return.
    Press(Qt::Key_Enter);
    QVERIFY(DateField(f)->hasFocus());
    QCOMPARE(QString::fromStdString(item->Url), QStringLiteral("http://new.example/"));
    // The date and time are untouched, so Enter only moves on here.
    Press(Qt::Key_Return);
    QVERIFY(TimeField(f)->hasFocus());
    Press(Qt::Key_Return);
    QVERIFY(DescriptionField(f)->hasFocus());

    // Enter in the description starts a line; leaving it commits.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("one"));
    Press(Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("two"));
    QVERIFY(form->EditPending());
    // The click takes the focus away from the description, and that alone commits it; the two
    // typed lines become two entries of the string list.
    QTest::mouseClick(TitleField(f)->lineEdit(), Qt::LeftButton);
    QCOMPARE(item->Description, (TStringList{"one", "two"}));
    QVERIFY(!form->EditPending());
    QVERIFY(answerer.Unexpected().isEmpty());
}

void MainFrmItemsTest::clickingAnotherRowCommitsTheFirst() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    TypeInto(TitleField(form.get()), QStringLiteral("renamed"));
    ClickRow(List(form.get()), 1);

    // The edit has to be stored in the first item before the editor loads the second. In the other
    // order "renamed" would be lost or end up in b.
    QCOMPARE(ItemTitle(ProjectA(*form), 0), QStringLiteral("renamed"));
    QCOMPARE(RowTitles(List(form.get())), (QStringList{"renamed", "b", "c"}));
    QCOMPARE(SelectedRow(List(form.get())), 1);
    QCOMPARE(TitleField(form.get())->currentText(), QStringLiteral("b"));
    QCOMPARE(UrlField(form.get())->currentText(), QStringLiteral("http://b.example/"));
    QCOMPARE(DateField(form.get())->date(), QDate(2026, 3, 2));
    QCOMPARE(TimeField(form.get())->time(), QTime(9, 0));
    QVERIFY(form->Modified());
}

void MainFrmItemsTest::historyGrowsOnlyOnChangedCommits() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();

    // Committing an unchanged title adds nothing, though it is not in the history.
    QTest::mouseClick(TitleField(f)->lineEdit(), Qt::LeftButton);
    Press(Qt::Key_Return);
    QVERIFY(History(form->InputHistory().TitleHistory()).isEmpty());
    QVERIFY(!form->Modified());

    // "Foo" and then "foo" on another item count as one history entry, compared without regard to
    // case, and the first spelling stays. The item itself still gets exactly what was typed.
    TypeInto(TitleField(f), QStringLiteral("Foo"));
    Press(Qt::Key_Return);
    ClickRow(List(f), 1);
    TypeInto(TitleField(f), QStringLiteral("foo"));
    Press(Qt::Key_Return);
    QCOMPARE(History(form->InputHistory().TitleHistory()), QStringList{"Foo"});
    QCOMPARE(ComboItems(TitleField(f)), QStringList{"Foo"});
    QCOMPARE(ItemTitle(ProjectA(*form), 1), QStringLiteral("foo"));

    ClickRow(List(f), 2);
    TypeInto(TitleField(f), QStringLiteral("Bar"));
    Press(Qt::Key_Return);
    // The latest entry comes first.
    QCOMPARE(ComboItems(TitleField(f)), (QStringList{"Bar", "Foo"}));
    // The drop-down list does not replace what the field shows.
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("Bar"));

    TypeInto(UrlField(f), QStringLiteral("http://u.example/"));
    Press(Qt::Key_Return);
    QCOMPARE(History(form->InputHistory().UrlHistory()), QStringList{"http://u.example/"});
    QCOMPARE(ComboItems(UrlField(f)), QStringList{"http://u.example/"});

    // Written at close, whatever the answer, and offered again at the next start.
    ModalAnswerer answerer;
    // The titles and the URL are unsaved, so closing asks. No discards them, yet the histories
    // have to be kept.
    answerer.ExpectButton(QMessageBox::No);
    form->close();
    QVERIFY(!form->isVisible());
    // The first form is destroyed before the second opens, so that the second starts as a fresh
    // run of the program would.
    form.reset();
    auto again = ws.Open();
    QCOMPARE(ComboItems(TitleField(again.get())), (QStringList{"Bar", "Foo"}));
    QCOMPARE(ComboItems(UrlField(again.get())), QStringList{"http://u.example/"});
}

void MainFrmItemsTest::untouchedFieldsKeepTheirValues() {
    Workspace ws;
    TRssProjectList projects;
    auto project = MakeProject("A");
    auto item = std::make_unique<TRssItem>();
    // A title with bytes that have no character of their own, empty lines at the end of the
    // description and a date-time finer than a millisecond.
    item->Title = "bad \x81 byte";
    item->Description = {"first", "", ""};
    // A day has 86400000 milliseconds, so this adds 0.4 of one. The time field shows whole
    // seconds; writing its value back to the item would lose the fraction.
    item->DateTime = Date(2026, 3, 1, 12) + 0.4 / 86400000.0;
    project->Items.Add(std::move(item));
    projects.Add(std::move(project));
    ws.Save("rss.xml", projects);
    auto form = ws.Open();
    const TRssItem* shown = ProjectA(*form).Items.Items(0);
    // A copy, not a second pointer: the comparisons below would otherwise set the item against
    // itself.
    const TRssItem before = *shown;

    // Visiting the fields without typing changes nothing.
    QTest::mouseClick(TitleField(form.get())->lineEdit(), Qt::LeftButton);
    QTest::mouseClick(DescriptionField(form.get())->viewport(), Qt::LeftButton);
    ClickRow(List(form.get()), 0);
    QVERIFY(!form->Modified());

    // Typing in one field commits all of them together; the others keep their exact values.
    TypeInto(UrlField(form.get()), QStringLiteral("http://new/"));
    // No Enter was pressed, so Ctrl+S has to commit the pending URL first and then save; Modified
    // is false afterwards though the item has changed.
    Press(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!form->Modified());
    QCOMPARE(shown->Url, std::string("http://new/"));
    QCOMPARE(shown->Title, before.Title);
    QCOMPARE(shown->Description, before.Description);
    QCOMPARE(shown->DateTime, before.DateTime);
}

void MainFrmItemsTest::typedDatesAndTimesAreReadWhole_data() {
    // The column names and types have to match the QFETCH lines of the test, which looks them up
    // by name.
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("overSelection"); // else after Ctrl+A
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDateTime>("stored"); // invalid: refused, the item keeps 2026/03/01 9:00
    const auto at = [](int y, int mo, int d, int h, int mi, int sec = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, sec));
    };
    // A typed date replaces the day and keeps 9:00 of the item; a typed time replaces the time and
    // keeps 2026/03/01.
    QTest::newRow("date as shown") << "date" << false << "2025/03/15" << at(2025, 3, 15, 9, 0);
    QTest::newRow("date over a selection")
        << "date" << true << "2025/03/15" << at(2025, 3, 15, 9, 0);
    QTest::newRow("date without zeros") << "date" << false << "2025/3/5" << at(2025, 3, 5, 9, 0);
    QTest::newRow("ISO date") << "date" << false << "2025-03-15" << at(2025, 3, 15, 9, 0);
    QTest::newRow("date of digits") << "date" << true << "20250315" << at(2025, 3, 15, 9, 0);
    // Seconds left out are stored as 0.
    QTest::newRow("time without seconds") << "time" << false << "9:30" << at(2026, 3, 1, 9, 30);
    QTest::newRow("time as shown") << "time" << false << "9:30:00" << at(2026, 3, 1, 9, 30);
    QTest::newRow("time over a selection")
        << "time" << true << "23:05:07" << at(2026, 3, 1, 23, 5, 7);
    QTest::newRow("ISO time") << "time" << true << "07:15" << at(2026, 3, 1, 7, 15);
    // The day must not roll over into March or be cut back to the 28th; the same goes for the
    // month, hour and minute out of range below.
    QTest::newRow("no such day") << "date" << false << "2025/02/30" << QDateTime();
    QTest::newRow("month 13") << "date" << true << "2025/13/01" << QDateTime();
    // The century is not guessed.
    QTest::newRow("two-digit year") << "date" << false << "25/3/15" << QDateTime();
    QTest::newRow("blank date") << "date" << false << " " << QDateTime();
    QTest::newRow("hour 25") << "time" << false << "25:00" << QDateTime();
    QTest::newRow("minute 60") << "time" << true << "9:60" << QDateTime();
    QTest::newRow("date in the time") << "time" << false << "2025/03/15" << QDateTime();
}

// Typed whole and committed with Enter: a text is a date or time, or it is refused where it was
// typed; it never becomes another date.
void MainFrmItemsTest::typedDatesAndTimesAreReadWhole() {
    QFETCH(QString, field);
    QFETCH(bool, overSelection);
    QFETCH(QString, typed);
    QFETCH(QDateTime, stored);
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    // Row 2 is item c, dated 2026/03/01 9:00, from which the expected values of the table are
    // built.
    ClickRow(List(f), 2);
    const TRssItem* item = ProjectA(*form).Items.Items(2);
    TDateTimeField* target = field == QLatin1String("date") ? DateField(f) : TimeField(f);
    // Read before typing, since a refused text has to give way to exactly this one.
    const QString shown = target->text();

    if (overSelection) {
        EnsureActive();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));
        // Home and Shift+End select the whole text by keyboard, so the first typed character has
        // to replace the selection and the rest follow it.
        Press(Qt::Key_Home);
        Press(Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClicks(QApplication::focusWidget(), typed);
        Press(Qt::Key_Return);
    } else {
        TypeAndEnter(target, typed);
    }

    if (stored.isValid()) {
        // Compared as calendar parts down to the second, because a time such as 9:30 is
        // 0.3958333... of a day and has no exact binary value.
        const TDateTimeParts p = DecodeDateTime(item->DateTime);
        QCOMPARE(QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second)),
                 stored);
        // The field shows the full form whatever was typed: "2025/3/5" becomes "2025/03/05" and
        // "9:30" becomes "9:30:00", the hour without a leading zero.
        QCOMPARE(target->text(), field == QLatin1String("date")
                                     ? stored.date().toString(QStringLiteral("yyyy/MM/dd"))
                                     : stored.time().toString(QStringLiteral("H:mm:ss")));
        QVERIFY(form->Modified());
    } else {
        QCOMPARE(item->DateTime, Date(2026, 3, 1, 9));
        QCOMPARE(target->text(), shown);
        QVERIFY(target->hasFocus());                             // to be typed again
        QVERIFY(!form->statusBar()->currentMessage().isEmpty()); // it says why
        QVERIFY(!form->Modified());
    }
}

// Neither Ctrl+click on the selected row nor a click below the rows leaves the list without a
// selection and the editor empty.
void MainFrmItemsTest::listKeepsItsSelection() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QTreeView* list = List(form.get());
    ClickRow(list, 1);
    // In a Qt list with extended selection Ctrl+click toggles the row, which would deselect the
    // only selected one.
    const QRect row = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
    QCOMPARE(SelectedRow(list), 1);
    QCOMPARE(TitleField(form.get())->currentText(), QStringLiteral("b"));
    // Three pixels above the lower edge, which lies below the three rows as long as the list is
    // taller than they are.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(5, list->viewport()->height() - 3));
    QCOMPARE(SelectedRow(list), 1);
    QVERIFY(TitleField(form.get())->isEnabled());
    QCOMPARE(DateField(form.get())->text(), QStringLiteral("2026/03/02"));
    // Ctrl+Space is the keyboard's way to toggle the current row, so it is held to the same rule.
    Press(Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(SelectedRow(list), 1);
}

void MainFrmItemsTest::dateChangeResortsAfterTheLastChange() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    // While this timer runs, a sort is waiting.
    auto* queue = Child<QTimer>(f, "tmSortQueue");
    ClickRow(List(f), 2);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("c"));

    TypeAndEnter(DateField(f), QStringLiteral("2026/04/01"));
    // At once: the item and its row, but not the order.
    QCOMPARE(RowDate(List(f), 2), QStringLiteral("2026/04/01 09:00"));
    // True only until the timer fires, so its interval has to be longer than the steps up to here
    // take.
    QCOMPARE(RowTitles(List(f)), (QStringList{"a", "b", "c"}));
    QVERIFY(form->Modified());
    QVERIFY(queue->isActive());
    TypeAndEnter(DateField(f), QStringLiteral("2026/4/2")); // a second change restarts the wait
    QVERIFY(queue->isActive());

    // Polls while events are handled, which lets the timer fire. With 2026/04/02 item c is now
    // newer than a (03/03) and b (03/02).
    QTRY_COMPARE(RowTitles(List(f)), (QStringList{"c", "a", "b"}));
    QVERIFY(!queue->isActive());
    QCOMPARE(ItemTitles(ProjectA(*form)), (QStringList{"c", "a", "b"}));
    // The selection follows the item from row 2 to row 0 instead of staying on the row number.
    QCOMPARE(SelectedRow(List(f)), 0);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("c"));
    QCOMPARE(RowDate(List(f), 0), QStringLiteral("2026/04/02 09:00"));
    QVERIFY(TimeField(f)->hasFocus()); // where Enter took it; the re-sort leaves it there
}

void MainFrmItemsTest::pendingSortIsCarriedOutWhenTheProjectChanges() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    ClickRow(List(f), 2);
    TypeAndEnter(DateField(f), QStringLiteral("2027-01-01"));
    QVERIFY(Child<QTimer>(f, "tmSortQueue")->isActive());

    // Leaving the project has to sort it at once and stop the timer, which would otherwise fire
    // while B is shown.
    ClickNode(Tree(f), "B");
    QVERIFY(!Child<QTimer>(f, "tmSortQueue")->isActive());
    // Read from the data while B is on screen, so A was sorted on leaving and not on coming back.
    QCOMPARE(ItemTitles(ProjectA(*form)), (QStringList{"c", "a", "b"}));
    QCOMPARE(RowTitles(List(f)), QStringList{"z"});
    ClickNode(Tree(f), "A");
    QCOMPARE(RowTitles(List(f)), (QStringList{"c", "a", "b"}));
}

void MainFrmItemsTest::dateMenuSetsNowOrMidnight() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    ClickRow(List(f), 1);
    auto* button = Child<QToolButton>(f, "btnSetDateTime");
    auto* menu = Child<QMenu>(f, "pmSetDateTime");
    const TRssItem* item = ProjectA(*form).Items.Items(1);

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    // The menu opens with its top left corner at the lower left corner of the button.
    QCOMPARE(menu->pos(), button->mapToGlobal(QPoint(0, button->height())));
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(Child<QAction>(f, "pmiSetTimeZero")).center());
    // The day stays and only 9:00 goes. At midnight b still lies between a and c, so row 1 is
    // right below with or without the sort.
    QCOMPARE(item->DateTime, Date(2026, 3, 2));
    QCOMPARE(TimeField(f)->time(), QTime(0, 0));
    QCOMPARE(RowDate(List(f), 1), QStringLiteral("2026/03/02 00:00"));
    QVERIFY(form->Modified());

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(Child<QAction>(f, "pmiSetNow")).center());
    QVERIFY(NearNow(item->DateTime));
    QCOMPARE(DateField(f)->date(), QDate::currentDate());
}

void MainFrmItemsTest::checkBoxPublishesAtOnce() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    // No Enter and no change of row follows: the click alone has to reach the item.
    ClickCheckBox(List(form.get()), 0);
    QVERIFY(!ProjectA(*form).Items.Items(0)->Checked);
    QVERIFY(form->Modified());
    QCOMPARE(List(form.get())->model()->index(0, 0).data(Qt::CheckStateRole).toInt(),
             int(Qt::Unchecked));
    // Row 1 is not the selected row and starts unchecked, so this covers the other direction too.
    ClickCheckBox(List(form.get()), 1);
    QVERIFY(ProjectA(*form).Items.Items(1)->Checked);
}

void MainFrmItemsTest::deleteWithdrawsACheckedItemFirst() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    ClickRow(List(f), 0);

    // Item a is checked, so the first Delete only takes its check mark away, and the second one
    // removes it.
    Press(Qt::Key_Delete);
    QCOMPARE(RowTitles(List(f)), (QStringList{"a", "b", "c"}));
    QVERIFY(!ProjectA(*form).Items.Items(0)->Checked);
    QCOMPARE(List(f)->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(form->Modified());

    Press(Qt::Key_Delete);
    QCOMPARE(ItemTitles(ProjectA(*form)), (QStringList{"b", "c"}));
    QCOMPARE(RowTitles(List(f)), (QStringList{"b", "c"}));
    // The selection stays on the row number, where b has moved up.
    QCOMPARE(SelectedRow(List(f)), 0);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("b"));

    // The last row: its predecessor becomes the selected row.
    ClickRow(List(f), 1);
    // Item c is checked as well and needs both presses.
    Press(Qt::Key_Delete);
    Press(Qt::Key_Delete);
    QCOMPARE(RowTitles(List(f)), QStringList{"b"});
    QCOMPARE(SelectedRow(List(f)), 0);
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("b"));

    // b is unchecked: one Delete removes it, and the editor empties.
    Press(Qt::Key_Delete);
    QCOMPARE(List(f)->model()->rowCount(), 0);
    QVERIFY(!TitleField(f)->isEnabled());
    QCOMPARE(TitleField(f)->currentText(), QString());
}

void MainFrmItemsTest::copyIsDatedNowAndPlacedBySort() {
    Workspace ws;
    TRssProjectList projects;
    // One date far ahead and one long past, so a copy dated now sorts between them: row 1. Placed
    // on top it would be in row 0, placed after its original in row 2.
    projects.Add(
        MakeProject("A", {{"future", Date(2099, 1, 1)}, {"past", Date(2001, 1, 1), false}}));
    ws.Save("rss.xml", projects);
    auto form = ws.Open();
    QWidget* f = form.get();
    ClickRow(List(f), 1);
    Press(Qt::Key_W, Qt::ControlModifier);

    QCOMPARE(RowTitles(List(f)), (QStringList{"future", "past", "past"}));
    const TRssItem* copy = ProjectA(*form).Items.Items(1);
    QVERIFY(NearNow(copy->DateTime));
    // A new item starts checked, so an unchecked copy shows that the mark came from the original.
    QVERIFY(!copy->Checked);
    QCOMPARE(SelectedRow(List(f)), 1);
    QVERIFY(TitleField(f)->hasFocus());
    QCOMPARE(TitleField(f)->currentText(), QStringLiteral("past"));
    QCOMPARE(DateField(f)->date(), QDate::currentDate());
    QVERIFY(form->Modified());
}

void MainFrmItemsTest::newItemGoesOnTopWithTheTitleFocused() {
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("Empty"));
    projects.Add(MakeProject("Full", {{"old", Date(2099, 1, 1)}}));
    ws.Save("rss.xml", projects);
    auto form = ws.Open();
    QWidget* f = form.get();
    // The first project has no items, so there is nothing to edit until one is made.
    QVERIFY(!TitleField(f)->isEnabled());

    Press(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(RowTitles(List(f)), QStringList{"新規アイテム"});
    const TRssItem* item = form->RssProjects().Items(0)->Items.Items(0);
    QVERIFY(item->Checked && NearNow(item->DateTime));
    QVERIFY(TitleField(f)->isEnabled() && TitleField(f)->hasFocus());
    QCOMPARE(SelectedRow(List(f)), 0);

    // Inserted at the top without sorting, even above a newer item.
    ClickNode(Tree(f), "Full");
    Press(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(RowTitles(List(f)), (QStringList{"新規アイテム", "old"}));
    QCOMPARE(List(f)->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(TitleField(f)->hasFocus());
    // The placeholder title is selected, so typing replaces it at once.
    QCOMPARE(TitleField(f)->lineEdit()->selectedText(), QStringLiteral("新規アイテム"));
}

void MainFrmItemsTest::deleteKeyEditsTextWhileAFieldHasTheFocus() {
    Workspace ws;
    SaveItemsWorkspace(ws);
    auto form = ws.Open();
    QWidget* f = form.get();
    ClickRow(List(f), 0);
    Idle();
    QVERIFY(Act(f, "actDeleteItem")->isEnabled());

    QTest::mouseClick(TitleField(f)->lineEdit(), Qt::LeftButton);
    Press(Qt::Key_Home);
    Press(Qt::Key_Delete);
    // The title was "a", so deleting its first character leaves the field empty, while the item
    // and its row remain.
    QCOMPARE(TitleField(f)->currentText(), QString());
    QCOMPARE(RowTitles(List(f)).size(), 3);
    Idle();
    // With the focus in a field the item commands are disabled; that is what leaves Delete to the
    // text and makes Ctrl+W below do nothing.
    QVERIFY(!Act(f, "actDeleteItem")->isEnabled());
    QVERIFY(!Act(f, "actCopyItem")->isEnabled());
    Press(Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(RowTitles(List(f)).size(), 3);

    TypeInto(DescriptionField(f), QStringLiteral("xy"));
    Press(Qt::Key_Home);
    Press(Qt::Key_Delete);
    // The same in the description, a different kind of widget: only the x goes.
    QCOMPARE(DescriptionField(f)->toPlainText(), QStringLiteral("y"));
    QCOMPARE(RowTitles(List(f)).size(), 3);
}

// Creates the application object and runs the test slots. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainFrmItemsTest)
#include "MainFrmItems_test.moc"
