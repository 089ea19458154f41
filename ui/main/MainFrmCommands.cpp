// The feed commands of the main window: save, export, upload, import, and the about box.
#include "ui/main/MainFrm.h"

#include "model/Passwords.h"
#include "publish/Jobs.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/FileFilter.h"
#include "ui/common/QtText.h"
#include "ui/dialogs/AboutFrm.h"
#include "ui/dialogs/ImportRssFrm.h"
#include "ui/main/EditCommands.h"
#include "ui/main/ItemListModel.h"
#include "ui/upload/FtpFrm.h"

#include <QFileDialog>
#include <QStatusBar>
#include <algorithm>
#include <stdexcept>

void TMainForm::actSaveFilesExecute() {
    CommitItemEdits();
    const TRssProject* project = SelectedProject();
    CheckExportOnSave(*workspace_, project);
    SaveProjectFiles();
    UpdateCaption(); // the flags are clear now, even if the feed below cannot be written
    ExportOnSave(*workspace_, project);
    UpdateCaption();
}

QString TMainForm::RunSaveDialog1() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("rdf"));
    dialog.setNameFilter(RssFileFilter());
    if (!lastExportName_.isEmpty())
        dialog.selectFile(lastExportName_);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QString name = dialog.selectedFiles().value(0);
    if (!name.isEmpty())
        lastExportName_ = name;
    return name;
}

void TMainForm::actExportRssExecute() {
    const TRssProject* project = SelectedProject();
    if (!project)
        return;
    const QString name = RunSaveDialog1();
    if (name.isEmpty())
        return;
    ExportFeed(*workspace_, *project, FileNameFromQString(name));
    ReportFeedErrors(*project);
}

void TMainForm::actUploadFileExecute() {
    CommitItemEdits();
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    // The password first: a keyring that cannot give it stops the upload before anything else.
    TSecretText password;
    try {
        ReadProjectPassword(project->Options, password);
    } catch (const EPasswordUnavailable& e) {
        throw EPasswordUnavailable(std::string(e.what()) +
                                   "。\nプロジェクト設定でパスワードを入力し直すこともできます");
    }
    // The window's "$temp.rdf" stays until the window closes.
    auto upload = std::make_unique<TFeedUpload>(*workspace_, *project, password.str(), true);
    ReportFeedErrors(*project);

    // The upload runs on while the window stays usable: it gets its own copies of the options
    // and the path, and the project is looked up again when it is over. Its window stands on its
    // own, so that a dialog of this window neither hides it nor blocks its Abort.
    auto* form = new TFtpForm(this);
    form->setObjectName(QStringLiteral("FtpForm"));
    form->SetDeleteWhenDone(true);
    connect(form, &TFtpForm::UploadFinished, this, [this, form] { FtpFormUploadFinished(form); });
    uploads_.erase(std::remove_if(uploads_.begin(), uploads_.end(),
                                  [](const QPointer<TFtpForm>& gone) { return gone.isNull(); }),
                   uploads_.end());
    uploads_.emplace_back(form);
    runningUpload_ = form;
    uploadProject_ = project;
    form->Upload(std::move(upload));
    updateActions();
}

void TMainForm::FtpFormUploadFinished(TFtpForm* form) {
    // The project may have gone to the trash, or out of both lists, meanwhile.
    TRssProject* project = nullptr;
    for (TRssProjectList* list : {&rssProjects_, &trashProjects_})
        if (const int index = list->IndexOf(uploadProject_); index >= 0)
            project = list->Items(index);
    runningUpload_ = nullptr;
    uploadProject_ = nullptr;
    updateActions();
    if (closing_ || destroying_)
        return;
    // The certificate the user chose to trust stays with the project, whatever became of the
    // upload after the choice.
    if (project && !form->NewlyTrustedCertificate().empty()) {
        TRssProjectOptions options = project->Options;
        options.Ftp.TrustedCertificate = form->NewlyTrustedCertificate();
        edits_->SetOptions(*project, options, QStringLiteral("証明書の信頼"));
    }
    if (form->Aborted()) {
        statusBar()->showMessage(QStringLiteral("アップロードを中止しました"), 10000);
        return;
    }
    // The error concerns the upload: its box opens over the upload window, which comes up first.
    QWidget* owner = this;
    if (form->isVisible()) {
        form->raise();
        form->activateWindow();
        owner = form;
    }
    RunGuarded(owner, [&] {
        if (const std::exception_ptr error = form->UploadError())
            std::rethrow_exception(error);
        // Null when the trash that held it was emptied meanwhile.
        TFeedUpload::ExportAfterUpload(*workspace_, project);
    });
}

void TMainForm::actImportRssExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    {
        TImportRssForm form(this);
        if (form.exec() == QDialog::Accepted) {
            TImportedItems imported = ReadImport(*project, form.RssStream(), false);
            const TImportCount count{static_cast<int>(imported.Items.size()), imported.Skipped};
            if (count.Added > 0)
                edits_->InsertItems(*project, std::move(imported.Items), project->Items.Count(),
                                    true, QStringLiteral("RSSの取り込み"));
            const QString report = ToQString(ImportReport(count));
            statusBar()->showMessage(report, 15000);
            RefreshItemList();
        }
    }
    LoadEditor();
}

void TMainForm::actAboutFormExecute() {
    TAboutForm form(this);
    form.exec();
}
