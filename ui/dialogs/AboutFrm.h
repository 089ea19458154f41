// The about box: program icon, version, notice and home page link.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner);
    ~TAboutForm() override;

    // Escape and the close box answer like the one button: OK.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormCreate();
    void UrlLabelMouseEnter();
    void UrlLabelMouseLeave();
    void UrlLabelClick();

    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* NoticeLabel = nullptr;
    QLabel* UrlLabel = nullptr;
    QPushButton* OKButton = nullptr;
    // Whether this box has pushed the hand onto the application's cursor stack.
    bool handCursorSet_ = false;
};
