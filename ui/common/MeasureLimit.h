// Fields that stop taking input at the project settings' limit (the byte measure of
// Cp932Length), so that nothing is cut unseen when the dialog is confirmed: what would go past
// the limit is left out of the typed or pasted text, at the cursor.
#pragma once

#include <cstddef>

class QLineEdit;
class QPlainTextEdit;
class QString;

// The measure of a field's text as the model keeps it; a memo's line breaks count as CR LF.
size_t FieldMeasure(const QString& text, bool lineBreaksAsCrLf = false);

void LimitMeasure(QLineEdit* edit, size_t limit);
void LimitMeasure(QPlainTextEdit* memo, size_t limit);
