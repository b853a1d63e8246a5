/*
 * Gives each test its own copy of the template site in a temporary folder and points the logon
 * globals at it. SetUp copies the site, sets the main and log database paths, builds the user and
 * transaction-log modules over them, and resets the logon, authorization and environment globals;
 * TearDown clears those globals again and closes any connection a test left open. The
 * environment's clock and the log's clock both read the `clock` member, so a test moves time by
 * assigning it, usually through Minutes. A message box override stays installed for the fixture's
 * whole lifetime.
 */
#pragma once
// A site of its own per test with the logon rules pointed at it: a fixed clock, a recorder of
// the message boxes that answers as told, and helpers that write users and policy rows.

#include "DbFixture.h"
#include "dmodSystem.h"
#include "unitAuthorization.h"
#include "unitPasswordForms.h"
#include "untTransLog.h"

#include <QTemporaryDir>
#include <memory>

// Every box is recorded; the answer comes from `answer` (default: as nobody answered, -2).
class TAnsweringBoxes {
public:
    TAnsweringBoxes() {
        // The lambda captures nothing and reaches this object only through the context pointer
        // stored here.
        g_UlmexMsgBox_Override.context = this;
        g_UlmexMsgBox_Override.fn = [](const QString& title, const QString& centred,
                                       const QString& left, bool, int, TUlmexIconType,
                                       TUlmexDefaultButtonType, TUlmexButtonsType, void* context) {
            auto* self = static_cast<TAnsweringBoxes*>(context);
            // Each box is kept as title, centred and left text joined by bars, so Contains matches
            // text from any of the three parts.
            self->texts.append(title + u'|' + centred + u'|' + left);
            // The answer is read when the box is raised, so a test can change it between boxes.
            return self->answer;
        };
    }
    // Copying is barred because the override holds this object's address; clearing it here keeps
    // later code from calling into a destroyed recorder.
    ~TAnsweringBoxes() { g_UlmexMsgBox_Override = {}; }
    TAnsweringBoxes(const TAnsweringBoxes&) = delete;
    TAnsweringBoxes& operator=(const TAnsweringBoxes&) = delete;

    // Substring match over every recorded box; with nothing recorded it returns false.
    bool Contains(const QString& part) const {
        for (const QString& t : texts)
            if (t.contains(part))
                return true;
        return false;
    }
    QString All() const { return texts.join(QStringLiteral("\n")); }

    QStringList texts;
    int answer = -2;
};

class OpsSiteTest : public ::testing::Test {
protected:
    // Declared first so it is destroyed last, after every member that works on files in the site.
    QTemporaryDir dir;
    QString site;
    TdmSystem sys;
    // Built in SetUp, after the database paths are set, and declared after sys so it is destroyed
    // before sys.
    std::unique_ptr<TdmUser> users;
    TdmTransLog logDm;
    std::unique_ptr<TTxLog> txLog;
    TAnsweringBoxes boxes;
    // One clock for both the logon environment and the transaction log, so their times always
    // agree.
    TDateTime clock = TDateTime::FromDate(2026, 6, 15);

    void SetUp() override {
        site = dir.path() + QStringLiteral("/site");
        ASSERT_TRUE(CopySiteTo(site));
        sys.Database1.SetDatabase(site + QStringLiteral("/halvexdatav2.GDB"));
        logDm.dbTransLog.SetDatabase(site + QStringLiteral("/halvexlogv2.GDB"));
        users = std::make_unique<TdmUser>(sys);
        txLog = std::make_unique<TTxLog>(logDm);
        // Captures this, so the log sees later changes to clock.
        txLog->Now = [this] { return clock; };
        // Globals are reset so state left by an earlier test cannot reach this one.
        g_Logon() = TLogonState{};
        g_Authorizations() = TAuthorizations{};
        TLogonEnvironment& env = g_LogonEnvironment();
        env = TLogonEnvironment{};
        env.System = &sys;
        env.Now = [this] { return clock; };
        env.TxLog = txLog.get();
    }
    void TearDown() override {
        g_LogonEnvironment() = TLogonEnvironment{};
        g_Logon() = TLogonState{};
        g_Authorizations() = TAuthorizations{};
        // Closes only what is still connected; a test that closed its connection itself is left
        // alone.
        if (sys.Database1.Connected())
            sys.Database1.Close();
        if (logDm.dbTransLog.Connected())
            logDm.dbTransLog.Close();
    }

