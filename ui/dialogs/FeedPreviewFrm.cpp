/*
 * Turns feed bytes into one HTML page and shows it in a text browser. ShowFeed has the bytes
 * parsed, PageOf puts the page together from the small helpers, and an error on the way becomes
 * the page instead. Titles, links and descriptions are escaped before they go in; an item's HTML
 * content goes in as markup.
 */
#include "ui/dialogs/FeedPreviewFrm.h"

#include "feed/FeedPreview.h"
#include "text/FeedText.h"
#include "ui/common/QtText.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

namespace {

// Descriptions are the feed's own HTML: the view shows them but loads nothing they name, no
// image, style sheet or local file.
class TPreviewBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QString Html(const std::string& sjis) {
    return ToQString(sjis).toHtmlEscaped();
}

QString PlainTextHtml(const std::string& sjis) {
    // Escaping comes first, or the added break tags would be escaped too. CR LF is folded before
    // LF is replaced, so the pair gives one break and leaves no stray CR.
    QString text = Html(sjis);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br />"));
    return text;
}

QString Link(const std::string& url, const std::string& title) {
    QString shown = title.empty() ? QStringLiteral("（タイトルなし）") : Html(title);
    if (url.empty())
        return shown;
    // Both values go in with one arg call: chained calls would take the "%1" inside an address
    // such as "a%1Fb" for a placeholder.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(Html(url), shown);
}

// The date as the list shows dates; what does not read as a date is shown as written.
QString DateText(const std::string& w3c) {
    try {
        return ToQString(DateTimeToStr(W3CToDateTime(w3c)));
    } catch (const std::exception&) {
        // Caught here, a bad date costs only its own line; in ShowFeed it would replace the whole
        // page.
        return Html(w3c);
    }
}

QString PageOf(const TFeedPreview& feed) {
    QString page = QStringLiteral("<h2>%1</h2>").arg(Link(feed.Link, feed.Title));
    page += QStringLiteral("<p>%1</p>").arg(PlainTextHtml(feed.Description));
    if (feed.Items.empty())
        page += QStringLiteral("<p><i>アイテムはありません。</i></p>");
    for (const TPreviewItem& item : feed.Items) {
        page += QStringLiteral("<hr /><h3>%1</h3>").arg(Link(item.Link, item.Title));
        page += QStringLiteral("<p><small>%1</small></p>").arg(DateText(item.Date));
        // HTML content wins over the description, which is treated as plain text and keeps its
        // line breaks.
        page += QStringLiteral("<div>%1</div>")
                    .arg(item.ContentHtml.empty() ? PlainTextHtml(item.Description)
                                                  : ToQString(item.ContentHtml));
    }
    return page;
}

} // namespace

TFeedPreviewForm::TFeedPreviewForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FeedPreviewFrm"));
    setWindowTitle(QStringLiteral("フィードのプレビュー"));
    resize(560, 480);

    PreviewBrowser = new TPreviewBrowser(this);
    PreviewBrowser->setObjectName(QStringLiteral("PreviewBrowser"));
    // Otherwise the browser would follow a click itself and replace the page; this way it only
    // emits anchorClicked.
    PreviewBrowser->setOpenLinks(false);
    connect(PreviewBrowser, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        // Only web addresses leave the program; anything else a feed names stays unopened.
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PreviewBrowser, 1);
    layout->addWidget(buttons);
}

void TFeedPreviewForm::ShowFeed(const QString& projectTitle, std::string_view feedBytes) {
    setWindowTitle(QStringLiteral("フィードのプレビュー - ") + projectTitle);
    try {
        // The page is complete before setHtml runs, so an error partway never shows half a feed.
        PreviewBrowser->setHtml(PageOf(ReadFeedPreview(feedBytes)));
    } catch (const std::exception& e) {
        PreviewBrowser->setHtml(
            QStringLiteral("<p>%1</p>").arg(ToQString(e.what()).toHtmlEscaped()));
    }
}

QString TFeedPreviewForm::PageHtml() const {
    // Qt writes this HTML anew from its document, so it is not the very string that PageOf built.
    return PreviewBrowser->toHtml();
}
