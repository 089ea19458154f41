#include "ui/main/WindowShortcuts.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace {

const TWindowShortcut Table[] = {
    {"actSaveFiles", Qt::CTRL | Qt::Key_S},      {"actRssProjectOptions", Qt::CTRL | Qt::Key_O},
    {"actNewItem", Qt::CTRL | Qt::Key_N},        {"actCopyItem", Qt::CTRL | Qt::Key_W},
    {"actUploadFile", Qt::CTRL | Qt::Key_U},     {"actExportRss", Qt::CTRL | Qt::SHIFT | Qt::Key_S},
    {"actMoveUpProject", Qt::CTRL | Qt::Key_Up}, {"actMoveDownProject", Qt::CTRL | Qt::Key_Down},
};

} // namespace

void ApplyWindowShortcuts(QWidget* window) {
    for (const TWindowShortcut& s : Table) {
        auto* action = window->findChild<QAction*>(QLatin1String(s.action));
        if (!action)
            continue;
        action->setShortcut(QKeySequence(s.key));
    }
}

bool IsWindowShortcut(QWidget* window, QObject* receiver, const QKeyEvent* event) {
    if (!receiver->isWidgetType() || static_cast<QWidget*>(receiver)->window() != window)
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == 0 || event->key() == Qt::Key_unknown)
        return false;
    const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(event->key())));
    // Actions placed in menus, tool bar or the window itself: all are children of the window.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!action->isEnabled())
            continue;
        for (const QKeySequence& shortcut : action->shortcuts())
            if (!shortcut.isEmpty() && shortcut.matches(pressed) == QKeySequence::ExactMatch)
                return true;
    }
    return false;
}
