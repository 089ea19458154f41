// Keeps the mouse wheel from changing a field that the user is not working in: over a combo box
// or a picker without the focus, the wheel scrolls what holds the field instead.
#pragma once

#include <QObject>

class TWheelGuard : public QObject {
public:
    using QObject::QObject;

    // Watches every widget of the application.
    static void Install(QObject* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
