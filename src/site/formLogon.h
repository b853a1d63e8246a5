#pragma once
// The logon window (TfrmLogon): user ID and password, then UserLogon_b; in multi-database mode
// also the property to log on to. A shell: the rules are unitAuthorization's and
// unitPropertyLogon's.

#include "formBase.h"
#include "unitPropertyLogon.h"

#include <QDialog>
#include <QString>

class QComboBox;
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
    QComboBox* cbDB_Available = nullptr;
    QLabel* lblDBListError = nullptr;
    QPushButton* BitBtnDB_add = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnOKClick();
    void BitBtnDB_addClick();
    bool MultiDBMode() const { return m_rules.MultiDBMode(); }

    // Closing without OK in multi-database mode puts the previous databases back.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FillPropertyList();
    void PropertySelected(int line);

    QString m_defaultUserID;
    int m_logonMode;
    TPropertyLogon m_rules;
    bool m_filling = false;
};

// Opens the logon window modally; true when it closed with OK (somebody is logged on then).
// The main window's File > Logon calls it with an empty default user ID.
bool formLogon_Execute(QWidget* parent, const QString& defaultUserID = {}, int logonMode = 1);
