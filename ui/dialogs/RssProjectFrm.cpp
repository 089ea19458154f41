/*
 * Runs a modal, three-page settings form over options_, a working copy of one project's record.
 * Execute fills the copy and the controls, and OK reads the controls back and closes the form once
 * the export target is accepted; the caller's own record is not written here. OptionsToControls
 * and ControlsToOptions are the two halves of that transfer, and the FTP copy menu runs both
 * around its change so that edits in progress survive. Settings without a control of their own,
 * such as the keyring id, live in options_ alone. The port field follows the protocol until
 * portTyped_ says that its value is the user's own.
 */
#include "ui/dialogs/RssProjectFrm.h"

#include "model/Workspace.h"
#include "platform/CurlFeatures.h"
#include "ui/common/ErrorBox.h"
#include "ui/common/FileFilter.h"
#include "ui/common/MeasureLimit.h"
#include "ui/common/QtText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int DefaultFtpPort = 21;

QString Text(const TShortText& text) {
    return ToQString(text.str());
}

// The buddy is what gives the "&" in a caption its effect: the access key moves the focus to that
// widget. It must therefore exist before its label, which is why fields are created first and
// labelled later.
QLabel* MakeLabel(const QString& caption, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setBuddy(buddy);
    return label;
}

// Hands back the pointer it was given, with its type, so that a widget can be created, named and
// assigned in one expression. Names are read as Latin-1, so keep them to plain ASCII.
template <typename W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A menu caption shows "&" as an access key marker; a project name means it literally.
QString MenuCaption(const QString& name) {
    // "R&D" becomes "R&&D", which the menu draws as "R&D"; left alone it would be drawn as "RD"
    // with D as the access key.
    QString caption = name;
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return caption;
}

} // namespace

// The project list is kept by reference, not copied, so it must outlive the dialog. BuildControls
// has to run first because FormCreate already uses one of the fields.
TRssProjectForm::TRssProjectForm(QWidget* owner, const TRssProjectList& rssProjects,
                                 std::string dataFolder)
    : QDialog(owner), rssProjects_(rssProjects), dataFolder_(std::move(dataFolder)) {
    BuildControls();
    FormCreate();
}

// Nothing is deleted by hand: the pages, menu and file dialog are Qt children of the form and go
// with it.
TRssProjectForm::~TRssProjectForm() = default;

