// The item list and the item editor: rows, loading and committing fields, the deferred re-sort,
// and the commands on items.
#include "ui/main/MainFrm.h"

#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/ScopeGuard.h"
#include "ui/common/QtText.h"
#include "ui/main/DateTimeField.h"
#include "ui/main/EditCommands.h"
#include "ui/main/ItemListModel.h"
#include "ui/main/ItemListView.h"
#include "ui/main/ItemMimeData.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace {

// Compares the decoded parts instead of the raw numbers: two values that both decode to
// 10:00:00.000 of the same day are equal here even if their last bits differ.
bool SameDateTime(TDateTime a, TDateTime b) {
    const TDateTimeParts x = DecodeDateTime(a);
    const TDateTimeParts y = DecodeDateTime(b);
    return x.Year == y.Year && x.Month == y.Month && x.Day == y.Day && x.Hour == y.Hour &&
           x.Minute == y.Minute && x.Second == y.Second && x.MilliSecond == y.MilliSecond;
}

// A description as one text, each line followed by CR LF: the form in which changes are seen.
std::string JoinLines(const TStringList& lines) {
    // The last line gets its break too, so an empty list gives "" while a list of one empty line
    // gives CR LF, and the two count as different.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// The memo shows every line followed by a line break, and reading it back drops the empty text
// after the last break, so that any list of lines, empty lines at the end included, survives
// being shown and read back.
QString DescriptionToMemo(const TStringList& lines) {
    // The list {"a", ""} becomes "a", break, break. DescriptionLines is the reverse and must
    // change together with this, as the commits also compare the memo's text with this result.
    QString text;
    for (const std::string& line : lines) {
        text += ToQString(line);
        text += u'\n';
    }
    return text;
}

// A field's text for the model. Text that still reads as it was loaded keeps its bytes, so bytes
// without a Unicode form of their own are never rewritten by a commit of an unchanged field.
std::string FieldText(const QString& text, const std::string& stored) {
    // The comparison is made on the shown form, because that is all the user could have changed;
    // the stored bytes are replaced only when it differs.
    if (text == ToQString(stored))
        return stored;
    return FromQString(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Building the editor

void TMainForm::CreateEditor(QWidget* panel) {
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    // The drop-down lists hold the input history, so Enter must not add entries of its own
    // (NoInsert). An editable box gets a completer by default, which would finish typed text from
    // old entries; it can be removed only after setEditable has created the line edit.
    auto makeCombo = [&](const char* name) {
        auto* combo = new QComboBox(panel);
        combo->setObjectName(QString::fromLatin1(name));
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        combo->installEventFilter(this);
        return combo;
    };
    // The buddy makes the Alt key of the caption move the focus to the field.
    auto makeLabel = [&](const QString& caption, QWidget* buddy, int row) {
        auto* label = new QLabel(caption, panel);
        label->setBuddy(buddy);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };

    cbItemTitle = makeCombo("cbItemTitle");
    makeLabel(QStringLiteral("タイトル(&L):"), cbItemTitle, 0)->setObjectName("lblItemTitle");
    grid->addWidget(cbItemTitle, 0, 1);
    ConnectHandler(cbItemTitle, &QComboBox::editTextChanged, &TMainForm::cbItemTitleChange);

    cbItemUrl = makeCombo("cbItemUrl");
    makeLabel(QStringLiteral("URL(&U):"), cbItemUrl, 1)->setObjectName("lblItemUrl");
    grid->addWidget(cbItemUrl, 1, 1);
    ConnectHandler(cbItemUrl, &QComboBox::editTextChanged, &TMainForm::cbItemUrlChange);

    auto* dateRow = new QHBoxLayout();
    dateRow->setSpacing(4);
    dtpItemDate = new TDateTimeField(TDateTimeField::DateKind, panel);
    dtpItemDate->setObjectName(QStringLiteral("dtpItemDate"));
    dtpItemDate->installEventFilter(this);
    ConnectHandler(dtpItemDate, &TDateTimeField::valueEdited, &TMainForm::dtpItemDateChange);
    connect(dtpItemDate, &TDateTimeField::inputRefused, this,
            [this](const QString& why) { DateTimeRefused(dtpItemDate, why); });
    btnDateCalendar = new QToolButton(panel);
    btnDateCalendar->setObjectName(QStringLiteral("btnDateCalendar"));
    btnDateCalendar->setArrowType(Qt::DownArrow);
    btnDateCalendar->setToolTip(QStringLiteral("カレンダー (Alt+↓)"));
    // Without a focus of its own the button leaves the focus in the field being edited, and it
    // stays out of the tab order below.
    btnDateCalendar->setFocusPolicy(Qt::NoFocus);
    connect(btnDateCalendar, &QToolButton::clicked, this,
            [this] { RunHandler([this] { dtpItemDate->ShowCalendar(); }); });
    dtpItemTime = new TDateTimeField(TDateTimeField::TimeKind, panel);
    dtpItemTime->setObjectName(QStringLiteral("dtpItemTime"));
    dtpItemTime->installEventFilter(this);
    ConnectHandler(dtpItemTime, &TDateTimeField::valueEdited, &TMainForm::dtpItemTimeChange);
    connect(dtpItemTime, &TDateTimeField::inputRefused, this,
            [this](const QString& why) { DateTimeRefused(dtpItemTime, why); });
    btnSetDateTime = new QToolButton(panel);
    btnSetDateTime->setObjectName(QStringLiteral("btnSetDateTime"));
    btnSetDateTime->setText(QStringLiteral(">"));
    ConnectHandler(btnSetDateTime, &QToolButton::clicked, &TMainForm::btnSetDateTimeClick);
    dateRow->addWidget(dtpItemDate);
    dateRow->addWidget(btnDateCalendar);
    dateRow->addWidget(dtpItemTime);
    dateRow->addWidget(btnSetDateTime);
    dateRow->addStretch(1);
    makeLabel(QStringLiteral("更新日時(&D):"), dtpItemDate, 2)->setObjectName("lblItemDateTime");
    grid->addLayout(dateRow, 2, 1);

    memItemDescription = new QPlainTextEdit(panel);
    memItemDescription->setObjectName(QStringLiteral("memItemDescription"));
    memItemDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
    memItemDescription->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memItemDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next field instead of putting a tab character into the description.
    memItemDescription->setTabChangesFocus(true);
    memItemDescription->installEventFilter(this);
    ConnectHandler(memItemDescription, &QPlainTextEdit::textChanged,
                   &TMainForm::memItemDescriptionChange);
    auto* lblDescription = new QLabel(QStringLiteral("記述(&X):"), panel);
    lblDescription->setObjectName(QStringLiteral("lblItemDescription"));
    lblDescription->setBuddy(memItemDescription);
    grid->addWidget(lblDescription, 3, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(memItemDescription, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);

    pmSetDateTime = new QMenu(this);
    pmSetDateTime->setObjectName(QStringLiteral("pmSetDateTime"));
    QAction* pmiSetNow = pmSetDateTime->addAction(QStringLiteral("現在日時をセットする(&N)"));
    pmiSetNow->setObjectName(QStringLiteral("pmiSetNow"));
    ConnectHandler(pmiSetNow, &QAction::triggered, &TMainForm::pmiSetNowClick);
    QAction* pmiSetTimeZero = pmSetDateTime->addAction(QStringLiteral("時刻を 00:00 にする(&Z)"));
    pmiSetTimeZero->setObjectName(QStringLiteral("pmiSetTimeZero"));
    ConnectHandler(pmiSetTimeZero, &QAction::triggered, &TMainForm::pmiSetTimeZeroClick);

    // Each call places its second widget right behind its first, so the chain has to be built from
    // front to back.
    setTabOrder(cbItemTitle, cbItemUrl);
    setTabOrder(cbItemUrl, dtpItemDate);
    setTabOrder(dtpItemDate, dtpItemTime);
    setTabOrder(dtpItemTime, btnSetDateTime);
    setTabOrder(btnSetDateTime, memItemDescription);
}

// Focus and keys of the editor fields.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // While the window is being destroyed no handler may run, as it would reach for the selection,
    // the models and the edit stack.
    if (destroying_)
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // A drop-down list or another window taking the focus is no leaving of the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason ||
            editorLoading_)
            return false;
        // The date and time fields have no branch here, because they commit as soon as valueEdited
        // arrives. False is returned in every case, so the field still handles the loss of focus
        // itself.
        if (watched == cbItemTitle)
            RunHandler(&TMainForm::cbItemTitleExit);
        else if (watched == cbItemUrl)
            RunHandler(&TMainForm::cbItemUrlExit);
        else if (watched == memItemDescription)
            RunHandler(&TMainForm::memItemDescriptionExit);
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The Enter key of the number pad carries KeypadModifier, so that one is masked out. Keys
        // with Shift, Ctrl or Alt go to the field untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // Stays false unless a handler reports that it used the key; true keeps the key from the
        // field. The memo has no branch, so Enter remains a line break there.
        bool handled = false;
        if (watched == edtSearch)
            RunHandler([&] { handled = edtSearchKeyDown(key->key()); });
        else if (watched == cbItemTitle)
            RunHandler([&] { handled = cbItemTitleKeyDown(key->key()); });
        else if (watched == cbItemUrl)
            RunHandler([&] { handled = cbItemUrlKeyDown(key->key()); });
        else if (watched == dtpItemDate)
            RunHandler([&] { handled = dtpItemDateKeyDown(key->key()); });
        else if (watched == dtpItemTime)
            RunHandler([&] { handled = dtpItemTimeKeyDown(key->key()); });
        return handled;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Rows

int TMainForm::SelectedRow() const {
    // With nothing selected the -1 goes on to RowItem, which relies on ItemAt giving null for it.
    // That is why the callers test only the item and not the row.
    const QModelIndexList rows = ItemListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Gives null while the list still shows another project than the one selected in the tree, and for
// a row whose item has already left the project. The direct comparison is the quick way for an
// unfiltered list. During a search row 2 may hold the project's item 7; then the comparison fails
// and IndexOf decides.
TRssItem* TMainForm::RowItem(int row) const {
    TRssProject* project = SelectedProject();
    if (!project || project != itemModel_->Project())
        return nullptr;
    TRssItem* item = itemModel_->ItemAt(row);
    if (!item)
        return nullptr;
    // The rows keep the order of the last rebuild; a search shows some of the items only.
    if (row < project->Items.Count() && project->Items.Items(row) == item)
        return item;
    return project->Items.IndexOf(item) >= 0 ? item : nullptr;
}

TRssItem* TMainForm::SelectedItem() const {
    return RowItem(SelectedRow());
}

bool TMainForm::ItemListHasFocus() const {
    return ItemListView->hasFocus();
}

// The selection moves under TUpdating, so ItemListViewSelectItem ignores it and the editor keeps
// its contents. A caller that wants the editor to follow calls LoadEditor afterwards.
void TMainForm::RefreshItemList() {
    TUpdating updating(*this);
    itemModel_->Show(SelectedProject());
    // A list with rows always has one selected; the callers select another where they mean to.
    SelectRow(0);
}

void TMainForm::RefreshItemRow(const TRssItem* item) {
    itemModel_->RefreshRow(itemModel_->RowOf(item));
}

// A row past the end becomes the last one: with 4 rows left, row 4 selects row 3. A negative row
// leaves the selection as it is. The whole row is selected, since SelectedRow looks for fully
// selected rows.
void TMainForm::SelectRow(int row) {
    const int rows = itemModel_->rowCount();
    if (row < 0 || rows == 0)
        return;
    const QModelIndex index = itemModel_->index(std::min(row, rows - 1), 0);
    TUpdating updating(*this);
    ItemListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    ItemListView->scrollTo(index);
}

// The pin has to be set before Show, which rebuilds the rows with it. The row is looked up again
// afterwards because the rebuild may have moved everything.
void TMainForm::SelectItem(const TRssItem* item) {
    if (!item)
        return;
    if (itemModel_->RowOf(item) < 0) {
        // An item the search does not find is shown all the same while it is being worked on.
        itemModel_->Pin(item);
        TUpdating updating(*this);
        itemModel_->Show(SelectedProject());
    }
    SelectRow(itemModel_->RowOf(item));
}

// ---------------------------------------------------------------------------------------------
// Editor

void TMainForm::SetPickers(TDateTime value) {
    // Filling the fields under TUpdating keeps the change handlers from committing. A command that
    // means the new value as an edit calls CommitItemDateTime itself.
    const TDateTimeParts p = DecodeDateTime(value);
    TUpdating updating(*this);
    dtpItemDate->SetDate(QDate(p.Year, p.Month, p.Day));
    dtpItemTime->SetTime(QTime(p.Hour, p.Minute, p.Second, p.MilliSecond));
}

// Throws EConvertError when the two fields together give no date that can be encoded. Callers that
// change the item read this value before their first call to the edit stack, so a failure leaves
// the item as it was.
TDateTime TMainForm::PickersValue() const {
    const QDate date = dtpItemDate->date();
    const QTime time = dtpItemTime->time();
    const TDateTimeParts parts{date.year(),   date.month(),  date.day(), time.hour(),
                               time.minute(), time.second(), time.msec()};
    TDateTime value = 0;
    if (!TryEncodeDateTime(parts, value))
        throw EConvertError("'" + date.toString(Qt::ISODate).toStdString() + " " +
                            time.toString(Qt::ISODate).toStdString() +
                            "' は正しい日時ではありません");
    return value;
}

// Only one empty piece after the last break is dropped. "a", break, break splits into "a", "", ""
// and gives the lines "a" and ""; "a", break, "b" keeps both lines; an empty memo gives no lines
// at all.
QStringList TMainForm::DescriptionLines() const {
    QStringList lines = memItemDescription->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TMainForm::EnableEditor(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbItemTitle, cbItemUrl, dtpItemDate, btnDateCalendar,
                                         dtpItemTime, memItemDescription, btnSetDateTime})
        w->setEnabled(on);
}

// Empties the fields first and fills them only when an item is selected, so the early return
// leaves them blank and disabled. Text not yet committed is overwritten, so it has to be committed
// before the call. The old value of editorLoading_ is put back instead of false, so that a nested
// call does not end the protection of the outer one.
void TMainForm::LoadEditor() {
    // Clearing and disabling a field that has the focus must not commit the emptied field into
    // the item.
    const bool wasLoading = editorLoading_;
    editorLoading_ = true;
    TScopeGuard restore([this, wasLoading] { editorLoading_ = wasLoading; });

    {
        TUpdating updating(*this);
        cbItemTitle->setEditText(QString());
        cbItemUrl->setEditText(QString());
        // Without an item the fields are blank, not a date of their own.
        dtpItemDate->ClearValue();
        dtpItemTime->ClearValue();
        memItemDescription->clear();
    }
    const TRssItem* item = SelectedProject() ? SelectedItem() : nullptr;
    if (!item) {
        EnableEditor(false);
        return;
    }
    {
        // Without this the text signals would reach EditorTextChanged and mark a freshly loaded
        // item as edited.
        TUpdating updating(*this);
        cbItemTitle->setEditText(ToQString(item->Title));
        cbItemUrl->setEditText(ToQString(item->Url));
        SetPickers(item->DateTime);
        memItemDescription->setPlainText(DescriptionToMemo(item->Description));
    }
    EnableEditor(true);
}

// ---------------------------------------------------------------------------------------------
// Committing

void TMainForm::CommitItemTitle() {
    // Starts from a copy of all the item's texts and replaces only the title, so text still
    // waiting in another field is not taken along.
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    TItemTexts texts = TItemTexts::Of(*item);
    texts.Title = FieldText(cbItemTitle->currentText(), item->Title);
    // Must be worked out before SetItemTexts, because afterwards item->Title is the new title; the
    // history below relies on that.
    const bool changed = texts.Title != item->Title;
    // Cleared even when nothing differs, since typing a letter and deleting it again has set it
    // too.
    editPending_ = false;
    if (changed) {
        edits_->SetItemTexts(*SelectedProject(), *item, texts, QStringLiteral("タイトルの変更"));
        if (history_.AddTitleHistory(item->Title))
            AddToHistoryList(cbItemTitle, item->Title);
    }
    UpdateCaption();
}

// Works as CommitItemTitle does. editorDirty_ stays set in both, so a later CommitItemEdits still
// looks at all the fields.
void TMainForm::CommitItemUrl() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    TItemTexts texts = TItemTexts::Of(*item);
    texts.Url = FieldText(cbItemUrl->currentText(), item->Url);
    const bool changed = texts.Url != item->Url;
    editPending_ = false;
    if (changed) {
        edits_->SetItemTexts(*SelectedProject(), *item, texts, QStringLiteral("URLの変更"));
        if (history_.AddUrlHistory(item->Url))
            AddToHistoryList(cbItemUrl, item->Url);
    }
    UpdateCaption();
}

// Only the date is written here and the row stays in its place; the order is put right by
// tmSortQueueTimer once the value has been left alone for a while.
void TMainForm::CommitItemDateTime() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    const TDateTime value = PickersValue();
    // Compared as the fields show it, to the millisecond, so that an unchanged date never counts
    // as a change through rounding.
    if (SameDateTime(item->DateTime, value))
        return;
    edits_->SetItemDate(*SelectedProject(), *item, value);
    tmSortQueue->start(); // counts the 500 ms from this change
}

void TMainForm::CommitItemDescription() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    TItemTexts texts = TItemTexts::Of(*item);
    // The first test decides whether the lines are read from the memo at all; if not, the stored
    // bytes remain. Once the memo differs anywhere, all its lines are converted anew.
    if (memItemDescription->toPlainText() != DescriptionToMemo(item->Description)) {
        texts.Description.clear();
        for (const QString& line : DescriptionLines())
            texts.Description.push_back(FromQString(line));
    }
    editPending_ = false;
    // The second test decides whether there is an edit. If the user deletes only the break after
    // the last line "a", the memo differs from the loaded text, yet the lines are still {"a"}, and
    // no undo step is made.
    if (JoinLines(texts.Description) != JoinLines(item->Description))
        edits_->SetItemTexts(*SelectedProject(), *item, texts, QStringLiteral("記述の変更"));
    UpdateCaption();
}

