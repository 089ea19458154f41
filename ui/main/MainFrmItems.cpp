// The item list and the item editor: rows, loading and committing fields, the deferred re-sort,
// and the commands on items.
#include "ui/main/MainFrm.h"

#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/ScopeGuard.h"
#include "ui/common/QtText.h"
#include "ui/main/ItemListModel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

bool SameDateTime(TDateTime a, TDateTime b) {
    const TDateTimeParts x = DecodeDateTime(a);
    const TDateTimeParts y = DecodeDateTime(b);
    return x.Year == y.Year && x.Month == y.Month && x.Day == y.Day && x.Hour == y.Hour &&
           x.Minute == y.Minute && x.Second == y.Second && x.MilliSecond == y.MilliSecond;
}

// A description as one text, each line followed by CR LF: the form in which changes are seen.
std::string JoinLines(const TStringList& lines) {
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
    dtpItemDate = new QDateEdit(panel);
    dtpItemDate->setObjectName(QStringLiteral("dtpItemDate"));
    dtpItemDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    dtpItemDate->setCalendarPopup(true);
    dtpItemDate->setMinimumDate(QDate(100, 1, 1)); // the empty editor shows 1899-12-30
    dtpItemDate->installEventFilter(this);
    ConnectHandler(dtpItemDate, &QDateEdit::dateChanged, &TMainForm::dtpItemDateChange);
    dtpItemTime = new QTimeEdit(panel);
    dtpItemTime->setObjectName(QStringLiteral("dtpItemTime"));
    dtpItemTime->setDisplayFormat(QStringLiteral("H:mm:ss"));
    dtpItemTime->installEventFilter(this);
    ConnectHandler(dtpItemTime, &QTimeEdit::timeChanged, &TMainForm::dtpItemTimeChange);
    btnSetDateTime = new QToolButton(panel);
    btnSetDateTime->setObjectName(QStringLiteral("btnSetDateTime"));
    btnSetDateTime->setText(QStringLiteral(">"));
    ConnectHandler(btnSetDateTime, &QToolButton::clicked, &TMainForm::btnSetDateTimeClick);
    dateRow->addWidget(dtpItemDate);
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

    setTabOrder(cbItemTitle, cbItemUrl);
    setTabOrder(cbItemUrl, dtpItemDate);
    setTabOrder(dtpItemDate, dtpItemTime);
    setTabOrder(dtpItemTime, btnSetDateTime);
    setTabOrder(btnSetDateTime, memItemDescription);
}

// Focus and keys of the editor fields.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (destroying_)
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        // A drop-down list or another window taking the focus is no leaving of the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason ||
            editorLoading_)
            return false;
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
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        bool handled = false;
        if (watched == cbItemTitle)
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
    const QModelIndexList rows = ItemListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

