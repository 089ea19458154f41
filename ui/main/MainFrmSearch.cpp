// The search of the item list: the field above the list shows only the items it finds, and
// "find next" goes on to the next item found, through every project.
#include "ui/main/MainFrm.h"

#include "ui/main/ItemListModel.h"
#include "ui/main/ItemListView.h"
#include "ui/main/ProjectTreeModel.h"
#include "ui/main/RssTreeView.h"

#include <QLineEdit>
#include <QStatusBar>
#include <algorithm>

void TMainForm::CreateSearchField(QWidget* panel) {
    edtSearch = new QLineEdit(panel);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("検索: タイトル、URL、記述 (Ctrl+F)"));
    edtSearch->setClearButtonEnabled(true);
    edtSearch->installEventFilter(this);
    ConnectHandler(edtSearch, &QLineEdit::textChanged, &TMainForm::edtSearchChange);
}

void TMainForm::edtSearchChange() {
    const TRssItem* selected = SelectedItem();
    CommitItemEdits(); // the editor's item may leave the list
    itemModel_->Pin(nullptr);
    {
        TUpdating updating(*this);
        itemModel_->SetFilter(edtSearch->text());
    }
    // The item being shown stays selected while the search finds it.
    const int row = itemModel_->RowOf(selected);
    SelectRow(row >= 0 ? row : 0);
    if (SelectedItem() != selected)
        LoadEditor();
    if (!edtSearch->text().isEmpty() && itemModel_->rowCount() == 0 && itemModel_->Project())
        statusBar()->showMessage(QStringLiteral("このプロジェクトには見つかりませんでした"), 5000);
    else
        statusBar()->clearMessage();
}

bool TMainForm::edtSearchKeyDown(int key) {
    if (key == Qt::Key_Escape) {
        // Escape clears the search; pressed again, it goes back to the list.
        if (edtSearch->text().isEmpty())
            ItemListView->setFocus();
        else
            edtSearch->clear();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        actFindNextExecute();
        return true;
    }
    return false;
}

void TMainForm::actFindExecute() {
    // The items are folded for the search now, so that the first key typed does not wait for it.
    if (const TRssProject* project = SelectedProject())
        itemModel_->Filter().Prepare(*project);
    edtSearch->setFocus(Qt::ShortcutFocusReason);
    edtSearch->selectAll();
}

void TMainForm::actFindNextExecute() {
    if (edtSearch->text().trimmed().isEmpty())
        return;
    TItemFilter& filter = itemModel_->Filter();
    // The projects in tree order, from the one shown, round to it again.
    std::vector<TRssProject*> projects;
    for (const TRssProjectList* list : {&rssProjects_, &trashProjects_})
        for (int i = 0; i < list->Count(); ++i)
            projects.push_back(list->Items(i));
    if (projects.empty())
        return;
    TRssProject* current = SelectedProject();
    const auto at = std::find(projects.begin(), projects.end(), current);
    const size_t start = at == projects.end() ? 0 : static_cast<size_t>(at - projects.begin());
    const TRssItem* selected = SelectedItem();
    const int from = current && selected ? current->Items.IndexOf(selected) + 1 : 0;
    for (size_t k = 0; k <= projects.size(); ++k) {
        TRssProject* project = projects[(start + k) % projects.size()];
        if (!project)
            continue;
        const bool first = k == 0 && project == current;
        const bool last = k == projects.size(); // the shown project again, before its selection
        const int begin = first ? from : 0;
        const int end = last ? (project == current ? from - 1 : 0) : project->Items.Count();
        for (int i = begin; i < end; ++i) {
            TRssItem* item = project->Items.Items(i);
            if (!filter.Matches(*item))
                continue;
            if (project != current) {
                // The node's handlers commit the editor and fill the list with what it finds.
                RssTreeView->setCurrentIndex(treeModel_->ProjectNode(project));
                if (SelectedProject() != project)
                    return;
            } else {
                CommitItemEdits();
            }
            SelectItem(item);
            LoadEditor();
            statusBar()->clearMessage();
            return;
        }
    }
    statusBar()->showMessage(
        selected && filter.Matches(*selected)
            ? QStringLiteral("ほかには見つかりませんでした")
            : QStringLiteral("「%1」は見つかりませんでした").arg(edtSearch->text().trimmed()),
        5000);
}