// Takes over whatever the fields hold at once, without waiting for the focus to leave. Commands
// that insert items, undo and redo call it first, so that typed text is not lost when the editor
// is loaded again and lands on the stack before their own step.
void TMainForm::CommitItemEdits() {
    TRssItem* item = SelectedItem();
    if (!item || !editorDirty_)
        return;
    TRssProject& project = *SelectedProject();
    const TItemTexts before = TItemTexts::Of(*item);
    TItemTexts texts = before;
    texts.Title = FieldText(cbItemTitle->currentText(), item->Title);
    texts.Url = FieldText(cbItemUrl->currentText(), item->Url);
    if (memItemDescription->toPlainText() != DescriptionToMemo(item->Description)) {
        texts.Description.clear();
        for (const QString& line : DescriptionLines())
            texts.Description.push_back(FromQString(line));
    }
    // Different lists can be the same text: a stored line "a", CR LF, "b" is shown as two lines
    // and read back as {"a", "b"}. The old list is put back then, as the comparison of texts with
    // before would otherwise see a change.
    if (JoinLines(texts.Description) == JoinLines(before.Description))
        texts.Description = before.Description;
    // Read before anything is written, because it may throw; the item, the stack and both flags
    // are then still untouched.
    const TDateTime date = PickersValue();
    const bool textsChanged = texts != before;
    const bool dateChanged = !SameDateTime(item->DateTime, date);

    // What changed is one step of the undo, named after the field when it is one.
    const bool title = texts.Title != before.Title;
    const bool url = texts.Url != before.Url;
    const bool description = texts.Description != before.Description;
    // The flags count as 0 or 1: title and date changed give 2 and so the general name. With the
    // date alone the last name is chosen but not used, since there is no group and SetItemDate
    // takes no name.
    const QString name = title + url + description + dateChanged > 1
                             ? QStringLiteral("アイテムの編集")
                         : title ? QStringLiteral("タイトルの変更")
                         : url   ? QStringLiteral("URLの変更")
                                 : QStringLiteral("記述の変更");
    // Texts and date are two separate edits. The group joins them, so that one undo takes both
    // back.
    const bool grouped = textsChanged && dateChanged;
    if (grouped)
        edits_->BeginGroup(name);
    {
        // Set up before the edits so that a group once begun is also ended when one of them
        // throws. The block closes it before the history lists are touched.
        TScopeGuard endGroup([this, grouped] {
            if (grouped)
                edits_->EndGroup();
        });
        if (textsChanged)
            edits_->SetItemTexts(project, *item, texts, name);
        if (dateChanged) {
            edits_->SetItemDate(project, *item, date);
            tmSortQueue->start();
        }
    }
    // The edit has been made by now, so item->Title is the new text. The box gets an entry only
    // when the history reports that it took the title.
    if (title && history_.AddTitleHistory(item->Title))
        AddToHistoryList(cbItemTitle, item->Title);
    if (url && history_.AddUrlHistory(item->Url))
        AddToHistoryList(cbItemUrl, item->Url);
    editPending_ = false;
    editorDirty_ = false;
    UpdateCaption();
}

