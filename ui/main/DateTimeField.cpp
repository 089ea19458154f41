/*
 * Keeps a date or time apart from the text in the line edit and brings the two together only at
 * set moments. Typed text is a draft until Interpret reads it: at Enter, on leaving the field,
 * before a step, and before the calendar opens. Shown gives the one text that stands for the held
 * value, so comparing with it tells whether anything was typed. A change by the user stores the
 * value, calls Show and then emits valueEdited, while SetDate, SetTime and ClearValue stay silent.
 */
#include "ui/main/DateTimeField.h"

#include "text/TypedDateTime.h"
#include "ui/common/QtText.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWidgetAction>
#include <algorithm>

namespace {

// The range for steps and for the calendar: the years that yyyy writes with four digits.
const QDate FirstDate(1, 1, 1);
const QDate LastDate(9999, 12, 31);

} // namespace

TDateTimeField::TDateTimeField(TKind kind, QWidget* parent)
    : QAbstractSpinBox(parent), kind_(kind) {
    setKeyboardTracking(false);
    setAccelerated(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Leaving the field, or Enter, takes what was typed.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { Interpret(); });
}

void TDateTimeField::ClearValue() {
    empty_ = true;
    date_ = QDate();
    time_ = QTime();
    Show();
}

// An invalid date makes the field empty.
void TDateTimeField::SetDate(QDate date) {
    empty_ = !date.isValid();
    date_ = date;
    Show();
}

void TDateTimeField::SetTime(QTime time) {
    empty_ = !time.isValid();
    time_ = time;
    Show();
}

QString TDateTimeField::Shown() const {
    if (empty_)
        return {};
    return kind_ == DateKind ? date_.toString(QStringLiteral("yyyy/MM/dd"))
                             : time_.toString(QStringLiteral("H:mm:ss"));
}

void TDateTimeField::Show() {
    QLineEdit* edit = lineEdit();
    // Setting the text sends the cursor to its end. It goes back to its old offset, or to the end
    // of a shorter text, because the next step picks its part from there.
    const int cursor = edit->cursorPosition();
    edit->setText(Shown());
    edit->setCursorPosition(std::min(cursor, static_cast<int>(edit->text().size())));
    update(); // the arrows follow stepEnabled
}

bool TDateTimeField::Interpret() {
    const QString typed = lineEdit()->text();
    // Makes repeated calls harmless: leaving the field after Enter finds the text already in its
    // own form and reports nothing twice. An untouched blank field returns true as well, so
    // callers still have to test empty_.
    if (typed == Shown())
        return true;
    std::string why;
    if (kind_ == DateKind) {
        TTypedDate d;
        if (ReadTypedDate(FromQString(typed), d, why)) {
            const QDate date(d.Year, d.Month, d.Day);
            // Text that reads as the date already held is only rewritten in the field's form,
            // without a signal. A first value in an empty field counts as a change.
            const bool changed = empty_ || date != date_;
            date_ = date;
            empty_ = false;
            Show();
            if (changed)
                emit valueEdited();
            return true;
        }
    } else {
        TTypedTime t;
        if (ReadTypedTime(FromQString(typed), t, why)) {
            const QTime time(t.Hour, t.Minute, t.Second);
            const bool changed = empty_ || time != time_;
            time_ = time;
            empty_ = false;
            Show();
            if (changed)
                emit valueEdited();
            return true;
        }
    }
    // The old value is shown before the signal goes out: if a handler takes the focus away, the
    // commit this causes finds nothing typed and does not refuse a second time.
    Show();
    emit inputRefused(ToQString(why));
    return false;
}

QValidator::State TDateTimeField::validate(QString& input, int&) const {
    // Anything may be typed; it is read as a whole when committed.
    return input == Shown() ? QValidator::Acceptable : QValidator::Intermediate;
}

// Nothing is repaired here: Interpret either takes the text or puts the held value back.
void TDateTimeField::fixup(QString&) const {}

int TDateTimeField::SectionAtCursor() const {
    const QString text = lineEdit()->text();
    const int cursor = std::min(lineEdit()->cursorPosition(), static_cast<int>(text.size()));
    const QChar separator = kind_ == DateKind ? u'/' : u':';
    // Counts the separators left of the cursor. In 2025/03/15 offset 4 gives 0, the year, and
    // offset 5, just past the slash, gives 1, the month. Extra separators in a draft still give 2
    // at most.
    return std::min(2, static_cast<int>(text.left(cursor).count(separator)));
}

