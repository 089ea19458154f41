// The feed commands of the main window: save, export, upload, import, and the about box.
#include "ui/main/MainFrm.h"

#include "model/Passwords.h"
#include "publish/Jobs.h"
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

    // The upload runs on while the window stays usable: it has its own copies of what it sends,
    // and the project is looked up again when it is over.
    auto* form = new TFtpForm(this);
    form->setObjectName(QStringLiteral("FtpForm"));
    form->SetDeleteWhenDone(true);
    connect(form, &TFtpForm::UploadFinished, this, [this, form] { FtpFormUploadFinished(form); });
    runningUpload_ = form;
    uploadProject_ = project;
    form->Upload(std::move(upload));
    updateActions();
}

void TMainForm::FtpFormUploadFinished(TFtpForm* form) {
    const TRssProject* project = uploadProject_;
    // The certificate the user chose to trust stays with the project, whatever became of the
    // upload after the choice.
    if (project && !form->NewlyTrustedCertificate().empty())
        for (TRssProjectList* list : {&rssProjects_, &trashProjects_})
            if (const int index = list->IndexOf(project); index >= 0) {
                list->Items(index)->Options.Ftp.TrustedCertificate =
                    form->NewlyTrustedCertificate();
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
            ImportFeed(*project, form.RssStream());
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
