// Driving the feed import dialog in tests: the dialog with its controls found by name, and an
// answerer for the application's error boxes that it opens.
#pragma once

#include "ui/dialogs/ImportRssFrm.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>

// Answers the application's error boxes as they appear and remembers their texts; afterError
// runs once each box is gone.
class ErrorBoxAnswerer : public QObject {
public:
    QStringList texts;
    std::function<void()> afterError;

    ErrorBoxAnswerer() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QStringLiteral("CorvaneErrorBox"))
                return;
            texts << box->text();
            box->done(QMessageBox::Ok);
            if (afterError)
                QTimer::singleShot(0, this, afterError);
        });
        timer_.start(10);
    }

private:
    QTimer timer_;
};

struct ImportDialog {
    TImportRssForm form{nullptr};
    QLineEdit* edtUri = form.findChild<QLineEdit*>(QStringLiteral("edtUri"));
    QPushButton* btnOk = form.findChild<QPushButton*>(QStringLiteral("btnOk"));
    QPushButton* btnCancel = form.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    QPushButton* btnBrowse = form.findChild<QPushButton*>(QStringLiteral("btnBrowse"));

    // Shows the dialog modally, types text and clicks OK; returns the dialog's result.
    int Run(const QString& text) {
        QTimer::singleShot(0, &form, [this, text] {
            edtUri->setText(text);
            btnOk->click();
        });
        return form.exec();
    }
};
