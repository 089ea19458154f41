// The application's error box, and the guard through which every command runs so that no
// exception crosses the Qt event loop.
#pragma once

#include <QString>
#include <exception>
#include <string>

class QWidget;

// The message with "." appended when its last character comes after "." in code order.
QString ErrorBoxText(const QString& message);
// Caption "Corvane", error icon, one OK button. Exception messages are CP932 text.
void ShowErrorBox(QWidget* parent, const QString& message);
void ShowErrorBox(QWidget* parent, const std::exception& error);

// Runs command; any exception it throws is shown in the error box. Returns false then.
template <typename F> bool RunGuarded(QWidget* parent, F&& command) {
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        ShowErrorBox(parent, e);
    } catch (...) {
        ShowErrorBox(parent, QStringLiteral("原因不明のエラーが発生しました"));
    }
    return false;
}
