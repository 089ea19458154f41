#include "ui/common/WindowModality.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

void TWindowModality::Install(QObject* owner) {
    qApp->installEventFilter(new TWindowModality(owner));
}

bool TWindowModality::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Polish || !watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    // exec() asks for modality before the first show, which polishes the widget; the window
    // system learns of the modality only when the window is shown.
    if (w->isWindow() && w->parentWidget() && w->testAttribute(Qt::WA_ShowModal) &&
        w->windowModality() == Qt::ApplicationModal) {
        w->setWindowModality(Qt::WindowModal);
        if (QWindow* window = w->windowHandle(); window && !window->isVisible())
            window->setModality(Qt::WindowModal);
    }
    return false;
}
