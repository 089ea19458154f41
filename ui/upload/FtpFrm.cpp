#include "ui/upload/FtpFrm.h"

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
#include <utility>

namespace {

// A row of the log shows at most this many characters: a list row is no place to read more, and
// the list draws a row's whole text each time it paints, so a server that floods the connection
// with long replies would keep the window busy for many seconds.
constexpr qsizetype MaxLogRowLength = 1024;

} // namespace

TFtpForm::TFtpForm(QWidget* owner)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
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
}

TFtpForm::~TFtpForm() {
    AbortAndWait();
}

void TFtpForm::Upload(std::unique_ptr<TFeedUpload> upload) {
    if (uploading_)
        throw std::logic_error("このウィンドウではすでにアップロードを実行しています");
    upload_ = std::move(upload);
    CentreOnOwner();
    show();

    // The reports come on the worker thread; the log's entries are stamped when the event
    // happens, not when the window gets to show it.
    TUpload& transfer = upload_->Transfer();
    transfer.Trust = this;
    transfer.Events.Log = [this](const TFtpLog::TEntries& entries) {
        OnGuiThread([this, entries] { AddLogEntries(entries); });
    };
    transfer.Events.Status = [this](const std::string& text) {
        OnGuiThread([this, text] { lblStatus->setText(ToQString(text)); });
    };
    transfer.Events.WorkBegin = [this](std::int64_t max) {
        OnGuiThread([this, max] { IdFTP1WorkBegin(max); });
    };
    transfer.Events.Work = [this](std::int64_t count) {
        workCount_ = count;
        if (!workQueued_.exchange(true))
            OnGuiThread([this] {
                workQueued_ = false;
                IdFTP1Work(workCount_);
            });
    };

    btnAbort->setEnabled(true);
    uploading_ = true;
    silenced_ = false;
    abortAsked_ = false;
    aborted_ = false;
    uploadError_ = nullptr;
    worker_ = std::thread([this] {
        std::exception_ptr error;
        try {
            upload_->Run();
        } catch (const EUploadError& e) {
            // An abort is the user's choice, no error: the status and the log say it.
            if (e.End != TUploadEnd::Aborted)
                error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        OnGuiThread([this, error] { FinishUpload(error); });
    });
}

bool TFtpForm::Trust(const TTrustQuestion& q) {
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
                       .arg(ToQString(q.HostName), ToQString(q.ReasonText));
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

void TFtpForm::FinishUpload(std::exception_ptr error) {
    if (worker_.joinable())
        worker_.join(); // it has nothing left to do but return
    if (silenced_)
        return;
    newlyTrusted_ = upload_->Transfer().NewlyTrustedCertificate();
    // The upload's own log and status say it was aborted; that is no error.
    aborted_ = upload_->Transfer().Aborted();
    uploadError_ = std::move(error);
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
    upload_->Transfer().Abort();
    CloseTrustQuestion();
    worker_.join();
    uploading_ = false;
    btnAbort->setText(QStringLiteral("OK"));
}

void TFtpForm::OnGuiThread(std::function<void()> f) {
    guiQueue_->Post(std::move(f));
}

bool TFtpForm::IsUploading() const {
    return uploading_;
}

void TFtpForm::btnAbortClick() {
    // While the upload runs, the worker carries this out and its step fails at once; once it is
    // over, the plain dialogue's connection is closed with "ABOR" and "Quit".
    if (upload_) {
        if (uploading_) {
            abortAsked_ = true;
            upload_->Transfer().Abort();
            CloseTrustQuestion();
        } else {
            upload_->Transfer().Close();
        }
    }
    hide();
    if (deleteWhenDone_ && !uploading_)
        deleteLater();
}

void TFtpForm::reject() {}

void TFtpForm::IdFTP1WorkBegin(std::int64_t workCountMax) {
    progressShift_ = 0;
    while ((workCountMax >> progressShift_) > INT_MAX)
        ++progressShift_;
    ProgressBar1->setRange(0, ProgressValue(workCountMax));
}

void TFtpForm::IdFTP1Work(std::int64_t workCount) {
    lblProgress->setText(QStringLiteral("%1 Byte完了").arg(workCount));
    ProgressBar1->setValue(ProgressValue(workCount));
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
