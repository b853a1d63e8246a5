// The logon rules on a real site: refusals, the logged-on column, the already-logged-on
// question, inactivity, the password window modes, authorisations, user names, and the lockout
// against a fake time station on loopback.
#include "OpsFixture.h"
#include "unitDeviceCom.h"
#include "unitPumpEvents.h"
#include "unitUtils.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace {

// Runs on the fixture site and adds user 7 with password "right1" before every test.
class LogonTest : public OpsSiteTest {
protected:
    void SetUp() override {
        OpsSiteTest::SetUp();
        AddUser(7, QStringLiteral("ANNA"), QStringLiteral("right1"));
    }
    // Passes the current operator's ID by reference, as callers of UserLogon_b do. UserLogon_b may
    // change it, and the local copy is dropped here.
    bool Logon(const QString& user, const QString& pw) {
        int current = g_Logon().CurrentUserID;
        return UserLogon_b(user, pw, current);
    }
};

TEST_F(LogonTest, RefusalsLeaveNobodyLoggedOn) {
    AddUser(8, QStringLiteral("TWIN"), QStringLiteral("same1"));
    AddUser(9, QStringLiteral("TWIN"), QStringLiteral("same1"));
    AddUser(10, QStringLiteral("GONE"), QStringLiteral("gone1"));
    // Marks user 10 deleted one day before the fixture clock.
    Exec(QStringLiteral("UPDATE Users SET datDeleted = :D WHERE idxUserID = 10"),
         {{QStringLiteral("D"), TDateTime(clock.value - 1).ToQDateTime()}});
    struct Case {
        QString user, password, error;
    };
    const Case cases[] = {
        {"ANNA", "wrong", "INVALID LOGON"},
        {"ANNA", "RIGHT1", "INVALID LOGON"}, // the stored forms are compared exactly
        {"ANNA", "   ", "INVALID LOGON"},
        {"NOBODY", "right1", "INVALID LOGON"},
        {"TWIN", "same1", "AMBIGUOUS LOGON"},
        {"GONE", "gone1", "USER HAS BEEN DELETED"},
    };
    for (const Case& c : cases) {
        // The fixture's box recorder keeps '|'-separated texts, and field 1 is read as the error
        // title. Each case expects exactly one box and leaves both the reference argument and the
        // global logon state at nobody.
        SCOPED_TRACE(S(c.user + u'/' + c.password));
        boxes.texts.clear();
        int current = 0;
        EXPECT_FALSE(UserLogon_b(c.user, c.password, current));
        EXPECT_EQ(current, 0);
        EXPECT_EQ(g_Logon().CurrentUserID, 0);
        EXPECT_TRUE(g_Logon().CurrentUserStrID.isEmpty());
        ASSERT_EQ(boxes.texts.size(), 1) << S(boxes.All());
        EXPECT_EQ(boxes.texts[0].section(u'|', 1, 1), c.error);
    }
    // None of the refusals stamped user 7 as logged on; a missing stamp reads as 0.
    EXPECT_EQ(UserDate(7, "datLoggedOn_VRQ").value, 0.0);
}

TEST_F(LogonTest, AdministratorLogsOnAndOff) {
    // A nonzero invalid-logon count, so the check below shows that a good logon resets it.
    Exec(QStringLiteral("UPDATE Users SET intInvalidLogonCount = 2 WHERE idxUserID = 1"));
    ASSERT_TRUE(Logon(QStringLiteral("ADMIN"), QStringLiteral("SECRET"))) << S(boxes.All());
    EXPECT_EQ(g_Logon().CurrentUserID, 1);
    EXPECT_EQ(g_Logon().CurrentUserStrID, QStringLiteral("ADMIN"));
    EXPECT_EQ(g_Logon().CurrentPassword, QStringLiteral("SECRET"));
    EXPECT_TRUE(g_Logon().bAdmin);
    EXPECT_EQ(UserDate(1, "datLoggedOn_VRQ").value, clock.value);
    EXPECT_EQ(UserDate(1, "datLastLogOn").value, clock.value);
    EXPECT_EQ(UserInt(1, "intInvalidLogonCount"), 0);
    // With bAdmin passed in, the administrator gets level 99 for any authorisation.
    EXPECT_EQ(UserHasAuthorization_int(0, kAuthLogIntoVRQ, g_Logon().bAdmin, false), 99);
    EXPECT_EQ(LogonStatus_str(), QStringLiteral("Site Administrator is logged on"));
    EXPECT_TRUE(boxes.texts.isEmpty()) << S(boxes.All());

    // Log-off clears both the in-memory operator and the database stamp.
    ASSERT_TRUE(UserLogOff_b());
    EXPECT_EQ(g_Logon().CurrentUserID, 0);
    EXPECT_FALSE(g_Logon().bAdmin);
    EXPECT_EQ(UserDate(1, "datLoggedOn_VRQ").value, 0.0);
    EXPECT_EQ(LogonStatus_str(), QStringLiteral("Must Logon"));
}