// Widgets are created in their tab order: Qt chains the focus in order of creation.
void TRssProjectForm::BuildControls() {
    setWindowTitle(QStringLiteral("プロジェクト設定"));
    // Widths below are multiples of the average character width, so they scale with the font in
    // use.
    const int charWidth = fontMetrics().averageCharWidth();

    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    PageControl1->setMinimumWidth(charWidth * 64);

    // Project and channel settings.
    auto* tsProject = Named(new QWidget(PageControl1), "tsProject");
    edtProjectTitle = Named(new QLineEdit(tsProject), "edtProjectTitle");
    auto* lblProjectTitle =
        MakeLabel(QStringLiteral("プロジェクト名(&P):"), edtProjectTitle, tsProject);
    auto* gbRssFile =
        Named(new QGroupBox(QStringLiteral("RSSファイルの設定"), tsProject), "gbRssFile");
    udNumExportItems = Named(new QSpinBox(gbRssFile), "udNumExportItems");
    // Without wrapping, stepping up at 100 or down at 1 stays there. OptionsToControls and
    // ControlsToOptions rely on this range to bound the stored count.
    udNumExportItems->setRange(1, 100);
    udNumExportItems->setSingleStep(1);
    udNumExportItems->setWrapping(false);
    udNumExportItems->setValue(1);
    // The spin box creates its inner editor itself, so it can only be named after being looked up
    // by type.
    if (auto* spinEdit = udNumExportItems->findChild<QLineEdit*>())
        spinEdit->setObjectName(QStringLiteral("edtNumExportItems"));
    edtRssTitle = Named(new QLineEdit(gbRssFile), "edtRssTitle");
    edtSiteUrl = Named(new QLineEdit(gbRssFile), "edtSiteUrl");
    edtRssUrl = Named(new QLineEdit(gbRssFile), "edtRssUrl");
    edtStyleSheet = Named(new QLineEdit(gbRssFile), "edtStyleSheet");
    memRssDescription = Named(new QPlainTextEdit(gbRssFile), "memRssDescription");
    // Tab would otherwise insert a tab character and keep the focus inside the memo.
    memRssDescription->setTabChangesFocus(true);
    memRssDescription->setFixedHeight(fontMetrics().lineSpacing() * 4 + 12);
    cbEncoding = Named(new QComboBox(gbRssFile), "cbEncoding");
    // These captions are also data: ControlsToOptions stores the selected text as the encoding
    // name, and OptionsToControls selects by position, 0 for UTF-8 and 1 for EUC-JP. Translating
    // or reordering them would change what is stored or shown.
    cbEncoding->addItems({QStringLiteral("UTF-8"), QStringLiteral("EUC-JP")});
    chkContentEncoded =
        Named(new QCheckBox(QStringLiteral("全文配信モード(content:encoded)で出力する"), gbRssFile),
              "chkContentEncoded");

    auto* projectTitleRow = new QHBoxLayout;
    projectTitleRow->addWidget(lblProjectTitle);
    projectTitleRow->addWidget(edtProjectTitle, 1);
    auto* rssGrid = new QGridLayout(gbRssFile);
    // The stretch after the spin box takes up the spare width, so the box stays narrow instead of
    // filling the column; the encoding row does the same.
    auto* numRow = new QHBoxLayout;
    numRow->addWidget(udNumExportItems);
    numRow->addStretch(1);
    rssGrid->addWidget(
        MakeLabel(QStringLiteral("出力アイテム数(&N):"), udNumExportItems, gbRssFile), 0, 0);
    rssGrid->addLayout(numRow, 0, 1);
    rssGrid->addWidget(MakeLabel(QStringLiteral("タイトル(&T):"), edtRssTitle, gbRssFile), 1, 0);
    rssGrid->addWidget(edtRssTitle, 1, 1);
    rssGrid->addWidget(MakeLabel(QStringLiteral("サイトのURL(&S):"), edtSiteUrl, gbRssFile), 2, 0);
    rssGrid->addWidget(edtSiteUrl, 2, 1);
    rssGrid->addWidget(MakeLabel(QStringLiteral("RSSのURL(&R):"), edtRssUrl, gbRssFile), 3, 0);
    rssGrid->addWidget(edtRssUrl, 3, 1);
    rssGrid->addWidget(MakeLabel(QStringLiteral("スタイルシート(&H):"), edtStyleSheet, gbRssFile),
                       4, 0);
    rssGrid->addWidget(edtStyleSheet, 4, 1);
    rssGrid->addWidget(MakeLabel(QStringLiteral("説明(&D):"), memRssDescription, gbRssFile), 5, 0,
                       1, 2);
    rssGrid->addWidget(memRssDescription, 6, 0, 1, 2);
    auto* encodingRow = new QHBoxLayout;
    encodingRow->addWidget(cbEncoding);
    encodingRow->addStretch(1);
    rssGrid->addWidget(MakeLabel(QStringLiteral("文字コード(&E):"), cbEncoding, gbRssFile), 7, 0);
    rssGrid->addLayout(encodingRow, 7, 1);
    rssGrid->addWidget(chkContentEncoded, 8, 0, 1, 2);
    auto* projectPage = new QVBoxLayout(tsProject);
    projectPage->addLayout(projectTitleRow);
    projectPage->addWidget(gbRssFile);
    projectPage->addStretch(1);
    PageControl1->addTab(tsProject, QStringLiteral("プロジェクト設定"));

    // FTP account and upload target.
    auto* tsFtp = Named(new QWidget(PageControl1), "tsFtp");
    btnCopyFtpOptions =
        Named(new QPushButton(QStringLiteral("他のプロジェクトからコピー >"), tsFtp),
              "btnCopyFtpOptions");
    auto* gbAccount = Named(new QGroupBox(QStringLiteral("アカウント設定"), tsFtp), "gbAccount");
    edtFtpHost = Named(new QLineEdit(gbAccount), "edtFtpHost");
    edtFtpUser = Named(new QLineEdit(gbAccount), "edtFtpUser");
    edtFtpPassword = Named(new QLineEdit(gbAccount), "edtFtpPassword");
    edtFtpPassword->setEchoMode(QLineEdit::Password);
    edtFtpPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // A password kept in the keyring never comes into the dialog: the field stays empty, says
    // where the password is, and takes a new one; the button lets the project stop using it.
    actForgetKeyringPassword = edtFtpPassword->addAction(
        style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
    actForgetKeyringPassword->setObjectName(QStringLiteral("actForgetKeyringPassword"));
    actForgetKeyringPassword->setToolTip(QStringLiteral(
        "キーリングのパスワードを使わないようにします（保存するとキーリングから消えます）"));
    // Clears the id in the working copy only, so Cancel still leaves the caller's record with its
    // keyring password. The keyring itself is not touched here. ShowKeyringPassword then removes
    // the hint and hides this button.
    connect(actForgetKeyringPassword, &QAction::triggered, this, [this] {
        options_.Ftp.KeyringId = "";
        ShowKeyringPassword();
    });
    edtFtpPort = Named(new QLineEdit(gbAccount), "edtFtpPort");
    edtFtpPort->setMaximumWidth(charWidth * 10);
    chkFtpPassive =
        Named(new QCheckBox(QStringLiteral("PASVモード(&M)"), gbAccount), "chkFtpPassive");
    cbFtpProtocol = Named(new QComboBox(gbAccount), "cbFtpProtocol");
    // In the order of TUploadProtocol.
    cbFtpProtocol->addItems({QStringLiteral("FTP"), QStringLiteral("FTPS (FTP over TLS)"),
                             QStringLiteral("SFTP (SSH)")});
    edtFtpKeyFile = Named(new QLineEdit(gbAccount), "edtFtpKeyFile");
    edtFtpKeyFile->setToolTip(QStringLiteral(
        "SFTPで使う秘密鍵のファイル。空欄ならパスワードか ssh-agent でログインします。"
        "鍵にパスフレーズがあるときはパスワード欄に入力します"));
    btnBrowseKeyFile = Named(new QPushButton(QStringLiteral("..."), gbAccount), "btnBrowseKeyFile");
    btnBrowseKeyFile->setFixedWidth(charWidth * 5);
    auto* gbTarget = Named(new QGroupBox(QStringLiteral("アップロード先設定"), tsFtp), "gbTarget");
    edtFtpTargetDir = Named(new QLineEdit(gbTarget), "edtFtpTargetDir");
    edtFtpTargetFile = Named(new QLineEdit(gbTarget), "edtFtpTargetFile");

    auto* copyRow = new QHBoxLayout;
    copyRow->addWidget(btnCopyFtpOptions);
    copyRow->addStretch(1);
    // Three columns: user, password and port stand side by side, with their labels in row 1 and
    // the fields in row 2. Rows that hold one setting, such as the host, span all three.
    auto* accountGrid = new QGridLayout(gbAccount);
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(MakeLabel(QStringLiteral("ホストアドレス(&A):"), edtFtpHost, gbAccount));
    hostRow->addWidget(edtFtpHost, 1);
    accountGrid->addLayout(hostRow, 0, 0, 1, 3);
    accountGrid->addWidget(MakeLabel(QStringLiteral("ユーザー名(&U):"), edtFtpUser, gbAccount), 1,
                           0);
    accountGrid->addWidget(MakeLabel(QStringLiteral("パスワード(&P):"), edtFtpPassword, gbAccount),
                           1, 1);
    accountGrid->addWidget(MakeLabel(QStringLiteral("ポート番号(&N):"), edtFtpPort, gbAccount), 1,
                           2);
    accountGrid->addWidget(edtFtpUser, 2, 0);
    accountGrid->addWidget(edtFtpPassword, 2, 1);
    accountGrid->addWidget(edtFtpPort, 2, 2);
    accountGrid->addWidget(chkFtpPassive, 3, 0, 1, 3);
    auto* protocolRow = new QHBoxLayout;
    protocolRow->addWidget(MakeLabel(QStringLiteral("プロトコル(&O):"), cbFtpProtocol, gbAccount));
    protocolRow->addWidget(cbFtpProtocol);
    protocolRow->addStretch(1);
    accountGrid->addLayout(protocolRow, 4, 0, 1, 3);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(MakeLabel(QStringLiteral("SSH鍵ファイル(&K):"), edtFtpKeyFile, gbAccount));
    keyRow->addWidget(edtFtpKeyFile, 1);
    keyRow->addWidget(btnBrowseKeyFile);
    accountGrid->addLayout(keyRow, 5, 0, 1, 3);
    auto* targetGrid = new QGridLayout(gbTarget);
    targetGrid->addWidget(MakeLabel(QStringLiteral("フォルダ名(&D):"), edtFtpTargetDir, gbTarget),
                          0, 0);
    targetGrid->addWidget(edtFtpTargetDir, 0, 1);
    targetGrid->addWidget(MakeLabel(QStringLiteral("ファイル名(&F):"), edtFtpTargetFile, gbTarget),
                          1, 0);
    targetGrid->addWidget(edtFtpTargetFile, 1, 1);
    auto* ftpPage = new QVBoxLayout(tsFtp);
    ftpPage->addLayout(copyRow);
    ftpPage->addWidget(gbAccount);
    ftpPage->addWidget(gbTarget);
    ftpPage->addStretch(1);
    PageControl1->addTab(tsFtp, QStringLiteral("FTP設定"));

    // Automatic writing of the feed file.
    auto* tsExport = Named(new QWidget(PageControl1), "tsExport");
    auto* gbExport =
        Named(new QGroupBox(QStringLiteral("RSSファイルへの自動出力"), tsExport), "gbExport");
    chkExportRssOnSave = Named(
        new QCheckBox(QStringLiteral("プロジェクト保存時にRSSファイルへ出力する(&P)"), gbExport),
        "chkExportRssOnSave");
    chkExportRssOnUpload =
        Named(new QCheckBox(QStringLiteral("アップロード時にRSSファイルへ出力する(&U)"), gbExport),
              "chkExportRssOnUpload");
    edtExportRssTarget = Named(new QLineEdit(gbExport), "edtExportRssTarget");
    btnBrowseRssTarget =
        Named(new QPushButton(QStringLiteral("..."), gbExport), "btnBrowseRssTarget");
    btnBrowseRssTarget->setFixedWidth(charWidth * 5);

    auto* exportBox = new QVBoxLayout(gbExport);
    exportBox->addWidget(chkExportRssOnSave);
    exportBox->addWidget(chkExportRssOnUpload);
    exportBox->addWidget(MakeLabel(QStringLiteral("出力先(&F): "), edtExportRssTarget, gbExport));
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(edtExportRssTarget, 1);
    targetRow->addWidget(btnBrowseRssTarget);
    exportBox->addLayout(targetRow);
    auto* exportPage = new QVBoxLayout(tsExport);
    exportPage->addWidget(gbExport);
    exportPage->addStretch(1);
    PageControl1->addTab(tsExport, QStringLiteral("RSSファイルの自動出力設定"));

    btnOk = Named(new QPushButton(QStringLiteral("OK"), this), "btnOk");
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(QStringLiteral("キャンセル"), this), "btnCancel");
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnOk);
    buttonRow->addWidget(btnCancel);

    auto* formLayout = new QVBoxLayout(this);
    formLayout->addWidget(PageControl1);
    formLayout->addLayout(buttonRow);
    // The form keeps the size its layout asks for: the user cannot resize it, and it adapts when
    // the contents need another size.
    formLayout->setSizeConstraint(QLayout::SetFixedSize);

    // Stays empty until btnCopyFtpOptionsClick fills it.
    pmProjectList = Named(new QMenu(this), "pmProjectList");

    connect(btnOk, &QPushButton::clicked, this, &TRssProjectForm::btnOkClick);
    // No undo is needed on Cancel, even after an FTP copy, because only options_ has changed.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCopyFtpOptions, &QPushButton::clicked, this,
            &TRssProjectForm::btnCopyFtpOptionsClick);
    connect(btnBrowseRssTarget, &QPushButton::clicked, this,
            &TRssProjectForm::btnBrowseRssTargetClick);
    // Connected after the items were added: the first item moves the index from -1 to 0, which
    // would call the handler before the fields it uses exist. The signal also fires for changes
    // made by code, which is why OptionsToControls blocks it while loading.
    connect(cbFtpProtocol, &QComboBox::currentIndexChanged, this,
            &TRssProjectForm::cbFtpProtocolChange);
    // textEdited reports the user's edits but not setText, so a default port filled in by
    // cbFtpProtocolChange does not count as typed.
    connect(edtFtpPort, &QLineEdit::textEdited, this, [this] { portTyped_ = true; });
    connect(btnBrowseKeyFile, &QPushButton::clicked, this, &TRssProjectForm::btnBrowseKeyFileClick);

    // The record keeps no more than its capacity: the fields take no more.
    for (QLineEdit* field : {edtProjectTitle, edtRssTitle, edtSiteUrl, edtRssUrl, edtStyleSheet,
                             edtFtpHost, edtFtpUser, edtFtpPassword, edtFtpTargetDir,
                             edtFtpTargetFile, edtExportRssTarget, edtFtpKeyFile})
        LimitMeasure(field, TShortText::Capacity);
    LimitMeasure(memRssDescription, TShortText::Capacity);
}

