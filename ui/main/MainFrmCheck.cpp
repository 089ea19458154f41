// The feed check and preview of the main window, and the warning when a faulty feed goes out.
#include "ui/main/MainFrm.h"

#include "feed/FeedCheck.h"
#include "feed/RssWriter.h"
#include "ui/common/QtText.h"
#include "ui/dialogs/FeedCheckFrm.h"
#include "ui/dialogs/FeedPreviewFrm.h"
#include "ui/main/ItemListView.h"
#include "ui/main/RssTreeView.h"

#include <QApplication>
#include <QStatusBar>
#include <QTreeView>

namespace {

void ShowOnTop(QDialog* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

void TMainForm::actCheckFeedExecute() {
    CommitItemEdits(); // what the user typed is what an upload would send
    const TRssProject* project = SelectedProject();
    if (!project)
        return;
    const std::vector<TFeedFinding> findings = CheckFeed(*project);
    if (!checkForm_) {
        // A window of its own, not one that stays over this window: a double-click on a finding
        // brings this window, with the item, to the front.
        checkForm_ = new TFeedCheckForm(nullptr);
        connect(checkForm_, &TFeedCheckForm::findingActivated, this,
                [this](const TRssProject* p, const TRssItem* item) {
                    RunHandler([&] { FeedFindingActivated(p, item); });
                });
    }
    checkForm_->ShowFindings(*project, findings);
    ShowOnTop(checkForm_);
}

void TMainForm::actPreviewFeedExecute() {
    CommitItemEdits();
    const TRssProject* project = SelectedProject();
    if (!project)
        return;
    if (!previewForm_)
        previewForm_ = new TFeedPreviewForm(this);
    previewForm_->ShowFeed(ToQString(project->GetTitle()), BuildRss(*project));
    ShowOnTop(previewForm_);
}

// The list holds addresses from the time of the check: the project and the item are looked up
// again, since either may have been deleted meanwhile.
void TMainForm::FeedFindingActivated(const TRssProject* project, const TRssItem* item) {
    // A dialog of this window is open: it is answered before anything else changes here.
    if (QApplication::activeModalWidget())
        return;
    if (rssProjects_.IndexOf(project) < 0 && trashProjects_.IndexOf(project) < 0)
        return;
    if (SelectedProject() != project) {
        // The node's handlers commit the editor and refill the list.
        if (const QModelIndex node = treeModel_->ProjectNode(project); node.isValid())
            RssTreeView->setCurrentIndex(node);
        if (SelectedProject() != project)
            return;
    }
    const int row = item ? project->Items.IndexOf(item) : -1;
    if (row < 0)
        return;
    CommitItemEdits();
    SelectItem(project->Items.Items(row));
    LoadEditor();
    raise();
    activateWindow();
    ItemListView->setFocus();
}

void TMainForm::ReportFeedErrors(const TRssProject& project) {
    const int errors = CountErrors(CheckFeed(project));
    if (errors == 0)
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(
            QStringLiteral(
                "このフィードにはエラーが %1 件あります（「フィードを検査」で確認できます）")
                .arg(errors));
}