TEST_F(LogonTest, LogOffClearsTheOperatorEvenWhenItsStampFails) {
    ASSERT_TRUE(Logon(QStringLiteral("ADMIN"), QStringLiteral("SECRET"))) << S(boxes.All());
    // The stamp's write fails: a column the table does not have.
    QString& column = g_LogonEnvironment().LoggedOnColumn;
    const QString kept = column;
    // Puts the real column name back even if an ASSERT ends the test early, so later tests in the
    // process use it.
    const auto restore = qScopeGuard([&] { column = kept; });
    column = QStringLiteral("datNoSuchColumn");
    // The call reports failure, yet every in-memory logon field is cleared, and one error box
    // names the stamp function.
    EXPECT_FALSE(UserLogOff_b());
    EXPECT_EQ(g_Logon().CurrentUserID, 0);
    EXPECT_TRUE(g_Logon().CurrentUserStrID.isEmpty());
    EXPECT_TRUE(g_Logon().CurrentPassword.isEmpty());
    EXPECT_FALSE(g_Logon().bAdmin);
    EXPECT_EQ(UserHasAuthorization_int(0, kAuthLogIntoVRQ, g_Logon().bAdmin, false), 0);
    EXPECT_EQ(LogonStatus_str(), QStringLiteral("Must Logon"));
    ASSERT_EQ(boxes.texts.size(), 1) << S(boxes.All());
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("UserLogOn_SetTime_b"))) << S(boxes.All());
}

TEST_F(LogonTest, AnotherUserLogsTheCurrentOneOff) {
    ASSERT_TRUE(Logon(QStringLiteral("ADMIN"), QStringLiteral("SECRET")));
    ASSERT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1"))) << S(boxes.All());
    EXPECT_EQ(g_Logon().CurrentUserID, 7);
    EXPECT_FALSE(g_Logon().bAdmin);
    // Logging on a second user clears the first user's logged-on stamp.
    EXPECT_EQ(UserDate(1, "datLoggedOn_VRQ").value, 0.0);
    EXPECT_EQ(UserDate(7, "datLoggedOn_VRQ").value, clock.value);
}

TEST_F(LogonTest, AlreadyLoggedOnAsks) {
    const TDateTime since = TDateTime::FromQDateTime(QDateTime(QDate(2026, 6, 14), QTime(9, 30)));
    Exec(QStringLiteral("UPDATE Users SET datLoggedOn_VRQ = :D WHERE idxUserID = 7"),
         {{QStringLiteral("D"), since.ToQDateTime()}});
    // The recorded answer to the question box: -1 declines and 1 accepts. A decline refuses the
    // logon and leaves the old stamp as it was.
    boxes.answer = -1;
    EXPECT_FALSE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(
        QStringLiteral("User \"ANNA\" HAS BEEN LOGGED ON SINCE ") +
        FormatDateTime(DateDisplayFormat_str() + u' ' + TimeDisplayFormat_str(), since) +
        QStringLiteral(".\r\nDo you still wish to log on as that user?")))
        << S(boxes.All());
    EXPECT_EQ(UserDate(7, "datLoggedOn_VRQ").value, since.value);

    boxes.answer = 1;
    ASSERT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));
    EXPECT_EQ(UserDate(7, "datLoggedOn_VRQ").value, clock.value);
    // The same user again: asked, but the logged-on time stays.
    const TDateTime first = clock;
    // Moves the clock five minutes, so a restamp would show as a different value from `first`.
    clock = Minutes(clock, 5);
    ASSERT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));
    EXPECT_EQ(UserDate(7, "datLoggedOn_VRQ").value, first.value);
}