// Brings the controls that depend on the protocol into line with it. Runs on a change of the combo
// box and once at the end of OptionsToControls. A typed port such as 2121 survives a change of
// protocol; an untyped one is replaced by the new protocol's default.
void TRssProjectForm::cbFtpProtocolChange() {
    const auto protocol = static_cast<TUploadProtocol>(cbFtpProtocol->currentIndex());
    if (!portTyped_)
        edtFtpPort->setText(QString::number(DefaultPortOf(protocol)));
    const bool sftp = protocol == TUploadProtocol::Sftp;
    edtFtpKeyFile->setEnabled(sftp);
    btnBrowseKeyFile->setEnabled(sftp);
    // FTPS may choose its mode only where the libcurl in use keeps an active data connection
    // encrypted; the tip says why it cannot.
    const TSecureUploadLimits& limits = SecureUploadLimits();
    const bool ftps = protocol == TUploadProtocol::Ftps;
    // Plain FTP leaves the choice open, FTPS does so if active mode is supported, and SFTP
    // disables the box. Its check mark is not changed, and ControlsToOptions reads it even while
    // disabled, so the stored mode survives a switch to SFTP and back.
    chkFtpPassive->setEnabled(protocol == TUploadProtocol::Ftp || (ftps && limits.ActiveFtps));
    chkFtpPassive->setToolTip(ftps && !limits.ActiveFtps ? ToQString(limits.Reason) : QString());
}

