#include "ui/main/MainFrm.h"

TMainForm::TMainForm(const QString& dataFolder, QWidget* parent)
    : QMainWindow(parent), dataFolder_(dataFolder) {
    setWindowTitle(QStringLiteral("Corvane"));
    resize(588, 467);
}

TMainForm::~TMainForm() = default;
