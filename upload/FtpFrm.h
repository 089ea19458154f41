// The upload window: sends one file to a project's FTP server and shows how it goes.
#pragma once

#include "model/RssObj.h"

#include <QDialog>
#include <string>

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
};
