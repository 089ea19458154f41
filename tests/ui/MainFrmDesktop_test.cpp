// What a Japanese desktop program owes its user on Linux, driven through real key, mouse and
// wheel events on the main window: command shortcuts from every field, a wheel that edits
// nothing by accident, dates that the pickers cannot hold, Ctrl+click on the tree, Qt's texts in
// Japanese in one font, and the window's layout kept across starts.
#include "support/MainFormHarness.h"
#include "support/ModalAnswerer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "ui/upload/FtpFrm.h"

#include <QCalendarWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>

using namespace harness;

// The entry by which platform plugins hand Qt a wheel turn. Its header is not installed, the
// function is exported.
class QWindowSystemInterface {
public:
    static bool handleWheelEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                 QPoint pixelDelta, QPoint angleDelta,
                                 Qt::KeyboardModifiers mods = Qt::NoModifier,
                                 Qt::ScrollPhase phase = Qt::NoScrollPhase,
                                 Qt::MouseEventSource source = Qt::MouseEventNotSynthesized);
};

namespace {

// Project A with two items, the first one's FTP server a closed port on 127.0.0.1; project B.
void SaveWorkspace(Workspace& ws) {
    TRssProjectList projects;
    auto a = MakeProject("A", {{"first", Date(2026, 3, 2, 10, 30), true, "http://a.example/1"},
                               {"second", Date(2026, 3, 1)}});
    a->Options.Ftp.Host = "127.0.0.1";
    a->Options.Ftp.Port = 1; // nothing listens there: the upload fails at once
    projects.Add(std::move(a));
    projects.Add(MakeProject("B", {{"only", Date(2026, 2, 1)}}));
    ws.Save("rss.xml", projects);
}

// Qt's line edits on X11 take Ctrl+U ("delete line") and claim it through ShortcutOverride; the
// offscreen platform uses another key scheme, so its fields are given that binding here.
class X11DeleteLine : public QObject {
public:
    explicit X11DeleteLine(QWidget* form) : QObject(form) {
        // A dialog's own fields are met the same way.
        // A combo box and a picker pass the key to their line edit's event() directly.
        for (QWidget* field : form->findChildren<QWidget*>())
            if (qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field) ||
                qobject_cast<QAbstractSpinBox*>(field))
                field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_U || key->modifiers() != Qt::ControlModifier)
            return false;
        if (event->type() == QEvent::KeyPress) {
            if (auto* edit = qobject_cast<QLineEdit*>(watched))
                edit->clear();
            else if (auto* combo = qobject_cast<QComboBox*>(watched))
                combo->clearEditText();
            else if (auto* picker = qobject_cast<QAbstractSpinBox*>(watched))
                picker->clear();
        }
        event->accept();
        return true;
    }
};

// Puts the focus into a control with a click, as a user does.
void ClickInto(QWidget* form, const QString& field) {
    EnsureActive();
    if (field == QLatin1String("tree")) {
        ClickNode(Tree(form), QStringLiteral("A"));
    } else if (field == QLatin1String("list")) {
        ClickRow(List(form), 0);
    } else if (field == QLatin1String("description")) {
        QTest::mouseClick(DescriptionField(form)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    } else {
        auto* widget = Child<QWidget>(form, qPrintable(field));
        QVERIFY2(widget, qPrintable(field));
        QWidget* target = widget;
        if (auto* combo = qobject_cast<QComboBox*>(widget))
            target = combo->lineEdit();
        else if (auto* picker = qobject_cast<QAbstractSpinBox*>(widget))
            target = picker->findChild<QLineEdit*>();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, target->height() / 2));
    }
}

// What the editor shows: the texts of every field.
QStringList EditorTexts(QWidget* form) {
    return {TitleField(form)->currentText(), UrlField(form)->currentText(), DateField(form)->text(),
            TimeField(form)->text(), DescriptionField(form)->toPlainText()};
}

