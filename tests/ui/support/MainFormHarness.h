// Driving the main window in tests: a temporary data folder with real store files, the window
// itself, and lookups of its actions and controls by name.
#pragma once

#include "model/RssObj.h"
#include "platform/Cp932.h"
#include "platform/DateTime.h"
#include "ui/common/JapaneseUi.h"
#include "ui/common/QtText.h"
#include "ui/main/DateTimeField.h"
#include "ui/main/MainFrm.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

// Dialogs and message boxes are checked as the program shows them: in Japanese.
static void HarnessJapaneseUi() {
    InstallJapaneseUi();
}
Q_COREAPP_STARTUP_FUNCTION(HarnessJapaneseUi)

namespace harness {

// Text as an old file (the input history) holds it: CP932 bytes.
inline std::string Cp932Bytes(const char* utf8) {
    return Utf8ToCp932(utf8).value_or(std::string());
}

// A local date-time as TDateTime.
inline TDateTime Date(int year, int month, int day, int hour = 0, int minute = 0) {
    TDateTime value = 0;
    TDateTimeParts parts;
    parts.Year = year;
    parts.Month = month;
    parts.Day = day;
    parts.Hour = hour;
    parts.Minute = minute;
    if (!TryEncodeDateTime(parts, value))
        throw std::invalid_argument("bad test date");
    return value;
}

struct ItemData {
    const char* title; // UTF-8
    TDateTime date;
    bool checked = true;
    const char* url = "";
};

inline std::unique_ptr<TRssProject> MakeProject(const char* titleUtf8,
                                                std::initializer_list<ItemData> items = {}) {
    auto project = std::make_unique<TRssProject>();
    project->SetTitle(titleUtf8);
    for (const ItemData& data : items) {
        auto item = std::make_unique<TRssItem>();
        item->Title = data.title;
        item->Url = data.url;
        item->DateTime = data.date;
        item->Checked = data.checked;
        project->Items.Add(std::move(item));
    }
    return project;
}

// A temporary data folder laid out as beside the executable: <tmp>/exe/user/tester, with a
// settings folder of its own (<tmp>/config/corvane), so that no window state of another test
// or of the user's own desktop comes in.
class Workspace {
public:
    Workspace() : folder_(dir_.path() + QStringLiteral("/exe/user/tester")) {
        QDir().mkpath(dir_.path() + QStringLiteral("/exe")); // the executable's folder
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/config")));
    }