void TRssProjectForm::btnBrowseKeyFileClick() {
    QString start = edtFtpKeyFile->text();
    if (start.isEmpty())
        start = QDir::homePath() + QStringLiteral("/.ssh");
    const QString file = QFileDialog::getOpenFileName(this, QString(), start);
    // An empty name means that the file dialog was cancelled; the field then keeps its text.
    if (!file.isEmpty())
        edtFtpKeyFile->setText(file);
}

void TRssProjectForm::FormCreate() {
    edtStyleSheet->setToolTip(QStringLiteral("XSLファイルまたは CSSファイルを指定できます"));
}

// Page and focus are reset on each call because the form may be shown again and would otherwise
// reopen on the page last used. Take Options() only after true: a copy from the menu or a refused
// OK may already have changed options_ before a Cancel.
bool TRssProjectForm::Execute(const TRssProjectOptions& options) {
    options_ = options;
    OptionsToControls();
    PageControl1->setCurrentIndex(0);
    edtProjectTitle->setFocus();
    return exec() == QDialog::Accepted;
}

// Overwrites every field from options_, so edits not yet read by ControlsToOptions are lost.
// Execute calls it on a fresh copy, and the FTP copy menu calls it after saving the edits.
void TRssProjectForm::OptionsToControls() {
    edtProjectTitle->setText(Text(options_.Title));
    edtRssTitle->setText(Text(options_.RssTitle));
    edtSiteUrl->setText(Text(options_.SiteUrl));
    edtRssUrl->setText(Text(options_.RssUrl));
    edtStyleSheet->setText(Text(options_.StyleSheet));
    edtFtpHost->setText(Text(options_.Ftp.Host));
    edtFtpUser->setText(Text(options_.Ftp.User));
    edtFtpPassword->setText(Text(options_.Ftp.Password));
    ShowKeyringPassword();
    edtFtpTargetDir->setText(Text(options_.Ftp.TargetDir));
    edtFtpTargetFile->setText(Text(options_.Ftp.TargetFile));
    edtExportRssTarget->setText(Text(options_.ExportTarget));

    // Every line end, lone CR and lone LF included, becomes one line break of the memo; the
    // memo gives them back as CR LF.
    QString description = Text(options_.RssDescription);
    // The pair must go first: "a\r\nb\rc" gives "a\nb\nc", whereas replacing lone CRs first would
    // turn the pair into two line breaks.
    description.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    description.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memRssDescription->setPlainText(description);

    // UTF-8 is the fallback: an empty or unknown stored encoding shows as UTF-8, and OK then
    // stores that. EUC-JP is recognised in upper or lower case.
    cbEncoding->setCurrentIndex(0);
    if (Text(options_.RssEncoding).compare(QStringLiteral("EUC-JP"), Qt::CaseInsensitive) == 0)
        cbEncoding->setCurrentIndex(1);

    // A stored count outside the spin box's range shows as the nearest end of the range, and
    // OK stores that value.
    udNumExportItems->setValue(options_.NumExportItems);
    {
        // Keeps the handler from running while portTyped_ still describes the previous contents.
        // It is called explicitly below, once the port and the flag are loaded.
        const QSignalBlocker quiet(cbFtpProtocol);
        cbFtpProtocol->setCurrentIndex(static_cast<int>(options_.Ftp.Protocol));
    }
    edtFtpPort->setText(QString::number(options_.Ftp.Port));
    // Must be set before cbFtpProtocolChange runs, or a stored port of the user's own could be
    // replaced by the default. A stored port equal to the default counts as not typed and so
    // follows later protocol changes.
    portTyped_ = options_.Ftp.Port != DefaultPortOf(options_.Ftp.Protocol);
    edtFtpKeyFile->setText(Text(options_.Ftp.KeyFile));
    cbFtpProtocolChange();

    chkContentEncoded->setChecked(options_.ContentEncoded);
    chkFtpPassive->setChecked(options_.Ftp.Passive);
    chkExportRssOnSave->setChecked(options_.ExportOnSave);
    chkExportRssOnUpload->setChecked(options_.ExportOnUpload);
}

