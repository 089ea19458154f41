// The upload window: shows how an upload of a project's feed goes, a face over the upload job of
// publish/, which runs on a worker thread.
#pragma once

#include "publish/Jobs.h"

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QMessageBox;
class TGuiQueue;

class TFtpForm : public QDialog, private TTrustPolicy {
    Q_OBJECT
public:
    // owner: the window it is centred on when shown. The upload window is a window of its own,
    // not one that stays over its owner: its owner's dialogs may cover it, and none blocks it.
    explicit TFtpForm(QWidget* owner);
    // Aborts a running upload and waits for its worker.
    ~TFtpForm() override;

    // Shows the window (modeless) and runs the upload on a worker thread, then returns at once;
    // UploadFinished tells when it is over.
    void Upload(std::unique_ptr<TFeedUpload> upload);
    // True from Upload until UploadFinished.
    bool IsUploading() const;
    // The error that stopped the last upload, or null (also when the user aborted it: an abort
    // is no error).
    std::exception_ptr UploadError() const { return uploadError_; }
    bool Aborted() const { return aborted_; }
    // Aborts a running upload and waits for its worker to end; UploadFinished does not follow.
    void AbortAndWait();
    // The window deletes itself once its upload is over and the user has closed it.
    void SetDeleteWhenDone(bool on) { deleteWhenDone_ = on; }
    // FTPS: the fingerprint of the certificate the user chose to trust during the upload, for
    // the project to keep; empty when there was no such choice.
    const std::string& NewlyTrustedCertificate() const { return newlyTrusted_; }

signals:
    // The upload is over; the button reads "OK". UploadError says how it ended.
    void UploadFinished();

public slots:
    // Aborts a running upload (or closes the finished connection) and hides the window.
    void btnAbortClick();

protected:
    // Escape and close requests are ignored: the button is the one way to stop and close.
    void reject() override;

private:
    // The trust question, asked on the window's thread while the worker waits for the answer,
    // or for an abort, which counts as no.
    bool Trust(const TTrustQuestion& question) override;
    void CloseTrustQuestion();
    void FinishUpload(std::exception_ptr error);
    // Runs f on the window's thread: at once when called there, else queued in order.
    void OnGuiThread(std::function<void()> f);

    void IdFTP1WorkBegin(std::int64_t workCountMax);
    void IdFTP1Work(std::int64_t workCount);
    void IdLogDebug1LogItem(const std::string& text);
    void AddLogEntries(const TFtpLog::TEntries& entries);
    void CentreOnOwner();
    int ProgressValue(std::int64_t bytes) const;

    QLabel* lblStatus;
    QLabel* lblProgress;
    QProgressBar* ProgressBar1;
    QPushButton* btnAbort;
    QListWidget* lbFtpLog;

    std::unique_ptr<TFeedUpload> upload_;
    QPointer<QMessageBox> trustBox_;
    std::string newlyTrusted_;
    TGuiQueue* guiQueue_;
    std::thread worker_;
    std::atomic<bool> abortAsked_{false};
    // The latest byte count of the transfer, and whether a report of it is already queued: the
    // window shows the newest count instead of catching up on every piece.
    std::atomic<std::int64_t> workCount_{0};
    std::atomic<bool> workQueued_{false};
    bool uploading_ = false;
    bool silenced_ = false;
    bool deleteWhenDone_ = false;
    bool aborted_ = false;
    QPointer<QWidget> owner_;
    std::exception_ptr uploadError_;
    // QProgressBar counts in int: sizes beyond that are shifted down by this many bits.
    int progressShift_ = 0;
};
