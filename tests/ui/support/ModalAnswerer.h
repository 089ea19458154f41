// Answers the modal dialogs and message boxes that the code under test opens: each expected
// dialog is met, in order, by a handler that runs once the dialog is the active modal widget.
// A dialog that nobody expected is recorded and rejected, so a failing test ends instead of
// waiting forever.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class ModalAnswerer {
public:
    using Handler = std::function<void(QWidget* modal)>;

    // What a dialog showed when it was answered.
    struct Seen {
        QString className;
        QString title;
        QString text; // a message box's text
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    ModalAnswerer() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    void Expect(Handler handler) { handlers_.push_back(std::move(handler)); }

    // The next dialog is a message box: press one of its standard buttons.
    void ExpectButton(QMessageBox::StandardButton button) {
        Expect([button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box && box->button(button))
                box->button(button)->click();
            else
                Dismiss(modal);
        });
    }

    void ExpectAccept() {
        Expect([](QWidget* modal) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->accept();
        });
    }
    void ExpectReject() {
        Expect([](QWidget* modal) { Dismiss(modal); });
    }

    const std::vector<Seen>& SeenDialogs() const { return seen_; }
    QStringList SeenTexts() const {
        QStringList texts;
        for (const Seen& s : seen_)
            texts << s.text;
        return texts;
    }
    // Dialogs that came without a handler (they were rejected).
    const QStringList& Unexpected() const { return unexpected_; }
    int Pending() const { return static_cast<int>(handlers_.size()); }

    static void Dismiss(QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == handled_)
            return;
        handled_ = modal;
        Seen seen;
        seen.className = QString::fromLatin1(modal->metaObject()->className());
        seen.title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            seen.defaultButton = box->standardButton(box->defaultButton());
        }
        seen_.push_back(seen);
        if (handlers_.empty()) {
            unexpected_ << seen.className + QStringLiteral(": ") + seen.title +
                               QStringLiteral(": ") + seen.text;
            Dismiss(modal);
            return;
        }
        Handler handler = std::move(handlers_.front());
        handlers_.pop_front();
        // Run outside this timer's slot: a handler may open further dialogs, and a timer does
        // not fire again inside its own slot.
        QTimer::singleShot(0, [handler = std::move(handler), target = QPointer<QWidget>(modal)] {
            if (target)
                handler(target);
        });
    }

    QTimer timer_;
    QPointer<QWidget> handled_;
    std::deque<Handler> handlers_;
    std::vector<Seen> seen_;
    QStringList unexpected_;
};
