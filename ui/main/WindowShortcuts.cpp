/*
 * Keeps one table of keys per action name and answers two questions about a key press from it or
 * from the live actions. ApplyWindowShortcuts copies the table into the window's actions.
 * IsWindowShortcut then reads those actions back, so it also covers shortcuts set elsewhere, while
 * IsReservedKey reads the table alone and needs no window. Both reduce the event through Pressed
 * first.
 */
#include "ui/main/WindowShortcuts.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace {

// reserved: the key is the window's in every window and state (see IsReservedKey).
struct TRow {
    TWindowShortcut shortcut;
    bool reserved;
};

const TRow Table[] = {
    {{"actSaveFiles", Qt::CTRL | Qt::Key_S}, true},
    {{"actRssProjectOptions", Qt::CTRL | Qt::Key_O}, true},
    {{"actNewItem", Qt::CTRL | Qt::Key_N}, true},
    {{"actCopyItem", Qt::CTRL | Qt::Key_W}, true},
    {{"actUploadFile", Qt::CTRL | Qt::Key_U}, true},
    {{"actExportRss", Qt::CTRL | Qt::SHIFT | Qt::Key_S}, true},
    {{"actMoveUpProject", Qt::CTRL | Qt::Key_Up}, true},
    {{"actMoveDownProject", Qt::CTRL | Qt::Key_Down}, true},
    {{"actUndo", Qt::CTRL | Qt::Key_Z}, false},
    {{"actRedo", Qt::CTRL | Qt::Key_Y, Qt::CTRL | Qt::SHIFT | Qt::Key_Z}, false},
    {{"actFind", Qt::CTRL | Qt::Key_F}, false},
    {{"actFindNext", QKeyCombination(Qt::Key_F3)}, false},
};

// Drops the keypad flag, so Ctrl+Up with that flag set still equals the table's Ctrl+Up. An event
// without a usable key gives an empty sequence, which both callers treat as no match.
QKeySequence Pressed(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == 0 || event->key() == Qt::Key_unknown)
        return {};
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(event->key())));
}

} // namespace

void ApplyWindowShortcuts(QWidget* window) {
    for (const TRow& row : Table) {
        const TWindowShortcut& s = row.shortcut;
        auto* action = window->findChild<QAction*>(QLatin1String(s.action));
        if (!action)
            continue;
        QList<QKeySequence> keys{QKeySequence(s.key)};
        if (s.other.toCombined() != 0)
            keys << QKeySequence(s.other);
        // Replaces whatever shortcuts the action had before.
        action->setShortcuts(keys);
    }
}

bool IsWindowShortcut(QWidget* window, QObject* receiver, const QKeyEvent* event) {
    // The type check must come first, since the cast is valid only for widgets. A field in a
    // dialog has that dialog as its window and fails here.
    if (!receiver->isWidgetType() || static_cast<QWidget*>(receiver)->window() != window)
        return false;
    const QKeySequence pressed = Pressed(event);
    if (pressed.isEmpty())
        return false;
    // Actions placed in menus, tool bar or the window itself: all are children of the window.
    for (QAction* action : window->findChildren<QAction*>()) {
        // A disabled undo thus leaves Ctrl+Z to the field.
        if (!action->isEnabled())
            continue;
        for (const QKeySequence& shortcut : action->shortcuts())
            if (!shortcut.isEmpty() && shortcut.matches(pressed) == QKeySequence::ExactMatch)
                return true;
    }
    return false;
}

bool IsReservedKey(const QKeyEvent* event) {
    const QKeySequence pressed = Pressed(event);
    if (pressed.isEmpty())
        return false;
    // Compares only the first key: actRedo, the row with a second one, is not reserved.
    for (const TRow& row : Table)
        if (row.reserved && QKeySequence(row.shortcut.key) == pressed)
            return true;
    return false;
}