// Reads the controls into options_ and leaves settings without a control as they were. An empty
// password field therefore need not mean that there is no password: KeyringId may still refer to
// one.
void TRssProjectForm::ControlsToOptions() {
    options_.Title = FromQString(edtProjectTitle->text());
    options_.RssTitle = FromQString(edtRssTitle->text());
    options_.SiteUrl = FromQString(edtSiteUrl->text());
    options_.RssUrl = FromQString(edtRssUrl->text());
    options_.StyleSheet = FromQString(edtStyleSheet->text());
    options_.Ftp.Host = FromQString(edtFtpHost->text());
    options_.Ftp.User = FromQString(edtFtpUser->text());
    options_.Ftp.Password = FromQString(edtFtpPassword->text());
    options_.Ftp.TargetDir = FromQString(edtFtpTargetDir->text());
    options_.Ftp.TargetFile = FromQString(edtFtpTargetFile->text());
    options_.ExportTarget = FromQString(edtExportRssTarget->text());

    // A CR that a paste left inside a line counts as a line end too.
    QString description = memRssDescription->toPlainText();
    // Everything is reduced to single LFs before the last step widens them. Widening directly
    // would turn an existing "\r\n" into "\r\r\n".
    description.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    description.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    description.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    options_.RssDescription = FromQString(description);

    options_.RssEncoding = FromQString(cbEncoding->currentText());

    // Text typed into the count and not yet taken by the spin box counts too; text that is not
    // a count within range leaves the last valid value.
    udNumExportItems->interpretText();
    options_.NumExportItems = udNumExportItems->value();

    bool isNumber = false;
    // The conversion fails for an empty field, for text such as "21a" and for a number too large
    // for an int; the protocol's default port is stored instead.
    const int port = edtFtpPort->text().toInt(&isNumber, 10);
    // Assigned before the port, whose fallback depends on the protocol just chosen.
    options_.Ftp.Protocol = static_cast<TUploadProtocol>(cbFtpProtocol->currentIndex());
    options_.Ftp.Port = isNumber ? port : DefaultPortOf(options_.Ftp.Protocol);
    options_.Ftp.KeyFile = FromQString(edtFtpKeyFile->text());

    options_.ContentEncoded = chkContentEncoded->isChecked();
    options_.Ftp.Passive = chkFtpPassive->isChecked();
    options_.ExportOnSave = chkExportRssOnSave->isChecked();
    options_.ExportOnUpload = chkExportRssOnUpload->isChecked();
}