TEST_F(LogonTest, InactivityDisablesTheAccount) {
    Policy({{"intDayCount_InactivityDisable", 30}});
    Exec(QStringLiteral("UPDATE Users SET datLastLogOn = :D WHERE idxUserID = 7"),
         {{QStringLiteral("D"), TDateTime(clock.value - 31).ToQDateTime()}});
    EXPECT_FALSE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));
    EXPECT_TRUE(boxes.Contains(QStringLiteral(
        "You have not logged in over 30 days;  your account has been disabled.  Please contact "
        "an administrator to reset your account.")))
        << S(boxes.All());
    Exec(QStringLiteral("UPDATE Users SET datLastLogOn = :D WHERE idxUserID = 7"),
         {{QStringLiteral("D"), TDateTime(clock.value - 29).ToQDateTime()}});
    EXPECT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1"))) << S(boxes.All());
}

TEST_F(LogonTest, PasswordWindowModesFollowThePolicy) {
    struct Case {
        const char* what;
        bool mustSet;
        int autoReset;
        double historyAgeDays; // < 0: no history
        int mode;              // -1: no window
    };
    const Case cases[] = {
        {"nothing asked", false, 0, -1, -1},
        {"must set, no history", true, 0, -1, pcmFirstPassword},
        {"auto reset, no history", false, 1, -1, pcmFirstPassword},
        {"expired", false, 30, 31, pcmExpired},
        {"not yet expired", false, 30, 29, -1},
        {"must set but has history", true, 0, 400, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec(QStringLiteral("DELETE FROM PWD_History"));
        Exec(QStringLiteral("UPDATE Users SET datLoggedOn_VRQ = NULL"));
        // Every case clears the history, every stamp and the in-memory state. Otherwise a stamp
        // left by the case before would bring up the already-logged-on question.
        g_Logon() = TLogonState{};
        // The policy flag uses -1 for true, as in LockoutTest's bEnforceUniqueUserID.
        Policy({{"bUserMustSetPassword", c.mustSet ? -1 : 0},
                {"intDayCount_AutoResetPassword", c.autoReset}});
        if (c.historyAgeDays >= 0)
            AddHistory(7, QStringLiteral("older1"), TDateTime(clock.value - c.historyAgeDays));
        int opened = -1;
        g_LogonEnvironment().PasswordWindow = [&](TPasswordChange& rules) {
            opened = rules.Mode;
            EXPECT_EQ(rules.strUserID, QStringLiteral("ANNA"));
            EXPECT_EQ(rules.LogonPassword, QStringLiteral("right1"));
            // A cancelled window refuses the logon, so `ok` is true exactly when no window opened
            // (mode -1). The last row shows that 400 days of history with an auto-reset of 0 never
            // counts as expired.
            return false; // cancelled
        };
        const bool ok = Logon(QStringLiteral("ANNA"), QStringLiteral("right1"));
        EXPECT_EQ(opened, c.mode);
        EXPECT_EQ(ok, c.mode < 0);
    }
}

TEST_F(LogonTest, ChangedPasswordCompletesTheLogonAndDatesTheHistory) {
    Policy({{"bUserMustSetPassword", -1}});
    g_LogonEnvironment().PasswordWindow = [](TPasswordChange& rules) {
        // btnOKClick returns error text, empty on success. The window reports success only then,
        // and the logon goes on with the new password.
        return rules
            .btnOKClick(QStringLiteral("right1"), QStringLiteral("second2"),
                        QStringLiteral("second2"))
            .isEmpty();
    };
    ASSERT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1"))) << S(boxes.All());
    EXPECT_EQ(g_Logon().CurrentPassword, QStringLiteral("second2"));
    // The next logon finds the change's time as the password date: no window any more.
    g_LogonEnvironment().PasswordWindow = [](TPasswordChange&) { return false; };
    ASSERT_TRUE(UserLogOff_b());
    EXPECT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("second2"))) << S(boxes.All());
}

