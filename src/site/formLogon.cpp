/*
 * A logon dialog that asks for a user ID and password and, in multi-database mode, a property
 * (database) to log on to. The constructor builds the widgets and shows the property panel only in
 * that mode. Each show refills the property list from m_rules and sets the focus. OK first
 * switches to the chosen line through m_rules and then calls UserLogon_b, and any close other than
 * acceptance asks m_rules to roll the switch back.
 */
#include "formLogon.h"

#include "AppInfo.h"
#include "UlmexMsgBox.h"
#include "formMultiDBList.h"
#include "formPasswordChange.h"
#include "unitAuthorization.h"
#include "unitSharedStuff.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Translates a text under the Resource context.
QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}
} // namespace

TfrmLogon::TfrmLogon(QWidget* parent, const QString& defaultUserID, int logonMode)
    : TfrmBaseDialog(parent), m_defaultUserID(defaultUserID), m_logonMode(logonMode),
      m_rules(g_MultiDBList()) {
    setObjectName(QStringLiteral("frmLogon"));
    setWindowTitle(res("Logon"));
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
    lblCurrentDB->setAlignment(Qt::AlignCenter);
    outer->addWidget(lblCurrentDB);

    pnlMultiDBControls = new QWidget(this);
    pnlMultiDBControls->setObjectName(QStringLiteral("pnlMultiDBControls"));
    auto* multi = new QGridLayout(pnlMultiDBControls);
    multi->setContentsMargins(0, 0, 0, 0);
    cbDB_Available = new QComboBox(pnlMultiDBControls);
    cbDB_Available->setObjectName(QStringLiteral("cbDB_Available"));
    cbDB_Available->setMinimumWidth(260);
    BitBtnDB_add = new QPushButton(QStringLiteral("..."), pnlMultiDBControls);
    BitBtnDB_add->setObjectName(QStringLiteral("BitBtnDB_add"));
    BitBtnDB_add->setToolTip(res("Halvex Multi-Database Configuration"));
    BitBtnDB_add->setFixedWidth(32);
    lblDBListError = new QLabel(pnlMultiDBControls);
    lblDBListError->setObjectName(QStringLiteral("lblDBListError"));
    lblDBListError->setWordWrap(true);
    lblDBListError->setStyleSheet(QStringLiteral("color: #b00000;"));
    multi->addWidget(new QLabel(res("Property"), pnlMultiDBControls), 0, 0);
    multi->addWidget(cbDB_Available, 0, 1);
    multi->addWidget(BitBtnDB_add, 0, 2);
    multi->addWidget(lblDBListError, 1, 0, 1, 3);
    outer->addWidget(pnlMultiDBControls);

    auto* grid = new QGridLayout;
    EditUserID = new QLineEdit(this);
    EditUserID->setObjectName(QStringLiteral("EditUserID"));
    // The user ID and the password are each limited to 15 characters.
    EditUserID->setMaxLength(15);
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setMaxLength(15);
    EditPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(res("User ID"), this), 0, 0);
    grid->addWidget(EditUserID, 0, 1);
    grid->addWidget(new QLabel(res("Password"), this), 1, 0);
    grid->addWidget(EditPassword, 1, 1);
    outer->addLayout(grid);

    outer->addLayout(UlmexOkCancelRow(this, btnOK, btnCancel));
    // Hidden parts (the multi-database panel) take no room: the window keeps its content's size,
    // so it shrinks without multi-database mode.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOK, &QPushButton::clicked, this, &TfrmLogon::btnOKClick);
    connect(BitBtnDB_add, &QPushButton::clicked, this, &TfrmLogon::BitBtnDB_addClick);
    // Choosing a line shows that line's error text, if it has one, under the list.
    connect(cbDB_Available, &QComboBox::currentIndexChanged, this, &TfrmLogon::PropertySelected);

    // The mode is read once; the panel's visibility follows it for the life of the dialog.
    m_rules.ReadMode();
    pnlMultiDBControls->setVisible(m_rules.MultiDBMode());
    lblCurrentDB->setVisible(m_rules.MultiDBMode());
}

