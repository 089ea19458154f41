#include "ui/common/WheelGuard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace {

bool ChangesOnWheel(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

bool HasFocusWithin(const QWidget* w) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == w || w->isAncestorOf(focus));
}

} // namespace

void TWheelGuard::Install(QObject* owner) {
    qApp->installEventFilter(new TWheelGuard(owner));
}

bool TWheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        // A wheel turned over such a field would first give it the focus, and then change it.
        if (ChangesOnWheel(w) && w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        break;
    case QEvent::Wheel:
        if (ChangesOnWheel(w) && !HasFocusWithin(w)) {
            event->ignore(); // handed on to the parent, which may scroll
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