TEST_F(LogonTest, OperatorChangesTheirOwnPassword) {
    int opened = 0;
    g_LogonEnvironment().PasswordWindow = [&](TPasswordChange& rules) {
        ++opened;
        EXPECT_EQ(rules.Mode, pcmChange);
        EXPECT_EQ(rules.UserID, 7);
        EXPECT_EQ(rules.strUserID, QStringLiteral("ANNA"));
        EXPECT_EQ(rules.Description(), QStringLiteral("Please create a new password."));
        return rules
            .btnOKClick(QStringLiteral("right1"), QStringLiteral("third3"),
                        QStringLiteral("third3"))
            .isEmpty();
    };
    // Refused, and no window opened, when nobody is logged on.
    EXPECT_FALSE(ChangeOwnPassword_b()) << "nobody logged on";
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1"))) << S(boxes.All());
    ASSERT_EQ(opened, 0) << "the policy asks for nothing";
    EXPECT_TRUE(ChangeOwnPassword_b()) << S(boxes.All());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(g_Logon().CurrentUserID, 7);
    EXPECT_EQ(g_Logon().CurrentPassword, QStringLiteral("third3"));
    ASSERT_TRUE(UserLogOff_b());
    // After the change the old password is refused and the new one is accepted.
    EXPECT_FALSE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));
    EXPECT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("third3"))) << S(boxes.All());
}