// Derives the hint and the forget button from KeyringId alone, so it has to be called after each
// change of that id. The password text itself is not altered.
void TRssProjectForm::ShowKeyringPassword() {
    const bool inKeyring = !options_.Ftp.KeyringId.empty();
    edtFtpPassword->setPlaceholderText(inKeyring ? QStringLiteral("（キーリングに保存済み）")
                                                 : QString());
    actForgetKeyringPassword->setVisible(inKeyring);
}

// Closes the dialog only when both the transfer and the target check succeed. After a failure it
// stays open, and the next OK reads all the controls again.
void TRssProjectForm::btnOkClick() {
    if (!RunGuarded(this, [this] { ControlsToOptions(); }))
        return;
    // A feed written over a store file would take every project with it: such a target is
    // refused here, where it is typed, and not only when a save would write it.
    const bool targetAllowed =
        dataFolder_.empty() || options_.ExportTarget.empty() || RunGuarded(this, [this] {
            // The lambda returns nothing, so a refusal reaches RunGuarded as an exception and
            // makes its result false. With no data folder or no export target the check is
            // skipped.
            TWorkspace::CheckFeedTarget(dataFolder_, options_.ExportTarget.str());
        });
    if (targetAllowed) {
        accept();
        return;
    }
    // Finds the page by asking which one contains the field, so reordering the tabs does no harm.
    // The page must be brought forward before the field can take the focus.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i)->isAncestorOf(edtExportRssTarget))
            PageControl1->setCurrentIndex(i);
    edtExportRssTarget->setFocus();
    edtExportRssTarget->selectAll();
}