// A wheel turned by notches over the middle of widget, queued as the window system queues it:
// Qt then finds the widget under the pointer, applies the focus policies and passes the event up.
void TurnWheel(QWidget* widget, int notches) {
    QWidget* window = widget->window();
    const QPoint pos = widget->mapTo(window, widget->rect().center());
    for (int i = 0; i < std::abs(notches); ++i)
        QWindowSystemInterface::handleWheelEvent(window->windowHandle(), pos,
                                                 window->mapToGlobal(pos), QPoint(),
                                                 QPoint(0, notches > 0 ? 120 : -120));
    QCoreApplication::processEvents();
}

} // namespace

class MainFrmDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void commandShortcutsWinInEveryField_data();
    void commandShortcutsWinInEveryField();
    void wheelChangesOnlyTheFocusedField();
    void datesBeforeThePickersRangeSurviveTheEditor_data();
    void datesBeforeThePickersRangeSurviveTheEditor();
    void ctrlClickKeepsTheSelectedProject();
    void ctrlUEmptiesNoFieldDuringAnUpload();
    void ctrlUEmptiesNoFieldOfADialog();
    void qtTextsAreJapaneseInTheHouseFont();
    void windowLayoutIsKeptInItsOwnSection();
};

void MainFrmDesktopTest::commandShortcutsWinInEveryField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("action");
    // Ctrl+U is "delete line" in Qt's line edits on X11 and clears a section of a picker.
    for (const char* field :
         {"cbItemTitle", "cbItemUrl", "dtpItemDate", "dtpItemTime", "description", "tree", "list"})
        QTest::addRow("upload from %s", field)
            << QString::fromLatin1(field) << int(Qt::Key_U) << int(Qt::ControlModifier)
            << QStringLiteral("actUploadFile");
    QTest::newRow("save from the title")
        << "cbItemTitle" << int(Qt::Key_S) << int(Qt::ControlModifier) << "actSaveFiles";
    QTest::newRow("export from the URL")
        << "cbItemUrl" << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::ShiftModifier)
        << "actExportRss";
    QTest::newRow("settings from the date")
        << "dtpItemDate" << int(Qt::Key_O) << int(Qt::ControlModifier) << "actRssProjectOptions";
    QTest::newRow("move down from the description")
        << "description" << int(Qt::Key_Down) << int(Qt::ControlModifier) << "actMoveDownProject";
    QTest::newRow("move down from the time")
        << "dtpItemTime" << int(Qt::Key_Down) << int(Qt::ControlModifier) << "actMoveDownProject";
    QTest::newRow("new item from the list")
        << "list" << int(Qt::Key_N) << int(Qt::ControlModifier) << "actNewItem";
}

void MainFrmDesktopTest::commandShortcutsWinInEveryField() {
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, action);
    Workspace ws;
    SaveWorkspace(ws);
    ModalAnswerer answerer; // the upload's error box and the dialogs are answered with No/Cancel
    auto form = ws.Open();
    new X11DeleteLine(form.get());
    if (action == QLatin1String("actSaveFiles")) // saving needs something to save
        TypeInto(TitleField(form.get()), QStringLiteral("typed"));
    ClickInto(form.get(), field);
    const QStringList before = EditorTexts(form.get());

    int runs = 0;
    connect(Act(form.get(), qPrintable(action)), &QAction::triggered, [&] { ++runs; });
    Press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(runs, 1);

    if (action == QLatin1String("actUploadFile")) {
        // The command ran, and the field that had the focus kept its text.
        QCOMPARE(EditorTexts(form.get()), before);
        QCOMPARE(ToQString(form->RssProjects().Items(0)->Items.Items(0)->Title),
                 QStringLiteral("first"));
    } else if (action == QLatin1String("actSaveFiles")) {
        QCOMPARE(ToQString(ws.Load("rss.xml")->Items(0)->Items.Items(0)->Title),
                 QStringLiteral("typed"));
    } else if (action == QLatin1String("actMoveDownProject")) {
        QCOMPARE(NodeTexts(Tree(form.get())).mid(0, 2), (QStringList{"B", "A"}));
    }
}

