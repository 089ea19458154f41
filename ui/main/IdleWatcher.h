// Watches the application's input for the main window: when the window's actions are due for an
// update, and when a key is about to be matched against their shortcuts.
#pragma once

#include <QObject>

class QWidget;

// A key that is an enabled command's shortcut goes to the command, whatever field has the focus.
class TIdleWatcher : public QObject {
    Q_OBJECT
public:
    // Installed on the application; window: whose shortcuts win over its fields' own keys.
    explicit TIdleWatcher(QWidget* window);
    ~TIdleWatcher() override;

signals:
    // After every input or focus event: the actions are evaluated again once the input rests.
    void inputSeen();
    // Right before a key is matched against the shortcuts: the actions must be up to date now.
    // Handled at once, before the key goes on.
    void shortcutComing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};
