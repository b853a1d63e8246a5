// The logon-check link that the configurator launch creates, against a running Halvex_VRQ: it
// links station "TIME", the next logon marks it as a logon connection on that server, and the
// log-off drops it, whether the logon came through the short form or the logon window. A TIME
// station that cannot be reached keeps nothing and says why.
#include "db/DbFixture.h"
#include "dmodSystem.h"
#include "formLogon.h"
#include "integration/ProgramFixture.h"
#include "unitAuthorization.h"
#include "unitClientStationEditor.h"
#include "unitDeviceCom.h"
#include "unitPasswordForms.h"
#include "unitPumpEvents.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTcpSocket>
#include <functional>

namespace {

class TimeLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
        site.Start({QStringLiteral("/MAXIMIZE")});
        ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
        FirebirdEnvironment_Prepare(site.BinDir());
        sys.Database1.SetDatabase(site.SitePath() + QStringLiteral("/halvexdatav2.GDB"));
        // Machine 1 is the computer the server registered as it started; only loopback is used.
        exec(QStringLiteral("UPDATE ClientMachine SET strIPAddr = '127.0.0.1' WHERE "
                            "idxMachineID = 1"));
        exec(QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, lngPort, "
                            "lngEncoder_Baud, lngInterfaceType) VALUES (1, 'TIME', 3, 19200, 1)"));
        exec(QStringLiteral("INSERT INTO Users (idxUserID, strUserID, strPassword, "
                            "strPassword_New, bAdmin, strFirstName, strLastName) VALUES (7, "
                            "'ANNA', :O, :P, -1, 'Anna', 'Berg')"),
             {{QStringLiteral("O"), PasswordForm_Older(QStringLiteral("right1"))},
              {QStringLiteral("P"), PasswordForm_Current(QStringLiteral("right1"))}});
        exec(QStringLiteral("UPDATE PropertyConfig SET bUserMustSetPassword = 0, "
                            "intDayCount_AutoResetPassword = 0, intInvalidLogon_LockoutCount = 0, "
                            "intDayCount_InactivityDisable = 0"));
        g_Logon() = TLogonState{};
        g_LogonEnvironment() = TLogonEnvironment{};
        g_LogonEnvironment().System = &sys;
    }
    void TearDown() override {
        LogonCheckLink_Release();
        g_LogonEnvironment() = TLogonEnvironment{};
        g_Logon() = TLogonState{};
        if (sys.Database1.Connected())
            sys.Database1.Close();
    }

    void exec(const QString& sql, const TParams& params = {}) {
        const TConnectionGuard open(sys.Database1);
        sys.Database1.Exec(sql, params);
    }

    // The server's count of logon connections, asked as another station would.
    int logonCount() {
        const QByteArray reply =
            TLoopbackStation(site.Port()).Request("strAction=THREADTYPECOUNT\r\nstrData=L\r\n");
        bool ok = false;
        const int n = ReplyField(reply, "strRecv").trimmed().toInt(&ok);
        return ok ? n : -1;
    }
    // The count once it reaches `expected` (the mark and the close travel without an answer).
    int logonCountBecomes(int expected) {
        const QDeadlineTimer deadline(10000);
        int n = logonCount();
        while (n != expected && !deadline.hasExpired()) {
            PumpEventsUntil([] { return false; }, 100);
            n = logonCount();
        }
        return n;
    }

    TProgramFixture site;
    TdmSystem sys;
};

TEST_F(TimeLinkTest, TheConfiguratorLaunchLinksTimeForTheLogonCheckUntilLogOff) {
    TBoxRecorder boxes;
    TConfiguratorLogon logon;
    logon.strUserID = QStringLiteral("ANNA");
    // The configurator is not installed here: the box says so, the link is made all the same.
    EXPECT_FALSE(QuilConfigurator_Start(logon, QStringLiteral("Q1"),
                                        site.WorkPath() + QStringLiteral("/missing.exe")));
    EXPECT_TRUE(boxes.Contains(QStringLiteral("The network encoder configurator was not found:")))
        << boxes.All().toStdString();
    ASSERT_NE(LogonCheckLink(), nullptr);
    EXPECT_TRUE(LogonCheckLink()->Socket().Connected());
    EXPECT_EQ(logonCount(), 0) << "a plain link is not a logon connection";

    ASSERT_TRUE(UserLogon_b(QStringLiteral("ANNA"), QStringLiteral("right1")))
        << boxes.All().toStdString();
    EXPECT_EQ(logonCountBecomes(1), 1) << "the logon marked the link as a logon connection";
    EXPECT_TRUE(LogonCheckLink()->Socket().Connected());

    ASSERT_TRUE(UserLogOff_b());
    EXPECT_EQ(LogonCheckLink(), nullptr);
    EXPECT_EQ(logonCountBecomes(0), 0) << "the log-off closed the link";

    ASSERT_TRUE(UserLogon_b(QStringLiteral("ANNA"), QStringLiteral("right1")));
    EXPECT_EQ(logonCount(), 0) << "without a link the logon checks nothing on the TIME server";
    EXPECT_TRUE(UserLogOff_b());
}

// The File menu's logon goes through the logon window, which passes the same link.
TEST_F(TimeLinkTest, TheLogonWindowChecksThroughTheLink) {
    TBoxRecorder boxes;
    ASSERT_TRUE(LogonCheckLink_Open()) << boxes.All().toStdString();
    TfrmLogon window(nullptr, QString(), 1);
    window.EditUserID->setText(QStringLiteral("ANNA"));
    window.EditPassword->setText(QStringLiteral("right1"));
    window.btnOKClick();
    EXPECT_EQ(g_Logon().CurrentUserID, 7) << boxes.All().toStdString();
    EXPECT_EQ(logonCountBecomes(1), 1);
    EXPECT_TRUE(UserLogOff_b());
    EXPECT_EQ(logonCountBecomes(0), 0);
}

TEST_F(TimeLinkTest, AnUnreachableTimeStationKeepsNoLink) {
    struct Case {
        const char* what;
        QStringList statements;
        QString title;
    };
    const Case cases[] = {
        {"no TIME station",
         {QStringLiteral("DELETE FROM ClientStation")},
         QStringLiteral("ERROR STATION PROBLEM 10")},
        {"another computer answers",
         {QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, lngPort) VALUES "
                         "(1, 'TIME', 3)"),
          QStringLiteral("UPDATE ClientMachine SET strName = 'ELSEWHERE' WHERE idxMachineID = 1")},
         QStringLiteral("ERROR STATION PROBLEM 163")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& sql : c.statements)
            exec(sql);
        TBoxRecorder boxes;
        EXPECT_FALSE(LogonCheckLink_Open());
        EXPECT_EQ(LogonCheckLink(), nullptr);
        ASSERT_EQ(boxes.shown.size(), 1) << boxes.All().toStdString();
        EXPECT_TRUE(boxes.shown[0].title.startsWith(c.title)) << boxes.All().toStdString();
    }
}

} // namespace
