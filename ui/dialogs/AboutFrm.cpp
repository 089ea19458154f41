#include "ui/dialogs/AboutFrm.h"

// --- to be written with the about box ---
TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner) {}
TAboutForm::~TAboutForm() = default;
