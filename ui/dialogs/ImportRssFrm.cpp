#include "ui/dialogs/ImportRssFrm.h"

#include "feed/FeedFile.h"
#include "platform/Errors.h"
#include "platform/HttpGet.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/FileFilter.h"
#include "ui/common/GuiQueue.h"
#include "ui/common/QtText.h"
#include "ui/dialogs/ImportUrl.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TImportRssForm::TImportRssForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      IdHTTP1(std::make_unique<THttpGet>()), guiQueue_(new TGuiQueue(this)) {
    setObjectName(QStringLiteral("ImportRssForm"));
    setWindowTitle(QStringLiteral("RSSファイルの取り込み"));

    auto* label = new QLabel(
        QStringLiteral("RSSファイルのURL、またはファイル名を指定してください(&U)"), this);
    label->setObjectName(QStringLiteral("lblUri"));
    edtUri = new QLineEdit(this);
    edtUri->setObjectName(QStringLiteral("edtUri"));
    edtUri->setMinimumWidth(360);
    label->setBuddy(edtUri);
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setAutoDefault(false);
    btnBrowse->setFixedWidth(btnBrowse->fontMetrics().horizontalAdvance(QStringLiteral("...")) +
                             16);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto* uriRow = new QHBoxLayout;
    uriRow->addWidget(edtUri);
    uriRow->addWidget(btnBrowse);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(btnOk);
    buttonRow->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(uriRow);
    layout->addSpacing(8);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, this, &TImportRssForm::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TImportRssForm::reject);
    connect(btnBrowse, &QPushButton::clicked, this, &TImportRssForm::btnBrowseClick);
}

TImportRssForm::~TImportRssForm() {
    if (worker_.joinable()) {
        IdHTTP1->Abort();
        worker_.join();
    }
}

const std::string& TImportRssForm::RssStream() const {
    return rssStream_;
}

void TImportRssForm::btnOkClick() {
    if (worker_.joinable())
        return;
    const QString text = edtUri->text();
    if (text.isEmpty())
        return;
    const auto download = [&] {
        QString url;
        if (RunGuarded(this, [&] { url = ImportRequestUrl(text); }))
            StartDownload(url);
    };
    // A pasted URL often brings blanks with it.
    if (text.trimmed().startsWith(QStringLiteral("http"), Qt::CaseSensitive)) {
        download();
        return;
    }
    bool read = false;
    if (!RunGuarded(this, [&] { read = ReadLocalFile(text); }))
        return;
    if (read)
        accept();
    else
        download();
}

bool TImportRssForm::ReadLocalFile(const QString& fileName) {
    return ReadFeedFile(FileNameFromQString(fileName), rssStream_);
}

void TImportRssForm::StartDownload(const QString& url) {
    // Each attempt starts from an empty document, so a failed one leaves nothing behind.
    rssStream_.clear();
    body_.clear();
    downloading_ = true;
    cancelRequested_ = false;
    bodyReceived_ = false;
    btnOk->setEnabled(false);
    // Its file dialog would wait on top of the fetch, and its choice would not be fetched.
    btnBrowse->setEnabled(false);
    // A client of its own: an abort meant for an earlier fetch can never reach this one.
    IdHTTP1 = std::make_unique<THttpGet>();
    worker_ = std::thread([this, url = url.toUtf8().toStdString()] {
        // The end of the body and the end of the call reach the dialog as one step, as they
        // follow each other at once: nothing can happen in the dialog between them.
        bool bodyEnded = false, completed = false;
        IdHTTP1->OnWorkEnd = [&](bool whole) {
            bodyEnded = true;
            completed = whole;
        };
        std::exception_ptr error;
        try {
            IdHTTP1->Get(url, body_);
        } catch (...) {
            error = std::current_exception();
        }
        guiQueue_->Post(
            [this, bodyEnded, completed, error] { FinishDownload(bodyEnded, completed, error); });
    });
}

void TImportRssForm::FinishDownload(bool bodyEnded, bool completed, std::exception_ptr error) {
    worker_.join();
    rssStream_ = std::move(body_);
    body_.clear();
    btnBrowse->setEnabled(true);
    if (bodyEnded)
        IdHTTP1WorkEnd(completed);
    if (error) {
        downloading_ = false;
        btnOk->setEnabled(true);
        if (!bodyReceived_) {
            rssStream_.clear();
            if (cancelRequested_) {
                done(Rejected);
                return;
            }
        }
        RunGuarded(this, [&] { std::rethrow_exception(error); });
        // An error page that arrived whole is still handed over, and the caller reports that it
        // holds no items.
        if (bodyReceived_)
            accept();
        return;
    }
    downloading_ = false;
    btnOk->setEnabled(true);
    accept();
}

void TImportRssForm::IdHTTP1WorkEnd(bool completed) {
    downloading_ = false;
    btnOk->setEnabled(true);
    // A body that broke off is no document: the error that follows keeps the dialog open.
    if (completed) {
        bodyReceived_ = true;
        setResult(Accepted);
    }
}

void TImportRssForm::reject() {
    if (downloading_) {
        cancelRequested_ = true;
        IdHTTP1->Abort();
        return;
    }
    QDialog::reject();
}

void TImportRssForm::btnBrowseClick() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(RssFileFilter());
    dialog.selectNameFilter(dialog.nameFilters().value(0));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edtUri->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}
