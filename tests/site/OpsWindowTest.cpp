// The logon and password windows offscreen, driven as an operator would: typed into, OK
// pressed, refused texts read back, closed.
#include "OpsFixture.h"
#include "fixtures/WindowDrive.h"
#include "formLogon.h"
#include "formPasswordChange.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// After each test, every top-level window must be hidden. A modal handler that never closes its
// window therefore fails here, naming the window's objectName.
class WindowTest : public OpsSiteTest {
protected:
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << S(w->objectName());
        // The base teardown runs only after the visibility check.
        OpsSiteTest::TearDown();
    }
};

// Focus is only given once the window is active, which offscreen can come a moment after show.
bool HasFocusOnceActive(QWidget* w, const char* field) {
    // Returns false when the window has no QLineEdit of that name.
    QLineEdit* e = Child<QLineEdit>(w, field);
    // Each wait allows up to 5 s and processes events meanwhile, so focus set after activation is
    // still seen.
    return e && QTest::qWaitForWindowActive(w, 5000) &&
           QTest::qWaitFor([e] { return e->hasFocus(); }, 5000);
}

// The handler passed to WhenModal drives frmLogon once it is shown. formLogon_Execute is called
// afterwards, so errorsSeen and the logged-on user are checked only once Execute has returned.
TEST_F(WindowTest, LogonWindowRefusesThenLogsOn) {
    QStringList errorsSeen;
    WhenModal("frmLogon", [&](QWidget* w) {
        EXPECT_TRUE(Child<QLabel>(w, "lblVersion")->text().startsWith(QStringLiteral("Version: ")));
        EXPECT_FALSE(Child<QWidget>(w, "pnlMultiDBControls")->isVisible());
        // The user ID is prefilled from Execute's second argument. With a user given, focus starts
        // on the password field (contrast with the next test).
        EXPECT_EQ(Child<QLineEdit>(w, "EditUserID")->text(), QStringLiteral("ADMIN"));
        EXPECT_TRUE(HasFocusOnceActive(w, "EditPassword"));
        EXPECT_EQ(Child<QLineEdit>(w, "EditPassword")->echoMode(), QLineEdit::Password);
        Type(w, "EditPassword", QStringLiteral("wrong"));
        QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(w->isVisible()); // a refusal leaves the window open
        // The box texts are copied right after the wrong password, so exactly one refusal
        // containing "INVALID LOGON" is expected, before the correct password is tried.
        errorsSeen = boxes.texts;
        Type(w, "EditPassword", QStringLiteral("SECRET"));
        QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
    });
    EXPECT_TRUE(formLogon_Execute(nullptr, QStringLiteral("ADMIN")));
    ASSERT_EQ(errorsSeen.size(), 1);
    EXPECT_TRUE(errorsSeen[0].contains(QStringLiteral("INVALID LOGON")));
    EXPECT_EQ(g_Logon().CurrentUserID, 1);
}

// Valid credentials are typed, but Cancel makes Execute return false and CurrentUserID stays 0.
// With no user passed, focus starts on EditUserID.
TEST_F(WindowTest, CancelledLogonLeavesNobodyLoggedOn) {
    WhenModal("frmLogon", [&](QWidget* w) {
        EXPECT_TRUE(HasFocusOnceActive(w, "EditUserID"));
        Type(w, "EditUserID", QStringLiteral("ADMIN"));
        Type(w, "EditPassword", QStringLiteral("SECRET"));
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(formLogon_Execute(nullptr));
    EXPECT_EQ(g_Logon().CurrentUserID, 0);
}

// The new user with the policy set here gets the password window from inside the logon. The logon
// handler therefore registers the password-window handler before pressing OK.
TEST_F(WindowTest, PasswordWindowShowsRefusalsThenStoresTheNewPassword) {
    AddUser(7, QStringLiteral("ANNA"), QStringLiteral("start1"));
    Policy({{"bUserMustSetPassword", -1}, {"intMIN_Password_Length", 6}});
    WhenModal("frmLogon", [&](QWidget* w) {
        WhenModal("frmPasswordChange", [&](QWidget* p) {
            EXPECT_EQ(Child<QLabel>(p, "lblDescription")->text(),
                      QStringLiteral("This is your first time using the system.  Please create "
                                     "a password."));
            EXPECT_EQ(Child<QLineEdit>(p, "EditUserID")->text(), QStringLiteral("ANNA"));
            Type(p, "EditPasswordCurrent", QStringLiteral("start1"));
            // "abc" is 3 characters, below the policy minimum of 6. The refusal appears in
            // lblError and the window stays open.
            Type(p, "EditPassword", QStringLiteral("abc"));
            Type(p, "EditPasswordReType", QStringLiteral("abc"));
            QTest::mouseClick(Child<QPushButton>(p, "btnOK"), Qt::LeftButton);
            QLabel* error = Child<QLabel>(p, "lblError");
            EXPECT_EQ(error->text(),
                      QStringLiteral("New Password must be at least 6 characters in length."));
            EXPECT_TRUE(p->isVisible());
            Type(p, "EditPassword", QStringLiteral("abcdef1"));
            EXPECT_TRUE(error->text().isEmpty()); // typing clears the refusal
            // The retyped text differs from the new password only in letter case, yet the save
            // succeeds, so the match is expected to ignore case.
            Type(p, "EditPasswordReType", QStringLiteral("ABCDEF1"));
            QTest::mouseClick(Child<QPushButton>(p, "btnOK"), Qt::LeftButton);
        });
        Type(w, "EditUserID", QStringLiteral("ANNA"));
        Type(w, "EditPassword", QStringLiteral("start1"));
        QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
    });
    EXPECT_TRUE(formLogon_Execute(nullptr)) << S(boxes.All());
    EXPECT_EQ(g_Logon().CurrentUserID, 7);
    // The stored strPassword_New is compared with PasswordForm_Current of the new password, not
    // with the typed text itself.
    EXPECT_EQ(Query(QStringLiteral("SELECT strPassword_New FROM Users WHERE idxUserID = 7"))
                  .Str(0, QStringLiteral("strPassword_New")),
              PasswordForm_Current(QStringLiteral("abcdef1")));
}

// For each mode, the window shows that mode's description and limits all three password fields to
// 15 characters. Cancel makes Execute return false.
TEST_F(WindowTest, PasswordWindowModesAndCancel) {
    AddUser(7, QStringLiteral("ANNA"), QStringLiteral("start1"));
    const struct {
        int mode;
        const char* description;
    } modes[] = {
        {pcmFirstPassword, "This is your first time using the system.  Please create a password."},
        {pcmExpired, "Your password has expired.  Please create a new password."},
        {pcmChange, "Please create a new password."},
    };
    for (const auto& m : modes) {
        // A fresh rules object per mode. dmUser borrows the fixture's users object, which keeps
        // ownership.
        TPasswordChange rules;
        rules.dmUser = users.get();
        rules.UserID = 7;
        rules.strUserID = QStringLiteral("ANNA");
        rules.LogonPassword = QStringLiteral("start1");
        rules.Mode = m.mode;
        WhenModal("frmPasswordChange", [&](QWidget* p) {
            EXPECT_EQ(Child<QLabel>(p, "lblDescription")->text(), QLatin1String(m.description));
            for (const char* e : {"EditPasswordCurrent", "EditPassword", "EditPasswordReType"})
                EXPECT_EQ(Child<QLineEdit>(p, e)->maxLength(), 15);
            QTest::mouseClick(Child<QPushButton>(p, "btnCancel"), Qt::LeftButton);
        });
        EXPECT_FALSE(formPasswordChange_Execute(nullptr, rules));
    }
}

} // namespace
