// The main window's command shortcuts in one table, and the rule that lets them win over the
// key bindings of whatever field has the focus.
#pragma once

#include <QKeySequence>

class QAction;
class QKeyEvent;
class QObject;
class QWidget;

struct TWindowShortcut {
    const char* action; // object name of the window's action
    QKeyCombination key;
};

// Sets every action of the table that window owns to its shortcut. Delete is not in the table:
// the window gives it to its delete command only while that command is enabled.
void ApplyWindowShortcuts(QWidget* window);

// True when event, a ShortcutOverride sent to receiver, is the shortcut of an enabled action of
// window and receiver is a field of that window. Qt's line edits and pickers claim keys such as
// Ctrl+U ("delete line" on X11) through ShortcutOverride; the window's commands must win.
bool IsWindowShortcut(QWidget* window, QObject* receiver, const QKeyEvent* event);
