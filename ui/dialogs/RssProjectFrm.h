// The project settings dialog: edits a copy of one project's settings record.
#pragma once

#include "model/RssObj.h"

#include <QDialog>

class TRssProjectForm : public QDialog {
    Q_OBJECT
public:
    // rssProjects: the active projects, offered by the FTP copy menu; read only.
    TRssProjectForm(QWidget* owner, const TRssProjectList& rssProjects);
    ~TRssProjectForm() override;

    // Shows the dialog modally on a copy of options; true when closed with OK.
    bool Execute(const TRssProjectOptions& options);
    const TRssProjectOptions& Options() const { return options_; }

private:
    const TRssProjectList& rssProjects_;
    TRssProjectOptions options_;
};
