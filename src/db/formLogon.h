#pragma once
// The logon window (TfrmLogon): user ID and password, then UserLogon_b. A shell: the logon rules
// are unitAuthorization's.

#include "formBase.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TfrmLogon : public TfrmBaseDialog {
    Q_OBJECT
public:
    TfrmLogon(QWidget* parent, const QString& defaultUserID, int logonMode);

    QLineEdit* EditUserID = nullptr;
    QLineEdit* EditPassword = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblCurrentDB = nullptr;
    QWidget* pnlMultiDBControls = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString m_defaultUserID;
    int m_logonMode;
};

// Opens the logon window modally; true when it closed with OK (somebody is logged on then).
// The main window's File > Logon calls it with an empty default user ID.
bool formLogon_Execute(QWidget* parent, const QString& defaultUserID = {}, int logonMode = 1);