void MainFrmDesktopTest::wheelChangesOnlyTheFocusedField() {
    Workspace ws;
    SaveWorkspace(ws);
    ws.WriteBytes("Corvane.ini", "[History]\r\nTitle0=from history\r\n");
    auto form = ws.Open();
    ClickNode(Tree(form.get()), QStringLiteral("A"));
    const QStringList before = EditorTexts(form.get());

    // Over unfocused fields the wheel changes nothing, and gives none of them the focus.
    for (QWidget* field :
         std::initializer_list<QWidget*>{DateField(form.get()), TimeField(form.get()),
                                         TitleField(form.get()), UrlField(form.get())}) {
        TurnWheel(field, 2);
        TurnWheel(field, -1);
        QCOMPARE(EditorTexts(form.get()), before);
        QVERIFY2(Tree(form.get())->hasFocus(), qPrintable(field->objectName()));
    }
    QVERIFY(!form->Modified());
    QCOMPARE(form->RssProjects().Items(0)->Items.Items(0)->DateTime, Date(2026, 3, 2, 10, 30));

    // In the field being worked in, the wheel steps the value as usual.
    ClickInto(form.get(), QStringLiteral("dtpItemDate"));
    TurnWheel(DateField(form.get()), 1);
    QVERIFY(DateField(form.get())->date() != QDate(2026, 3, 2));
    QVERIFY(form->Modified());
}

void MainFrmDesktopTest::datesBeforeThePickersRangeSurviveTheEditor_data() {
    QTest::addColumn<TDateTime>("date");
    QTest::addColumn<QString>("shown");
    QTest::newRow("year 1") << Date(1, 1, 1) << "0001/01/01";
    QTest::newRow("year 5") << Date(5, 3, 9, 12, 34) << "0005/03/09";
    QTest::newRow("year 99") << Date(99, 12, 31, 22, 59) << "0099/12/31";
    QTest::newRow("year 100") << Date(100, 1, 1, 6) << "0100/01/01";
}