TRssItem* TMainForm::RowItem(int row) const {
    TRssProject* project = SelectedProject();
    if (!project || project != itemModel_->Project())
        return nullptr;
    TRssItem* item = itemModel_->ItemAt(row);
    if (!item)
        return nullptr;
    // The rows keep the order of the last rebuild; an import or sort may have moved the items.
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

void TMainForm::RefreshItemList() {
    TUpdating updating(*this);
    TRssProject* project = SelectedProject();
    itemModel_->BeginRebuild(project);
    if (project)
        for (int i = 0; i < project->Items.Count(); ++i)
            AddItemRow(project->Items.Items(i));
    itemModel_->EndRebuild();
}

void TMainForm::AddItemRow(TRssItem* item) {
    itemModel_->AppendRow(item);
}

void TMainForm::RefreshItemRow(int index) {
    const TRssProject* project = SelectedProject();
    if (!project || project->Items.Count() == 0 || index < -1 || index >= project->Items.Count())
        return;
    itemModel_->RefreshRow(index == -1 ? SelectedRow() : index);
}

void TMainForm::SelectItem(int index) {
    const int rows = itemModel_->rowCount();
    if (index < 0 || rows == 0)
        return;
    const QModelIndex row = itemModel_->index(std::min(index, rows - 1), 0);
    TUpdating updating(*this);
    ItemListView->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    ItemListView->scrollTo(row);
}

// ---------------------------------------------------------------------------------------------
// Editor

void TMainForm::SetPickers(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    const QDate date(p.Year, p.Month, p.Day);
    TUpdating updating(*this);
    heldDate_.reset();
    dtpItemDate->setSpecialValueText(QString());
    if (date < dtpItemDate->minimumDate()) {
        // Qt's pickers stop at the year 100, the stored files do not: showing such a date must
        // not move it, or the next commit would write the picker's date back.
        heldDate_ = date;
        dtpItemDate->setSpecialValueText(QString::fromStdString(FormatShortDate(value)));
        dtpItemDate->setDate(dtpItemDate->minimumDate());
    } else {
        dtpItemDate->setDate(date);
    }
    dtpItemTime->setTime(QTime(p.Hour, p.Minute, p.Second, p.MilliSecond));
}

void TMainForm::ReleaseHeldDate() {
    if (!heldDate_)
        return;
    TUpdating updating(*this);
    heldDate_.reset();
    dtpItemDate->setSpecialValueText(QString());
}

TDateTime TMainForm::PickersValue() const {
    const QDate date = heldDate_ ? *heldDate_ : dtpItemDate->date();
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

QStringList TMainForm::DescriptionLines() const {
    QStringList lines = memItemDescription->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TMainForm::EnableEditor(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             cbItemTitle, cbItemUrl, dtpItemDate, dtpItemTime, memItemDescription, btnSetDateTime})
        w->setEnabled(on);
}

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
        SetPickers(0);
        memItemDescription->clear();
    }
    const TRssItem* item = SelectedProject() ? SelectedItem() : nullptr;
    if (!item) {
        EnableEditor(false);
        return;
    }
    {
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
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    const std::string old = item->Title;
    item->Title = FieldText(cbItemTitle->currentText(), old);
    RefreshItemRow(-1);
    editPending_ = false;
    UpdateCaption();
    if (item->Title != old) {
        SetModified(true);
        if (history_.AddTitleHistory(item->Title))
            AddToHistoryList(cbItemTitle, item->Title);
    }
}

void TMainForm::CommitItemUrl() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    const std::string old = item->Url;
    item->Url = FieldText(cbItemUrl->currentText(), old);
    editPending_ = false;
    UpdateCaption();
    if (item->Url != old) {
        SetModified(true);
        if (history_.AddUrlHistory(item->Url))
            AddToHistoryList(cbItemUrl, item->Url);
    }
}

void TMainForm::CommitItemDateTime() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    const TDateTime value = PickersValue();
    // Compared as the pickers show it, to the millisecond, so that an unchanged date never
    // counts as a change through rounding.
    const bool changed = !SameDateTime(item->DateTime, value);
    if (changed)
        item->DateTime = value;
    RefreshItemRow(-1);
    if (changed) {
        SetModified(true);
        tmSortQueue->start(); // counts the 500 ms from this change
    }
}

void TMainForm::CommitItemDescription() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    const std::string old = JoinLines(item->Description);
    if (memItemDescription->toPlainText() != DescriptionToMemo(item->Description)) {
        TStringList lines;
        for (const QString& line : DescriptionLines())
            lines.push_back(FromQString(line));
        item->Description = std::move(lines);
    }
    editPending_ = false;
    UpdateCaption();
    if (JoinLines(item->Description) != old)
        SetModified(true);
}

void TMainForm::CommitItemEdits() {
    if (!SelectedItem() || !editorDirty_)
        return;
    CommitItemTitle();
    CommitItemUrl();
    CommitItemDateTime();
    CommitItemDescription();
    editorDirty_ = false;
}

// ---------------------------------------------------------------------------------------------
// Input history lists

