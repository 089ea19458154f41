/*
 * Builds the about box in its constructor, fills in the version last, and makes a label act as a
 * link through an event filter. Enter, leave and left-button release on that label lead to the
 * hand cursor, its removal and the opening of the home page. The cursor is state of the whole
 * application, so a flag records whether this box holds it, and hiding or destroying the box gives
 * it back.
 */
#include "ui/dialogs/AboutFrm.h"

#include "BuildSettings.h"
#include "platform/FileVersion.h"
#include "ui/common/Icons.h"
#include "ui/common/QtText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdint>

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("バージョン情報"));

    // A lowered outer bevel around a raised inner one.
    auto* outerPanel = new QFrame(this);
    outerPanel->setObjectName(QStringLiteral("Panel1"));
    outerPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* innerPanel = new QFrame(outerPanel);
    innerPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* outerLayout = new QVBoxLayout(outerPanel);
    outerLayout->setContentsMargins(1, 1, 1, 1);
    outerLayout->addWidget(innerPanel);

    ProgramIcon = new QLabel(innerPanel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(32, 32);
    // The pixel ratio keeps the picture sharp on scaled screens: at ratio 2 the icon is asked for
    // up to 64 by 64 pixels for the same 32 by 32 label.
    ProgramIcon->setPixmap(AppIcon().pixmap(QSize(32, 32), devicePixelRatioF()));

    ProductName = new QLabel(innerPanel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont boldFont = ProductName->font();
    boldFont.setBold(true);
    ProductName->setFont(boldFont);

    NoticeLabel = new QLabel(QStringLiteral(CORVANE_NOTICE), innerPanel);
    NoticeLabel->setObjectName(QStringLiteral("NoticeLabel"));

    UrlLabel = new QLabel(QStringLiteral(CORVANE_HOME_PAGE_URL), innerPanel);
    UrlLabel->setObjectName(QStringLiteral("UrlLabel"));
    QFont linkFont = UrlLabel->font();
    linkFont.setUnderline(true);
    UrlLabel->setFont(linkFont);
    QPalette linkPalette = UrlLabel->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    UrlLabel->setPalette(linkPalette);
    // QLabel reports clicks only for links in rich text, so the filter watches the label's mouse
    // events instead.
    UrlLabel->installEventFilter(this);

    auto* textColumn = new QVBoxLayout;
    textColumn->addWidget(ProductName);
    textColumn->addWidget(NoticeLabel);
    textColumn->addWidget(UrlLabel);
    auto* panelRow = new QHBoxLayout(innerPanel);
    panelRow->setContentsMargins(12, 12, 16, 12);
    panelRow->setSpacing(16);
    panelRow->addWidget(ProgramIcon, 0, Qt::AlignTop);
    panelRow->addLayout(textColumn, 1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(OKButton);
    buttonRow->addStretch(1);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->addWidget(outerPanel);
    formLayout->addLayout(buttonRow);
    // Holds the box at its layout's size hint, which is worked out again when FormCreate changes
    // the product name.
    formLayout->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate();
}

TAboutForm::~TAboutForm() {
    // The base destructor hides a box still on screen, but by then this class's hideEvent no
    // longer runs.
    UrlLabelMouseLeave();
}

void TAboutForm::FormCreate() {
    std::uint16_t major = 0, minor = 0, release = 0, build = 0;
    const std::string executable = FileNameFromQString(QCoreApplication::applicationFilePath());
    // A version read as 2, 1, 3, 7 shows as "Corvane 2.1.3": the build number is read but left
    // out. Without a readable version the name stands alone.
    if (ReadFileVersion(executable, major, minor, release, build))
        ProductName->setText(QString::asprintf("Corvane %d.%d.%d", major, minor, release));
    else
        ProductName->setText(QStringLiteral("Corvane"));
}

void TAboutForm::reject() {
    // exec() therefore returns Accepted however the user closes the box.
    accept();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == UrlLabel) {
        switch (event->type()) {
        case QEvent::Enter:
            UrlLabelMouseEnter();
            break;
        case QEvent::Leave:
            UrlLabelMouseLeave();
            break;
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The label that got the press also gets the release, even with the pointer dragged
            // off it, so a release at x = -3 opens nothing.
            if (mouse->button() == Qt::LeftButton &&
                UrlLabel->rect().contains(mouse->position().toPoint()))
                UrlLabelClick();
            break;
        }
        default:
            break;
        }
    }
    // The label still gets its events: the cases above only watch them.
    return QDialog::eventFilter(watched, event);
}

// A box that closes under the pointer gets no leave event for the link, so the hand is taken
// back here; otherwise it would stay over the whole application.
void TAboutForm::hideEvent(QHideEvent* event) {
    UrlLabelMouseLeave();
    QDialog::hideEvent(event);
}

void TAboutForm::UrlLabelMouseEnter() {
    // Override cursors stack, so a second push without its own restore would leave the hand
    // behind.
    if (handCursorSet_)
        return;
    QApplication::setOverrideCursor(Qt::PointingHandCursor);
    handCursorSet_ = true;
}

void TAboutForm::UrlLabelMouseLeave() {
    if (!handCursorSet_)
        return;
    QApplication::restoreOverrideCursor();
    handCursorSet_ = false;
}

void TAboutForm::UrlLabelClick() {
    QDesktopServices::openUrl(QUrl(QStringLiteral(CORVANE_HOME_PAGE_URL)));
}
