/*
 * Shows the logon window, built from these widgets: a title and a version read from the
 * application's own file information, a user ID and a password limited to 15 characters each, and
 * OK and Cancel. The constructor only builds widgets. showEvent fills the labels and the default
 * user ID each time the window appears. OK hands the entered pair to UserLogon_b and closes the
 * window with Accepted only when that call succeeds. formLogon_Execute installs the password
 * change first, then runs the window modally and turns its result into a bool.
 */
#include "formLogon.h"

#include "AppInfo.h"
#include "formPasswordChange.h"
#include "unitAuthorization.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmLogon::TfrmLogon(QWidget* parent, const QString& defaultUserID, int logonMode)
    : TfrmBaseDialog(parent), m_defaultUserID(defaultUserID), m_logonMode(logonMode) {
    setObjectName(QStringLiteral("frmLogon"));
    setWindowTitle(QCoreApplication::translate("Resource", "Logon"));
    auto* outer = new QVBoxLayout(this);
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setAlignment(Qt::AlignCenter);
    QFont big = lblTitle->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 2);
    lblTitle->setFont(big);
    outer->addWidget(lblTitle);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    outer->addWidget(lblVersion);
    lblCurrentDB = new QLabel(this);
    lblCurrentDB->setObjectName(QStringLiteral("lblCurrentDB"));
    outer->addWidget(lblCurrentDB);
    // The property list belongs to the multi-database mode, which this window does not offer yet.
    pnlMultiDBControls = new QWidget(this);
    pnlMultiDBControls->setObjectName(QStringLiteral("pnlMultiDBControls"));
    outer->addWidget(pnlMultiDBControls);
    pnlMultiDBControls->hide();
    lblCurrentDB->hide();

    auto* grid = new QGridLayout;
    EditUserID = new QLineEdit(this);
    EditUserID->setObjectName(QStringLiteral("EditUserID"));
    EditUserID->setMaxLength(15);
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setMaxLength(15);
    EditPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(QCoreApplication::translate("Resource", "User ID"), this), 0, 0);
    grid->addWidget(EditUserID, 0, 1);
    grid->addWidget(new QLabel(QCoreApplication::translate("Resource", "Password"), this), 1, 0);
    grid->addWidget(EditPassword, 1, 1);
    outer->addLayout(grid);

    outer->addLayout(UlmexOkCancelRow(this, btnOK, btnCancel));
    // Hidden parts (the multi-database panel) take no room: the window keeps its content's size.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // Only OK is connected here, and its click runs the logon instead of closing the window, so a
    // failed logon leaves the window open for another try.
    connect(btnOK, &QPushButton::clicked, this, &TfrmLogon::btnOKClick);
}

void TfrmLogon::showEvent(QShowEvent* e) {
    const TAppInfo info = OwnAppInfo();
    lblVersion->setText(QCoreApplication::translate("Resource", "Version") + QStringLiteral(": ") +
                        (info.FileVersion.isEmpty()
                             ? QCoreApplication::translate("Resource", "Unknown")
                             : info.FileVersion));
    lblTitle->setText(info.ProductName.isEmpty()
                          ? QCoreApplication::translate("Resource", "Unknown")
                          : info.ProductName);
    EditUserID->setText(m_defaultUserID);
    // When a user ID is already filled in, the cursor goes straight to the password, so a
    // returning user only types that.
    if (!m_defaultUserID.isEmpty())
        EditPassword->setFocus();
    else
        EditUserID->setFocus();
    TfrmBaseDialog::showEvent(e);
}

void TfrmLogon::btnOKClick() {
    // The whole window is disabled while UserLogon_b runs, so a second click or an edit cannot
    // start another logon. It is enabled again whatever the outcome.
    setEnabled(false);
    int current = g_Logon().CurrentUserID;
    const bool ok = UserLogon_b(EditUserID->text(), EditPassword->text(), current, LogonCheckLink(),
                                false, false, m_logonMode != 0);
    setEnabled(true);
    if (ok)
        accept();
}

bool formLogon_Execute(QWidget* parent, const QString& defaultUserID, int logonMode) {
    formPasswordChange_Install();
    // The window lives on the stack and is destroyed on return, so only the Accepted result leaves
    // this function.
    TfrmLogon window(parent, defaultUserID, logonMode);
    return window.exec() == QDialog::Accepted;
}
