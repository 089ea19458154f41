// The item editor's date and time fields: they take a date or time as a person types it, step the
// part under the cursor with the arrow keys and the wheel, and offer a calendar for the date.
#pragma once

#include <QAbstractSpinBox>
#include <QDate>
#include <QTime>

class QCalendarWidget;
class QMenu;

// Qt's own pickers edit their text section by section, so that a date typed whole over a
// selection lands in the wrong sections (2025/03/15 became 2025/12/03). This field reads the whole
// text when it is committed (Enter, leaving the field): what does not read as a date or time is
// refused with a reason, and the field shows its value again.
class TDateTimeField : public QAbstractSpinBox {
    Q_OBJECT
public:
    enum TKind { DateKind, TimeKind };

    TDateTimeField(TKind kind, QWidget* parent = nullptr);

    // No value: the field is blank (the editor shows no item).
    void ClearValue();
    void SetDate(QDate date);
    void SetTime(QTime time);
    bool IsEmpty() const { return empty_; }
    QDate date() const { return date_; }
    QTime time() const { return time_; }

    // Takes what was typed. True when the text reads (the field then holds what it says and shows
    // it in its own form; valueEdited tells when that changed the value) or was not changed; false
    // when it does not read: the field shows its value again and inputRefused says why.
    bool Interpret();

    // The date field's drop-down calendar (made on first use).
    QCalendarWidget* calendarWidget();
    void ShowCalendar();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the value: typed and committed, stepped, or picked from the calendar.
    void valueEdited();
    // What was typed is no date or time; why says so in the user's words.
    void inputRefused(const QString& why);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString Shown() const;
    void Show();
    // The part of the text the cursor is in: 0 year or hour, 1 month or minute, 2 day or second.
    int SectionAtCursor() const;
    void CalendarPicked(QDate date);

    TKind kind_;
    bool empty_ = true;
    QDate date_;
    QTime time_;
    QMenu* calendarMenu_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
};
