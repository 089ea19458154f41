#include "ui/common/MeasureLimit.h"

#include "text/UnicodeText.h"
#include "ui/common/QtText.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

#include <algorithm>
#include <memory>

namespace {

// The measure of the one character that ends at end (a surrogate pair is one character); a
// memo's line break is the model's CR LF.
size_t CharBefore(const QString& text, qsizetype end, qsizetype& start, bool crLf) {
    start = end - 1;
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
        --start;
    if (text[start] == u'\n')
        return crLf ? 2 : 1;
    return Cp932Length(FromQString(text.mid(start, end - start)));
}

// How many UTF-16 units before cursor to leave out so that the measure drops by excess.
qsizetype UnitsToDrop(const QString& text, qsizetype cursor, size_t excess, bool crLf) {
    size_t dropped = 0;
    qsizetype start = cursor;
    while (dropped < excess && start > 0) {
        qsizetype charStart = 0;
        dropped += CharBefore(text, start, charStart, crLf);
        start = charStart;
    }
    return cursor - start;
}

} // namespace

size_t FieldMeasure(const QString& text, bool lineBreaksAsCrLf) {
    const std::string utf8 = FromQString(text);
    size_t measure = Cp932Length(utf8);
    if (lineBreaksAsCrLf)
        measure += static_cast<size_t>(text.count(u'\n'));
    return measure;
}

void LimitMeasure(QLineEdit* edit, size_t limit) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, limit](const QString& text) {
        const size_t measure = FieldMeasure(text);
        if (measure <= limit)
            return;
        const qsizetype cursor = edit->cursorPosition();
        const qsizetype drop = UnitsToDrop(text, cursor, measure - limit, false);
        QString kept = text;
        kept.remove(cursor - drop, drop);
        // Text that was over the limit before this edit is cut at the end.
        while (FieldMeasure(kept) > limit && !kept.isEmpty())
            kept.chop(kept.size() >= 2 && kept.back().isLowSurrogate() ? 2 : 1);
        edit->setText(kept);
        edit->setCursorPosition(static_cast<int>(std::min(cursor - drop, kept.size())));
    });
}

void LimitMeasure(QPlainTextEdit* memo, size_t limit) {
    auto busy = std::make_shared<bool>(false);
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, limit, busy] {
        if (*busy)
            return;
        const QString text = memo->toPlainText();
        const size_t measure = FieldMeasure(text, true);
        if (measure <= limit)
            return;
        *busy = true;
        QTextCursor cursor = memo->textCursor();
        const qsizetype at = cursor.position();
        const qsizetype drop = UnitsToDrop(text, at, measure - limit, true);
        cursor.setPosition(static_cast<int>(at - drop));
        cursor.setPosition(static_cast<int>(at), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // Text that was over the limit before this edit is cut at the end.
        while (FieldMeasure(memo->toPlainText(), true) > limit) {
            QTextCursor end(memo->document());
            end.movePosition(QTextCursor::End);
            end.deletePreviousChar();
        }
        memo->setTextCursor(cursor);
        *busy = false;
    });
}