void TDateTimeField::stepBy(int steps) {
    // Typed text is committed first, so the step counts from what the user sees; refused text
    // stops the step. That commit may emit valueEdited before the step emits its own.
    if (!Interpret() || empty_)
        return;
    const int section = SectionAtCursor();
    if (kind_ == DateKind) {
        // Qt shortens the day where the target month lacks it: 2025/01/31 plus one month is
        // 2025/02/28.
        QDate date = section == 0   ? date_.addYears(steps)
                     : section == 1 ? date_.addMonths(steps)
                                    : date_.addDays(steps);
        // The whole date goes to the limit, not just the stepped part: 9999/06/01 plus one year
        // becomes 9999/12/31.
        if (!date.isValid() || date < FirstDate)
            date = FirstDate;
        else if (date > LastDate)
            date = LastDate;
        // At a limit nothing moves, so no change is reported.
        if (date == date_)
            return;
        date_ = date;
    } else {
        // Each part stays in its range, as the old picker's did: the date is another field's.
        int parts[] = {time_.hour(), time_.minute(), time_.second()};
        const int limits[] = {23, 59, 59};
        // No carry into the next part: 10:50:00 with the minutes stepped by 15 becomes 10:59:00,
        // not 11:05:00.
        parts[section] = std::clamp(parts[section] + steps, 0, limits[section]);
        // The milliseconds are not shown but are carried over, so that a step changes one part
        // only.
        const QTime time(parts[0], parts[1], parts[2], time_.msec());
        if (time == time_)
            return;
        time_ = time;
    }
    Show();
    emit valueEdited();
}

QAbstractSpinBox::StepEnabled TDateTimeField::stepEnabled() const {
    // The limits are not looked at here: the arrows stay enabled there and stepBy does the
    // clamping.
    if (empty_ || isReadOnly() || !isEnabled())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

void TDateTimeField::focusInEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusInEvent(event);
    // Arriving by Enter from the field before, as by Tab, the whole value is selected: what is
    // typed then replaces it instead of running into it.
    if (event->reason() == Qt::OtherFocusReason || event->reason() == Qt::ShortcutFocusReason)
        selectAll();
}

void TDateTimeField::keyPressEvent(QKeyEvent* event) {
    const bool altDown = event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier;
    // Caught before the base class, which would take the Down key as a step.
    if (kind_ == DateKind && (altDown || event->key() == Qt::Key_F4)) {
        ShowCalendar();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

QCalendarWidget* TDateTimeField::calendarWidget() {
    if (!calendar_) {
        calendarMenu_ = new QMenu(this);
        calendarMenu_->setObjectName(QStringLiteral("pmCalendar"));
        calendar_ = new QCalendarWidget(calendarMenu_);
        calendar_->setObjectName(QStringLiteral("calendar"));
        calendar_->setMinimumDate(FirstDate);
        calendar_->setMaximumDate(LastDate);
        calendar_->setGridVisible(true);
        auto* action = new QWidgetAction(calendarMenu_);
        action->setDefaultWidget(calendar_);
        calendarMenu_->addAction(action);
        // One pick can raise both clicked and activated. The second call finds the date already
        // held and returns without a signal.
        connect(calendar_, &QCalendarWidget::clicked, this,
                [this](QDate date) { CalendarPicked(date); });
        connect(calendar_, &QCalendarWidget::activated, this,
                [this](QDate date) { CalendarPicked(date); });
    }
    return calendar_;
}

void TDateTimeField::ShowCalendar() {
    // The test for an empty field comes before Interpret, so a draft typed into an empty field is
    // left unread and no calendar opens.
    if (kind_ != DateKind || !isEnabled() || empty_ || !Interpret())
        return;
    QCalendarWidget* calendar = calendarWidget();
    calendar->setSelectedDate(date_);
    calendarMenu_->popup(mapToGlobal(QPoint(0, height())));
    calendar->setFocus();
}

void TDateTimeField::CalendarPicked(QDate date) {
    calendarMenu_->close();
    // With this reason focusInEvent does not select the whole text, so the cursor still marks a
    // part to step.
    setFocus(Qt::PopupFocusReason);
    if (!date.isValid() || date == date_)
        return;
    date_ = date;
    empty_ = false;
    Show();
    emit valueEdited();
}

QSize TDateTimeField::sizeHint() const {
    // The style may set the font, so it has to be applied before the text is measured.
    ensurePolished();
    const QString widest =
        kind_ == DateKind ? QStringLiteral("0000/00/00") : QStringLiteral("00:00:00");
    const QFontMetrics fm(font());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize text(fm.horizontalAdvance(widest + QStringLiteral("  ")),
                     lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text + QSize(20, 0), this);
}

QSize TDateTimeField::minimumSizeHint() const {
    return sizeHint();
}
