/*
 * Validates and applies a user's password change under a password policy, which the loader here
 * reads from PropertyConfig row 1. btnOKClick runs ValidatePasswordText and calls Apply only when
 * it returns no text; Apply writes the password in both stored forms, records the previous logon
 * password in the history table and writes a transaction log record. Validation, Apply and the
 * policy loader report failure as returned text, empty on success, and catch exceptions
 * themselves. TPasswordChange's Policy, UserID, LogonPassword and dmUser must be set before
 * validating.
 */
#include "unitPasswordChange.h"

#include "dmodSystem.h"
#include "unitAuthorization.h"
#include "unitDataSet.h"
#include "unitPasswordForms.h"
#include "unitUserRules.h"
#include "untTransLog.h"

#include <QCoreApplication>

namespace {

// Retry count passed to each lock, append and post attempt on the history data set.
constexpr int kTries = 5;

// Builds only the "where: An error occurred: " prefix; callers append the exception text.
QString errorOccurred(const QString& where) {
    return QCoreApplication::translate("Resource", "%s: An error occurred: ")
        .replace(QStringLiteral("%s"), where);
}

// Counts ASCII letters when letters is true, otherwise ASCII digits; any other character counts as
// neither, e.g. "ab1é2" has 2 letters and 2 digits.
int count(const QString& text, bool letters) {
    int n = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (letters ? ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) : (u >= '0' && u <= '9'))
            ++n;
    }
    return n;
}

} // namespace

QString recPropertyConfig_PCICompliance_Load(TFbConnection& db,
                                             recPropertyConfig_PCICompliance& p) {
    try {
        // The guard keeps the connection open while the query runs; on any failure the error text
        // is returned and p may keep earlier values.
        const TConnectionGuard open(db);
        const TRowSet r = db.Query(QStringLiteral(
            "SELECT bEnforceUniqueUserID, intDayCount_InactivityDisable, "
            "intDayCount_AutoResetPassword, bUserMustSetPassword, intMIN_Password_Length, "
            "intMIN_Password_Alphas, intMIN_Password_Numerics, intMIN_Password_PrevCount, "
            "intInvalidLogon_LockoutMinutes, intInvalidLogon_LockoutCount FROM PropertyConfig "
            "WHERE idxPropConfigID = 1"));
        if (r.IsEmpty())
            throw EUlmex(QStringLiteral("PropertyConfig row 1 not found"));
        p.bEnforceUniqueUserID = r.Flag(0, QStringLiteral("bEnforceUniqueUserID"));
        p.intDayCount_InactivityDisable =
            int(r.Int(0, QStringLiteral("intDayCount_InactivityDisable")));
        p.intDayCount_AutoResetPassword =
            int(r.Int(0, QStringLiteral("intDayCount_AutoResetPassword")));
        p.bUserMustSetPassword = r.Flag(0, QStringLiteral("bUserMustSetPassword"));
        p.intMIN_Password_Length = int(r.Int(0, QStringLiteral("intMIN_Password_Length")));
        p.intMIN_Password_Alphas = int(r.Int(0, QStringLiteral("intMIN_Password_Alphas")));
        p.intMIN_Password_Numerics = int(r.Int(0, QStringLiteral("intMIN_Password_Numerics")));
        p.intMIN_Password_PrevCount = int(r.Int(0, QStringLiteral("intMIN_Password_PrevCount")));
        p.intInvalidLogon_LockoutMinutes =
            int(r.Int(0, QStringLiteral("intInvalidLogon_LockoutMinutes")));
        p.intInvalidLogon_LockoutCount =
            int(r.Int(0, QStringLiteral("intInvalidLogon_LockoutCount")));
        return {};
    } catch (const std::exception& e) {
        return errorOccurred(
                   QStringLiteral("formPasswordChange.recPropertyConfig_PCICompliance_Load")) +
               ExceptionText(e);
    }
}

// The first-password and expired modes have their own text; every other mode gets the generic one.
QString TPasswordChange::Description() const {
    switch (Mode) {
    case pcmFirstPassword:
        return QCoreApplication::translate(
            "Resource", "This is your first time using the system.  Please create a password.");
    case pcmExpired:
        return QCoreApplication::translate(
            "Resource", "Your password has expired.  Please create a new password.");
    default:
        return QCoreApplication::translate("Resource", "Please create a new password.");
    }
}

