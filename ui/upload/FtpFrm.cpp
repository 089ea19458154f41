#include "ui/upload/FtpFrm.h"

#include "platform/FtpClient.h"
#include "platform/SecureUpload.h"
#include "ui/common/GuiQueue.h"
#include "ui/common/QtText.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <chrono>
#include <climits>
#include <future>
#include <stdexcept>

namespace {

// A row of the log shows at most this many characters: a list row is no place to read more, and
// the list draws a row's whole text each time it paints, so a server that floods the connection
// with long replies would keep the window busy for many seconds.
constexpr qsizetype MaxLogRowLength = 1024;

} // namespace

TFtpForm::TFtpForm(QWidget* owner)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      IdFTP1(std::make_unique<TFtpClient>()), secure_(std::make_unique<TSecureUpload>()),
      guiQueue_(new TGuiQueue(this)), owner_(owner) {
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

    // The reports come on the worker thread. Log entries are stamped when the event happens,
    // not when the window gets to show it.
    TFtpEvents& events = IdFTP1->Events;
    events.Connected = [this] {
        std::lock_guard lock(logMutex_);
        LogEntries(IdLogDebug1.Connected(Now()));
    };
    events.Disconnected = [this] {
        std::lock_guard lock(logMutex_);
        LogEntries(IdLogDebug1.Disconnected(Now()));
    };
    events.Sent = [this](std::string_view bytes) {
        std::lock_guard lock(logMutex_);
        LogEntries(IdLogDebug1.Sent(bytes, Now()));
    };
    events.Received = [this](std::string_view bytes) {
        std::lock_guard lock(logMutex_);
        LogEntries(IdLogDebug1.Received(bytes, Now()));
    };
    events.WorkBegin = [this](std::int64_t max) {
        OnGuiThread([this, max] { IdFTP1WorkBegin(max); });
    };
    events.Work = [this](std::int64_t count) {
        workCount_ = count;
        if (!workQueued_.exchange(true))
            OnGuiThread([this] {
                workQueued_ = false;
                IdFTP1Work(workCount_);
            });
    };
    events.WorkEnd = [this] { OnGuiThread([this] { IdFTP1WorkEnd(); }); };

    // FTPS and SFTP report the same way; libcurl's own notes go into the log as they are.
    TSecureEvents& secure = secure_->Events;
    secure.Connected = events.Connected;
    secure.Disconnected = events.Disconnected;
    secure.Sent = events.Sent;
    secure.Received = events.Received;
    secure.Info = [this](std::string_view text) {
        std::lock_guard lock(logMutex_);
        LogEntries({FtpLogEntry(Now(), text)});
    };
    secure.WorkBegin = events.WorkBegin;
    secure.Work = events.Work;
    secure.WorkEnd = events.WorkEnd;
    secure.AskTrust = [this](const TTrustQuestion& question) { return AskTrust(question); };
}

TFtpForm::~TFtpForm() {
    AbortAndWait();
}

void TFtpForm::Upload(const std::string& fileName, const TRssProjectOptions& options) {
    if (uploading_)
        throw std::logic_error(std::string("このウィンドウではすでにアップロードを実行しています"));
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
    silenced_ = false;
    abortAsked_ = false;
    aborted_ = false;
    uploadError_ = nullptr;
    secureRunning_ = Options.FtpProtocol != TUploadProtocol::Ftp;
    if (secureRunning_) {
        TSecureSettings& secure = secure_->Settings;
        secure.Protocol = Options.FtpProtocol;
        secure.Host = settings.Host;
        secure.Port = settings.Port;
        secure.User = settings.User;
        secure.Password = settings.Password;
        secure.Passive = settings.Passive;
        secure.TrustedCertificate = Options.FtpTrustedCertificate.str();
        secure.KeyFile = Options.FtpKeyFile.str();
        secure.Timeout = settings.Timeout;
    }
    worker_ = std::thread([this, fileName, folder = Options.FtpTargetDir.str(),
                           remoteName = Options.FtpTargetFile.str()] {
        if (secureRunning_)
            RunSecureUpload(fileName, folder, remoteName);
        else
            RunUpload(fileName, folder, remoteName);
    });
}

void TFtpForm::RunSecureUpload(const std::string& fileName, const std::string& folder,
                               const std::string& remoteName) {
    std::exception_ptr error;
    try {
        secure_->Upload(fileName, folder, remoteName);
    } catch (...) {
        error = std::current_exception();
        if (!secure_->TransferStarted())
            OnGuiThread([this] { lblStatus->setText(QStringLiteral("接続失敗")); });
    }
    OnGuiThread([this, error] { FinishUpload(error); });
}