TEST_F(LogonTest, AuthorisationsFromUserAndGroupsKeepTheLargerLevel) {
    // Each expected level below is one more than the last Grant argument of its row, and the
    // largest one wins: for (2, 50) the user's row gives 2 and group 20 gives 4.
    Grant(7, false, 0, kAuthLogIntoVRQ, 0);
    Grant(7, false, 2, 50, 1);
    Grant(20, true, 2, 50, 3); // group 20 raises the level
    Grant(20, true, 3, 60, 0);
    Grant(21, true, 2, 50, 2); // group 21 does not lower it again
    Grant(7, true, 4, 70, 0);  // a group row under the user's own number is not the user's
    Exec(QStringLiteral("INSERT INTO UserToUserGroup (idxUserID, idxUserGroupID) VALUES (7, 20)"));
    Exec(QStringLiteral("INSERT INTO UserToUserGroup (idxUserID, idxUserGroupID) VALUES (7, 21)"));
    ASSERT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1"))) << S(boxes.All());
    struct Case {
        int keyGroup, auth, expected;
    };
    const Case cases[] = {{0, kAuthLogIntoVRQ, 1}, {2, 50, 4}, {3, 60, 1}, {4, 70, 0}, {9, 9, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(UserHasAuthorization_int(c.keyGroup, c.auth, false, false), c.expected)
            << c.keyGroup << '/' << c.auth;
    // One record for each distinct (key group, authorisation) pair the user holds through their
    // own rows and groups 20 and 21: (0, kAuthLogIntoVRQ), (2, 50) and (3, 60).
    EXPECT_EQ(g_Authorizations().Records().size(), 3);
    EXPECT_TRUE(boxes.texts.isEmpty());
    // Only with the last argument true does a refusal show a box; the calls in the loop above
    // showed none.
    EXPECT_EQ(UserHasAuthorization_int(9, 9, false, true), 0);
    EXPECT_TRUE(boxes.Contains(QStringLiteral("User is not authorized for this operation!")));
}

TEST_F(LogonTest, UserNames) {
    AddUser(11, QStringLiteral("NOMID"), QStringLiteral("x1"), false, QStringLiteral("Bo"),
            QStringLiteral("Ek"));
    // A NULL middle name is left out with no stray space or initial, as the "Ek, Bo" row expects.
    Exec(QStringLiteral("UPDATE Users SET strMiddleName = NULL WHERE idxUserID = 11"));
    struct Case {
        int id;
        bool firstLast, middle;
        QString name;
    };
    const Case cases[] = {
        {7, true, false, "Anna Berg"},
        {7, false, false, "Berg, Anna"},
        {7, false, true, "Berg, Anna M"},
        {11, false, true, "Ek, Bo"},
        {kDailyUserLogonID, true, false, "DAILY USER LOGON"},
        {999, true, false, "Unknown User"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserName_str(c.id, c.firstLast, c.middle), c.name) << c.id;
}

// A station server that greets as the TIME machine and answers DATETIMEREQUEST with `now`.
class FakeTimeStation : public QObject {
public:
    // Sent back as strRecv in MMddyyyyHHmmss form for DATETIMEREQUEST. Only the station's clock
    // moves in the lockout test, not the fixture clock.
    TDateTime now;
    // strRecv of other actions (DBFLAGSTATUS, THREADTYPECOUNT).
    QHash<QByteArray, QByteArray> answers;
    // Counts every framed request answered, whatever its action.
    int requests = 0;
    // Port 0 lets the system pick a free loopback port, which Port() reports after listening. Each
    // new socket is parented to this object, so it is deleted with it, and it is greeted with
    // CHN=TIMEHOST, the machine name LockoutTest inserts.
    bool Listen() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setParent(this);
                s->write("CHN=TIMEHOST");
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    int Port() const { return m_server.serverPort(); }

private:
    // Keeps a buffer for each socket because a frame may arrive over several reads, and the loop
    // answers every complete frame that one read brings.
    void serve(QTcpSocket* s) {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        qsizetype etx;
        while ((etx = buffer.indexOf('\x03')) >= 0) {
            QByteArray message = buffer.left(etx);
            if (const qsizetype stx = message.indexOf('\x02'); stx >= 0)
                message.remove(0, stx + 1);
            buffer.remove(0, etx + 1);
            QByteArray action;
            for (const QByteArray& line : message.split('\n'))
                if (line.trimmed().toUpper().startsWith("STRACTION="))
                    action = line.trimmed().mid(10).toUpper();
            ++requests;
            // The reply starts with the bare action name and reports SUCCESS for any action.
            // Unknown actions get no strRecv line.
            QByteArray reply = action + "\r\nstrResult=SUCCESS\r\n";
            if (action == "DATETIMEREQUEST")
                reply += "strRecv=" +
                         now.ToQDateTime().toString(QStringLiteral("MMddyyyyHHmmss")).toLatin1() +
                         "\r\n";
            else if (answers.contains(action))
                reply += "strRecv=" + answers.value(action) + "\r\n";
            s->write('\x02' + reply + '\x03');
        }
    }
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// The encoder map of the test's site, as the logon-check link reads it.
class TDatabaseStationDirectoryForTest : public IStationDirectory {
public:
    explicit TDatabaseStationDirectoryForTest(TdmSystem& sys) : m_info(sys), m_sys(sys) {}
    // Reads the site's ClientMachine and ClientStation rows through TdmClientMachineInfo.
    std::optional<TEncoderMapRow> EncoderMap(const QString& id) override {
        return m_info.EncoderMap(id);
    }
    // Reads the port LockoutTest writes into PropertyConfig, that of the fake station. The guard
    // keeps the database open while the query runs.
    int VRQPort() override {
        const TConnectionGuard open(m_sys.Database1);
        return int(m_sys.Database1.Query(QStringLiteral("SELECT lngVRQPort FROM PropertyConfig"))
                       .Int(0, QStringLiteral("lngVRQPort")));
    }
    QByteArray PrintLayoutText(int) override { return {}; }

private:
    TdmClientMachineInfo m_info;
    TdmSystem& m_sys;
};

class LockoutTest : public LogonTest {
protected:
    // Must be listening before SetUp stores its port, which is why Listen comes first.
    FakeTimeStation station;
    void SetUp() override {
        LogonTest::SetUp();
        ASSERT_TRUE(station.Listen());
        Exec(QStringLiteral("UPDATE PropertyConfig SET lngVRQPort = :P"),
             {{QStringLiteral("P"), station.Port()}});
        // Machine 5 at loopback with the greeting name, holding the TIME station that the lockout
        // code asks for the time.
        Exec(QStringLiteral("INSERT INTO ClientMachine (idxMachineID, strName, strIPAddr, "
                            "lngMachineType) VALUES (5, 'TIMEHOST', '127.0.0.1', 0)"));
        Exec(QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, lngPort, "
                            "lngInterfaceType) VALUES (5, 'TIME', 100, 1)"));
        // Three failures lock the account for ten minutes. The station's clock is fixed here, and
        // each test moves it.
        Policy({{"bEnforceUniqueUserID", -1},
                {"intInvalidLogon_LockoutCount", 3},
                {"intInvalidLogon_LockoutMinutes", 10}});
        station.now = TDateTime::FromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0)));
    }
};