// Title and version come from the application info, showing Unknown when blank. The user ID is
// refilled on every show, and focus goes to the password when a default user ID was given.
void TfrmLogon::showEvent(QShowEvent* e) {
    const TAppInfo info = OwnAppInfo();
    lblVersion->setText(res("Version") + QStringLiteral(": ") +
                        (info.FileVersion.isEmpty() ? res("Unknown") : info.FileVersion));
    lblTitle->setText(info.ProductName.isEmpty() ? res("Unknown") : info.ProductName);
    if (m_rules.MultiDBMode())
        FillPropertyList();
    EditUserID->setText(m_defaultUserID);
    if (!m_defaultUserID.isEmpty())
        EditPassword->setFocus();
    else
        EditUserID->setFocus();
    TfrmBaseDialog::showEvent(e);
}

void TfrmLogon::FillPropertyList() {
    // m_filling keeps the index changes raised by clear, addItems and setCurrentIndex from
    // reaching PropertySelected. PropertySelected is then called once with the final line.
    m_filling = true;
    int selected = -1;
    // Reload returns the lines to show and sets selected to the line to preselect; -1 leaves the
    // box with no current item.
    const QStringList lines = m_rules.Reload(selected);
    cbDB_Available->clear();
    cbDB_Available->addItems(lines);
    cbDB_Available->setCurrentIndex(selected);
    m_filling = false;
    PropertySelected(selected);
    // The current-property label is read from g_MultiDBList(), not from m_rules.
    lblCurrentDB->setText(g_MultiDBList().CurrentPropertyName_str());
}

void TfrmLogon::PropertySelected(int line) {
    if (m_filling)
        return;
    lblDBListError->setText(m_rules.LineError(line));
}

void TfrmLogon::BitBtnDB_addClick() {
    formMultiDBList_Execute(this);
    // The list may have changed on disk (saved) or not; it is read again either way.
    FillPropertyList();
}

void TfrmLogon::btnOKClick() {
    // The dialog stays disabled while the logon runs, so a second click cannot start another one.
    setEnabled(false);
    bool ok = false;
    if (!m_rules.MultiDBMode()) {
        int current = g_Logon().CurrentUserID;
        ok = UserLogon_b(EditUserID->text(), EditPassword->text(), current, LogonCheckLink(), false,
                         false, m_logonMode != 0);
    } else {
        bool attachFailed = false;
        const int line = cbDB_Available->currentIndex();
        // A non-empty refusal means the line may not be used and is shown in a message box. When
        // attachFailed is set, no message is shown here and no logon is tried.
        const QString refusal = m_rules.Switch(line, attachFailed);
        if (!refusal.isEmpty()) {
            UlmexMsgBox(QStringLiteral("YOU CANNOT LOG ON USING THE SELECTED DATABASE"), QString(),
                        refusal, false, 0, UlmexMB_ICONERROR);
        } else if (!attachFailed) {
            int current = g_Logon().CurrentUserID;
            ok = UserLogon_b(EditUserID->text(), EditPassword->text(), current, LogonCheckLink(),
                             false, false, m_logonMode != 0);
            // The chosen property number is stored only after a successful logon.
            if (ok)
                g_Logon().LastSelectedProperty = m_rules.ItemAt(line)->PropNum;
        }
        // The label is refreshed after every switch attempt, whether the logon succeeded or not.
        lblCurrentDB->setText(g_MultiDBList().CurrentPropertyName_str());
    }
    setEnabled(true);
    if (ok)
        accept();
}

void TfrmLogon::done(int result) {
    // Cancel, Escape or closing the window all come here without Accepted; Rollback then undoes
    // the switch, and any errors it returns are shown before the dialog closes.
    if (result != QDialog::Accepted && m_rules.MultiDBMode()) {
        const QString errors = m_rules.Rollback();
        if (!errors.isEmpty())
            UlmexMsgBox(QString(), QString(), errors, false, 0, UlmexMB_ICONERROR);
    }
    TfrmBaseDialog::done(result);
}

// Calls formPasswordChange_Install before the dialog runs modally, and returns true only when a
// logon succeeded and accept() was reached.
bool formLogon_Execute(QWidget* parent, const QString& defaultUserID, int logonMode) {
    formPasswordChange_Install();
    TfrmLogon window(parent, defaultUserID, logonMode);
    return window.exec() == QDialog::Accepted;
}
