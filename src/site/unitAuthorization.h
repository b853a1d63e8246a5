#pragma once
// Users, logon and authorisation: the logon state of the process, the logon itself with the
// site's password policy and lockout, log off, the logged-on column and TAuthorizations. Rules
// only: questions and errors go through UlmexMsgBox / MsgCatalogBox, the password window is
// reached through a hook that the window layer installs (formPasswordChange).

#include "DateTime.h"
#include "unitPasswordChange.h"

#include <QList>
#include <QString>
#include <functional>

class TdmSystem;
class TLogonCom;
class TTxLog;

// The daily user logon's user number.
inline constexpr int kDailyUserLogonID = -123;
// The authorisation that lets a user into this program (key group 0).
inline constexpr int kAuthLogIntoVRQ = 601;
// The authorisation a password change is logged under.
inline constexpr int kAuthPasswordChange = 354;
// The name of one of the authorisations above ("password change"), for logs and lists; empty for
// the others, which belong to the lock system's own programs.
QString AuthorizationName(int transAuth);

// The logon state of the process.
struct TLogonState {
    int CurrentUserID = 0; // 0 = nobody
    QString CurrentUserStrID;
    QString CurrentPassword;
    bool bAdmin = false;
    int LastSelectedProperty = -1;
};
TLogonState& g_Logon();

// One authorisation of the loaded user.
struct TAuthorizationRecord {
    int idxKeyGroupID = 0;
    int idxTransAuthID = 0;
    int lngOverrideAuthLevel = 0;
};
using TAuthorizationRecordArray = QList<TAuthorizationRecord>;

class TAuthorizations {
public:
    int CurrentUserID = 0;
    const TAuthorizationRecordArray& Records() const { return m_records; }
    // 1-based positions into Records(), sorted by key group, then authorisation.
    const QList<int>& Sorted() const { return m_sorted; }

    void Clear();
    // Adds a record; an existing (key group, authorisation) keeps the larger level.
    void Add(int keyGroup, int transAuth, int level);
    // 1-based position of the record, 0 when absent.
    int Find(int keyGroup, int transAuth) const;

private:
    TAuthorizationRecordArray m_records;
    QList<int> m_sorted;
};
TAuthorizations& g_Authorizations();

// Where the logon rules find their database, clock, time station and password window. The
// program leaves everything empty (data modules, computer clock, station "TIME", the window).
struct TLogonEnvironment {
    TdmSystem* System = nullptr; // null: DataModules().dmSystem
    std::function<TDateTime()> Now;
    // The time of the time station; false when none came. Empty: DATETIMEREQUEST to the server
    // of station "TIME".
    std::function<bool(TDateTime&)> TimeStationTime;
    // Opens the password window over the prepared rules; true when it closed with OK. Empty:
    // nobody can answer, the logon fails.
    std::function<bool(TPasswordChange&)> PasswordWindow;
    // The transaction-log writer of password changes; null: g_TxLog().
    TTxLog* TxLog = nullptr;
    // The process's logged-on column of Users (datLoggedOn_VRQ for this server).
    QString LoggedOnColumn = QStringLiteral("datLoggedOn_VRQ");
};
TLogonEnvironment& g_LogonEnvironment();

// The logon (user ID and password as typed). currentUserID is the caller's current user number,
// replaced by the logged-on user's (0 on failure). link: the logon-check link, when one exists.
bool UserLogon_b(const QString& userID, const QString& password, int& currentUserID,
                 TLogonCom* link = nullptr, bool unattended = false, bool interfacePassword = false,
                 bool trackLogon = true);
// The logon with the process state (g_Logon().CurrentUserID in and out) and the process's
// logon-check link, when there is one.
bool UserLogon_b(const QString& userID, const QString& password);

// Log off of the current user: the logged-on column emptied, the state cleared. The state is
// cleared even when emptying the column fails; that failure is shown and logged, and gives false.
bool UserLogOff_b(int& currentUserID, TLogonCom* link = nullptr);
// The log-off with the process state and the process's logon-check link, which it releases.
bool UserLogOff_b();

// File > Change Password: the logged-on operator changes their own password in the password
// window (a plain change). True when a new password was stored; errors are shown.
bool ChangeOwnPassword_b();

// The process's logon-check link, null until the network-encoder configurator is started. It
// stays connected to the server of station "TIME" (which counts it as a logon connection and
// sends it beacons) until log-off.
TLogonCom* LogonCheckLink();
// Links a TLogonCom for station "TIME" with COMLINK. When the TIME server was reached the link
// becomes the logon-check link (replacing an earlier one) and the result is true; otherwise the
// failure is shown from the message catalogue (10 no TIME station, 11 not reachable, 163 another
// computer answered) and nothing is kept.
bool LogonCheckLink_Open();
// Disconnects and frees the logon-check link.
void LogonCheckLink_Release();

// Stores time (0: the empty date) in the logged-on column of user; with time > 0 also
// datLastLogOn and a zero invalid-logon count. Users 0 and below (except -123) do nothing.
bool UserLogOn_SetTime_b(int userID, TLogonCom* link, bool skipColumn, TDateTime time);

// Loads the user's and the user's groups' authorisations into g_Authorizations().
bool SetUserID_b(int userID);

// 0 not authorised, 1 authorised, level + 1 with an override level, 99 administrator.
int UserHasAuthorization_int(int keyGroup, int transAuth, bool admin, bool show);

// "DAILY USER LOGON" (-123), "Unknown User", "First Last" (firstLast) or "Last, First[ M]".
QString UserName_str(int userID, bool firstLast = true, bool middleInitial = false);
// The main window's logon line: "%s is logged on" with the user's name, or "Must Logon".
QString LogonStatus_str();

// The lockout check (Algorithms of the invalid-logon count); empty when the logon may go on.
QString InvalidLogonCount_Get(TdmSystem& sys, int userID, bool passwordCorrect,
                              const recPropertyConfig_PCICompliance& policy);

// The user a user ID and password name, or the logon's refusal ("INVALID LOGON",
// "AMBIGUOUS LOGON", "USER HAS BEEN DELETED" or the invalid-logon count's text, which also
// counts this attempt against the user ID). The password is not blank.
struct TLogonMatch {
    QString error;
    int userNumber = 0;
    bool admin = false;
};
TLogonMatch UserLogon_Match(TdmSystem& sys, const QString& userID, const QString& password,
                            const recPropertyConfig_PCICompliance& policy);