    // The window's state and the settings.
    QByteArray SettingsBytes() const {
        QFile f(dir_.path() + QStringLiteral("/config/corvane/settings.ini"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
    void WriteSettings(const QByteArray& bytes) {
        QDir().mkpath(dir_.path() + QStringLiteral("/config/corvane"));
        QFile f(dir_.path() + QStringLiteral("/config/corvane/settings.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QString Root() const { return dir_.path(); }
    QString Folder() const { return folder_; }
    QString File(const QString& name) const { return folder_ + QLatin1Char('/') + name; }
    std::string FilePath(const QString& name) const { return FileNameFromQString(File(name)); }
    bool Exists(const QString& name) const { return QFile::exists(File(name)); }

    void Save(const QString& name, const TRssProjectList& list) {
        QDir().mkpath(folder_);
        list.SaveToFile(FilePath(name));
    }
    void WriteBytes(const QString& name, const QByteArray& bytes) {
        QDir().mkpath(folder_);
        QFile f(File(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray ReadBytes(const QString& name) const {
        QFile f(File(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
    // The projects that a store file holds now.
    std::unique_ptr<TRssProjectList> Load(const QString& name) const {
        auto list = std::make_unique<TRssProjectList>();
        list->LoadFromFile(FilePath(name));
        return list;
    }

    // Builds the window on this folder and shows it, active, as a user sees it.
    std::unique_ptr<TMainForm> Open() {
        auto form = std::make_unique<TMainForm>(folder_);
        form->show();
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form.get()))
            qWarning("main window did not become active");
        return form;
    }

private:
    QTemporaryDir dir_;
    QString folder_;
};

// The offscreen platform has no window manager: nothing gives the main window its activation
// back after a dialog or menu closed. Input helpers do that first, as a desktop would.
inline void EnsureActive() {
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<TMainForm*>(w) || !w->isVisible())
            continue;
        if (QApplication::activeWindow() != w) {
            // The platform still counts the window as active, so asking it changes nothing.
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
            QApplication::setActiveWindow(w);
#else
            w->activateWindow();
#endif
            if (!QTest::qWaitForWindowActive(w))
                qWarning("main window did not become active");
        }
        if (!QApplication::focusWidget() && w->focusWidget())
            w->focusWidget()->setFocus(Qt::ActiveWindowFocusReason);
        return;
    }
}

template <typename T> T* Child(QWidget* form, const char* name) {
    return form->findChild<T*>(QLatin1String(name));
}
// The windows of their own that the main window opens (upload, feed check): no children of it.
template <typename T> QList<T*> OwnWindows() {
    QList<T*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w))
            found << t;
    return found;
}
inline QAction* Act(QWidget* form, const char* name) {
    return Child<QAction>(form, name);
}
inline QTreeView* Tree(QWidget* form) {
    return Child<QTreeView>(form, "RssTreeView");
}
inline QTreeView* List(QWidget* form) {
    return Child<QTreeView>(form, "ItemListView");
}
inline QComboBox* TitleField(QWidget* form) {
    return Child<QComboBox>(form, "cbItemTitle");
}
inline QComboBox* UrlField(QWidget* form) {
    return Child<QComboBox>(form, "cbItemUrl");
}
inline TDateTimeField* DateField(QWidget* form) {
    return Child<TDateTimeField>(form, "dtpItemDate");
}
inline TDateTimeField* TimeField(QWidget* form) {
    return Child<TDateTimeField>(form, "dtpItemTime");
}
inline QPlainTextEdit* DescriptionField(QWidget* form) {
    return Child<QPlainTextEdit>(form, "memItemDescription");
}

// Node texts in tree order: the active projects, the trash node, then the trash's children.
inline QStringList NodeTexts(QTreeView* tree) {
    const QAbstractItemModel* model = tree->model();
    QStringList texts;
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex node = model->index(i, 0);
        texts << node.data().toString();
        for (int j = 0; j < model->rowCount(node); ++j)
            texts << model->index(j, 0, node).data().toString();
    }
    return texts;
}
inline QString SelectedNodeText(QTreeView* tree) {
    const auto selected = tree->selectionModel()->selectedIndexes();
    return selected.size() == 1 ? selected.first().data().toString() : QString();
}
// The project of the selected node, found by its name in either list; null for the trash node.
inline const TRssProject* ShownProject(TMainForm& form) {
    const QString name = SelectedNodeText(Tree(&form));
    for (const TRssProjectList* list : {&form.RssProjects(), &form.TrashProjects()})
        for (int i = 0; i < list->Count(); ++i)
            if (ToQString(list->Items(i)->GetTitle()) == name)
                return list->Items(i);
    return nullptr;
}
inline QModelIndex NodeByText(QTreeView* tree, const QString& text) {
    const QAbstractItemModel* model = tree->model();
    const auto found = model->match(model->index(0, 0), Qt::DisplayRole, text, 1,
                                    Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
    return found.isEmpty() ? QModelIndex() : found.first();
}
inline void ClickNode(QTreeView* tree, const QModelIndex& node,
                      Qt::MouseButton button = Qt::LeftButton) {
    QVERIFY(node.isValid());
    EnsureActive();
    tree->scrollTo(node);
    QTest::mouseClick(tree->viewport(), button, {}, tree->visualRect(node).center());
}
inline void ClickNode(QTreeView* tree, const QString& text) {
    ClickNode(tree, NodeByText(tree, text));
}

inline QStringList RowTitles(QTreeView* list) {
    QStringList titles;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        titles << list->model()->index(r, 0).data().toString();
    return titles;
}
inline QString RowDate(QTreeView* list, int row) {
    return list->model()->index(row, 1).data().toString();
}
inline int SelectedRow(QTreeView* list) {
    const auto rows = list->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}
// Clicks a row on its date, away from the check box.
inline void ClickRow(QTreeView* list, int row) {
    const QModelIndex index = list->model()->index(row, 1);
    EnsureActive();
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

inline void ClickToolButton(QWidget* form, const char* actionName) {
    auto* toolBar = Child<QToolBar>(form, "ToolBar");
    QVERIFY(toolBar);
    EnsureActive();
    QWidget* button = toolBar->widgetForAction(Act(form, actionName));
    QVERIFY2(button, actionName);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Opens the tree's context menu over node, as a right click does, and picks an entry.
inline void ChooseFromTreeMenu(QWidget* form, const QModelIndex& node, const char* actionName) {
    QTreeView* tree = Tree(form);
    EnsureActive();
    const QPoint pos = tree->visualRect(node).center();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, pos);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &menuEvent);
    auto* menu = Child<QMenu>(form, "pmRssTreeView");
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QAction* action = Act(form, actionName);
    QVERIFY(action);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    QTRY_VERIFY(!menu->isVisible());
    EnsureActive();
}

// Clicks into an editor field, selects its text and types over it, as a user does.
inline void TypeInto(QWidget* field, const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(field);
    QWidget* target = combo ? combo->lineEdit() : field;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
        target = memo->viewport();
    EnsureActive();
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(field->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Types text over a field's whole content and presses Enter, as a person commits a date or time.
inline void TypeAndEnter(QWidget* field, const QString& text) {
    TypeInto(field, text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// A key as the focused control gets it.
inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    EnsureActive();
    QVERIFY(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Lets the window's idle update of its actions run.
inline void Idle() {
    QTest::qWait(1);
}

} // namespace harness