    int Exec(const QString& sql, const TParams& params = {}) {
        // The guard lives for the whole call, so it covers both the statement and its result.
        const TConnectionGuard open(sys.Database1);
        return sys.Database1.Exec(sql, params);
    }
    TRowSet Query(const QString& sql, const TParams& params = {}) {
        const TConnectionGuard open(sys.Database1);
        return sys.Database1.Query(sql, params);
    }
    TRowSet LogQuery(const QString& sql) {
        const TConnectionGuard open(logDm.dbTransLog);
        return logDm.dbTransLog.Query(sql);
    }
    void AddUser(int id, const QString& userID, const QString& password, bool admin = false,
                 const QString& first = QStringLiteral("Anna"),
                 const QString& last = QStringLiteral("Berg")) {
        // Both password forms are stored, admin is written as -1 for true and 0 for false, and the
        // middle name is always the same.
        Exec(
            QStringLiteral("INSERT INTO Users (idxUserID, strUserID, strPassword, strPassword_New, "
                           "bAdmin, strFirstName, strLastName, strMiddleName) VALUES (:I, :U, :O, "
                           ":P, :A, :F, :L, 'Maria')"),
            {{QStringLiteral("I"), id},
             {QStringLiteral("U"), userID},
             {QStringLiteral("O"), PasswordForm_Older(password)},
             {QStringLiteral("P"), PasswordForm_Current(password)},
             {QStringLiteral("A"), admin ? -1 : 0},
             {QStringLiteral("F"), first},
             {QStringLiteral("L"), last}});
    }
    void AddHistory(int id, const QString& password, TDateTime when) {
        Exec(QStringLiteral(
                 "INSERT INTO PWD_History (idxUserID, strPassword, datAdded) VALUES (:I, :P, :D)"),
             {{QStringLiteral("I"), id},
              {QStringLiteral("P"), PasswordForm_Current(password)},
              {QStringLiteral("D"), when.ToQDateTime()}});
    }
    // The group flag uses the same -1 or 0 encoding as admin.
    void Grant(int id, bool group, int keyGroup, int auth, int level) {
        Exec(QStringLiteral("INSERT INTO UserAuth (idxUserID, bUserGroupID, idxTransAuthID, "
                            "idxKeyGroupID, lngOverrideAuthLevel) VALUES (:I, :G, :A, :K, :L)"),
             {{QStringLiteral("I"), id},
              {QStringLiteral("G"), group ? -1 : 0},
              {QStringLiteral("A"), auth},
              {QStringLiteral("K"), keyGroup},
              {QStringLiteral("L"), level}});
    }
    // Sets policy columns of configuration row 1.
    void Policy(const QList<QPair<QString, int>>& values) {
        // The column name is pasted into the SQL and only the value is bound, so each name must be
        // a real PropertyConfig column.
        for (const auto& [column, value] : values)
            Exec(QStringLiteral("UPDATE PropertyConfig SET ") + column +
                     QStringLiteral(" = :V WHERE idxPropConfigID = 1"),
                 {{QStringLiteral("V"), value}});
    }
    TDateTime UserDate(int id, const char* column) {
        const TRowSet r = Query(QStringLiteral("SELECT ") + QLatin1String(column) +
                                    QStringLiteral(" FROM Users WHERE idxUserID = :I"),
                                {{QStringLiteral("I"), id}});
        // Reads the first row; the query is by one user id.
        return TDateTime::FromQDateTime(r.DateTime(0, QString::fromLatin1(column)));
    }
    int UserInt(int id, const char* column) {
        const TRowSet r = Query(QStringLiteral("SELECT ") + QLatin1String(column) +
                                    QStringLiteral(" FROM Users WHERE idxUserID = :I"),
                                {{QStringLiteral("I"), id}});
        return int(r.Int(0, QString::fromLatin1(column)));
    }
    static TDateTime Minutes(TDateTime t, double minutes) {
        // TDateTime counts in days, so minutes are divided by 1440; for example 90 minutes adds
        // 0.0625.
        return TDateTime(t.value + minutes / (24.0 * 60.0));
    }
};
