#pragma once
// The rules behind the password window (TfrmPasswordChange): the site's password policy, the
// new-password checks and the change itself (both stored forms, the history, the transaction-log
// record). The window, vrq_admin and the tests call this class; it shows nothing itself.

#include "DateTime.h"

#include <QString>
#include <functional>

class TdmUser;
class TFbConnection;
class TTxLog;

// The password policy of configuration row 1, fields in their stored order.
struct recPropertyConfig_PCICompliance {
    bool bEnforceUniqueUserID = false; // also switches the lockout check on
    int intDayCount_InactivityDisable = 0;
    int intDayCount_AutoResetPassword = 0;
    bool bUserMustSetPassword = false;
    int intMIN_Password_Length = 0;
    int intMIN_Password_Alphas = 0;
    int intMIN_Password_Numerics = 0;
    int intMIN_Password_PrevCount = 0;
    int intInvalidLogon_LockoutMinutes = 0;
    int intInvalidLogon_LockoutCount = 0;
};

// Empty on success, else the error text ("%s: An error occurred: " with
// "formPasswordChange.recPropertyConfig_PCICompliance_Load" and the failure).
QString recPropertyConfig_PCICompliance_Load(TFbConnection& db,
                                             recPropertyConfig_PCICompliance& policy);

// The window's modes.
enum TPasswordChangeMode { pcmFirstPassword = 0, pcmExpired = 1, pcmChange = 2 };

class TPasswordChange {
public:
    TdmUser* dmUser = nullptr;
    int PropertyNum = 0;
    int UserID = 0;
    QString strUserID;
    QString LogonPassword; // the password typed at logon (the one being replaced)
    int Mode = pcmChange;
    recPropertyConfig_PCICompliance Policy;
    // Where the change is logged (authorisation 354); null: the logon environment's, else g_TxLog().
    TTxLog* TxLog = nullptr;
    // Now of the history date; empty: the computer's clock.
    std::function<TDateTime()> Now;
    // The password stored by the last successful Apply (trimmed as it was stored).
    QString NewPassword;

    // lblDescription of the mode.
    QString Description() const;
    // The first failed rule's text, empty when the new password passes. checkCurrentAndRetype
    // false leaves out the two rules that need a person at the logon (vrq_admin).
    QString ValidatePasswordText(const QString& current, const QString& newPassword,
                                 const QString& retyped, bool checkCurrentAndRetype = true) const;
    // Stores the new password, puts the replaced one in the history and logs the change. Empty
    // on success, else the error text ("TfrmPasswordChange.btnOKClick").
    QString Apply(const QString& newPassword);
    // Validate and Apply, as the window's OK does; the text the window shows in lblError.
    QString btnOKClick(const QString& current, const QString& newPassword, const QString& retyped);
};

// Edits the history row of (user, stored form of password) or appends it, dated now.
void PWD_History_Add(TdmUser& dm, int userID, const QString& password, TDateTime now);
