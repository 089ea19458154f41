// The feed import dialog: obtains a feed's bytes from a local file or by HTTP.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QLineEdit;
class QPushButton;
class THttpGet;

class TImportRssForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportRssForm(QWidget* owner);
    ~TImportRssForm() override;

    // The document, after the dialog ended with OK.
    const std::string& RssStream() const;
    bool Downloading() const { return downloading_; }

    // Cancel, Escape and the close box: while a fetch runs they abort it, and the dialog ends
    // with Cancel as soon as the fetch has returned (at once, unless its body was complete).
    void reject() override;

private:
    void btnOkClick();
    void btnBrowseClick();
    void StartDownload(const QString& url);
    void IdHTTP1WorkEnd(bool completed);
    // Reads an existing file into RssStream with CR LF line ends; false when it is not there.
    bool ReadLocalFile(const QString& fileName);

    QLineEdit* edtUri;
    QPushButton* btnBrowse;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    std::unique_ptr<THttpGet> IdHTTP1;

    std::string rssStream_;
    bool downloading_ = false;
    bool cancelRequested_ = false;
    bool bodyReceived_ = false;
};
