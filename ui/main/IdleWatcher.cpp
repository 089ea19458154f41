#include "ui/main/IdleWatcher.h"

#include "ui/main/WindowShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

TIdleWatcher::TIdleWatcher(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
}

TIdleWatcher::~TIdleWatcher() {
    qApp->removeEventFilter(this);
}

bool TIdleWatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        emit shortcutComing();
        if (IsWindowShortcut(window_, watched, static_cast<QKeyEvent*>(event))) {
            event->ignore(); // not the field's: the shortcut map runs the command
            return true;
        }
        break;
    case QEvent::KeyPress:
        // A key of the window that reaches a widget is one whose command cannot run now, or one
        // typed in another window: no field takes it for its own binding.
        if (watched->isWidgetType() && IsReservedKey(static_cast<QKeyEvent*>(event))) {
            emit inputSeen();
            return true;
        }
        emit inputSeen();
        break;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        emit inputSeen();
        break;
    default:
        break;
    }
    return false;
}
