// The project settings dialog: edits a copy of one project's settings record.
#pragma once

#include "model/RssObj.h"

#include <QDialog>
#include <string>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TRssProjectForm : public QDialog {
    Q_OBJECT
public:
    // rssProjects: the active projects, offered by the FTP copy menu; read only. dataFolder
    // (file-system bytes): the folder whose own files OK refuses as the export target.
    TRssProjectForm(QWidget* owner, const TRssProjectList& rssProjects,
                    std::string dataFolder = std::string());
    ~TRssProjectForm() override;

    // Shows the dialog modally on a copy of options; true when closed with OK.
    bool Execute(const TRssProjectOptions& options);
    const TRssProjectOptions& Options() const { return options_; }

    void OptionsToControls();
    void ControlsToOptions();

private:
    void BuildControls();
    void FormCreate();
    void btnOkClick();
    void btnCopyFtpOptionsClick();
    void btnBrowseRssTargetClick();
    void CopyFtpOptionsMenuItemClick();
    void cbFtpProtocolChange();
    void btnBrowseKeyFileClick();
    void ShowKeyringPassword();

    const TRssProjectList& rssProjects_;
    const std::string dataFolder_;
    TRssProjectOptions options_;

    QTabWidget* PageControl1 = nullptr;
    QLineEdit* edtProjectTitle = nullptr;
    QSpinBox* udNumExportItems = nullptr;
    QLineEdit* edtRssTitle = nullptr;
    QLineEdit* edtSiteUrl = nullptr;
    QLineEdit* edtRssUrl = nullptr;
    QLineEdit* edtStyleSheet = nullptr;
    QPlainTextEdit* memRssDescription = nullptr;
    QComboBox* cbEncoding = nullptr;
    QCheckBox* chkContentEncoded = nullptr;
    QPushButton* btnCopyFtpOptions = nullptr;
    QLineEdit* edtFtpHost = nullptr;
    QLineEdit* edtFtpUser = nullptr;
    QLineEdit* edtFtpPassword = nullptr;
    QAction* actForgetKeyringPassword = nullptr;
    QLineEdit* edtFtpPort = nullptr;
    QCheckBox* chkFtpPassive = nullptr;
    QComboBox* cbFtpProtocol = nullptr;
    QLineEdit* edtFtpKeyFile = nullptr;
    QPushButton* btnBrowseKeyFile = nullptr;
    // Whether the port shown was typed (or stored) rather than the protocol's default, which
    // follows the protocol.
    bool portTyped_ = false;
    QLineEdit* edtFtpTargetDir = nullptr;
    QLineEdit* edtFtpTargetFile = nullptr;
    QCheckBox* chkExportRssOnSave = nullptr;
    QCheckBox* chkExportRssOnUpload = nullptr;
    QLineEdit* edtExportRssTarget = nullptr;
    QPushButton* btnBrowseRssTarget = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QMenu* pmProjectList = nullptr;
    QFileDialog* OpenDialog1 = nullptr; // made on first use: it is slow to build
};