void MainFrmDesktopTest::datesBeforeThePickersRangeSurviveTheEditor() {
    QFETCH(TDateTime, date);
    QFETCH(QString, shown);
    Workspace ws;
    TRssProjectList projects;
    projects.Add(MakeProject("A", {{"old", date}}));
    ws.Save("rss.xml", projects);
    auto form = ws.Open();

    QCOMPARE(DateField(form.get())->text(), shown);
    QVERIFY(RowDate(List(form.get()), 0).startsWith(shown));
    // Every field is committed, the date and time with them, and saved.
    TypeInto(TitleField(form.get()), QStringLiteral("edited"));
    Press(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(ws.Load("rss.xml")->Items(0)->Items.Items(0)->DateTime, date);

    // Another hour keeps the date.
    const TRssItem* item = form->RssProjects().Items(0)->Items.Items(0);
    ClickInto(form.get(), QStringLiteral("dtpItemTime"));
    Press(Qt::Key_Up);
    const TDateTimeParts was = DecodeDateTime(date);
    const TDateTimeParts now = DecodeDateTime(item->DateTime);
    QCOMPARE(QList<int>({now.Year, now.Month, now.Day, now.Hour, now.Minute}),
             QList<int>({was.Year, was.Month, was.Day, was.Hour + 1, was.Minute}));
    QCOMPARE(DateField(form.get())->text(), shown);

    // A date that the user picks is taken as picked.
    ClickInto(form.get(), QStringLiteral("dtpItemDate"));
    Press(Qt::Key_Up);
    QCOMPARE(DecodeDateTime(item->DateTime).Year, DateField(form.get())->date().year());
}

void MainFrmDesktopTest::ctrlClickKeepsTheSelectedProject() {
    Workspace ws;
    SaveWorkspace(ws);
    auto form = ws.Open();
    QTreeView* tree = Tree(form.get());
    const QModelIndex a = NodeByText(tree, QStringLiteral("A"));
    const QModelIndex b = NodeByText(tree, QStringLiteral("B"));
    for (const QModelIndex& node : {a, a, b, b}) {
        EnsureActive();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          tree->visualRect(node).center());
        QCOMPARE(SelectedNodeText(tree), node.data().toString());
        QCOMPARE(tree->currentIndex(), node);
        QVERIFY(tree->hasFocus());
        QCOMPARE(RowTitles(List(form.get())).size(),
                 node == a ? 2 : 1); // the list still shows the project's items
    }
    Press(Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(SelectedNodeText(tree), QStringLiteral("B"));
}

void MainFrmDesktopTest::ctrlUEmptiesNoFieldDuringAnUpload() {
    // A server that never greets holds the upload open while the fields are used.
    corvane_test::ScriptedFtpServer server(
        [](corvane_test::ScriptedFtpSession& s) { s.DrainUntilClosed(); });
    Workspace ws;
    TRssProjectList projects;
    auto a = MakeProject("A", {{"first", Date(2026, 3, 2, 10, 30), true, "http://a.example/1"}});
    a->Options.Ftp.Host = "127.0.0.1";
    a->Options.Ftp.Port = server.Port();
    projects.Add(std::move(a));
    ws.Save("rss.xml", projects);
    ModalAnswerer answerer;
    auto form = ws.Open();
    QWidget* f = form.get();
    new X11DeleteLine(f);
    ClickRow(List(f), 0);
    Press(Qt::Key_U, Qt::ControlModifier);
    QVERIFY(!OwnWindows<TFtpForm>().isEmpty() && OwnWindows<TFtpForm>()[0]->IsUploading());
    Idle();
    QVERIFY(!Act(f, "actUploadFile")->isEnabled()); // one upload at a time

    const QStringList before = EditorTexts(f);
    for (const char* field :
         {"cbItemTitle", "cbItemUrl", "dtpItemDate", "dtpItemTime", "description"}) {
        ClickInto(f, QString::fromLatin1(field));
        Press(Qt::Key_U, Qt::ControlModifier);
        QVERIFY2(EditorTexts(f) == before, field);
    }
    ClickRow(List(f), 0); // leaving the field commits what it holds
    QCOMPARE(ToQString(form->RssProjects().Items(0)->Items.Items(0)->Title),
             QStringLiteral("first"));
    QVERIFY(!form->Modified());
    form->close();
    server.Join();
}

void MainFrmDesktopTest::ctrlUEmptiesNoFieldOfADialog() {
    Workspace ws;
    SaveWorkspace(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    ClickNode(Tree(form.get()), QStringLiteral("A"));
    QStringList emptied;
    Qt::WindowModality modality = Qt::NonModal;
    answerer.Expect([&](QWidget* dialog) {
        modality = dialog->windowModality();
        new X11DeleteLine(dialog);
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
            if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
                continue;
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClicks(edit, QStringLiteral("x"));
            const QString typed = edit->text();
            QTest::keyClick(edit, Qt::Key_U, Qt::ControlModifier);
            if (edit->text() != typed)
                emptied << edit->objectName();
        }
        ModalAnswerer::Dismiss(dialog);
    });
    Press(Qt::Key_O, Qt::ControlModifier);
    QTRY_COMPARE(answerer.Pending(), 0);
    QCOMPARE(emptied, QStringList());
    // It blocks the main window only, so the upload window's Abort stays usable.
    QCOMPARE(modality, Qt::WindowModal);
}

void MainFrmDesktopTest::qtTextsAreJapaneseInTheHouseFont() {
    Workspace ws;
    SaveWorkspace(ws);
    ModalAnswerer answerer;
    auto form = ws.Open();
    const QFont houseFont = form->font();
    QCOMPARE(houseFont.pixelSize(), 12);

    // The edit fields' context menu and the calendar.
    std::unique_ptr<QMenu> menu(TitleField(form.get())->lineEdit()->createStandardContextMenu());
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << a->text();
    QVERIFY2(entries.join('|').contains(QStringLiteral("元に戻す")), qPrintable(entries.join('|')));
    QVERIFY2(entries.join('|').contains(QStringLiteral("貼り付け")), qPrintable(entries.join('|')));
    QCOMPARE(DateField(form.get())->calendarWidget()->locale().monthName(1), QStringLiteral("1月"));

    // The export's file dialog.
    QStringList dialogTexts;
    QFont dialogFont;
    answerer.Expect([&](QWidget* modal) {
        for (QLabel* label : modal->findChildren<QLabel*>())
            dialogTexts << label->text();
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
            dialogTexts << button->text();
        dialogFont = modal->font();
        ModalAnswerer::Dismiss(modal);
    });
    ClickNode(Tree(form.get()), QStringLiteral("A"));
    Press(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(!dialogTexts.isEmpty());
    const QString all = dialogTexts.join('|');
    QVERIFY2(all.contains(QStringLiteral("ファイル名")), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("File name")) && !all.contains(QStringLiteral("Look in")),
             qPrintable(all));
    QCOMPARE(dialogFont.family(), houseFont.family());
    QCOMPARE(dialogFont.pixelSize(), 12);

    // The close question.
    QStringList buttons;
    QFont boxFont;
    answerer.Expect([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        boxFont = box->font();
        box->button(QMessageBox::Cancel)->click();
    });
    TypeInto(TitleField(form.get()), QStringLiteral("changed"));
    form->close();
    QTRY_COMPARE(buttons.size(), 3);
    for (const QString& text : buttons)
        QVERIFY2(!text.contains(QStringLiteral("Yes")) && !text.contains(QStringLiteral("No")) &&
                     !text.contains(QStringLiteral("Cancel")),
                 qPrintable(buttons.join('|')));
    QVERIFY2(buttons.join('|').contains(QStringLiteral("キャンセル")),
             qPrintable(buttons.join('|')));
    QCOMPARE(boxFont.family(), houseFont.family());
    QCOMPARE(boxFont.pixelSize(), 12);
    QVERIFY(form->isVisible());
}

void MainFrmDesktopTest::windowLayoutIsKeptInItsOwnSection() {
    Workspace ws;
    SaveWorkspace(ws);
    // The history as CP932 bytes must come back unchanged, and the window's state stays out of
    // the data folder.
    const QByteArray history = QByteArray("[History]\r\nTitle0=") +
                               QByteArray::fromStdString(Cp932Bytes("見出し")) +
                               "\r\nUrl0=http://a.example/\r\n";
    ws.WriteBytes("Corvane.ini", history);

    auto form = ws.Open();
    QCOMPARE(form->size(), QSize(588, 467)); // the first start
    form->resize(700, 520);
    auto* tree = Child<QSplitter>(form.get(), "TreeSplitter");
    auto* items = Child<QSplitter>(form.get(), "ItemSplitter");
    tree->setSizes({210, 490});
    items->setSizes({230, 200});
    QCoreApplication::processEvents();
    const QList<int> treeSizes = tree->sizes();
    const QList<int> itemSizes = items->sizes();
    QVERIFY(form->close());
    form.reset();

    QCOMPARE(ws.ReadBytes("Corvane.ini"), history);
    QVERIFY2(ws.SettingsBytes().startsWith("[Window]\r\nGeometry="),
             ws.SettingsBytes().constData());

    // A section of someone else's in the settings file stays as it is.
    ws.WriteSettings(QByteArray("[Other]\r\nkey=value\r\n") + ws.SettingsBytes());
    form = ws.Open();
    QCOMPARE(form->size(), QSize(700, 520));
    QCOMPARE(Child<QSplitter>(form.get(), "TreeSplitter")->sizes(), treeSizes);
    QCOMPARE(Child<QSplitter>(form.get(), "ItemSplitter")->sizes(), itemSizes);
    QVERIFY(form->close());
    form.reset();
    QVERIFY(ws.SettingsBytes().startsWith("[Other]\r\nkey=value\r\n[Window]\r\nGeometry="));

    // Damaged values leave the initial layout, and nothing else is lost.
    ws.WriteSettings("[Window]\r\nGeometry=@@@\r\nState=\r\nTreeSplitter=x\r\n");
    form = ws.Open();
    QCOMPARE(form->size(), QSize(588, 467));
    QCOMPARE(ToQString(form->InputHistory().TitleHistory().at(0)), QStringLiteral("見出し"));
}

QTEST_MAIN(MainFrmDesktopTest)
#include "MainFrmDesktop_test.moc"