// Rebuilds the menu on each click, so it shows the current projects and titles. Actions are added
// in list order without gaps, because CopyFtpOptionsMenuItemClick uses an action's position as the
// project index.
void TRssProjectForm::btnCopyFtpOptionsClick() {
    RunGuarded(this, [this] {
        pmProjectList->clear();
        for (int i = 0; i < rssProjects_.Count(); ++i) {
            QAction* item =
                pmProjectList->addAction(MenuCaption(ToQString(rssProjects_.Items(i)->GetTitle())));
            item->setObjectName(QStringLiteral("pmiProject%1").arg(i));
            connect(item, &QAction::triggered, this, &TRssProjectForm::CopyFtpOptionsMenuItemClick);
        }
        // popup returns at once; the choice arrives later through triggered. The point (0, height)
        // puts the menu directly under the button's left edge.
        pmProjectList->popup(
            btnCopyFtpOptions->mapToGlobal(QPoint(0, btnCopyFtpOptions->height())));
    });
}

void TRssProjectForm::CopyFtpOptionsMenuItemClick() {
    // sender() is set only while a signal is being delivered, so a direct call of this method does
    // nothing.
    auto* item = qobject_cast<QAction*>(sender());
    if (item == nullptr)
        return;
    // The position is -1 for an action no longer in the menu, and may be past the end if the list
    // has shrunk since the menu was built; both are ignored.
    const int index = static_cast<int>(pmProjectList->actions().indexOf(item));
    if (index < 0 || index >= rssProjects_.Count())
        return;
    RunGuarded(this, [this, index] {
        // Saves the edits in progress first, since OptionsToControls below reloads all pages: a
        // title just typed would otherwise fall back to its old value.
        ControlsToOptions();
        const TRssProjectOptions& source = rssProjects_.Items(index)->Options;
        // Copied field by field, so a setting added to the FTP record needs its own line here to
        // be taken along.
        options_.Ftp.TargetDir = source.Ftp.TargetDir;
        options_.Ftp.TargetFile = source.Ftp.TargetFile;
        options_.Ftp.Host = source.Ftp.Host;
        options_.Ftp.User = source.Ftp.User;
        options_.Ftp.Password = source.Ftp.Password;
        options_.Ftp.Port = source.Ftp.Port;
        options_.Ftp.Passive = source.Ftp.Passive;
        options_.Ftp.Protocol = source.Ftp.Protocol;
        // Neither this nor KeyringId has an input field, so they must be copied here to go with
        // the host and account they belong to. The reload below shows the keyring hint when an id
        // came along.
        options_.Ftp.TrustedCertificate = source.Ftp.TrustedCertificate;
        options_.Ftp.KeyFile = source.Ftp.KeyFile;
        options_.Ftp.KeyringId = source.Ftp.KeyringId;
        OptionsToControls();
    });
}

void TRssProjectForm::btnBrowseRssTargetClick() {
    if (OpenDialog1 == nullptr) {
        OpenDialog1 = Named(new QFileDialog(this), "OpenDialog1");
        // The open mode only picks a path and does not ask about replacing a file that exists, as
        // a save dialog would by default.
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        // The feed is written there later, so the file need not exist yet.
        OpenDialog1->setFileMode(QFileDialog::AnyFile);
        OpenDialog1->setNameFilter(RssFileFilter());
        // value(0) yields an empty string for an empty filter list, where first() would not be
        // allowed.
        OpenDialog1->selectNameFilter(OpenDialog1->nameFilters().value(0));
    }
    // The dialog object is reused, so the field's current path is selected anew each time; with an
    // empty field the dialog keeps its previous state.
    const QString current = edtExportRssTarget->text();
    if (!current.isEmpty())
        OpenDialog1->selectFile(current);
    if (OpenDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = OpenDialog1->selectedFiles();
    // Qt reports paths with forward slashes, so they are converted to the platform's form for
    // display. The path is not checked here but in btnOkClick, like a typed one.
    if (!files.isEmpty())
        edtExportRssTarget->setText(QDir::toNativeSeparators(files.first()));
}
