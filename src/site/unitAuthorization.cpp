/*
 * Logs operators on and off, and answers authorization questions. UserLogon_b loads the compliance
 * policy and matches user ID and password through UserLogon_Match, which also drives the
 * invalid-logon lockout counter. It then checks inactivity and password age and may open the
 * password window; on success it stamps the logon through UserLogOn_SetTime_b and, for
 * non-administrators, loads authorizations with SetUserID_b. Process-wide state lives in three
 * function-local statics: g_Logon for the current operator, g_Authorizations for the records, and
 * g_LogonEnvironment for hooks that can replace the system module, clock, time station and
 * password window. The TIME station link is opened by LogonCheckLink_Open and released at log-off
 * or when the application quits.
 */
#include "unitAuthorization.h"

#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "unitDataSet.h"
#include "unitDeviceCom.h"
#include "unitPasswordForms.h"
#include "unitPropertyConfigSettings.h"
#include "unitTrace.h"
#include "unitUserRules.h"
#include "unitUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <optional>

namespace {

// Line break used inside message texts.
const QString kCRLF = QStringLiteral("\r\n");
// Retry count for record locks and posts.
constexpr int kTries = 5;

// The translated template carries "%s", which is replaced with the location.
QString errorOccurred(const QString& where) {
    return QCoreApplication::translate("Resource", "%s: An error occurred: ")
        .replace(QStringLiteral("%s"), where);
}

// The environment's System takes precedence over the data module. EUlmex is thrown when neither
// exists, and the callers' catch blocks turn it into a message or a false result.
TdmSystem& systemModule() {
    TdmSystem* s = g_LogonEnvironment().System;
    if (!s)
        s = DataModules().dmSystem.get();
    if (!s)
        throw EUlmex(QStringLiteral("dmSystem not created"));
    return *s;
}

// The environment clock, when set, replaces the current time for every logon decision.
TDateTime now() {
    const auto& fn = g_LogonEnvironment().Now;
    return fn ? fn() : TDateTime::Now();
}

// A null, invalid or non-positive date comes back as a default TDateTime; callers test value > 0
// to treat such a date as never set.
TDateTime fieldDate(const TCachedDataSet& ds, const QString& field) {
    const QVariant v = ds.FieldValue(field);
    if (v.isNull() || !v.isValid())
        return TDateTime();
    const TDateTime dt = TDateTime::FromQDateTime(v.toDateTime());
    return dt.value > 0 ? dt : TDateTime();
}

// The time station's directory: the encoder map of the main database.
class TDatabaseStationDirectory : public IStationDirectory {
public:
    // Answers the device layer's directory questions from the main database: encoder map rows
    // through TdmClientMachineInfo, and the VRQ port from PropertyConfig row 1.
    explicit TDatabaseStationDirectory(TdmSystem& sys) : m_info(sys), m_sys(sys) {}
    std::optional<TEncoderMapRow> EncoderMap(const QString& id) override {
        return m_info.EncoderMap(id);
    }
    int VRQPort() override {
        const TConnectionGuard open(m_sys.Database1);
        const TRowSet r = m_sys.Database1.Query(
            QStringLiteral("SELECT lngVRQPort FROM PropertyConfig WHERE idxPropConfigID = 1"));
        return int(r.Int(0, QStringLiteral("lngVRQPort")));
    }
    // No print layout text is offered.
    QByteArray PrintLayoutText(int) override { return {}; }

private:
    TdmClientMachineInfo m_info;
    TdmSystem& m_sys;
};

// The environment hook, when set, replaces the station query. Otherwise a TDeviceCom on station
// "TIME" is opened over the database directory, read once and disconnected. A non-positive time
// counts as failure even when the read reports success.
bool timeStationTime(TdmSystem& sys, TDateTime& time) {
    time = TDateTime();
    if (const auto& fn = g_LogonEnvironment().TimeStationTime)
        return fn(time) && time.value > 0;
    TDatabaseStationDirectory directory(sys);
    TDeviceCom com(0, &directory, QStringLiteral("TIME"));
    const bool ok = com.DateTimeGet(time);
    com.Disconnect();
    return ok && time.value > 0;
}

// The invalid-logon counter written back; empty on success.
QString invalidLogonCountSet(TdmSystem& sys, int userID, int count, bool setDate) {
    // The station time is fetched only for a non-zero count, because a zero count clears the date
    // instead of stamping it.
    TDateTime time;
    if (count != 0 && !timeStationTime(sys, time))
        return QStringLiteral("InvalidLogonCount_Set: Unable to retrieve TIME.");
    TdmUser dm(sys);
    const auto ds = dm.qryUserEdit(userID);
    ds->Open();
    // Exactly one user row is required; zero or several return text and nothing is written.
    if (ds->RecordCount() == 0)
        return QStringLiteral("InvalidLogonCount_Set: idxUserID=") + QString::number(userID) +
               QStringLiteral(" record not found in database.");
    if (ds->RecordCount() > 1)
        return QStringLiteral("InvalidLogonCount_Set: Muliple idxUserID=") +
               QString::number(userID) + QStringLiteral(" records found in database.");
    DataSetEdit_LockRetry_b(*ds, kTries, false);
    ds->SetFieldValue(QStringLiteral("intInvalidLogonCount"), count);
    // With setDate false the date is left as it is. InvalidLogonCount_Get passes false once the
    // count passes the limit. With a limit of 3, failures 1 to 3 stamp the date and the 4th keeps
    // the 3rd's stamp, so the lockout window runs from that stamp.
    if (count == 0)
        ValueToDateField(*ds, QStringLiteral("datLastInvalidLogon"), QVariant(0.0));
    else if (setDate)
        ValueToDateField(*ds, QStringLiteral("datLastInvalidLogon"), QVariant(time.value));
    DataSetMethod_Retry_b(QStringLiteral("POST"), *ds, kTries, false);
    ds->Close();
    return {};
}

void showError(const QString& text) {
    if (!text.isEmpty())
        UlmexMsgBox(QString(), text, QString(), false, 0, UlmexMB_ICONERROR);
}

// The hourglass while the authorisations load (only when there is a window system).
class TWaitCursor {
public:
    // The cursor is changed only in a widget application, and the destructor restores it on every
    // exit path, including exceptions.
    TWaitCursor() : m_on(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~TWaitCursor() {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool m_on;
};

// Loads the rows of one user or group into the array; false (and a message) on an error.
bool UpdateTmpAutorizationRecords_b(TdmUser& dm, int id, int groupFlag) {
    // A groupFlag of 0 loads the user's own rows and -1 loads a group's rows, as SetUserID_b calls
    // it. Add merges pairs already present.
    try {
        const auto ds = dm.qryUserAuth(id, groupFlag);
        ds->Open();
        for (ds->First(); !ds->Eof(); ds->Next())
            g_Authorizations().Add(ds->FieldValue(QStringLiteral("idxKeyGroupID")).toInt(),
                                   ds->FieldValue(QStringLiteral("idxTransAuthID")).toInt(),
                                   ds->FieldValue(QStringLiteral("lngOverrideAuthLevel")).toInt());
        ds->Close();
        return true;
    } catch (const std::exception& e) {
        showError(
            errorOccurred(QStringLiteral("unitAuthorization.UpdateTmpAutorizationRecords_b")) +
            kCRLF + ExceptionText(e) + kCRLF);
        return false;
    }
}

} // namespace

// Readable names for two authorization constants; any other value gives empty text.
QString AuthorizationName(int transAuth) {
    switch (transAuth) {
    case kAuthLogIntoVRQ:
        return QStringLiteral("log into VRQ");
    case kAuthPasswordChange:
        return QStringLiteral("password change");
    default:
        return {};
    }
}

// g_Logon, g_Authorizations and g_LogonEnvironment are created on first use and shared by the
// whole process.
TLogonState& g_Logon() {
    static TLogonState state;
    return state;
}

TAuthorizations& g_Authorizations() {
    static TAuthorizations a;
    return a;
}

TLogonEnvironment& g_LogonEnvironment() {
    static TLogonEnvironment e;
    return e;
}

// Both arrays are emptied together, because m_sorted holds positions into m_records.
void TAuthorizations::Clear() {
    m_records.clear();
    m_sorted.clear();
}

// m_sorted holds 1-based positions into m_records ordered by (key group, transaction). The search
// returns the matching position or 0 when the pair is absent. Example: records added as (5,2),
// (3,7), (5,1) give m_sorted [2,3,1]. Every call logs every record.
int TAuthorizations::Find(int keyGroup, int transAuth) const {
    DebugLog(QStringLiteral("intRecordsIn Array Found:") + QString::number(m_records.size()));
    for (const TAuthorizationRecord& r : m_records)
        DebugLog(QStringLiteral("Record:") + QString::number(r.idxKeyGroupID) +
                 QStringLiteral(" | ") + QString::number(r.idxTransAuthID));
    DebugLog(QStringLiteral("Group:") + QString::number(keyGroup) + QStringLiteral(" | Auth:") +
             QString::number(transAuth));
    // Binary search over the sorted positions.
    int lo = 0, hi = int(m_sorted.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const TAuthorizationRecord& r = m_records[m_sorted[mid] - 1];
        if (r.idxKeyGroupID == keyGroup && r.idxTransAuthID == transAuth) {
            DebugLog(QStringLiteral("Record no") + QString::number(m_sorted[mid]));
            return m_sorted[mid];
        }
        if (std::pair(r.idxKeyGroupID, r.idxTransAuthID) < std::pair(keyGroup, transAuth))
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 0;
}

// A pair already present keeps one record, raised to the higher level. A new record is appended
// and its 1-based position inserted at its lower_bound, so m_sorted stays ordered. Positions stay
// valid because records are only appended and Clear empties both arrays.
void TAuthorizations::Add(int keyGroup, int transAuth, int level) {
    for (TAuthorizationRecord& r : m_records) {
        if (r.idxKeyGroupID == keyGroup && r.idxTransAuthID == transAuth) {
            r.lngOverrideAuthLevel = std::max(r.lngOverrideAuthLevel, level);
            return;
        }
    }
    m_records.append({keyGroup, transAuth, level});
    const int pos = int(m_records.size());
    const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), pos, [this](int a, int b) {
        const TAuthorizationRecord& x = m_records[a - 1];
        const TAuthorizationRecord& y = m_records[b - 1];
        return std::pair(x.idxKeyGroupID, x.idxTransAuthID) <
               std::pair(y.idxKeyGroupID, y.idxTransAuthID);
    });
    m_sorted.insert(at, pos);
}

// Updates the stored invalid-logon count of one user and returns the lockout text or an error
// text; empty means the logon may go on. Nothing is checked or written unless both the policy's
// lockout count and minutes are positive.
QString InvalidLogonCount_Get(TdmSystem& sys, int userID, bool passwordCorrect,
                              const recPropertyConfig_PCICompliance& policy) {
    if (userID <= 0)
        return QStringLiteral("InvalidLogonCount_Get: idxUserID<=0.");
    if (policy.intInvalidLogon_LockoutCount <= 0 || policy.intInvalidLogon_LockoutMinutes <= 0)
        return {};
    try {
        TdmUser dm(sys);
        const auto ds = dm.qryUserEdit(userID);
        ds->Open();
        if (ds->RecordCount() == 0)
            return QStringLiteral("InvalidLogonCount_Get:idxUserID=") + QString::number(userID) +
                   QStringLiteral(" record not found in database.");
        if (ds->RecordCount() > 1)
            return QStringLiteral("InvalidLogonCount_Get: Muliple idxUserID=") +
                   QString::number(userID) + QStringLiteral(" records found in database.");
        const TDateTime last = fieldDate(*ds, QStringLiteral("datLastInvalidLogon"));
        const int count = ds->FieldValue(QStringLiteral("intInvalidLogonCount")).toInt();
        ds->Close();
        TDateTime time;
        if (!timeStationTime(sys, time))
            return QStringLiteral("InvalidLogonCount_Get: Unable to retrieve TIME.");
        // Days become minutes: a last failure 0.01 days ago is 14.4 minutes, still inside a
        // 15-minute window.
        const double minutesPassed = (time.value - last.value) * 24.0 * 60.0;
        QString text;
        QString setError;
        // A thousandth of a second of slack against the rounding of stored times.
        if (minutesPassed + 1e-8 >= policy.intInvalidLogon_LockoutMinutes) {
            setError = invalidLogonCountSet(sys, userID, passwordCorrect ? 0 : 1, true);
        } else {
            // Inside the window the stored count rises by one. With a limit of 3 and a stored 3,
            // the attempt stores 4 and returns the lockout text, whatever password was given.
            const int next = count + 1;
            setError = invalidLogonCountSet(sys, userID, next,
                                            next <= policy.intInvalidLogon_LockoutCount);
            if (count >= policy.intInvalidLogon_LockoutCount)
                text = QStringLiteral("You have been locked out for ") +
                       QString::number(policy.intInvalidLogon_LockoutMinutes) +
                       QStringLiteral(" minutes.");
        }
        // The lockout text takes precedence over any write error.
        return text.isEmpty() ? setError : text;
    } catch (const std::exception& e) {
        return errorOccurred(QStringLiteral("formPasswordChange.InvalidLogon_Set")) +
               QStringLiteral(". ") + ExceptionText(e);
    }
}

// Checks user ID and password, and feeds the lockout counter through InvalidLogonCount_Get. The
// password is matched in the form PasswordForm_Current gives. Zero rows, several rows or a deleted
// user each give an error text.
TLogonMatch UserLogon_Match(TdmSystem& sys, const QString& userID, const QString& password,
                            const recPropertyConfig_PCICompliance& policy) {
    TLogonMatch m;
    TdmUser dm(sys);
    int lockoutUser = 0;
    {
        const auto ds = dm.qryUserLogon(userID, PasswordForm_Current(password));
        ds->Open();
        const int rows = ds->RecordCount();
        if (rows == 0)
            m.error = QStringLiteral("INVALID LOGON");
        else if (rows >= 2)
            m.error = QStringLiteral("AMBIGUOUS LOGON");
        else if (UserDeleted(ds->FieldValue(QStringLiteral("datDeleted"))))
            m.error = QStringLiteral("USER HAS BEEN DELETED");
        else {
            m.userNumber = ds->FieldValue(QStringLiteral("idxUserID")).toInt();
            m.admin = ds->FieldValue(QStringLiteral("bAdmin")).toInt() != 0;
        }
        ds->Close();
        // When nothing matched, the user is looked up by ID alone, so failed attempts against an
        // existing account still count; exactly one row is needed.
        if (rows == 0) {
            const auto byID = dm.qryUserByUserID(userID);
            byID->Open();
            if (byID->RecordCount() == 1)
                lockoutUser = byID->FieldValue(QStringLiteral("idxUserID")).toInt();
            byID->Close();
        } else if (m.userNumber > 0) {
            lockoutUser = m.userNumber;
        }
    }
    // The lockout counter is used only when the policy enforces unique user IDs.
    if (lockoutUser > 0 && policy.bEnforceUniqueUserID) {
        const QString text = InvalidLogonCount_Get(sys, lockoutUser, m.error.isEmpty(), policy);
        if (!text.isEmpty())
            m.error = text;
    }
    // Any error zeroes the number and the admin flag, so callers never act on a partial match.
    if (!m.error.isEmpty()) {
        m.userNumber = 0;
        m.admin = false;
    }
    return m;
}

bool UserLogon_b(const QString& userID, const QString& password, int& currentUserID,
                 TLogonCom* link, bool unattended, bool interfacePassword, bool trackLogon) {
    TTraceScope scope(QStringLiteral("UserLogon_b"));
    (void)interfacePassword; // this server logs on by user ID and password only
    // Read once and used for the inactivity check, the password age and the logon stamp.
    const TDateTime time = now();
    QString error;
    int userNumber = 0;
    bool admin = false;
    QString passwordNow = password;
    bool cancelled = false;
    try {
        TdmSystem& sys = systemModule();
        const TConnectionGuard open(sys.Database1);
        TdmUser dm(sys);
        recPropertyConfig_PCICompliance policy;
        // A blank or all-space password fails before the policy is loaded.
        if (password.trimmed().isEmpty())
            error = QStringLiteral("INVALID LOGON");
        else
            error = recPropertyConfig_PCICompliance_Load(sys.Database1, policy);
        if (error.isEmpty()) {
            const TLogonMatch match = UserLogon_Match(sys, userID, password, policy);
            error = match.error;
            userNumber = match.userNumber;
            if (error.isEmpty()) {
                TDateTime passwordDate;
                {
                    const auto hist = dm.qryPWD_History(userNumber);
                    hist->Open();
                    // The password date is the latest datAdded in the history; with no history it
                    // stays default and counts as never set.
                    for (hist->First(); !hist->Eof(); hist->Next())
                        passwordDate =
                            std::max(passwordDate, fieldDate(*hist, QStringLiteral("datAdded")));
                    hist->Close();
                }
                const auto user = dm.qryUserInfo(userNumber);
                user->Open();
                const TDateTime lastLogOn = fieldDate(*user, QStringLiteral("datLastLogOn"));
                // The logged-on column name is configurable; a missing column or a null value
                // reads as not logged on.
                const QVariant loggedOnValue =
                    user->HasField(g_LogonEnvironment().LoggedOnColumn)
                        ? user->FieldValue(g_LogonEnvironment().LoggedOnColumn)
                        : QVariant();
                const TDateTime loggedOn =
                    loggedOnValue.isNull() ? TDateTime()
                                           : TDateTime::FromQDateTime(loggedOnValue.toDateTime());
                admin = user->FieldValue(QStringLiteral("bAdmin")).toInt() != 0;
                user->Close();
                const int days = policy.intDayCount_InactivityDisable;
                // Example: 90 days allowed and the last logon 100 days ago disables the account. A
                // user who has never logged on (no lastLogOn) is not disabled.
                if (days > 0 && lastLogOn.value > 0 && time.value - lastLogOn.value > days) {
                    error = QStringLiteral("You have not logged in over ") + QString::number(days) +
                            QStringLiteral(" days;  your account has been disabled.  Please "
                                           "contact an administrator to reset your account.");
                }
                int mode = -1;
                if (error.isEmpty()) {
                    // A first password is demanded when none was ever set and the policy requires
                    // one or auto-resets. Otherwise, with a 60-day reset and a password 61 days
                    // old, the expired mode applies.
                    if (passwordDate.value <= 0 &&
                        (policy.bUserMustSetPassword || policy.intDayCount_AutoResetPassword >= 1))
                        mode = pcmFirstPassword;
                    else if (policy.intDayCount_AutoResetPassword > 0 &&
                             time.value - passwordDate.value > policy.intDayCount_AutoResetPassword)
                        mode = pcmExpired;
                }
                // Without an installed window, or when it is cancelled, the logon is cancelled.
                // After a successful change the new password is the one kept in the logon state.
                if (mode >= 0) {
                    TPasswordChange change;
                    change.dmUser = &dm;
                    change.UserID = userNumber;
                    change.strUserID = userID;
                    change.LogonPassword = password;
                    change.Mode = mode;
                    change.Policy = policy;
                    change.Now = g_LogonEnvironment().Now;
                    const auto& window = g_LogonEnvironment().PasswordWindow;
                    if (window && window(change))
                        passwordNow = change.NewPassword;
                    else
                        cancelled = true;
                }
                // Asks only when the logged-on column holds a stamp above 10.
                if (error.isEmpty() && !cancelled && loggedOn.value > 10) {
                    // An unattended call off the main thread skips the question and goes on.
                    const bool askable = !unattended || IsMainThread_b();
                    if (askable) {
                        QString q = QStringLiteral(
                            "User \"%s\" HAS BEEN LOGGED ON SINCE %s.%sDo you still wish to log on "
                            "as that user?");
                        // The three "%s" are filled in order: user ID, logged-on date and time,
                        // line break. Each replace looks up the first "%s" left.
                        q.replace(q.indexOf(QStringLiteral("%s")), 2, userID);
                        q.replace(
                            q.indexOf(QStringLiteral("%s")), 2,
                            FormatDateTime(DateDisplayFormat_str() + u' ' + TimeDisplayFormat_str(),
                                           loggedOn));
                        q.replace(q.indexOf(QStringLiteral("%s")), 2, kCRLF);
                        // Cancel is the default button, and any answer other than 1 cancels the
                        // logon.
                        if (UlmexMsgBox(QString(), q, QString(), false, 0, UlmexMB_IconQuestion,
                                        Ulmex_DefaultButton2, UlmexMB_OKCancel) != 1)
                            cancelled = true;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        error = errorOccurred(QStringLiteral("unitAuthorization.UserLogon_b")) + kCRLF +
                ExceptionText(e) + kCRLF;
    }
    bool ok = error.isEmpty() && !cancelled && userNumber != 0;
    // A repeated logon by the same user skips the log-off, the stamp and the authorization reload.
    // Administrators skip SetUserID_b, because UserHasAuthorization_int grants them level 99
    // without records.
    if (ok && userNumber != currentUserID) {
        if (currentUserID != 0)
            UserLogOff_b(currentUserID, link);
        if (!UserLogOn_SetTime_b(userNumber, link, !trackLogon, time) ||
            (!admin && !SetUserID_b(userNumber)))
            ok = false;
    }
    TLogonState& state = g_Logon();
    // Success records the operator everywhere. Failure clears currentUserID and the logon state.
    if (ok) {
        currentUserID = userNumber;
        state.CurrentUserID = userNumber;
        state.CurrentUserStrID = userID;
        state.CurrentPassword = passwordNow;
        state.bAdmin = admin;
        g_Authorizations().CurrentUserID = userNumber;
        DebugLog(QStringLiteral("User logged in with ") + userID +
                 (admin ? QStringLiteral(" as administrator") : QString()));
    } else {
        currentUserID = 0;
        state.CurrentUserID = 0;
        state.CurrentUserStrID.clear();
        state.CurrentPassword.clear();
        state.bAdmin = false;
    }
    // The error is shown once, after the state has been updated.
    showError(error);
    return ok;
}

// Logs on over the current operator and the process link, with the default remaining flags.
bool UserLogon_b(const QString& userID, const QString& password) {
    int current = g_Logon().CurrentUserID;
    return UserLogon_b(userID, password, current, LogonCheckLink());
}

bool UserLogOff_b(int& currentUserID, TLogonCom* link) {
    // The operator leaves even when the stamp fails (its box has been shown): a window left
    // logged on behind a failed write would keep an administrator's rights for anyone.
    const bool stamped = UserLogOn_SetTime_b(currentUserID, link, false, TDateTime());
    // The log-off is logged, with a note when the stamp was not stored.
    DebugLog(QStringLiteral("User ID ") + g_Logon().CurrentUserStrID + QStringLiteral(" (") +
             QString::number(currentUserID) + QStringLiteral(") logged off") +
             (stamped ? QString()
                      : QStringLiteral("; the log-off could not be stored in the database")));
    // State and authorizations are cleared whatever the stamp returned; the result only reports
    // the stamp.
    currentUserID = 0;
    TLogonState& state = g_Logon();
    state.CurrentUserID = 0;
    state.CurrentUserStrID.clear();
    state.CurrentPassword.clear();
    state.bAdmin = false;
    g_Authorizations().CurrentUserID = 0;
    g_Authorizations().Clear();
    return stamped;
}

// Also releases the process logon-check link once the log-off stamp is done.
bool UserLogOff_b() {
    int current = g_Logon().CurrentUserID;
    const bool stamped = UserLogOff_b(current, LogonCheckLink());
    LogonCheckLink_Release();
    return stamped;
}

// Needs a logged-on operator and an installed password window. The stored logon password stands as
// the current one, and the window's answer is the result.
bool ChangeOwnPassword_b() {
    const TLogonState& state = g_Logon();
    const auto& window = g_LogonEnvironment().PasswordWindow;
    if (state.CurrentUserID <= 0 || !window)
        return false;
    try {
        TdmSystem& sys = systemModule();
        const TConnectionGuard open(sys.Database1);
        TdmUser dm(sys);
        TPasswordChange change;
        const QString error = recPropertyConfig_PCICompliance_Load(sys.Database1, change.Policy);
        // A policy load error is shown here and ends the change before the window opens.
        if (!error.isEmpty()) {
            UlmexMsgBox(QString(), error, QString(), false, 0, UlmexMB_ICONERROR);
            return false;
        }
        change.dmUser = &dm;
        change.UserID = state.CurrentUserID;
        change.strUserID = state.CurrentUserStrID;
        change.LogonPassword = state.CurrentPassword;
        change.Mode = pcmChange;
        change.Now = g_LogonEnvironment().Now;
        return window(change);
    } catch (const std::exception& e) {
        UlmexMsgBox(QString(),
                    errorOccurred(QStringLiteral("unitAuthorization.ChangeOwnPassword_b")),
                    ExceptionText(e), false, 0, UlmexMB_ICONERROR);
        return false;
    }
}

namespace {

// The logon-check link and the encoder map it reads, freed together.
struct TProcessLogonLink {
    // The directory is declared first, so it is destroyed after the link that holds a pointer to
    // it.
    std::unique_ptr<TDatabaseStationDirectory> directory;
    std::unique_ptr<TLogonCom> link;
};

TProcessLogonLink& processLogonLink() {
    static TProcessLogonLink p;
    return p;
}

} // namespace

TLogonCom* LogonCheckLink() {
    return processLogonLink().link.get();
}

// The link is disconnected and freed before the directory it reads.
void LogonCheckLink_Release() {
    TProcessLogonLink& p = processLogonLink();
    if (p.link)
        p.link->Disconnect();
    p.link.reset();
    p.directory.reset();
}

// The new link is built and connected before the old one is released, so a failed open leaves the
// previous link in place.
bool LogonCheckLink_Open() {
    try {
        auto directory = std::make_unique<TDatabaseStationDirectory>(systemModule());
        auto link = std::make_unique<TLogonCom>(QStringLiteral("TIME"), directory.get());
        // The COMLINK answer itself does not matter here: a station TIME without an encoder
        // still serves the logon check once its server has been reached.
        link->Link(true);
        if (!link->Socket().Connected()) {
            // A zero error code falls back to 162, and codes 161 and 162 are shown as catalog
            // entries 10 and 11, with the link's three error texts as fields.
            int code = link->LastErrorCode() != 0 ? link->LastErrorCode() : 162;
            if (code == 161)
                code = 10;
            else if (code == 162)
                code = 11;
            const auto& t = link->ErrorTexts();
            MsgCatalogBox(code, 0, {t[0], t[1], t[2]});
            return false;
        }
        LogonCheckLink_Release();
        TProcessLogonLink& p = processLogonLink();
        p.directory = std::move(directory);
        p.link = std::move(link);
        // The socket must go before the application object does.
        static bool releaseAtQuit = false;
        // The quit connection is made once per process; the static flag stops repeated opens from
        // adding more.
        if (QCoreApplication* app = QCoreApplication::instance(); app && !releaseAtQuit) {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, &LogonCheckLink_Release);
            releaseAtQuit = true;
        }
        return true;
    } catch (const std::exception& e) {
        UlmexMsgBox(QString(), QStringLiteral("Error - Com Link"), ExceptionText(e), false, 0,
                    UlmexMB_ICONERROR);
        return false;
    }
}

// Stamps or clears a user's logged-on time, checking the logon link first when there is one. Only
// positive IDs and the daily logon ID are handled; any other ID succeeds without writing. step
// records the stage reached and appears in the error box.
bool UserLogOn_SetTime_b(int userID, TLogonCom* link, bool skipColumn, TDateTime time) {
    if (!(userID > 0 || userID == kDailyUserLogonID))
        return true;
    int step = 10;
    try {
        TdmSystem& sys = systemModule();
        int code = 0;
        QStringList fields;
        if (link) {
            step = 20;
            // A positive time is a logon and is checked against the link. A non-positive time is a
            // log-off, so the link is disconnected and the record still written.
            if (time.value > 0) {
                if (!link->LogonLink()) {
                    code = link->LastErrorCode() != 0 ? link->LastErrorCode() : 162;
                    fields = {link->ErrorTexts()[0], link->ErrorTexts()[1], link->ErrorTexts()[2]};
                } else {
                    step = 30;
                    bool flagSet = false;
                    // A set flag gives code 12. A failed flag query (-12) is treated like an unset
                    // flag.
                    const int answer = link->DbFlagStatus(flagSet) ? (flagSet ? 12 : 0) : -12;
                    if (answer == 12) {
                        code = 12;
                    } else {
                        step = 40;
                        const TConnectionGuard open(sys.Database1);
                        const TRowSet r = sys.Database1.Query(QStringLiteral(
                            "SELECT lngMaxLogons FROM PropertyConfig WHERE idxPropConfigID = 1"));
                        const int maximum = int(r.Int(0, QStringLiteral("lngMaxLogons")));
                        // Example: a maximum of 5 and a link count of 6 give code 13 with "5" as
                        // its field; a maximum of 0 disables the check.
                        if (maximum > 0 && link->LogonCount() > maximum) {
                            code = 13;
                            fields = {QString::number(maximum)};
                        }
                    }
                }
            } else {
                link->Disconnect();
            }
            if (code == 161)
                code = 10;
            else if (code == 162)
                code = 11;
        }
        // Any refusal disconnects the link, shows the catalog message and returns false without
        // touching the record.
        if (code > 0) {
            if (link)
                link->Disconnect();
            MsgCatalogBox(code, 0, fields);
            return false;
        }
        step = 60;
        const TConnectionGuard open(sys.Database1);
        TdmUser dm(sys);
        const auto ds = dm.qryUserEdit(userID);
        step = 70;
        ds->Open();
        if (!ds->IsEmpty()) {
            step = 80;
            DataSetEdit_LockRetry_b(*ds, kTries, false);
            step = 90;
            // The logged-on column is skipped when the caller does not track logons. A logon also
            // stamps datLastLogOn and zeroes the invalid-logon count.
            if (!skipColumn)
                ValueToDateField(*ds, g_LogonEnvironment().LoggedOnColumn, QVariant(time.value));
            if (time.value > 0) {
                step = 100;
                ValueToDateField(*ds, QStringLiteral("datLastLogOn"), QVariant(time.value));
                ds->SetFieldValue(QStringLiteral("intInvalidLogonCount"), 0);
            }
            step = 110;
            DataSetMethod_Retry_b(QStringLiteral("POST"), *ds, kTries, false);
        }
        step = 120;
        ds->Close();
        return true;
    } catch (const std::exception& e) {
        UlmexMsgBox(QString(),
                    QCoreApplication::translate("Resource", "Error") + QStringLiteral(" (") +
                        QString::number(step) + QStringLiteral(") - UserLogOn_SetTime_b"),
                    ExceptionText(e), false, 0, UlmexMB_ICONERROR);
        return false;
    }
}

// Replaces the authorizations with those of the user and all their groups. Records loaded before a
// failure stay in the array.
bool SetUserID_b(int userID) {
    TAuthorizations& a = g_Authorizations();
    a.CurrentUserID = userID;
    a.Clear();
    const TWaitCursor wait;
    try {
        TdmSystem& sys = systemModule();
        const TConnectionGuard open(sys.Database1);
        TdmUser dm(sys);
        // The user's own rows come first, then each group's. Add keeps the highest level found
        // across all of them.
        if (!UpdateTmpAutorizationRecords_b(dm, userID, 0))
            return false;
        // Group IDs are read into a list and the dataset closed before any group query runs.
        QList<int> groups;
        {
            const auto ds = dm.qryUserToUserGroup(userID);
            ds->Open();
            for (ds->First(); !ds->Eof(); ds->Next())
                groups << ds->FieldValue(QStringLiteral("idxUserGroupID")).toInt();
            ds->Close();
        }
        for (int g : groups)
            if (!UpdateTmpAutorizationRecords_b(dm, g, -1))
                return false;
        return true;
    } catch (const std::exception& e) {
        showError(errorOccurred(QStringLiteral("unitAuthorization.SetUserID_b")) + kCRLF +
                  ExceptionText(e) + kCRLF);
        return false;
    }
}

// Administrators get 99 without a lookup. An absent pair gives 0, with a box when show is set. A
// found level below 1 gives 1, otherwise level plus 1, so level 2 gives 3.
int UserHasAuthorization_int(int keyGroup, int transAuth, bool admin, bool show) {
    if (admin)
        return 99;
    try {
        const int pos = g_Authorizations().Find(keyGroup, transAuth);
        DebugLog(QStringLiteral("Element found:") + QString::number(pos));
        if (pos <= 0) {
            if (show)
                UlmexMsgBox(QString(),
                            QCoreApplication::translate(
                                "Resource", "User is not authorized for this operation!"),
                            QString(), false, 0, UlmexMB_IconExclamation);
            return 0;
        }
        const int level = g_Authorizations().Records()[pos - 1].lngOverrideAuthLevel;
        return level < 1 ? 1 : level + 1;
    } catch (const std::exception& e) {
        showError(errorOccurred(QStringLiteral("unitAuthorization.UserHasAuthorization_int")) +
                  kCRLF + ExceptionText(e));
        return 0;
    }
}

// The daily logon ID gets a fixed name without a query. Other users are named "Last, First" with
// an optional middle initial, or "First Last". Any exception is logged and gives "Unknown User".
QString UserName_str(int userID, bool firstLast, bool middleInitial) {
    if (userID == kDailyUserLogonID)
        return QCoreApplication::translate("Resource", "DAILY USER LOGON");
    try {
        TdmSystem& sys = systemModule();
        const TConnectionGuard open(sys.Database1);
        TdmUser dm(sys);
        const auto ds = dm.qryUserInfo(userID);
        ds->Open();
        if (ds->IsEmpty())
            return QCoreApplication::translate("Resource", "Unknown User");
        const QString first = ds->FieldValue(QStringLiteral("strFirstName")).toString().trimmed();
        const QString last = ds->FieldValue(QStringLiteral("strLastName")).toString().trimmed();
        const QString middle = ds->FieldValue(QStringLiteral("strMiddleName")).toString().trimmed();
        if (firstLast)
            return first + u' ' + last;
        QString name = last + QStringLiteral(", ") + first;
        if (middleInitial && !middle.isEmpty())
            name += u' ' + middle.left(1);
        return name;
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("UserName_str: ") + ExceptionText(e));
        return QCoreApplication::translate("Resource", "Unknown User");
    }
}

// Shows "Must Logon" when nobody is logged on, otherwise the current operator's "Last, First"
// name.
QString LogonStatus_str() {
    const int id = g_Logon().CurrentUserID;
    if (id == 0)
        return QCoreApplication::translate("Resource", "Must Logon");
    return QCoreApplication::translate("Resource", "%s is logged on")
        .replace(QStringLiteral("%s"), UserName_str(id));
}
