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
