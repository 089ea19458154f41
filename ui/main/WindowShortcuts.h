// The main window's command shortcuts in one table, and the rules that let them win over the key
// bindings of whatever field has the focus, in every window.
#pragma once

#include <QKeySequence>

class QAction;
class QKeyEvent;
class QObject;
class QWidget;

struct TWindowShortcut {
    const char* action; // object name of the window's action
    QKeyCombination key;
    QKeyCombination other = {}; // a second key for the same command, or none
};

// Sets every action of the table that window owns to its shortcut. Delete, Ctrl+X, Ctrl+C and
// Ctrl+V are not in the table: the window gives them to its item commands only while the item
// list has the focus, and the editor fields have them otherwise.
void ApplyWindowShortcuts(QWidget* window);

// True when event, a ShortcutOverride sent to receiver, is the shortcut of an enabled action of
// window and receiver is a field of that window. Qt's line edits and pickers claim keys such as
// Ctrl+U ("delete line" on X11) through ShortcutOverride; the window's commands must win.
bool IsWindowShortcut(QWidget* window, QObject* receiver, const QKeyEvent* event);

// True when event is a key of the table that no field may take for itself, whether its command
// can run now or not and in whatever window the key is typed: Ctrl+U during an upload, or in
// the settings dialog, must not empty a field. Undo, redo and find are not among them: in a
// dialog those keys are the field's own.
bool IsReservedKey(const QKeyEvent* event);
