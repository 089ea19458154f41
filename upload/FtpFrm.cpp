#include "upload/FtpFrm.h"

#include "platform/Cp932.h"
#include "platform/FtpClient.h"
#include "ui/common/SjisQt.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <climits>
#include <stdexcept>

namespace {

// A row of the log shows at most this many characters: a list row is no place to read more, and
// the list draws a row's whole text each time it paints, so a server that floods the connection
// with long replies would keep the window busy for many seconds.
constexpr qsizetype MaxLogRowLength = 1024;

} // namespace

TFtpForm::TFtpForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowStaysOnTopHint),
      IdFTP1(std::make_unique<TFtpClient>()) {
    setWindowTitle(QStringLiteral("アップロード"));
    setModal(false);

    lblStatus = new QLabel(QStringLiteral("停止中"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblProgress = new QLabel(QStringLiteral("0 Byte完了"), this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 1024);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    btnAbort = new QPushButton(QStringLiteral("中止(&A)"), this);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    lbFtpLog = new QListWidget(this);
    lbFtpLog->setObjectName(QStringLiteral("lbFtpLog"));
    lbFtpLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(btnAbort);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(lblProgress);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttonRow);
    layout->addWidget(lbFtpLog, 1);
    setFixedSize(460, 320);

    connect(btnAbort, &QPushButton::clicked, this, &TFtpForm::btnAbortClick);

    TFtpEvents& events = IdFTP1->Events;
    events.Connected = [this] { AddLogEntries(IdLogDebug1.Connected(Now())); };
    events.Disconnected = [this] { AddLogEntries(IdLogDebug1.Disconnected(Now())); };
    events.Sent = [this](std::string_view bytes) { AddLogEntries(IdLogDebug1.Sent(bytes, Now())); };
    events.Received = [this](std::string_view bytes) {
        AddLogEntries(IdLogDebug1.Received(bytes, Now()));
    };
    events.WorkBegin = [this](std::int64_t max) { IdFTP1WorkBegin(max); };
    events.Work = [this](std::int64_t count) { IdFTP1Work(count); };
    events.WorkEnd = [this] { IdFTP1WorkEnd(); };
    // The windows go on working while the upload waits on the network; that is also how a click
    // on the button reaches a running upload.
    IdFTP1->IdleHook = [] { QCoreApplication::processEvents(); };
}

TFtpForm::~TFtpForm() = default;

bool TFtpForm::Upload(const std::string& fileName, const TRssProjectOptions& options) {
    if (uploading_)
        throw std::logic_error(
            Cp932FromUtf8("このウィンドウではすでにアップロードを実行しています"));
    Options = options;
    CentreOnOwner();
    show();

    TFtpSettings& settings = IdFTP1->Settings;
    settings.Host = Options.FtpHost.str();
    settings.User = Options.FtpUser.str();
    settings.Password = Options.FtpPassword.str();
    settings.Passive = Options.FtpPassive;
    settings.Port = Options.FtpPort;

    btnAbort->setEnabled(true);
    lblStatus->setText(QStringLiteral("接続中..."));
    uploading_ = true;
    struct TLeave {
        TFtpForm& form;
        ~TLeave() {
            form.btnAbort->setText(QStringLiteral("OK"));
            form.uploading_ = false;
        }
    } leave{*this};

    try {
        IdFTP1->Connect();
    } catch (const std::exception&) {
        // Not shown: the folder change that follows fails for want of a connection.
        lblStatus->setText(QStringLiteral("接続失敗"));
    }
    IdFTP1->ChangeDir(Options.FtpTargetDir.str());
    IdFTP1->Put(fileName, Options.FtpTargetFile.str());
    return true;
}

bool TFtpForm::IsUploading() const {
    return uploading_;
}

void TFtpForm::btnAbortClick() {
    IdFTP1->Abort();
    IdFTP1->Quit();
    hide();
}

void TFtpForm::reject() {}

void TFtpForm::IdFTP1WorkBegin(std::int64_t workCountMax) {
    lblStatus->setText(QStringLiteral("アップロード中..."));
    progressShift_ = 0;
    while ((workCountMax >> progressShift_) > INT_MAX)
        ++progressShift_;
    ProgressBar1->setRange(0, ProgressValue(workCountMax));
}

void TFtpForm::IdFTP1Work(std::int64_t workCount) {
    lblProgress->setText(QStringLiteral("%1 Byte完了").arg(workCount));
    ProgressBar1->setValue(ProgressValue(workCount));
}

void TFtpForm::IdFTP1WorkEnd() {
    lblStatus->setText(QStringLiteral("接続終了"));
}

void TFtpForm::IdLogDebug1LogItem(const std::string& text) {
    QString row = SjisToQString(text);
    if (row.size() > MaxLogRowLength) {
        row.truncate(MaxLogRowLength);
        row += QStringLiteral("...");
    }
    lbFtpLog->addItem(row);
    const int last = lbFtpLog->count() - 1;
    // Measured once here: the list measures every row without a fixed size again each time a row
    // is added, so a long log would grow slower and slower.
    lbFtpLog->item(last)->setSizeHint(
        lbFtpLog->sizeHintForIndex(lbFtpLog->model()->index(last, 0)));
    lbFtpLog->setCurrentRow(last);
    lbFtpLog->scrollToItem(lbFtpLog->currentItem());
}

void TFtpForm::AddLogEntries(const TFtpLog::TEntries& entries) {
    for (const std::string& entry : entries)
        IdLogDebug1LogItem(entry);
}

void TFtpForm::CentreOnOwner() {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (owner)
        area = owner->frameGeometry();
    else if (const QScreen* screen = this->screen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

int TFtpForm::ProgressValue(std::int64_t bytes) const {
    return static_cast<int>(bytes >> progressShift_);
}
