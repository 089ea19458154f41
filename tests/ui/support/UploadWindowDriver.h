// Driving the upload window in tests: its controls found by name, its log read back, and an
// upload run to its end.
#pragma once

#include "platform/Errors.h"
#include "ui/upload/FtpFrm.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <string>

struct UploadControls {
    QLabel* status;
    QLabel* progress;
    QProgressBar* bar;
    QPushButton* button;
    QListWidget* log;

    explicit UploadControls(TFtpForm& form)
        : status(form.findChild<QLabel*>("lblStatus")),
          progress(form.findChild<QLabel*>("lblProgress")),
          bar(form.findChild<QProgressBar*>("ProgressBar1")),
          button(form.findChild<QPushButton*>("btnAbort")),
          log(form.findChild<QListWidget*>("lbFtpLog")) {}

    QStringList LogLines() const {
        QStringList lines;
        for (int i = 0; i < log->count(); ++i)
            lines << log->item(i)->text();
        return lines;
    }
    // The log lines without their date and time; "?" for a line without them.
    QStringList LogTexts() const {
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2}: "));
        QStringList texts;
        for (const QString& line : LogLines()) {
            const auto match = stamp.match(line);
            texts << (match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("?"));
        }
        return texts;
    }
};

// Starts the upload of a feed file already written, with the project's own password.
inline void StartUpload(TFtpForm& form, const std::string& file,
                        const TRssProjectOptions& options) {
    form.Upload(std::make_unique<TFeedUpload>(file, options.Ftp, options.Ftp.Password.str()));
}

// Runs an upload to its end and returns the message of the error that stopped it, or nothing
// when it succeeded.
inline std::optional<std::string> UploadError(TFtpForm& form, const std::string& file,
                                              const TRssProjectOptions& options) {
    QSignalSpy finished(&form, &TFtpForm::UploadFinished);
    StartUpload(form, file, options);
    if (!finished.wait(120000))
        return std::string("the upload did not end");
    try {
        if (const std::exception_ptr error = form.UploadError())
            std::rethrow_exception(error);
        return std::nullopt;
    } catch (const ENetworkError& e) {
        return std::string(e.what());
    }
}
