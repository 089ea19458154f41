// The feed commands of the main window: save, export, upload, import, and the about box.
#include "ui/main/MainFrm.h"

#include "feed/RssReader.h"
#include "feed/RssWriter.h"
#include "platform/Cp932.h"
#include "ui/common/SjisQt.h"
#include "ui/dialogs/AboutFrm.h"
#include "ui/dialogs/ImportRssFrm.h"
#include "ui/main/ItemListModel.h"
#include "upload/FtpFrm.h"

#include <QFileDialog>
#include <QTimer>
#include <stdexcept>

namespace {

template <typename F> class TScopeExit {
public:
    explicit TScopeExit(F f) : f_(std::move(f)) {}
    ~TScopeExit() { f_(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F f_;
};

} // namespace

bool TMainForm::ProjectStillExists(const TRssProject* project) const {
    return rssProjects_.IndexOf(project) >= 0 || trashProjects_.IndexOf(project) >= 0;
}

void TMainForm::actSaveFilesExecute() {
    CommitItemEdits();
    SaveProjectFiles();
    UpdateCaption(); // the flags are clear now, even if the feed below cannot be written
    if (const TRssProject* project = SelectedProject(); project && project->Options.ExportOnSave)
        WriteRss(*project, SjisToFileName(project->Options.ExportTarget.str()));
    UpdateCaption();
}

QString TMainForm::RunSaveDialog1() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("rdf"));
    dialog.setNameFilter(QStringLiteral("RDFファイル (*.rdf);;XMLファイル (*.xml);;"
                                        "対応ファイル (*.rdf *.xml);;すべてのファイル (*)"));
    if (!lastExportName_.isEmpty())
        dialog.selectFile(lastExportName_);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString name = dialog.selectedFiles().value(0);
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
    WriteRss(*project, QStringToFileName(name));
    ReportFeedErrors(*project);
}

void TMainForm::actUploadFileExecute() {
    CommitItemEdits();
    TRssProject* project = SelectedProject();
    if (!project)
        return;
    const std::string tempFile = QStringToFileName(dataFolder_ + QStringLiteral("/$temp.rdf"));
    WriteRss(*project, tempFile);
    ReportFeedErrors(*project);

    // Upload runs the event loop until it is over: the window stays usable meanwhile, so the
    // upload gets its own copies of the options and the path, and the project is looked up
    // again afterwards instead of being trusted to still exist.
    const TRssProjectOptions options = project->Options;
    const size_t slot = uploadProjects_.size();
    uploadProjects_.push_back(project);
    ++uploadDepth_;
    TScopeExit leave([this, slot] {
        uploadProjects_.resize(slot);
        if (--uploadDepth_ == 0 && closeAfterUpload_) {
            closeAfterUpload_ = false;
            QTimer::singleShot(0, this, [this] { close(); });
        }
    });
    updateActions();

    auto* form = new TFtpForm(this);
    form->setObjectName(QStringLiteral("FtpForm"));
    try {
        form->Upload(tempFile, options);
    } catch (...) {
        if (closeAfterUpload_)
            return; // aborted because the window is closing: no news for the user
        throw;
    }
    if (uploadProjects_[slot] == nullptr || !ProjectStillExists(project))
        return; // the trash that held it was emptied meanwhile
    if (project->Options.ExportOnUpload)
        WriteRss(*project, SjisToFileName(project->Options.ExportTarget.str()));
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
                throw std::runtime_error(Cp932FromUtf8("取り込めるアイテムがありませんでした"));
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
