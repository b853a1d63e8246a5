// Stored password forms, the new-password rules and the password change on a real site.
#include "OpsFixture.h"
#include "unitPasswordChange.h"

namespace {

// Each password is round-tripped through both stored forms. The current form is twice the length
// and upper-case only. The older form keeps the length, uses only printable characters from 0x20
// to 0x7E, and differs from the plain text. The cases include space, '~' and '\' to reach the ends
// of that range.
TEST(PasswordForms, BothFormsRoundTripAndKeepTheirShape) {
    const QString cases[] = {QStringLiteral("a"), QStringLiteral("SECRET"),
                             QStringLiteral("Pass word 12!~"), QStringLiteral("123456789012345"),
                             QStringLiteral(" ~}|{ `_^]\\")};
    for (const QString& pw : cases) {
        SCOPED_TRACE(S(pw));
        const QString current = PasswordForm_Current(pw);
        EXPECT_EQ(current.size(), 2 * pw.size());
        EXPECT_EQ(current, current.toUpper());
        QString back;
        ASSERT_TRUE(PasswordForm_CurrentDecode_b(current, back));
        EXPECT_EQ(back, pw);

        const QString older = PasswordForm_Older(pw);
        EXPECT_EQ(older.size(), pw.size());
        for (const QChar c : older)
            EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() <= 0x7E) << S(older);
        EXPECT_NE(older, pw);
        EXPECT_EQ(PasswordForm_OlderDecode(older), pw);
    }
    // Case matters in the stored form: logon compares forms exactly.
    EXPECT_NE(PasswordForm_Current(QStringLiteral("abc")),
              PasswordForm_Current(QStringLiteral("ABC")));
    // The site seed of older builds stays valid: "SECRET" keeps its form.
    EXPECT_EQ(PasswordForm_Current(QStringLiteral("SECRET")), QStringLiteral("0517127F0D35"));
}

// Odd length, the text "ZZ" and 32 zeros are all refused, and the output is emptied on every
// refusal even though it started as "x". Empty input is accepted and decodes to an empty password.
TEST(PasswordForms, DecodeRefusesWhatIsNoStoredForm) {
    QString out = QStringLiteral("x");
    for (const QString& bad : {QStringLiteral("ABC"), QStringLiteral("ZZ"),
                               QString(QStringLiteral("00")).repeated(16)}) {
        EXPECT_FALSE(PasswordForm_CurrentDecode_b(bad, out)) << S(bad);
        EXPECT_TRUE(out.isEmpty());
    }
    EXPECT_TRUE(PasswordForm_CurrentDecode_b(QString(), out));
    EXPECT_TRUE(out.isEmpty());
}

// User 7 (ANNA, password start1) is wired to the fixture's user data and transaction log. Now
// returns the fixture clock, so stored dates can be compared exactly.
class PasswordChangeTest : public OpsSiteTest {
protected:
    TPasswordChange rules;
    void SetUp() override {
        OpsSiteTest::SetUp();
        AddUser(7, QStringLiteral("ANNA"), QStringLiteral("start1"));
        rules.dmUser = users.get();
        rules.UserID = 7;
        rules.strUserID = QStringLiteral("ANNA");
        rules.LogonPassword = QStringLiteral("start1");
        rules.TxLog = txLog.get();
        rules.Now = [this] { return clock; };
    }
    // Counts ANNA's history rows, so a test can tell an added row from an updated one.
    int HistoryRows() {
        return int(
            Query(QStringLiteral("SELECT COUNT(*) AS N FROM PWD_History WHERE idxUserID = 7"))
                .Int(0, QStringLiteral("N")));
    }
};