TEST_F(LockoutTest, ThreeFailuresLockOutForTheMinutesThenTheCounterResets) {
    const TDateTime t0 = station.now;
    for (int i = 0; i < 3; ++i) {
        // Failures at t0, t0 + 1 and t0 + 2 minutes, the count rising 1, 2, 3.
        station.now = Minutes(t0, i);
        EXPECT_FALSE(Logon(QStringLiteral("ANNA"), QStringLiteral("wrong")));
        EXPECT_EQ(UserInt(7, "intInvalidLogonCount"), i + 1);
    }
    // The tolerance 2e-5 of a day is about 1.7 seconds, enough to allow for the date's text round
    // trip through the station.
    EXPECT_NEAR(UserDate(7, "datLastInvalidLogon").value, Minutes(t0, 2).value, 2e-5);
    boxes.texts.clear();
    station.now = Minutes(t0, 3);
    // The right password, one minute after the third failure, is still refused, and the refusal
    // does not move the last-failure date.
    EXPECT_FALSE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));
    EXPECT_TRUE(boxes.Contains(QStringLiteral("You have been locked out for 10 minutes.")))
        << S(boxes.All());
    EXPECT_NEAR(UserDate(7, "datLastInvalidLogon").value, Minutes(t0, 2).value, 2e-5);
    // Seven minutes after the third failure, still inside the ten.
    station.now = Minutes(t0, 9);
    EXPECT_FALSE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));

    station.now = Minutes(t0, 12); // ten minutes after the third failure
    boxes.texts.clear();
    EXPECT_TRUE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1"))) << S(boxes.All());
    // A successful logon clears both the counter and the failure date.
    EXPECT_EQ(UserInt(7, "intInvalidLogonCount"), 0);
    EXPECT_EQ(UserDate(7, "datLastInvalidLogon").value, 0.0);
    EXPECT_GT(station.requests, 0);
}

TEST_F(LockoutTest, WithoutTimeStationTheLogonIsRefused) {
    // With no station rows there is nowhere to ask the time, so even the right password is
    // refused.
    Exec(QStringLiteral("DELETE FROM ClientStation"));
    EXPECT_FALSE(Logon(QStringLiteral("ANNA"), QStringLiteral("right1")));
    EXPECT_TRUE(boxes.Contains(QStringLiteral("InvalidLogonCount_Get: Unable to retrieve TIME.")))
        << S(boxes.All());
}

// The logon-check link of UserLogOn_SetTime_b: its refusals become catalogue errors 10 to 13.
TEST_F(LockoutTest, LogonCheckLinkRefusals) {
    TDatabaseStationDirectoryForTest directory(sys);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int error; // 0: the logon time is stored
        QString title;
    };
    // The cases run in order and share station.answers. The second case keeps THREADTYPECOUNT from
    // the first, and deleting the stations comes last so the earlier cases can still reach TIME.
    const Case cases[] = {
        {"flag free, under the maximum",
         [&] {
             station.answers["DBFLAGSTATUS"] = "";
             station.answers["THREADTYPECOUNT"] = "1";
         },
         0,
         {}},
        {"database being changed", [&] { station.answers["DBFLAGSTATUS"] = "DBFLAG_SET"; }, 12,
         "ERROR 12"},
        {"too many logged on",
         [&] {
             station.answers["DBFLAGSTATUS"] = "";
             station.answers["THREADTYPECOUNT"] = "11"; // lngMaxLogons of the seed is 10
         },
         13, "ERROR 13"},
        {"no TIME station", [&] { Exec(QStringLiteral("DELETE FROM ClientStation")); }, 10,
         "ERROR STATION PROBLEM 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        boxes.texts.clear();
        Exec(QStringLiteral("UPDATE Users SET datLoggedOn_VRQ = NULL WHERE idxUserID = 7"));
        // A new link for every case, disconnected at the end, so each case connects and greets
        // again.
        TLogonCom link(QStringLiteral("TIME"), &directory);
        const bool ok = UserLogOn_SetTime_b(7, &link, false, clock);
        EXPECT_EQ(ok, c.error == 0);
        // The stamp is written only when the link accepts; otherwise it stays NULL, which reads as
        // 0, and exactly one box starting with the case's title is shown.
        EXPECT_EQ(UserDate(7, "datLoggedOn_VRQ").value, c.error == 0 ? clock.value : 0.0);
        if (c.error != 0) {
            ASSERT_EQ(boxes.texts.size(), 1);
            EXPECT_TRUE(boxes.texts[0].startsWith(c.title)) << S(boxes.texts[0]);
        }
        link.Disconnect();
    }
}

} // namespace
