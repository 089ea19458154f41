// The findings of a feed check: one row per finding; a double-click asks for its item.
#pragma once

#include "feed/FeedCheck.h"

#include <QDialog>
#include <vector>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

class TFeedCheckForm : public QDialog {
    Q_OBJECT
public:
    explicit TFeedCheckForm(QWidget* owner);

    // Replaces the list. The form keeps the addresses of the project and its items only to hand
    // them back; the receiver checks that they still exist before using them.
    void ShowFindings(const TRssProject& project, const std::vector<TFeedFinding>& findings);

signals:
    // item is null for a finding on the feed as a whole.
    void findingActivated(const TRssProject* project, const TRssItem* item);

private:
    void lvFindingsDblClick(QTreeWidgetItem* row);

    QLabel* lblSummary = nullptr;
    QTreeWidget* lvFindings = nullptr;
    const TRssProject* project_ = nullptr;
};