TEST_F(PasswordChangeTest, RulesRefuseInTheirOrder) {
    // Four older passwords, newest first: pw4 (day 4) ... pw1 (day 1).
    for (int d = 1; d <= 4; ++d)
        AddHistory(7, QStringLiteral("pw%1").arg(d), TDateTime(clock.value - 10 + d));
    rules.Policy.intMIN_Password_PrevCount = 3;
    struct Case {
        const char* what;
        int minLength, minAlpha, minDigits;
        QString current, fresh, retyped, error;
    };
    const QString ok;
    // The current password is compared after trimming but with case kept. The retype and the
    // history are compared without case, so "NEW1" matches "new1" and "PW4" matches pw4. "ab1" has
    // two letters but one digit, so only the digit rule is named. "a1" fails both rules and gets
    // the combined text.
    const Case cases[] = {
        {"current in another case", 0, 0, 0, "START1", "new1", "new1",
         "Current password not valid."},
        {"current trimmed", 0, 0, 0, "  start1 ", "new1", "new1", ok},
        {"blank new password", 0, 0, 0, "start1", "   ", "   ", "New Password cannot be blank."},
        {"retype differs", 0, 0, 0, "start1", "new1", "new2",
         "New Password and Re-Type new password do not match."},
        {"retype differs in case only", 0, 0, 0, "start1", "new1", "NEW1", ok},
        {"too short", 6, 0, 0, "start1", "new1", "new1",
         "New Password must be at least 6 characters in length."},
        {"a1 with 2/2", 0, 2, 2, "start1", "a1", "a1",
         "Your password must contain at least 2 alpha characetrs and at least 2 numeric "
         "characetrs."},
        {"digits only missing", 0, 2, 2, "start1", "ab1", "ab1",
         "Your password must contain at least 2 numeric characetrs."},
        {"newest history entry", 0, 0, 0, "start1", "PW4", "pw4",
         "Your new password must be different than your previous 3 passwords."},
        {"third-newest history entry", 0, 0, 0, "start1", "pw2", "pw2",
         "Your new password must be different than your previous 3 passwords."},
        {"fourth-newest history entry", 0, 0, 0, "start1", "pw1", "pw1", ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three minimums are set in every case, so no earlier case's settings carry over.
        rules.Policy.intMIN_Password_Length = c.minLength;
        rules.Policy.intMIN_Password_Alphas = c.minAlpha;
        rules.Policy.intMIN_Password_Numerics = c.minDigits;
        EXPECT_EQ(rules.ValidatePasswordText(c.current, c.fresh, c.retyped), c.error);
    }
    // A rules object with no user data module refuses before checking any text.
    TPasswordChange none;
    EXPECT_EQ(none.ValidatePasswordText(QString(), QStringLiteral("x"), QStringLiteral("x")),
              QStringLiteral("dmUser not assigned."));
    // Without a person at the logon the current and retype rules are left out.
    EXPECT_EQ(rules.ValidatePasswordText(QString(), QStringLiteral("fresh9"), QString(), false),
              ok);
}

TEST_F(PasswordChangeTest, ChangeStoresBothFormsHistoryAndLogRecord) {
    // One change writes the new password in both forms, stores the replaced password in the
    // current form dated at the clock, and adds one log row for user 7. No message box is shown.
    ASSERT_EQ(rules.btnOKClick(QStringLiteral("start1"), QStringLiteral("next22"),
                               QStringLiteral("next22")),
              QString());
    const TRowSet u = Query(QStringLiteral("SELECT * FROM Users WHERE idxUserID = 7"));
    EXPECT_EQ(u.Str(0, QStringLiteral("strPassword_New")),
              PasswordForm_Current(QStringLiteral("next22")));
    EXPECT_EQ(PasswordForm_OlderDecode(u.Str(0, QStringLiteral("strPassword"))),
              QStringLiteral("next22"));
    const TRowSet h = Query(QStringLiteral("SELECT * FROM PWD_History WHERE idxUserID = 7"));
    ASSERT_EQ(h.RowCount(), 1);
    EXPECT_EQ(h.Str(0, QStringLiteral("strPassword")),
              PasswordForm_Current(QStringLiteral("start1")));
    EXPECT_EQ(TDateTime::FromQDateTime(h.DateTime(0, QStringLiteral("datAdded"))).value,
              clock.value);
    const TRowSet log = LogQuery(QStringLiteral("SELECT * FROM TxLogGeneral"));
    ASSERT_EQ(log.RowCount(), 1);
    EXPECT_EQ(log.Str(0, QStringLiteral("strTargetCode")), QStringLiteral("U"));
    EXPECT_EQ(log.Int(0, QStringLiteral("idxTargetID")), 7);
    EXPECT_EQ(log.Int(0, QStringLiteral("idxTransAuthID")), 354);
    EXPECT_EQ(log.Int(0, QStringLiteral("idxTxStatusID")), 2);
    EXPECT_TRUE(boxes.texts.isEmpty()) << S(boxes.All());
}

TEST_F(PasswordChangeTest, FifteenCharacterPasswordChangedTwice) {
    // The 30-digit form of a 15-character password must fit the history column.
    rules.LogonPassword = QStringLiteral("start1");
    ASSERT_EQ(rules.Apply(QStringLiteral("ABCDEFGHIJKLMN1")), QString());
    rules.LogonPassword = QStringLiteral("ABCDEFGHIJKLMN1");
    // Advancing the clock one day dates the second history row after the first.
    clock = TDateTime(clock.value + 1);
    ASSERT_EQ(rules.Apply(QStringLiteral("ZYXWVUTSRQPONM2")), QString());
    EXPECT_EQ(HistoryRows(), 2);
    // With PrevCount 1 only the newest history entry counts, ABCDEFGHIJKLMN1. Its lower-case
    // spelling is still refused.
    rules.Policy.intMIN_Password_PrevCount = 1;
    rules.LogonPassword = QStringLiteral("ZYXWVUTSRQPONM2");
    EXPECT_EQ(
        rules.ValidatePasswordText(QStringLiteral("ZYXWVUTSRQPONM2"),
                                   QStringLiteral("abcdefghijklmn1"),
                                   QStringLiteral("abcdefghijklmn1")),
        QStringLiteral("Your new password must be different than your previous 1 passwords."));
}

TEST_F(PasswordChangeTest, ReplacedPasswordAlreadyInHistoryIsRedated) {
    // start1 is already in the history, dated 30 days back. Replacing it must update that row's
    // date rather than add a row, so the count stays 2 and other9 keeps its date.
    AddHistory(7, QStringLiteral("start1"), TDateTime(clock.value - 30));
    AddHistory(7, QStringLiteral("other9"), TDateTime(clock.value - 20));
    ASSERT_EQ(rules.Apply(QStringLiteral("fresh5")), QString());
    EXPECT_EQ(HistoryRows(), 2);
    const TRowSet h = Query(QStringLiteral("SELECT strPassword, datAdded FROM PWD_History WHERE "
                                           "idxUserID = 7 ORDER BY datAdded DESC"));
    EXPECT_EQ(h.Str(0, QStringLiteral("strPassword")),
              PasswordForm_Current(QStringLiteral("start1")));
    EXPECT_EQ(TDateTime::FromQDateTime(h.DateTime(0, QStringLiteral("datAdded"))).value,
              clock.value);
    EXPECT_EQ(TDateTime::FromQDateTime(h.DateTime(1, QStringLiteral("datAdded"))).value,
              clock.value - 20);
}

TEST_F(PasswordChangeTest, DescriptionsOfTheModes) {
    rules.Mode = pcmFirstPassword;
    EXPECT_EQ(
        rules.Description(),
        QStringLiteral("This is your first time using the system.  Please create a password."));
    rules.Mode = pcmExpired;
    EXPECT_EQ(rules.Description(),
              QStringLiteral("Your password has expired.  Please create a new password."));
    // Any mode other than the two named ones gets the generic text.
    rules.Mode = 5;
    EXPECT_EQ(rules.Description(), QStringLiteral("Please create a new password."));
}

} // namespace
