// Dialogs and message boxes block only the window they belong to, not the whole application.
#pragma once

#include <QObject>

// A dialog shown modally (exec, a message box) over a window would block every window of the
// application: the upload window's Abort could not be clicked while the settings dialog is open.
// Installed on the application, this makes each such dialog that has a parent window-modal just
// before it is first shown, Qt's own dialogs (file dialogs and their questions) included.
class TWindowModality : public QObject {
public:
    static void Install(QObject* owner);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
