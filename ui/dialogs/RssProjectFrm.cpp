#include "ui/dialogs/RssProjectFrm.h"

// --- to be written with the settings dialog ---
TRssProjectForm::TRssProjectForm(QWidget* owner, const TRssProjectList& rssProjects)
    : QDialog(owner), rssProjects_(rssProjects) {}
TRssProjectForm::~TRssProjectForm() = default;
bool TRssProjectForm::Execute(const TRssProjectOptions& options) {
    options_ = options;
    return exec() == QDialog::Accepted;
}
