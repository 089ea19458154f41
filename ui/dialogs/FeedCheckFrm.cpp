/*
 * Lists a feed check's findings in a table and turns a double-click on a row into a signal.
 * ShowFindings refills the title, the summary and the rows, and stores the address of each
 * finding's item in its row. lvFindingsDblClick reads that address back and emits it with the
 * project's address, without looking into either object.
 */
#include "ui/dialogs/FeedCheckFrm.h"

#include "ui/common/QtText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int ItemRole = Qt::UserRole;

} // namespace

TFeedCheckForm::TFeedCheckForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FeedCheckFrm"));
    setWindowTitle(QStringLiteral("フィードの検査"));
    resize(800, 320);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    lvFindings = new QTreeWidget(this);
    lvFindings->setObjectName(QStringLiteral("lvFindings"));
    lvFindings->setRootIsDecorated(false);
    lvFindings->setUniformRowHeights(true);
    lvFindings->setHeaderLabels(
        {QStringLiteral("種類"), QStringLiteral("対象"), QStringLiteral("内容")});
    // The message column takes what the other two leave: of 800 pixels, roughly 800 - 70 - 220 =
    // 510.
    lvFindings->header()->setStretchLastSection(true);
    lvFindings->setColumnWidth(0, 70);
    lvFindings->setColumnWidth(1, 220);
    connect(lvFindings, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row) { lvFindingsDblClick(row); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる"));
    // The Close button has the reject role, so its click arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(lvFindings, 1);
    layout->addWidget(buttons);
}

void TFeedCheckForm::ShowFindings(const TRssProject& project,
                                  const std::vector<TFeedFinding>& findings) {
    project_ = &project;
    setWindowTitle(QStringLiteral("フィードの検査 - ") + ToQString(project.GetTitle()));
    const int errors = CountErrors(findings);
    // Whatever is not an error counts as a warning: 5 findings with 2 errors give 3 warnings.
    const int warnings = static_cast<int>(findings.size()) - errors;
    lblSummary->setText(findings.empty()
                            ? QStringLiteral("問題は見つかりませんでした。")
                            : QStringLiteral("エラー %1 件、警告 %2 件").arg(errors).arg(warnings));

    const QIcon errorIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warningIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    lvFindings->clear();
    for (const TFeedFinding& f : findings) {
        auto* row = new QTreeWidgetItem(lvFindings);
        const bool error = f.Level == TFindingLevel::Error;
        row->setIcon(0, error ? errorIcon : warningIcon);
        row->setText(0, ToQString(LevelName(f.Level)));
        row->setText(1, ToQString(FindingSubject(project, f)));
        row->setText(2, ToQString(f.Message));
        row->setToolTip(2, row->text(2));
        // With 3 items, indexes 0 to 2 find an item; -1 or 3 gives null, which the signal passes
        // on as it is.
        const TRssItem* item =
            f.Item >= 0 && f.Item < project.Items.Count() ? project.Items.Items(f.Item) : nullptr;
        // The address is stored as a quintptr, and lvFindingsDblClick must ask for the same type
        // to get it back.
        row->setData(0, ItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    }
    if (lvFindings->topLevelItemCount() > 0)
        lvFindings->setCurrentItem(lvFindings->topLevelItem(0));
}

void TFeedCheckForm::lvFindingsDblClick(QTreeWidgetItem* row) {
    // project_ stays null until the first ShowFindings.
    if (!row || !project_)
        return;
    const auto* item = reinterpret_cast<const TRssItem*>(row->data(0, ItemRole).value<quintptr>());
    emit findingActivated(project_, item);
}
