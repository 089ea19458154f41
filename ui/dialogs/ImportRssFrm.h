// The feed import dialog: obtains a feed's bytes from a local file or by HTTP.
#pragma once

#include <QDialog>
#include <exception>
#include <memory>
#include <string>
#include <thread>

class QLineEdit;
class QPushButton;
class TGuiQueue;
class THttpGet;

class TImportRssForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportRssForm(QWidget* owner);
    // Aborts a running fetch and waits for its worker.
    ~TImportRssForm() override;

    // The document, after the dialog ended with OK.
    const std::string& RssStream() const;
    bool Downloading() const { return downloading_; }

    // Cancel, Escape and the close box: while a fetch runs they abort it, and the dialog ends
    // with Cancel as soon as the fetch has ended (at once, unless its body was complete).
    void reject() override;

private:
    void btnOkClick();
    void btnBrowseClick();
    // Starts the fetch on a worker thread; FinishDownload takes its outcome.
    void StartDownload(const QString& url);
    void FinishDownload(bool bodyEnded, bool completed, std::exception_ptr error);
    void IdHTTP1WorkEnd(bool completed);
    // Reads an existing file into RssStream with CR LF line ends; false when it is not there.
    bool ReadLocalFile(const QString& fileName);

    QLineEdit* edtUri;
    QPushButton* btnBrowse;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    std::unique_ptr<THttpGet> IdHTTP1;
    TGuiQueue* guiQueue_;
    std::thread worker_;
    std::string body_; // written by the worker only while it runs

    std::string rssStream_;
    bool downloading_ = false;
    bool cancelRequested_ = false;
    bool bodyReceived_ = false;
};
