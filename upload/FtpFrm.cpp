#include "upload/FtpFrm.h"

#include <stdexcept>

// --- to be written with the upload window ---
TFtpForm::TFtpForm(QWidget* owner) : QDialog(owner) {}
TFtpForm::~TFtpForm() = default;
bool TFtpForm::Upload(const std::string&, const TRssProjectOptions&) { throw std::logic_error("not implemented yet"); }
bool TFtpForm::IsUploading() const { return false; }
void TFtpForm::btnAbortClick() { hide(); }