// ---------------------------------------------------------------------------------------------
// Input history lists

void TMainForm::FillHistoryList(QComboBox* combo, const std::vector<std::string>& history) {
    // Clearing an editable box also empties its text, and filling it again shows the first entry.
    // The text is therefore kept and put back, and TUpdating keeps all this from counting as
    // typing.
    TUpdating updating(*this);
    const QString text = combo->currentText();
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(history.size()));
    for (const std::string& entry : history)
        entries << ToQString(entry);
    combo->clear();
    combo->addItems(entries);
    combo->setEditText(text);
}

// Inserting into an empty box can replace the text in the field, and setEditText moves the cursor
// to the end. Both are restored, because the user may already be working in the field.
void TMainForm::AddToHistoryList(QComboBox* combo, const std::string& text) {
    TUpdating updating(*this);
    const QString current = combo->currentText();
    QLineEdit* edit = combo->lineEdit();
    const int cursor = edit ? edit->cursorPosition() : 0;
    combo->insertItem(0, ToQString(text));
    combo->setEditText(current);
    if (edit)
        edit->setCursorPosition(cursor);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TMainForm::EditorTextChanged() {
    // Only the user's typing gets past this line. editorDirty_ tells CommitItemEdits that there
    // may be something to take over, and committing a single field does not clear it; editPending_
    // is cleared by those commits and by Escape.
    if (updateCount_ > 0)
        return;
    editorDirty_ = true;
    editPending_ = true;
    UpdateCaption();
}

void TMainForm::cbItemTitleChange() {
    EditorTextChanged();
}
void TMainForm::cbItemUrlChange() {
    EditorTextChanged();
}
void TMainForm::memItemDescriptionChange() {
    EditorTextChanged();
}

void TMainForm::cbItemTitleExit() {
    CommitItemTitle();
}
void TMainForm::cbItemUrlExit() {
    CommitItemUrl();
}
void TMainForm::memItemDescriptionExit() {
    CommitItemDescription();
}

bool TMainForm::cbItemTitleKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Moving the focus on runs CommitItemTitle a second time through eventFilter. That call
        // finds the field equal to the item and makes no further undo step.
        CommitItemTitle();
        cbItemUrl->setFocus();
        return true;
    }
    if (key == Qt::Key_Escape) {
        // The old title must be back in the field before the focus moves to the list, because
        // leaving the field commits whatever it holds.
        if (const TRssItem* item = SelectedItem()) {
            TUpdating updating(*this);
            cbItemTitle->setEditText(ToQString(item->Title));
        }
        editPending_ = false;
        UpdateCaption();
        ItemListView->setFocus();
        return true;
    }
    return false;
}