// Checks run in a fixed order and the first refusal is returned: current password, blank,
// character set, retype, length, letter and digit counts, then history. With checkCurrentAndRetype
// false, the current and retyped texts are ignored.
QString TPasswordChange::ValidatePasswordText(const QString& current, const QString& newPassword,
                                              const QString& retyped,
                                              bool checkCurrentAndRetype) const {
    try {
        if (!dmUser)
            return QStringLiteral("dmUser not assigned.");
        const QString fresh = newPassword.trimmed();
        // The current password is compared trimmed and case-sensitively with LogonPassword, while
        // the retype comparison below ignores case.
        if (checkCurrentAndRetype && current.trimmed() != LogonPassword)
            return QCoreApplication::translate("Resource", "Current password not valid.");
        if (fresh.isEmpty())
            return QCoreApplication::translate("Resource", "New Password cannot be blank.");
        // The stored forms keep one byte per character: "€" would become "?".
        if (const QString bad =
                UserText_Refusal(QCoreApplication::translate("Resource", "New Password"), fresh);
            !bad.isEmpty())
            return bad;
        if (checkCurrentAndRetype && fresh.compare(retyped.trimmed(), Qt::CaseInsensitive) != 0)
            return QCoreApplication::translate(
                "Resource", "New Password and Re-Type new password do not match.");
        const int minLength = Policy.intMIN_Password_Length;
        // A minimum of 0 or less disables the check; the length is counted in UTF-16 units after
        // trimming.
        if (minLength > 0 && fresh.size() < minLength)
            return QCoreApplication::translate("Resource", "New Password must be at least ") +
                   QString::number(minLength) +
                   QCoreApplication::translate("Resource", " characters in length.");
        QStringList parts;
        // Both missing counts go into one message: with minimums 2 letters and 1 digit, "abc"
        // yields only the numeric part, "1" only the alpha part, and "!!" both parts joined by "
        // and ".
        if (Policy.intMIN_Password_Alphas > 0 && count(fresh, true) < Policy.intMIN_Password_Alphas)
            parts << QCoreApplication::translate("Resource", "at least ") +
                         QString::number(Policy.intMIN_Password_Alphas) +
                         QCoreApplication::translate("Resource", " alpha characetrs");
        if (Policy.intMIN_Password_Numerics > 0 &&
            count(fresh, false) < Policy.intMIN_Password_Numerics)
            parts << QCoreApplication::translate("Resource", "at least ") +
                         QString::number(Policy.intMIN_Password_Numerics) +
                         QCoreApplication::translate("Resource", " numeric characetrs");
        if (!parts.isEmpty())
            return QCoreApplication::translate("Resource", "Your password must contain ") +
                   parts.join(QCoreApplication::translate("Resource", " and ")) +
                   QStringLiteral(".");
        // Only the first prev history rows, in the order qryPWD_History returns them, are
        // compared; matches ignore case.
        const int prev = Policy.intMIN_Password_PrevCount;
        if (prev > 0) {
            const TConnectionGuard open(dmUser->Database1());
            const auto hist = dmUser->qryPWD_History(UserID);
            hist->Open();
            int seen = 0;
            // seen counts every row visited, including stored forms that fail to decode, which are
            // passed over.
            for (hist->First(); !hist->Eof() && seen < prev; hist->Next(), ++seen) {
                QString old;
                if (PasswordForm_CurrentDecode_b(
                        hist->FieldValue(QStringLiteral("strPassword")).toString(), old) &&
                    old.compare(fresh, Qt::CaseInsensitive) == 0)
                    return QCoreApplication::translate(
                               "Resource",
                               "Your new password must be different than your previous ") +
                           QString::number(prev) +
                           QCoreApplication::translate("Resource", " passwords.");
            }
            hist->Close();
        }
        return {};
    } catch (const std::exception& e) {
        return errorOccurred(QStringLiteral("formPasswordChange.ValidatePasswordText")) +
               QStringLiteral(". ") + ExceptionText(e);
    }
}

