// The main window: owns the workspace (active projects and trash) and every command on it.
#pragma once

#include <QMainWindow>
#include <QString>

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // dataFolder: where rss.xml, trash.xml and Corvane.ini live (created when missing).
    explicit TMainForm(const QString& dataFolder, QWidget* parent = nullptr);
    ~TMainForm() override;

    QString DataFolder() const { return dataFolder_; }

private:
    QString dataFolder_;
};
