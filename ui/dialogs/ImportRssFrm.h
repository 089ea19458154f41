// The feed import dialog: obtains a feed's bytes from a local file or by HTTP.
#pragma once

#include <QDialog>
#include <string>

class TImportRssForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportRssForm(QWidget* owner);
    ~TImportRssForm() override;

    // The document, after the dialog ended with OK.
    const std::string& RssStream() const;
};
