// A feed as a reader shows it: channel, then each item with its title as a link, date and text.
#pragma once

#include <QDialog>
#include <string_view>

class QTextBrowser;

class TFeedPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TFeedPreviewForm(QWidget* owner);

    // Renders the feed bytes as they would be uploaded; bytes that cannot be read show why.
    void ShowFeed(const QString& projectTitle, std::string_view feedBytes);
    // The page as shown, for tests and the screenshot script.
    QString PageHtml() const;

private:
    QTextBrowser* PreviewBrowser = nullptr;
};