bool TFtpForm::AskTrust(const TTrustQuestion& q) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto given = std::make_shared<std::atomic<bool>>(false);
    std::future<bool> future = answer->get_future();
    auto give = [answer, given](bool yes) {
        if (!given->exchange(true))
            answer->set_value(yes);
    };
    OnGuiThread([this, q, give] {
        if (abortAsked_) {
            give(false);
            return;
        }
        QString title, text;
        if (q.Kind == TTrustQuestion::Certificate) {
            title = QStringLiteral("証明書の確認");
            text = QStringLiteral("サーバー %1 の証明書を確認できませんでした。\n\n%2\n\n")
                       .arg(ToQString(q.HostName), ToQString(q.Reasons));
            if (q.ReplacesTrusted)
                text += QStringLiteral("このプロジェクトで信頼している証明書とは違う証明書です。"
                                       "\n\n");
            text +=
                QStringLiteral("証明書: %1\nSHA-256 フィンガープリント:\n%2\n\n"
                               "この証明書をこのプロジェクトで信頼して、アップロードを続けますか?")
                    .arg(ToQString(q.Subject), ToQString(q.Fingerprint));
        } else {
            title = QStringLiteral("ホスト鍵の確認");
            text = QStringLiteral("サーバー %1 のホスト鍵は known_hosts にまだありません。\n\n"
                                  "鍵の種類: %2\nフィンガープリント: %3\n\n"
                                  "この鍵を known_hosts に加えて、接続を続けますか?")
                       .arg(ToQString(q.HostName), ToQString(q.Subject), ToQString(q.Fingerprint));
        }
        auto* box = new QMessageBox(QMessageBox::Warning, title, text,
                                    QMessageBox::Yes | QMessageBox::No, this);
        box->setObjectName(QStringLiteral("TrustQuestion"));
        box->setDefaultButton(QMessageBox::No);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, box,
                [box, give] { give(box->clickedButton() == box->button(QMessageBox::Yes)); });
        trustBox_ = box;
        box->open();
    });
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (abortAsked_) {
            give(false);
            break;
        }
    }
    return future.get();
}

void TFtpForm::CloseTrustQuestion() {
    if (trustBox_)
        trustBox_->close();
}

void TFtpForm::AbortRunning() {
    if (secureRunning_) {
        secure_->Abort();
        CloseTrustQuestion();
    } else {
        IdFTP1->AbortAndQuit();
    }
}

void TFtpForm::RunUpload(const std::string& fileName, const std::string& folder,
                         const std::string& remoteName) {
    std::exception_ptr error;
    try {
        try {
            // A click that came before the connection was under way would otherwise find
            // nothing to abort, and the upload would go on behind a hidden window.
            auto stopIfAsked = [this] {
                if (abortAsked_) {
                    IdFTP1->AbortAndQuit();
                    throw ENetworkError("Connection Closed Gracefully.");
                }
            };
            stopIfAsked();
            IdFTP1->Connect();
            stopIfAsked();
        } catch (const std::exception&) {
            // Not shown: the folder change that follows fails for want of a connection.
            OnGuiThread([this] { lblStatus->setText(QStringLiteral("接続失敗")); });
        }
        IdFTP1->ChangeDir(folder);
        IdFTP1->Put(fileName, remoteName);
    } catch (...) {
        error = std::current_exception();
    }
    OnGuiThread([this, error] { FinishUpload(error); });
}

void TFtpForm::FinishUpload(std::exception_ptr error) {
    if (worker_.joinable())
        worker_.join(); // it has nothing left to do but return
    if (silenced_)
        return;
    if (secureRunning_)
        newlyTrusted_ = secure_->NewlyTrustedCertificate();
    // What an abort breaks off is no error: the log and the status say it was aborted.
    aborted_ = error && abortAsked_;
    uploadError_ = aborted_ ? nullptr : error;
    if (aborted_) {
        lblStatus->setText(QStringLiteral("中止しました"));
        IdLogDebug1LogItem(FtpLogEntry(Now(), "アップロードを中止しました"));
    }
    uploading_ = false;
    btnAbort->setText(QStringLiteral("OK"));
    emit UploadFinished();
    if (deleteWhenDone_ && !isVisible())
        deleteLater();
}

void TFtpForm::AbortAndWait() {
    if (!worker_.joinable())
        return;
    silenced_ = true;
    abortAsked_ = true;
    AbortRunning();
    worker_.join();
    uploading_ = false;
    btnAbort->setText(QStringLiteral("OK"));
}

void TFtpForm::OnGuiThread(std::function<void()> f) {
    guiQueue_->Post(std::move(f));
}

void TFtpForm::LogEntries(const TFtpLog::TEntries& entries) {
    if (!entries.empty())
        OnGuiThread([this, entries] { AddLogEntries(entries); });
}

bool TFtpForm::IsUploading() const {
    return uploading_;
}

void TFtpForm::btnAbortClick() {
    // While the upload runs, the worker carries these out and its step fails at once.
    if (uploading_)
        abortAsked_ = true;
    // libcurl closes its connections when its upload ends; the plain client keeps its own open.
    if (uploading_ || !secureRunning_)
        AbortRunning();
    hide();
    if (deleteWhenDone_ && !uploading_)
        deleteLater();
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
    QString row = ToQString(text);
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
    const QWidget* owner = owner_ ? owner_->window() : nullptr;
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
