// The upload window: sends one file to a project's FTP server and shows how it goes.
#pragma once

#include "model/RssObj.h"
#include "upload/FtpLog.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TFtpClient;

class TFtpForm : public QDialog {
    Q_OBJECT
public:
    explicit TFtpForm(QWidget* owner);
    ~TFtpForm() override;

    // Shows the window (modeless) and runs the whole upload before returning. Throws the error
    // that stopped it (after the connection step). fileName is a file-system path.
    bool Upload(const std::string& fileName, const TRssProjectOptions& options);
    // True while Upload runs.
    bool IsUploading() const;

public slots:
    // Aborts a running upload (or closes the finished connection) and hides the window.
    void btnAbortClick();

protected:
    // Escape and close requests are ignored: the button is the one way to stop and close.
    void reject() override;

private:
    void IdFTP1WorkBegin(std::int64_t workCountMax);
    void IdFTP1Work(std::int64_t workCount);
    void IdFTP1WorkEnd();
    void IdLogDebug1LogItem(const std::string& text);
    void AddLogEntries(const TFtpLog::TEntries& entries);
    void CentreOnOwner();
    int ProgressValue(std::int64_t bytes) const;

    TRssProjectOptions Options;

    QLabel* lblStatus;
    QLabel* lblProgress;
    QProgressBar* ProgressBar1;
    QPushButton* btnAbort;
    QListWidget* lbFtpLog;

    std::unique_ptr<TFtpClient> IdFTP1;
    TFtpLog IdLogDebug1;
    bool uploading_ = false;
    // QProgressBar counts in int: sizes beyond that are shifted down by this many bits.
    int progressShift_ = 0;
};