// The same pattern as for the title: Enter commits and goes on to the date, Escape restores the
// stored URL before the focus leaves.
bool TMainForm::cbItemUrlKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        CommitItemUrl();
        dtpItemDate->setFocus();
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (const TRssItem* item = SelectedItem()) {
            TUpdating updating(*this);
            cbItemUrl->setEditText(ToQString(item->Url));
        }
        editPending_ = false;
        UpdateCaption();
        ItemListView->setFocus();
        return true;
    }
    return false;
}

// Values set by SetPickers or cleared by LoadEditor arrive with updateCount_ above zero and must
// not be written to the item.
void TMainForm::dtpItemDateChange() {
    if (updateCount_ > 0)
        return;
    CommitItemDateTime();
}

void TMainForm::dtpItemTimeChange() {
    if (updateCount_ > 0)
        return;
    CommitItemDateTime();
}

bool TMainForm::dtpItemDateKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // A text that is no date stays in the field's hands: it shows its value again and says why.
    if (dtpItemDate->Interpret()) {
        // Interpret has to come first, so that PickersValue reads what was typed. Enter is used up
        // even when the text is refused, and the focus then stays here.
        CommitItemDateTime();
        dtpItemTime->setFocus();
    }
    return true;
}

bool TMainForm::dtpItemTimeKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // Same order as for the date; after a valid time the focus goes on to the description.
    if (dtpItemTime->Interpret()) {
        CommitItemDateTime();
        memItemDescription->setFocus();
    }
    return true;
}

