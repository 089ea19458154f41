// The feed commands of the main window: save, export, upload, import, and the about box.
#include "ui/main/MainFrm.h"

#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "model/Passwords.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/FileFilter.h"
#include "ui/common/QtText.h"
#include "ui/dialogs/AboutFrm.h"
#include "ui/dialogs/ImportRssFrm.h"
#include "ui/main/ItemListModel.h"
#include "ui/upload/FtpFrm.h"

#include <QFileDialog>
#include <stdexcept>

void TMainForm::actSaveFilesExecute() {
    CommitItemEdits();
    SaveProjectFiles();
    UpdateCaption(); // the flags are clear now, even if the feed below cannot be written
    if (const TRssProject* project = SelectedProject(); project && project->Options.ExportOnSave)
        WriteFeedFile(*project, project->Options.ExportTarget.str());
    UpdateCaption();
}

void TMainForm::WriteFeedFile(const TRssProject& project, const std::string& target) {
    workspace_->CheckFeedTarget(target);
    WriteRss(project, target);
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
    WriteFeedFile(*project, FileNameFromQString(name));
    ReportFeedErrors(*project);
}

void TMainForm::actUploadFileExecute() {
    CommitItemEdits();
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    // A target that would be refused after the upload is refused before it.
    if (project->Options.ExportOnUpload)
        workspace_->CheckFeedTarget(project->Options.ExportTarget.str());
    // The password first: a keyring that cannot give it stops the upload before anything else.
    TRssProjectOptions options = project->Options;
    {
        TSecretText password;
        try {
            ReadProjectPassword(options, password);
        } catch (const EPasswordUnavailable& e) {
            throw EPasswordUnavailable(
                std::string(e.what()) +
                "。\nプロジェクト設定でパスワードを入力し直すこともできます");
        }
        options.FtpPassword = password.str();
    }
    const std::string tempFile = workspace_->UploadTempFile();
    WriteFeedFile(*project, tempFile);
    ReportFeedErrors(*project);

    // The upload runs on while the window stays usable: it gets its own copies of the options
    // and the path, and the project is looked up again when it is over.
    auto* form = new TFtpForm(this);
    form->setObjectName(QStringLiteral("FtpForm"));
    form->SetDeleteWhenDone(true);
    connect(form, &TFtpForm::UploadFinished, this, [this, form] { FtpFormUploadFinished(form); });
    runningUpload_ = form;
    uploadProject_ = project;
    form->Upload(tempFile, options);
    options.FtpPassword.wipe();
    updateActions();
}

void TMainForm::FtpFormUploadFinished(TFtpForm* form) {
    const TRssProject* project = uploadProject_;
    // The certificate the user chose to trust stays with the project, whatever became of the
    // upload after the choice.
    if (project && !form->NewlyTrustedCertificate().empty())
        for (TRssProjectList* list : {&rssProjects_, &trashProjects_})
            if (const int index = list->IndexOf(project); index >= 0) {
                list->Items(index)->Options.FtpTrustedCertificate = form->NewlyTrustedCertificate();
                SetModified(true);
            }
    runningUpload_ = nullptr;
    uploadProject_ = nullptr;
    updateActions();
    if (closing_ || destroying_)
        return;
    RunGuarded(this, [&] {
        if (const std::exception_ptr error = form->UploadError())
            std::rethrow_exception(error);
        // Null when the trash that held it was emptied meanwhile.
        if (project && project->Options.ExportOnUpload)
            WriteFeedFile(*project, project->Options.ExportTarget.str());
    });
}

void TMainForm::actImportRssExecute() {
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    {
        TImportRssForm form(this);
        if (form.exec() == QDialog::Accepted) {
            const int before = project->Items.Count();
            ReadRss(*project, form.RssStream());
            if (project->Items.Count() <= before)
                throw std::runtime_error("取り込めるアイテムがありませんでした");
            SetModified(true);
            RefreshItemList();
            SelectItem(0);
        }
    }
    LoadEditor();
}

void TMainForm::actAboutFormExecute() {
    TAboutForm form(this);
    form.exec();
}
