// The about box: program icon, version, notice and home page link.
#pragma once

#include <QDialog>

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner);
    ~TAboutForm() override;
};