// A field may still refuse its text while the window is closing, when there is no use in a
// message. Otherwise the reason stays in the status bar for 10 seconds, and a visible field also
// shows it just below itself.
void TMainForm::DateTimeRefused(QWidget* field, const QString& why) {
    if (destroying_ || closing_)
        return;
    statusBar()->showMessage(why, 10000);
    if (field->isVisible())
        QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), why, field);
}

void TMainForm::btnSetDateTimeClick() {
    pmSetDateTime->popup(btnSetDateTime->mapToGlobal(QPoint(0, btnSetDateTime->height())));
}

// SetPickers raises no edit, so the commit has to be called here; it also starts the delayed
// re-sort.
void TMainForm::pmiSetNowClick() {
    SetPickers(Now());
    CommitItemDateTime();
}

// Takes the date from the fields, not from the item, and drops the time: 14:35 becomes 00:00 of
// the same day.
void TMainForm::pmiSetTimeZeroClick() {
    SetPickers(DateOf(PickersValue()));
    CommitItemDateTime();
}

// Only a selection made by the user loads the editor from here. Code that moves the selection
// under TUpdating loads it itself where needed.
void TMainForm::ItemListViewSelectItem() {
    if (updateCount_ > 0)
        return;
    LoadEditor();
}

void TMainForm::ItemListViewContextMenu(const QPoint& pos) {
    // The state of the actions is otherwise updated with a delay, so it is brought up to date
    // before the menu shows them.
    updateActions();
    pmItemListView->popup(ItemListView->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------------------------
// The deferred re-sort

void TMainForm::tmSortQueueTimer() {
    // Stopped first, because undo and redo also call this directly while the timer is still
    // running, and the sort must not follow a second time.
    tmSortQueue->stop();
    // The item is remembered by its pointer, as its row changes with the sort and RefreshItemList
    // selects row 0. Without SelectItem at the end the editor would show one item and the list
    // another.
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    TRssProject* project = SelectedProject();
    TUpdating updating(*this);
    project->Items.SortByDate();
    RefreshItemList();
    SelectItem(item); // the editor still shows this item
}

// The list is about to show another project: the re-sort that waits is done at once, for the
// project that the list still shows.
void TMainForm::CarryOutPendingSort() {
    if (!tmSortQueue->isActive())
        return;
    tmSortQueue->stop();
    // The model may still point to a project that is in neither list any more. IndexOf looks for
    // the pointer, and only a project that is found is touched. The rows are not rebuilt, since
    // the list is about to be filled anew.
    TRssProject* shown = itemModel_->Project();
    if (shown && (rssProjects_.IndexOf(shown) >= 0 || trashProjects_.IndexOf(shown) >= 0))
        shown->Items.SortByDate();
}

// ---------------------------------------------------------------------------------------------
// Item commands

void TMainForm::actNewItemExecute() {
    if (NodeKind(SelectedNode()) != nkProject)
        return;
    TRssProject* project = SelectedProject();
    // Has to come before the insertion, while the item being edited is still the selected one.
    CommitItemEdits();
    std::vector<std::unique_ptr<TRssItem>> items;
    items.push_back(std::make_unique<TRssItem>());
    // Ownership passes to InsertItems below, but the item itself stays at the same address, so
    // this pointer can still be used to select it.
    TRssItem* added = items.back().get();
    added->DateTime = Now();
    edits_->InsertItems(*project, std::move(items), 0, false, QStringLiteral("新規アイテム"));
    RefreshItemList();
    SelectItem(added);
    // Needed because the selection moved under TUpdating. It also comes before setFocus: if the
    // list was empty the fields were disabled, and a disabled field cannot take the focus.
    LoadEditor();
    cbItemTitle->setFocus();
    cbItemTitle->lineEdit()->selectAll();
}

void TMainForm::actCopyItemExecute() {
    TRssItem* source = SelectedItem();
    if (!source)
        return;
    TRssProject* project = SelectedProject();
    // Comes before Assign, so that the copy contains what was just typed into the source.
    CommitItemEdits();
    std::vector<std::unique_ptr<TRssItem>> items;
    items.push_back(std::make_unique<TRssItem>());
    TRssItem* added = items.back().get();
    added->Assign(*source);
    // Assign has brought the source's date along; the copy gets the current time instead.
    added->DateTime = Now();
    edits_->InsertItems(*project, std::move(items), 0, true, QStringLiteral("アイテムの複製"));
    RefreshItemList();
    SelectItem(added);
    LoadEditor();
    cbItemTitle->setFocus();
    cbItemTitle->lineEdit()->selectAll();
}

// The selected item leaves the list; the row that followed it (or the new last one) is selected.
void TMainForm::RemoveSelectedItem(const QString& name) {
    // Neither pointer is tested here, so a caller must make sure that an item is selected.
    TRssItem* item = SelectedItem();
    TRssProject* project = SelectedProject();
    // Read before the removal. After row 1 is removed, row 1 is the item that followed; after the
    // last of 5 rows is removed, SelectRow turns 4 into 3.
    const int row = SelectedRow();
    edits_->RemoveItem(*project, *item, name);
    {
        TUpdating updating(*this);
        itemModel_->RemoveRow(row);
        SelectRow(row);
    }
    LoadEditor();
}

void TMainForm::actDeleteItemExecute() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    if (item->Checked) {
        // A published item is first only withdrawn; a second Delete removes it.
        TItemTexts texts = TItemTexts::Of(*item);
        // Checked travels with the texts, so the withdrawal is an ordinary edit that undo takes
        // back. The row stays, and the next Delete finds Checked false and goes on to the removal.
        texts.Checked = false;
        edits_->SetItemTexts(*SelectedProject(), *item, texts, QStringLiteral("公開の取り消し"));
        return;
    }
    RemoveSelectedItem(QStringLiteral("アイテムの削除"));
}

void TMainForm::actCutExecute() {
    const TRssItem* item = SelectedItem();
    if (!item)
        return;
    // The clipboard is filled while the item still belongs to the project. Unlike Delete, cutting
    // removes a published item at once.
    QApplication::clipboard()->setMimeData(ItemsMimeData(*SelectedProject(), {item}));
    RemoveSelectedItem(QStringLiteral("アイテムの切り取り"));
}

void TMainForm::actCopyExecute() {
    if (const TRssItem* item = SelectedItem())
        QApplication::clipboard()->setMimeData(ItemsMimeData(*SelectedProject(), {item}));
}

void TMainForm::actPasteExecute() {
    TRssProject* project = SelectedProject();
    if (!project || NodeKind(SelectedNode()) != nkProject)
        return;
    // Read before anything else happens, so a clipboard without items changes nothing and does not
    // even commit the fields.
    std::vector<std::unique_ptr<TRssItem>> items =
        ItemsFromMimeData(QApplication::clipboard()->mimeData());
    if (items.empty())
        return;
    CommitItemEdits();
    // Taken before the vector is moved away. Of several pasted items the first one in the
    // clipboard's order is selected, wherever its date puts it, and SelectItem shows it even when
    // a search would hide it.
    const TRssItem* first = items.front().get();
    // Pasted items keep their dates and go where their dates place them.
    edits_->InsertItems(*project, std::move(items), 0, true, QStringLiteral("アイテムの貼り付け"));
    RefreshItemList();
    SelectItem(first);
    LoadEditor();
}