void TMainForm::FillHistoryList(QComboBox* combo, const std::vector<std::string>& history) {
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
        CommitItemTitle();
        cbItemUrl->setFocus();
        return true;
    }
    if (key == Qt::Key_Escape) {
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

void TMainForm::dtpItemDateChange() {
    if (updateCount_ > 0)
        return;
    ReleaseHeldDate(); // the user picked a date of the picker's own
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
    dtpItemDate->interpretText();
    CommitItemDateTime();
    dtpItemTime->setFocus();
    return true;
}

bool TMainForm::dtpItemTimeKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    dtpItemTime->interpretText();
    CommitItemDateTime();
    memItemDescription->setFocus();
    return true;
}

void TMainForm::btnSetDateTimeClick() {
    pmSetDateTime->popup(btnSetDateTime->mapToGlobal(QPoint(0, btnSetDateTime->height())));
}

void TMainForm::pmiSetNowClick() {
    SetPickers(Now());
    CommitItemDateTime();
}

void TMainForm::pmiSetTimeZeroClick() {
    SetPickers(DateOf(PickersValue()));
    CommitItemDateTime();
}

void TMainForm::ItemListViewSelectItem() {
    if (updateCount_ > 0)
        return;
    LoadEditor();
}

void TMainForm::ItemListViewChange(int row, bool checked) {
    if (updateCount_ > 0)
        return;
    TRssItem* item = RowItem(row);
    if (!item)
        return;
    if (item->Checked != checked)
        SetModified(true);
    item->Checked = checked;
    itemModel_->RefreshRow(row);
    ScheduleUpdateActions();
}

// ---------------------------------------------------------------------------------------------
// The deferred re-sort

void TMainForm::tmSortQueueTimer() {
    tmSortQueue->stop();
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    TRssProject* project = SelectedProject();
    TUpdating updating(*this);
    project->Items.SortByDate();
    RefreshItemList();
    SelectItem(project->Items.IndexOf(item)); // the editor still shows this item
}

// The list is about to show another project: the re-sort that waits is done at once, for the
// project that the list still shows.
void TMainForm::CarryOutPendingSort() {
    if (!tmSortQueue->isActive())
        return;
    tmSortQueue->stop();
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
    CommitItemEdits();
    SetModified(true);
    auto item = std::make_unique<TRssItem>();
    item->DateTime = Now();
    project->Items.Insert(0, std::move(item));
    RefreshItemList();
    SelectItem(0);
    LoadEditor();
    cbItemTitle->setFocus();
    cbItemTitle->lineEdit()->selectAll();
}

void TMainForm::actCopyItemExecute() {
    TRssItem* source = SelectedItem();
    if (!source)
        return;
    TRssProject* project = SelectedProject();
    CommitItemEdits();
    SetModified(true);
    auto copy = std::make_unique<TRssItem>();
    copy->Assign(*source);
    copy->DateTime = Now();
    const TRssItem* added = copy.get();
    project->Items.Insert(0, std::move(copy));
    project->Items.SortByDate();
    RefreshItemList();
    SelectItem(project->Items.IndexOf(added));
    LoadEditor();
    cbItemTitle->setFocus();
    cbItemTitle->lineEdit()->selectAll();
}

void TMainForm::actDeleteItemExecute() {
    TRssItem* item = SelectedItem();
    if (!item)
        return;
    TRssProject* project = SelectedProject();
    const int row = SelectedRow();
    if (item->Checked) {
        // A published item is first only withdrawn; a second Delete removes it.
        item->Checked = false;
        RefreshItemRow(row);
    } else {
        std::unique_ptr<TRssItem> removed = project->Items.Delete(project->Items.IndexOf(item));
        {
            TUpdating updating(*this);
            itemModel_->RemoveRow(row);
            RefreshItemRow(row);
            SelectItem(row); // the item that followed, or the new last one
        }
        removed.reset(); // no row shows it any more
        LoadEditor();
    }
    SetModified(true);
}