// Stores the password in its current stored form: a history row already holding that form is
// edited in place, so only its date is renewed; otherwise a new row is appended for the user.
// Exceptions are not caught here, and Apply's handler reports them.
void PWD_History_Add(TdmUser& dm, int userID, const QString& password, TDateTime now) {
    const QString stored = PasswordForm_Current(password);
    const auto hist = dm.qryPWD_History(userID);
    hist->Open();
    if (hist->Locate(QStringLiteral("strPassword"), stored, false)) {
        DataSetEdit_LockRetry_b(*hist, kTries, false);
    } else {
        DataSetMethod_Retry_b(QStringLiteral("APPEND"), *hist, kTries, false);
        hist->SetFieldValue(QStringLiteral("idxUserID"), userID);
        hist->SetFieldValue(QStringLiteral("strPassword"), stored);
    }
    // Both paths end by setting DATADDED to now and one POST.
    ValueToDateField(*hist, QStringLiteral("DATADDED"), QVariant(now.value));
    DataSetMethod_Retry_b(QStringLiteral("POST"), *hist, kTries, false);
    hist->Close();
}

// The trimmed password is cut to kPasswordMaxLength, so a longer text is stored shortened and
// NewPassword holds the stored text.
QString TPasswordChange::Apply(const QString& newPassword) {
    try {
        if (!dmUser)
            throw EUlmex(QStringLiteral("dmUser not assigned."));
        const QString fresh = newPassword.trimmed().left(kPasswordMaxLength);
        // The Now hook, when set, supplies the time for the history row.
        const TDateTime time = Now ? Now() : TDateTime::Now();
        const TConnectionGuard open(dmUser->Database1());
        // The older and current stored forms are written in one update; fewer than one affected
        // row means the user id is unknown, and nothing else happens.
        if (dmUser->qryUpdateUserPassword(UserID, PasswordForm_Older(fresh),
                                          PasswordForm_Current(fresh)) < 1)
            throw EUlmex(QStringLiteral("idxUserID=") + QString::number(UserID) +
                         QStringLiteral(" record not found in database."));
        NewPassword = fresh;
        // The in-memory logon password follows only when the changed user is the logged-on one;
        // user 0 never matches.
        if (UserID != 0 && UserID == g_Logon().CurrentUserID)
            g_Logon().CurrentPassword = fresh;
        // The password being replaced goes to the history, not the new one; with no known logon
        // password, nothing is recorded.
        if (!LogonPassword.isEmpty())
            PWD_History_Add(*dmUser, UserID, LogonPassword, time);
        // Log choice: the object's TxLog, else the logon environment's, else the global g_TxLog.
        TTxLog* const chosen = TxLog ? TxLog : g_LogonEnvironment().TxLog;
        TTxLog& log = chosen ? *chosen : g_TxLog();
        // The record is written only when a number can be reserved and the log resets; otherwise
        // the change still counts as done and no error is returned.
        if (log.ReserveNumbers(1) && log.Reset()) {
            log.oGeneral.idxTxLogID = 0;
            log.oGeneral.strTargetCode = QStringLiteral("U");
            log.oGeneral.idxTargetID = UserID;
            log.oGeneral.idxTransAuthID = kAuthPasswordChange;
            log.oGeneral.idxTxStatusID = 2;
            // During a logon nobody is logged on yet: the record names the user who changed it.
            if (log.oGeneral.idxUserID == 0)
                log.oGeneral.idxUserID = UserID;
            log.ObjWrite();
            log.Reset();
        }
        return {};
    } catch (const std::exception& e) {
        return errorOccurred(QStringLiteral("TfrmPasswordChange.btnOKClick")) +
               QStringLiteral(". ") + ExceptionText(e);
    }
}

// Validation uses the current and retyped texts, while Apply receives only the new password.
QString TPasswordChange::btnOKClick(const QString& current, const QString& newPassword,
                                    const QString& retyped) {
    const QString error = ValidatePasswordText(current, newPassword, retyped);
    return error.isEmpty() ? Apply(newPassword) : error;
}
