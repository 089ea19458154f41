#include "ui/dialogs/ImportRssFrm.h"

// --- to be written with the import dialog ---
TImportRssForm::TImportRssForm(QWidget* owner) : QDialog(owner) {}
TImportRssForm::~TImportRssForm() = default;
const std::string& TImportRssForm::RssStream() const {
    static const std::string empty;
    return empty;
}
