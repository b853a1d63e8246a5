#pragma once
// The password window (TfrmPasswordChange): a shell over TPasswordChange.

#include "formBase.h"
#include "unitPasswordChange.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmPasswordChange : public TfrmBaseDialog {
    Q_OBJECT
public:
    TfrmPasswordChange(QWidget* parent, TPasswordChange& rules);

    QLineEdit* EditUserID = nullptr;
    QLineEdit* EditPasswordCurrent = nullptr;
    QLineEdit* EditPassword = nullptr;
    QLineEdit* EditPasswordReType = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* lblError = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void btnOKClick();

private:
    TPasswordChange& m_rules;
};

// Opens the password window modally; true when it closed with OK.
bool formPasswordChange_Execute(QWidget* parent, TPasswordChange& rules);
// Makes UserLogon_b open this window when the policy asks for a new password.
void formPasswordChange_Install();
