/*
 * Builds the password dialog over a TPasswordChange owned by the caller: a read-only user ID, the
 * current, new and retyped password fields, a red error label and OK/Cancel. OK hands the three
 * texts to the rules' btnOKClick and accepts only when it returns empty text; otherwise the text
 * stays in the label and the window stays open. formPasswordChange_Install plugs this dialog into
 * g_LogonEnvironment().PasswordWindow, which the logon and change-own-password paths call.
 */
#include "formPasswordChange.h"

#include "unitAuthorization.h"
#include "unitPasswordForms.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Masked input capped at kPasswordMaxLength characters.
QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(kPasswordMaxLength);
    e->setEchoMode(QLineEdit::Password);
    return e;
}
} // namespace

// m_rules is a reference, so the rules object must outlive the window; formPasswordChange_Execute
// keeps both on the caller's stack.
TfrmPasswordChange::TfrmPasswordChange(QWidget* parent, TPasswordChange& rules)
    : TfrmBaseDialog(parent), m_rules(rules) {
    setObjectName(QStringLiteral("frmPasswordChange"));
    setWindowTitle(QCoreApplication::translate("Resource", "Change Password"));
    auto* outer = new QVBoxLayout(this);
    lblDescription = new QLabel(rules.Description(), this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    outer->addWidget(lblDescription);
    auto* grid = new QGridLayout;
    EditUserID = new QLineEdit(rules.strUserID, this);
    EditUserID->setObjectName(QStringLiteral("EditUserID"));
    // The user ID can be neither edited nor focused, so Tab moves only between the password
    // fields.
    EditUserID->setReadOnly(true);
    EditUserID->setFocusPolicy(Qt::NoFocus);
    EditPasswordCurrent = passwordEdit(this, "EditPasswordCurrent");
    EditPassword = passwordEdit(this, "EditPassword");
    EditPasswordReType = passwordEdit(this, "EditPasswordReType");
    grid->addWidget(new QLabel(QCoreApplication::translate("Resource", "User ID"), this), 0, 0);
    grid->addWidget(EditUserID, 0, 1);
    grid->addWidget(new QLabel(QCoreApplication::translate("Resource", "Current Password"), this),
                    1, 0);
    grid->addWidget(EditPasswordCurrent, 1, 1);
    grid->addWidget(new QLabel(QCoreApplication::translate("Resource", "New Password"), this), 2,
                    0);
    grid->addWidget(EditPassword, 2, 1);
    grid->addWidget(
        new QLabel(QCoreApplication::translate("Resource", "Re-Type New Password"), this), 3, 0);
    grid->addWidget(EditPasswordReType, 3, 1);
    outer->addLayout(grid);
    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setMinimumWidth(320);
    lblError->setStyleSheet(QStringLiteral("color: red;"));
    outer->addWidget(lblError);
    outer->addLayout(UlmexOkCancelRow(this, btnOK, btnCancel));
    // Hidden parts (the multi-database panel) take no room: the window keeps its content's size.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOK, &QPushButton::clicked, this, &TfrmPasswordChange::btnOKClick);
    // Typing in the new or retyped password clears the last error; edits to the current password
    // do not.
    for (QLineEdit* e : {EditPassword, EditPasswordReType})
        connect(e, &QLineEdit::textEdited, lblError, &QLabel::clear);
}

void TfrmPasswordChange::btnOKClick() {
    // Both buttons are disabled while the rules check and store the password, so no second OK or
    // Cancel can arrive meanwhile.
    btnOK->setEnabled(false);
    btnCancel->setEnabled(false);
    lblError->clear();
    lblError->setText(m_rules.btnOKClick(EditPasswordCurrent->text(), EditPassword->text(),
                                         EditPasswordReType->text()));
    btnOK->setEnabled(true);
    btnCancel->setEnabled(true);
    // Success is recognised only by an empty returned text.
    if (lblError->text().isEmpty())
        accept();
}

bool formPasswordChange_Execute(QWidget* parent, TPasswordChange& rules) {
    TfrmPasswordChange window(parent, rules);
    return window.exec() == QDialog::Accepted;
}

// Does nothing when a password window is already installed, so a hook set earlier is kept. The
// dialog opens over whichever window is active when the hook is called.
void formPasswordChange_Install() {
    TLogonEnvironment& env = g_LogonEnvironment();
    if (env.PasswordWindow)
        return;
    env.PasswordWindow = [](TPasswordChange& rules) {
        return formPasswordChange_Execute(QApplication::activeWindow(), rules);
    };
}
