// vrq_admin's verbs in-process: outputs, refusals and exit codes on a site of the test's own,
// and a user added by the tool logging on through the logon window.
#include "AdminVerbs.h"
#include "db/MultiDBFixture.h"
#include "db/OpsFixture.h"
#include "formLogon.h"
#include "unitPasswordChange.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

struct TResult {
    int rc = -1;
    QString out, err;
};

class AdminTest : public OpsSiteTest {
protected:
    // Runs the verbs in this process on string-backed streams. `input` becomes the tool's standard
    // input, which is where `--password-stdin` reads from. Unless withSite is false, the fixture's
    // site folder goes in front as `--site`, so tests that name their own `--site` or `--work`
    // pass false.
    TResult Run(QStringList args, const QString& input = {}, bool withSite = true) {
        if (withSite)
            args = QStringList{QStringLiteral("--site"), site} + args;
        QString out, err, in = input;
        QTextStream o(&out), e(&err), i(&in);
        TAdminStreams io{o, e, i};
        TResult r;
        // AdminRun's return value is the exit code the verbs would give, and it is compared with
        // the ae* constants.
        r.rc = AdminRun(args, io);
        r.out = out;
        r.err = err;
        return r;
    }
    // Splits on newlines and drops empty parts, so a trailing newline adds no entry: "2\n" gives
    // {"2"}.
    QStringList Lines(const QString& text) { return text.split(u'\n', Qt::SkipEmptyParts); }
};

// Each bad command line must give the usage code and the usage text on stderr, and must print
// nothing on stdout.
TEST_F(AdminTest, WrongInvocationsGiveUsage) {
    const QStringList cases[] = {
        {},
        {"user"},
        {"user", "frob"},
        {"user", "list", "extra"},
        {"user", "add"},
        {"user", "add", "BOB"},
        {"user", "add", "BOB", "--password", "x1", "--password-stdin"},
        {"user", "list", "--admin"},
        {"user", "delete", "BOB", "--password", "x"},
        {"log", "tail", "0"},
        {"log", "tail", "many"},
        {"user", "list", "--bogus"},
        {"--property", "1", "user", "list"}, // --site names the folder already
        {"db", "version", "extra"},
        {"property", "delete"},
    };
    for (const QStringList& args : cases) {
        // The loop repeats the same assertions for every case, so the trace names the arguments of
        // the one that failed.
        SCOPED_TRACE(S(args.join(u' ')));
        const TResult r = Run(args);
        EXPECT_EQ(r.rc, aeUsage);
        EXPECT_TRUE(r.err.contains(QStringLiteral("usage: vrq_admin"))) << S(r.err);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// withSite is false, so the missing folder is the only site the tool is given.
TEST_F(AdminTest, UnreachableSiteGivesThree) {
    EXPECT_EQ(Run({"--site", dir.path() + "/none", "user", "list"}, {}, false).rc, aeUnreachable);
    // A work folder whose halvex.ini names no database folder.
    EXPECT_EQ(Run({"--work", dir.path(), "user", "list"}, {}, false).rc, aeUnreachable);
}

// Writes a halvex.ini whose LinkPath names the fixture's site. Then it checks that `--work`
// reaches that site through the file and leaves the file's bytes as they were.
TEST_F(AdminTest, WorkFolderNamesTheSiteAndStaysUnwritten) {
    const QString ini = dir.path() + QStringLiteral("/halvex.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // CRLF line ends and a trailing slash on the folder, as the file is written here.
        f.write(("[Database]\r\nLinkPath=" + site + "/\r\n").toUtf8());
    }
    // Snapshot of the file's bytes before the run, for the byte comparison at the end.
    const QByteArray before = [&] {
        QFile f(ini);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const TResult r = Run({"--work", dir.path(), "user", "list"}, {}, false);
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    // Six tab-separated fields: number, user ID, name, "admin" for an administrator, then empty
    // logged-on and deleted fields.
    EXPECT_EQ(Lines(r.out), QStringList{QStringLiteral("1\tADMIN\tSite Administrator\tadmin\t\t")});
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(AdminTest, AddedUserLogsOnThroughTheWindow) {
    const TResult add =
        Run({"user", "add", "BOB", "--password-stdin", "--first", "Bob", "--last", "Lee"},
            QStringLiteral("bob12\nignored\n"));
    ASSERT_EQ(add.rc, aeDone) << S(add.err);
    // The new user's number is printed. The seeded ADMIN is 1, so BOB gets 2.
    EXPECT_EQ(add.out, QStringLiteral("2\n"));
    const TResult again = Run({"user", "add", "BOB", "--password", "other1"});
    EXPECT_EQ(again.rc, aeRefused);
    // The duplicate is refused before anything is written, with the reason on stderr and a
    // trailing newline.
    EXPECT_EQ(again.err, QStringLiteral("User ID BOB already exists\n"));
    // A history row dated now, the access row of a non-administrator.
    EXPECT_EQ(Query("SELECT COUNT(*) AS N FROM PWD_History WHERE idxUserID = 2").Int(0, "N"), 1);
    EXPECT_EQ(Query("SELECT COUNT(*) AS N FROM UserAuth WHERE idxUserID = 2 AND idxKeyGroupID = 0 "
                    "AND idxTransAuthID = 601 AND bUserGroupID = 0")
                  .Int(0, "N"),
              1);
    // The policy's first-password rule does not fire: the history row dates the password.
    Policy({{"bUserMustSetPassword", -1}});
    // formLogon_Execute runs a modal loop and does not return until the window closes. This timer
    // is queued first, so it fires inside that loop, types the ID and password into the active
    // modal window, and clicks OK.
    QTimer::singleShot(50, [] {
        QWidget* w = QApplication::activeModalWidget();
        // An ASSERT inside the lambda only leaves the lambda; formLogon_Execute then still waits
        // on its window.
        ASSERT_NE(w, nullptr);
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("EditUserID")), "BOB");
        QTest::keyClicks(w->findChild<QLineEdit*>(QStringLiteral("EditPassword")), "bob12");
        QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        // If OK left the window open, for example after a refusal, it is closed so the modal call
        // returns and the test can report the failure.
        if (w->isVisible())
            w->close();
    });
    // On failure, the text of every message box raised during the logon is printed.
    EXPECT_TRUE(formLogon_Execute(nullptr)) << S(boxes.All());
    EXPECT_EQ(g_Logon().CurrentUserID, 2);
    // The logged-on user must now hold the logon authorisation, checked with the administrator
    // flag the logon set.
    EXPECT_GT(UserHasAuthorization_int(0, kAuthLogIntoVRQ, g_Logon().bAdmin, false), 0);

    const TResult list = Run({"user", "list"});
    ASSERT_EQ(list.rc, aeDone);
    const QStringList lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 2);
    // The logon stamped the fixture clock. BOB's row therefore shows that time in the logged-on
    // field, an empty admin field, and an empty deleted field after the trailing tab.
    EXPECT_EQ(lines[1], QStringLiteral("2\tBOB\tBob Lee\t\t") +
                            clock.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                            u'\t');
}

TEST_F(AdminTest, NewPasswordRulesRefuse) {
    // With the minimum at 6, "abc" and "ab" fall below it. The 16-character case hits a maximum of
    // 15 that the policy does not set.
    Policy({{"intMIN_Password_Length", 6}});
    struct Case {
        QStringList args;
        QString error;
    };
    // A password of only blanks counts as blank. The passwd case with an unknown ID is refused for
    // the user, not for the password.
    const Case cases[] = {
        {{"user", "add", "EVE", "--password", "   "}, "New Password cannot be blank."},
        {{"user", "add", "EVE", "--password", "abc"},
         "New Password must be at least 6 characters in length."},
        {{"user", "add", "EVE", "--password", "abcdefghijklmnop"},
         "Password must not be longer than 15 characters."},
        {{"user", "passwd", "ADMIN", "--password", "ab"},
         "New Password must be at least 6 characters in length."},
        {{"user", "passwd", "NOBODY", "--password", "abcdefg"}, "User ID NOBODY not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.args.join(u' ')));
        const TResult r = Run(c.args);
        EXPECT_EQ(r.rc, aeRefused);
        // The reason is compared after trimming, so the trailing newline does not matter.
        EXPECT_EQ(r.err.trimmed(), c.error);
    }
    // Only the seeded ADMIN row is left, so none of the refused adds wrote a user.
    EXPECT_EQ(Query("SELECT COUNT(*) AS N FROM Users").Int(0, "N"), 1);
}

// What a user row cannot keep is refused with its reason and changes nothing: no user added,
// a deleted user's date not moved. Blanks around an ID are not part of it.
TEST_F(AdminTest, UserVerbsRefuseWhatTheRowCannotKeep) {
    // GONE is added and deleted first, so that the cases below can act on a deleted user.
    ASSERT_EQ(Run({"user", "add", "GONE", "--password", "gone12"}).rc, aeDone);
    ASSERT_EQ(Run({"user", "delete", "GONE"}).rc, aeDone);
    // Reads GONE's deletion stamp, so the test can show that the refused delete below leaves it
    // alone.
    const auto deletedAt = [&] {
        return Query("SELECT datDeleted FROM Users WHERE strUserID = 'GONE'")
            .Value(0, "datDeleted");
    };
    const QVariant stamped = deletedAt();
    // 26 characters, one over the 25 that a first name may hold.
    const QString tooLong = QString(26, u'n');
    struct Case {
        QStringList args;
        QString error;
    };
    // Blanks around an ID are trimmed before the checks. "   " therefore becomes empty and fails
    // the 1-to-15 rule, " ADMIN " matches the existing user, and " GONE" finds the deleted one.
    // Each reason names the first character that cannot be kept, with its code point.
    const Case cases[] = {
        {{"user", "add", "BO\tB", "--password", "bob12"},
         "User ID must not contain control characters (U+0009)."},
        {{"user", "add", QString::fromUtf8("ÄÖÜ€"), "--password", "bob12"},
         QString::fromUtf8("User ID must not contain \"€\" (U+20AC): only Latin-1 characters can "
                           "be stored.")},
        {{"user", "add", "   ", "--password", "bob12"}, "User ID must have 1 to 15 characters"},
        {{"user", "add", "ABCDEFGHIJKLMNOP", "--password", "bob12"},
         "User ID must have 1 to 15 characters"},
        {{"user", "add", " ADMIN ", "--password", "bob12"}, "User ID ADMIN already exists"},
        {{"user", "add", "EVE", "--password", "eve12", "--first", tooLong},
         "First name must not be longer than 25 characters."},
        {{"user", "add", "EVE", "--password", "eve12", "--last", "Lee\nSmith"},
         "Last name must not contain control characters (U+000A)."},
        {{"user", "add", "EVE", "--password", QString::fromUtf8("ev€12")},
         QString::fromUtf8("New Password must not contain \"€\" (U+20AC): only Latin-1 "
                           "characters can be stored.")},
        {{"user", "delete", " GONE"}, "User ID GONE is already deleted"},
        {{"user", "passwd", "GONE", "--password", "again12"}, "User ID GONE has been deleted"},
        {{"user", "unlock", "GONE"}, "User ID GONE has been deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.args.join(u' ')));
        const TResult r = Run(c.args);
        EXPECT_EQ(r.rc, aeRefused);
        EXPECT_EQ(r.err.trimmed(), c.error);
    }
    // Two rows: ADMIN and GONE. No refused case added a user.
    EXPECT_EQ(Query("SELECT COUNT(*) AS N FROM Users").Int(0, "N"), 2);
    EXPECT_EQ(deletedAt(), stamped);
    // The password window refuses the same password with the same text.
    TdmUser dm(sys);
    // The password window is given the data module and user 1, so ValidatePasswordText can check
    // against the same rules as the tool.
    TPasswordChange window;
    window.dmUser = &dm;
    window.UserID = 1;
    // The old password given matches LogonPassword, so the only reason left to refuse is the new
    // text. cases[7] is the euro-sign password case.
    window.LogonPassword = QStringLiteral("SECRET");
    EXPECT_EQ(window.ValidatePasswordText(QStringLiteral("SECRET"), QString::fromUtf8("ev€12"),
                                          QString::fromUtf8("ev€12")),
              cases[7].error);

    // Latin-1 is kept whole, a name as long as its column too; the list shows who is deleted.
    const QString name25 = QString(25, u'n');
    // "ÄÖÜ" is all Latin-1, and the first name is exactly 25 characters, so the add succeeds once
    // the blanks are trimmed.
    ASSERT_EQ(
        Run({"user", "add", QString::fromUtf8(" ÄÖÜ "), "--password", "bob12", "--first", name25})
            .rc,
        aeDone);
    // The new user is number 3, after ADMIN (1) and GONE (2).
    const TRowSet added = Query("SELECT strUserID, strFirstName FROM Users WHERE idxUserID = 3");
    EXPECT_EQ(added.Str(0, "strUserID"), QString::fromUtf8("ÄÖÜ"));
    EXPECT_EQ(added.Str(0, "strFirstName"), name25);
    // The trailing blank is trimmed here too, so passwd finds the stored ID.
    EXPECT_EQ(Run({"user", "passwd", QString::fromUtf8("ÄÖÜ "), "--password", "new12"}).rc, aeDone);
    const QStringList rows = Lines(Run({"user", "list"}).out);
    ASSERT_EQ(rows.size(), 3);
    // `section(u'\t', 5)` is the sixth field, the deletion time. Rows come in number order, so
    // rows[1] is GONE with its stamp and rows[2] is the new user with an empty field.
    EXPECT_EQ(rows[1].section(u'\t', 5),
              stamped.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(rows[2].section(u'\t', 5), QString());
}

TEST_F(AdminTest, PasswdKeepsHistoryAndWritesTheLog) {
    // Two previous passwords are kept, so the one replaced by "second2" is still in the history
    // when the next change tries to go back to it.
    Policy({{"intMIN_Password_PrevCount", 2}});
    ASSERT_EQ(Run({"user", "passwd", "ADMIN", "--password", "second2"}).rc, aeDone);
    // Back to the password it replaced: in the history now.
    const TResult back = Run({"user", "passwd", "ADMIN", "--password", "secret"});
    EXPECT_EQ(back.rc, aeRefused);
    EXPECT_EQ(
        back.err.trimmed(),
        QStringLiteral("Your new password must be different than your previous 2 passwords."));
    ASSERT_EQ(Run({"user", "passwd", "ADMIN", "--password", "third3"}).rc, aeDone);
    // The last accepted password is the one the logon code now takes.
    EXPECT_TRUE(UserLogon_b(QStringLiteral("ADMIN"), QStringLiteral("third3"))) << S(boxes.All());

    // One log entry is expected per accepted change; the refused change adds none, so two rows are
    // left.
    const TResult tail = Run({"log", "tail"});
    ASSERT_EQ(tail.rc, aeDone) << S(tail.err);
    const QStringList rows = Lines(tail.out);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].section(u'\t', 0, 0), QStringLiteral("2")); // newest first
    // From the third field on: user 1, authorisation 354, target U, target number 1, status 2.
    EXPECT_EQ(rows[0].section(u'\t', 2), QStringLiteral("1\t354\tU\t1\t2"));
    // The optional count limits the rows; with 1, only the newest is printed.
    EXPECT_EQ(Lines(Run({"log", "tail", "1"}).out).size(), 1);
}

TEST_F(AdminTest, DeleteAndUnlock) {
    ASSERT_EQ(Run({"user", "add", "BOB", "--password", "bob12"}).rc, aeDone);
    // BOB is not an administrator, so ADMIN is the last one and cannot be deleted.
    const TResult last = Run({"user", "delete", "ADMIN"});
    EXPECT_EQ(last.rc, aeRefused);
    EXPECT_EQ(last.err.trimmed(), QStringLiteral("The last administrator cannot be deleted"));

    ASSERT_EQ(Run({"user", "delete", "BOB"}).rc, aeDone);
    // A deleted user's logon fails, and it raises a message box saying so.
    EXPECT_FALSE(UserLogon_b(QStringLiteral("BOB"), QStringLiteral("bob12")));
    EXPECT_TRUE(boxes.Contains(QStringLiteral("USER HAS BEEN DELETED")));
    EXPECT_EQ(Run({"user", "delete", "NOBODY"}).rc, aeRefused);

    // Unlock ends a lockout and an inactivity lock.
    Policy({{"intDayCount_InactivityDisable", 30}});
    // Sets five failed logons, and dates both the last failed and the last good logon 100 before
    // the fixture clock. That is well past the 30 set for inactivity, so ADMIN is locked both
    // ways.
    Exec(QStringLiteral("UPDATE Users SET intInvalidLogonCount = 5, datLastInvalidLogon = :D, "
                        "datLastLogOn = :D WHERE idxUserID = 1"),
         {{QStringLiteral("D"), TDateTime(clock.value - 100).ToQDateTime()}});
    // The clock is moved to the present, and the logon is judged against it.
    clock = TDateTime::Now();
    EXPECT_FALSE(UserLogon_b(QStringLiteral("ADMIN"), QStringLiteral("SECRET")));
    ASSERT_EQ(Run({"user", "unlock", "ADMIN"}).rc, aeDone);
    // Unlock zeroes the failed-logon count and clears the failure date to 0.0.
    EXPECT_EQ(UserInt(1, "intInvalidLogonCount"), 0);
    EXPECT_EQ(UserDate(1, "datLastInvalidLogon").value, 0.0);
    EXPECT_TRUE(UserLogon_b(QStringLiteral("ADMIN"), QStringLiteral("SECRET"))) << S(boxes.All());
}

} // namespace

namespace {

// The station and layout verbs over the editor's rules: the same refusals as the window.
TEST_F(AdminTest, StationVerbsSaveListAndDeleteWithTheEditorsRules) {
    // A type-3 station placed by USB position rather than by port.
    TResult r = Run({"station", "add", "A1", "--type", "3", "--usb-position", "3"});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    r = Run({"station", "list"});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    // Only the row whose first field is A1.
    const QStringList a1 = Lines(r.out).filter(QRegularExpression(QStringLiteral("^A1\t")));
    ASSERT_EQ(a1.size(), 1) << S(r.out);
    // A USB position N is listed in the port column as -N, so position 3 shows as -3.
    EXPECT_TRUE(a1[0].split(u'\t').contains(QStringLiteral("-3"))) << S(a1[0]) << " (port -N)";

    r = Run({"station", "add", "LONG5", "--type", "3", "--usb-position", "1"});
    EXPECT_EQ(r.rc, aeRefused);
    // Station names hold at most 4 characters, and the five-character "LONG5" is refused with that
    // rule.
    EXPECT_TRUE(r.err.contains(QStringLiteral("longer than 4 characters"))) << S(r.err);
    EXPECT_EQ(Run({"station", "add", "A2", "--type", "1", "--port", "x"}).rc, aeUsage);
    // A station-only option on a user verb is a usage error, not something ignored.
    EXPECT_EQ(Run({"user", "list", "--type", "1"}).rc, aeUsage) << "a station option elsewhere";

    EXPECT_EQ(Run({"station", "delete", "A1"}).rc, aeDone);
    // After the delete, no row starts with A1.
    EXPECT_TRUE(Lines(Run({"station", "list"}).out).filter(QStringLiteral("A1\t")).isEmpty());
    EXPECT_EQ(Run({"layout", "list"}).rc, aeDone);
    // show takes a layout number; a word is a usage error.
    EXPECT_EQ(Run({"layout", "show", "notanumber"}).rc, aeUsage);
}

TEST_F(AdminTest, StationVerbsRefuseWhatTheWindowRefusesOrGreysOut) {
    // Datacard encoders are switched off for this site, so the last case is refused.
    g_bAllowDatacardCP60() = false;
    struct Case {
        QStringList args;
        int rc;
        QString error;
    };
    // Options that do not fit the station's type are usage errors. A value the editor itself
    // rejects, such as port 70000 or a missing layout, is refused with the editor's text. Port 0
    // is outside the 1-to range that option takes. Each expected text only has to appear somewhere
    // in stderr.
    const Case cases[] = {
        {{"station", "add", "B1", "--type", "1", "--port", "70000"},
         aeRefused,
         "Port must not be greater than 65535!"},
        {{"station", "add", "B1", "--type", "1", "--port", "0"}, aeUsage, "--port takes 1 to"},
        {{"station", "add", "B2", "--type", "2", "--ip", "127.0.0.9"}, aeUsage, "--ip does not"},
        {{"station", "add", "B3", "--type", "3", "--ip", "127.0.0.9"}, aeUsage, "--ip does not"},
        {{"station", "add", "B4", "--type", "3", "--port", "4"}, aeUsage, "--port does not apply"},
        {{"station", "add", "B5", "--type", "1", "--port", "4", "--usb-position", "2"},
         aeUsage,
         "--usb-position does not apply"},
        {{"station", "add", "B6", "--type", "3", "--usb-position", "2", "--printer", "Q"},
         aeUsage,
         "--printer does not apply"},
        {{"station", "add", "B7", "--type", "2", "--printer", "Q", "--layout", "999"},
         aeRefused,
         "Card Print Layout 999 does not exist!"},
        {{"station", "add", "B8", "--ip", "127.0.0.9", "--network", "datacard"},
         aeRefused,
         "Datacard encoders are not allowed at this site!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.args.join(u' ')));
        const TResult r = Run(c.args);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_TRUE(r.err.contains(c.error)) << S(r.err);
        // args[2] is the station name. The list must show no row for it, so no refused add saved
        // anything.
        EXPECT_TRUE(Lines(Run({"station", "list"}).out).filter(c.args[2] + u'\t').isEmpty());
    }
}

// vrq_admin itself, its standard output on a pseudo-terminal or on a pipe. On the terminal a
// list gets a header and its cells start where their header does; into the pipe the lines are
// those the verbs print for scripts.
class AdminOutputTest : public AdminTest {
protected:
    // Runs the built vrq_admin from VRQ_BIN_DIR as a separate process, on the fixture's site. Its
    // stdout is a pseudo-terminal when `terminal` is true and a pipe otherwise. Stderr goes to the
    // test's own stderr. The exit code must be aeDone.
    QString RunProgram(const QStringList& args, bool terminal) {
        QProcess p;
        p.setProgram(qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/vrq_admin"));
        p.setArguments(QStringList{QStringLiteral("--site"), site} + args);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        int master = -1, slave = -1;
        if (terminal) {
            termios raw{};
            cfmakeraw(&raw); // no CR added to the line ends
            EXPECT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            // This runs in the child between fork and exec. dup2's copy on descriptor 1 does not
            // carry close-on-exec, so it survives exec. The original descriptors were marked
            // close-on-exec above, so they do not.
            p.setChildProcessModifier([slave] { ::dup2(slave, STDOUT_FILENO); });
        }
        p.start();
        // Waits up to 10 s for the program to start.
        EXPECT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        if (terminal) {
            ::close(slave);
            // Read until the program's end closes the terminal (EIO), at most 60 s.
            const QDeadlineTimer deadline(60000);
            // Reads at most 1 MiB, or until the deadline. A poll timeout of 200 ms just loops
            // again, so the deadline is checked at least that often.
            while (!deadline.hasExpired() && out.size() < 1 << 20) {
                pollfd fd{master, POLLIN, 0};
                if (::poll(&fd, 1, 200) <= 0)
                    continue;
                char buf[4096];
                // Once the child has exited and the parent has closed its slave copy, no slave end
                // is left open. The read then fails or returns 0, and that ends the loop.
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                out.append(buf, n);
            }
            ::close(master);
        }
        // The terminal output is drained before waiting, so a child with more output than the
        // terminal buffers is never left blocked writing.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), aeDone) << S(args.join(u' '));
        // In pipe mode, QProcess has gathered stdout while it waited.
        if (!terminal)
            out = p.readAllStandardOutput();
        return QString::fromUtf8(out);
    }
};

// Sets up one of each kind of row: a deleted user, a password-change log entry, and a USB station.
// Every list then has something to show.
TEST_F(AdminOutputTest, ListsHaveHeadersOnATerminalAndTabsInAPipe) {
    ASSERT_EQ(
        Run({"user", "add", "BOB", "--password", "bob12", "--first", "Bob", "--last", "Lee"}).rc,
        aeDone);
    ASSERT_EQ(Run({"user", "delete", "BOB"}).rc, aeDone);
    ASSERT_EQ(Run({"user", "passwd", "ADMIN", "--password", "second2"}).rc, aeDone);
    ASSERT_EQ(Run({"station", "add", "A1", "--type", "3", "--usb-position", "3"}).rc, aeDone);
    struct Case {
        QStringList args;
        QString header;  // the header line, its columns two blanks apart at least
        int column = -1; // a column the terminal names in words, and its text there
        QString named;
    };
    // Column 3 of the log tail is the authorisation, which the terminal shows as its number
    // followed by words.
    const Case cases[] = {
        {{"user", "list"}, "number  user  name  admin  logged on  deleted", -1, {}},
        {{"log", "tail"},
         "entry  time  user  authorisation  target  target number  status",
         3,
         "354 password change"},
        {{"station", "list"}, "station  computer  kind  port  type  baud  printer", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.args.join(u' ')));
        const QString piped = RunProgram(c.args, false);
        // The piped output must be exactly what the in-process verbs print.
        EXPECT_EQ(piped, Run(c.args).out) << "the pipe gets the lines scripts read";
        EXPECT_FALSE(piped.isEmpty());
        const QStringList rows = Lines(piped);
        const QStringList shown = Lines(RunProgram(c.args, true));
        // The terminal shows one more line than the pipe: the header.
        ASSERT_EQ(shown.size(), rows.size() + 1) << S(shown.join(u'\n'));
        // Where each column starts: the header's words, two blanks or more apart.
        QList<qsizetype> starts;
        QStringList titles;
        // Runs of words joined by single blanks, so "logged on" and "target number" each stay one
        // title. Two or more blanks start the next title.
        const QRegularExpression title(QStringLiteral("\\S+(?: \\S+)*"));
        for (auto it = title.globalMatch(shown[0]); it.hasNext();) {
            const auto m = it.next();
            starts << m.capturedStart();
            titles << m.captured();
        }
        // The titles found must be the expected header split at its gaps of two or more blanks.
        EXPECT_EQ(titles, c.header.split(QRegularExpression(QStringLiteral(" {2,}"))));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QStringList cells = rows[i].split(u'\t');
            // Each tab-separated row must have one cell per header column.
            ASSERT_EQ(cells.size(), starts.size()) << S(rows[i]);
            // Where the piped cell is the bare number, such as "354", the terminal's full text
            // "354 password change" is expected in its place.
            if (c.column >= 0 && cells[c.column] == c.named.section(u' ', 0, 0))
                cells[c.column] = c.named;
            const QString& line = shown[i + 1];
            EXPECT_FALSE(line.contains(u'\t'));
            // Each cell must start in the terminal line exactly where its column's title starts.
            for (qsizetype k = 0; k < cells.size(); ++k)
                EXPECT_EQ(line.mid(starts[k], cells[k].size()), cells[k])
                    << "column " << k << " of " << S(line);
        }
        if (c.column >= 0) {
            EXPECT_TRUE(shown.join(u'\n').contains(c.named));
        }
    }
}

// The window has no test for a printer station; vrq_admin refuses one and says what the print
// system knows of the station's queue.
TEST_F(AdminTest, PrinterStationTestIsRefusedAndNamesTheQueuesState) {
    // The test needs a private CUPS server named by VRQ_CUPS_SERVER, and is skipped without one.
    if (qEnvironmentVariableIsEmpty("VRQ_CUPS_SERVER"))
        GTEST_SKIP() << "no private cupsd (run scripts/cups-server.sh start)";
    // CUPS_SERVER points the CUPS client library at that server for this process.
    qputenv("CUPS_SERVER", qgetenv("VRQ_CUPS_SERVER"));
    // Layout 3 is inserted so that `--layout 3` names an existing layout.
    Exec(QStringLiteral("INSERT INTO KeyPrintLayout (idxKeyPrintLayoutID, strName, "
                        "lngOrientation) VALUES (3, 'Guest', 2)"));
    struct Case {
        QString station, printer, state;
    };
    // P1 names a real queue by its description, and expects that queue's name followed by one of
    // its states. P2 names nothing CUPS knows.
    const Case cases[] = {
        {"P1", qEnvironmentVariable("VRQ_CUPS_QUEUE_DESCRIPTION"),
         "queue " + qEnvironmentVariable("VRQ_CUPS_QUEUE") + " (idle|printing|stopped)"},
        {"P2", "Nowhere on USB009", "no print queue of that name or description"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.station));
        ASSERT_EQ(Run({"station", "add", c.station, "--type", "2", "--printer", c.printer,
                       "--layout", "3"})
                      .rc,
                  aeDone);
        const TResult r = Run({"station", "test", c.station});
        EXPECT_EQ(r.rc, aeRefused);
        EXPECT_EQ(r.err.trimmed(), "Station " + c.station +
                                       " is a printer station: there is no device test for "
                                       "printers");
        // The refusal goes to stderr, while the queue report goes to stdout, starting with the
        // printer name as the station gives it.
        EXPECT_TRUE(r.out.startsWith("Printer \"" + c.printer + "\": ")) << S(r.out);
        EXPECT_TRUE(r.out.contains(QRegularExpression(c.state))) << S(r.out);
    }
}

TEST_F(AdminTest, ReaderListNeedsNoSite) {
    const TResult r = Run({"reader", "list"}, {}, false);
    // Either outcome is accepted, since no site is given. Any line printed must have three
    // tab-separated fields.
    ASSERT_TRUE(r.rc == aeDone || r.rc == aeUnreachable) << S(r.err);
    for (const QString& line : Lines(r.out))
        EXPECT_EQ(line.count(u'\t'), 2) << S(line);
}

// ---- Databases and properties ----------------------------------------------------------------

class AdminPropertyTest : public MultiDBSiteTest {
protected:
    // Every run is given `--work` with the fixture's work folder, and empty standard input.
    TResult Run(const QStringList& args) {
        QString out, err, in;
        QTextStream o(&out), e(&err), i(&in);
        TAdminStreams io{o, e, i};
        TResult r;
        r.rc = AdminRun(QStringList{QStringLiteral("--work"), work} + args, io);
        r.out = out;
        r.err = err;
        return r;
    }
    QStringList Lines(const QString& text) { return text.split(u'\n', Qt::SkipEmptyParts); }
};

TEST_F(AdminPropertyTest, PropertyVerbsEditTheListInHalvexIni) {
    const QString second = Property(QStringLiteral("second"), 2, QStringLiteral("Second House"));
    // Turns on multiple databases and makes the fixture's site the default entry.
    WriteIni({QStringLiteral("USE_MULTI_DB=yes"), QStringLiteral("LINKPATH=") + site});
    TResult r = Run({"property", "add", second});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    // The new entry's number is printed.
    EXPECT_EQ(r.out, QStringLiteral("2\n"));
    r = Run({"property", "list"});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    // Each entry shows its index, a number, the name, the folder with a trailing slash, and a last
    // field that stays empty while the entry can be used.
    EXPECT_EQ(
        Lines(r.out),
        (QStringList{QStringLiteral("0\t1\tDemo Property\t") + site + QStringLiteral("/\t"),
                     QStringLiteral("2\t2\tSecond House\t") + second + QStringLiteral("/\t")}));

    // The other verbs act on the chosen entry.
    r = Run({"--property", "2", "user", "list"});
    // Entry 2 opens. Entry 5 does not exist, so the site is unreachable, and "x" is a usage error.
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    EXPECT_EQ(Run({"--property", "5", "user", "list"}).rc, aeUnreachable);
    EXPECT_EQ(Run({"--property", "x", "user", "list"}).rc, aeUsage);

    // Making entry 2 the default moves the old default site into LINKPATH2, so the two entries
    // trade places.
    ASSERT_EQ(Run({"property", "default", "2"}).rc, aeDone);
    EXPECT_EQ(
        TIniFile(IniPath()).ReadString(QStringLiteral("Database"), QStringLiteral("LINKPATH2"), {}),
        site + u'/');
    // Index 0 is the default and is refused with the window's text. Entries 7 are not present, and
    // both verbs refuse them.
    r = Run({"property", "delete", "0"});
    EXPECT_EQ(r.rc, aeRefused);
    EXPECT_EQ(r.err, QStringLiteral("You cannot delete the DEFAULT database.\n"));
    EXPECT_EQ(Run({"property", "delete", "7"}).rc, aeRefused);
    EXPECT_EQ(Run({"property", "default", "7"}).rc, aeRefused);
    ASSERT_EQ(Run({"property", "delete", "2"}).rc, aeDone);
    r = Run({"property", "list"});
    // Deleting 2 removed the old default, which the swap had put there, so only Second House is
    // left, at index 0.
    EXPECT_EQ(Lines(r.out),
              QStringList{QStringLiteral("0\t2\tSecond House\t") + second + QStringLiteral("/\t")});

    // A folder with no site is refused; an entry that cannot be used for another reason is
    // added and shows why.
    r = Run({"property", "add", dir.path() + "/nowhere"});
    // The folder has no database file, so the add is refused and the list keeps its single entry.
    EXPECT_EQ(r.rc, aeRefused);
    EXPECT_TRUE(r.err.contains(QStringLiteral("halvexdatav2.GDB does not exist!"))) << S(r.err);
    EXPECT_EQ(Lines(Run({"property", "list"}).out).size(), 1);
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/nowhere"));
    {
        // An empty file with the database's name is enough for the add to accept the folder.
        QFile stub(dir.path() + "/nowhere/halvexdatav2.GDB");
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(Run({"property", "add", dir.path() + "/nowhere"}).rc, aeDone);
    r = Run({"property", "list"});
    ASSERT_EQ(Lines(r.out).size(), 2);
    // The entry is kept, with its reason in the last field.
    EXPECT_TRUE(Lines(r.out)[1].endsWith(QStringLiteral("NetworkInfo.INI does not exist!")))
        << S(r.out);
}

TEST_F(AdminPropertyTest, DefaultEntryIsTheSiteTheServerServes) {
    // The folder as this computer mounts it: its own info file names another site, while
    // halvex.ini says where the database server really keeps the files.
    const QString other = Property(QStringLiteral("other"), 2, QStringLiteral("Other House"));
    // Different versions in the two sites show which one a connection really opened.
    ExecOn(other, {QStringLiteral("UPDATE Version_SYS SET sngVersion = 7.6")});
    ExecOn(site, {QStringLiteral("UPDATE Version_SYS SET sngVersion = 5.25")});
    const QString share = dir.path() + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(share));
    // Empty files with the site's names make the share look like a site folder.
    for (const char* file : {"halvexdatav2.GDB", "halvexlogv2.GDB"}) {
        QFile stub(share + u'/' + QLatin1String(file));
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    }
    // The share's own info file names the other site.
    ASSERT_TRUE(
        TIniFile(share + QStringLiteral("/NetworkInfo.INI"))
            .WriteString(QStringLiteral("PathInfo"), QStringLiteral("PhysicalPath"), other));
    // halvex.ini reaches the files through the share, but names the fixture's site as
    // PhysicalPath.
    WriteIni({QStringLiteral("LinkPath=") + share + u'/', QStringLiteral("PhysicalPath=") + site});

    g_Attach().MultiDBMode = false;
    TFbConnection main, log;
    // With single-database mode, startup must open the database under PhysicalPath, not the one
    // the info file names.
    ASSERT_TRUE(AppInit(main, log, true, {})) << S(boxes.All()) << S(AppInitFailure_str());
    EXPECT_EQ(main.Database(), site + QStringLiteral("/halvexdatav2.GDB"));
    log.Close();

    // The attach state AppInit left behind is reset, so the tool starts from defaults.
    g_Attach() = TAttachState{};
    const TResult r = Run({"db", "version"});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    // 5.25 is the fixture site's version, so the tool opened that site.
    EXPECT_EQ(Lines(r.out).value(0), QStringLiteral("SYS 5.25")) << S(r.out);
}

TEST_F(AdminPropertyTest, DbVersionShowsEverySection) {
    const QString second = Property(QStringLiteral("second"), 2, QStringLiteral("Second House"));
    ExecOn(second, {QStringLiteral("UPDATE Version_SYS SET sngVersion = 7.6")});
    // A messenger site with versions 1.5 and 2.25, linked from entry 1 only.
    const QString msg = MessengerSite(QStringLiteral("msg"), 1.5, 2.25);
    WriteIni({QStringLiteral("LINKPATH=") + site, QStringLiteral("LINKPATH1=") + second,
              QStringLiteral("MSGLINKPATH1=") + msg});
    TResult r = Run({"db", "version"});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    const QStringList lines = Lines(r.out);
    // Four sections of the default site, then MSG and MLG. Only entry 1 has a messenger link, so
    // these show "none" here.
    ASSERT_EQ(lines.size(), 6) << S(r.out);
    // Versions are printed with two decimals, as "DAT 6.30".
    const QRegularExpression form(QStringLiteral("^(SYS|DSN|DAT|LOG) \\d+\\.\\d\\d$"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(form.match(lines[i]).hasMatch()) << S(lines[i]);
    EXPECT_EQ(lines.mid(4), (QStringList{QStringLiteral("MSG none"), QStringLiteral("MLG none")}));
    // Entry 1 is the second site: its own SYS version, and the messenger versions from
    // MSGLINKPATH1.
    r = Run({"--property", "1", "db", "version"});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    EXPECT_EQ(Lines(r.out)[0], QStringLiteral("SYS 7.60"));
    EXPECT_EQ(Lines(r.out).mid(4),
              (QStringList{QStringLiteral("MSG 1.50"), QStringLiteral("MLG 2.25")}));
}

TEST_F(AdminPropertyTest, DbUpdateAsksThenRepairsAndBringsTheSiteForward) {
    // An old DAT version and a missing Users column give the update something to bring forward and
    // something to repair.
    Exec(QStringLiteral("UPDATE Version_DAT SET sngVersion = 3.5"));
    Exec(QStringLiteral("ALTER TABLE Users DROP strPassword_New"));
    WriteIni({QStringLiteral("LINKPATH=") + site});
    // A fresh vrq_admin process starts without the minima the server sets for itself.
    SetRequiredVersions(0, 0, 0, 0);
    const auto datVersion = [&] {
        return Query(QStringLiteral("SELECT sngVersion FROM Version_DAT"))
            .Double(0, QStringLiteral("sngVersion"));
    };
    // Without --yes nothing changes: the confirmation is on stderr.
    TResult r = Run({"db", "update"});
    // Without `--yes`, the prompt is written and refused, and the version stays at 3.5.
    EXPECT_EQ(r.rc, aeRefused);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Do you wish to continue?"))) << S(r.err);
    EXPECT_DOUBLE_EQ(datVersion(), 3.5);

    r = Run({"db", "update", "--yes"});
    EXPECT_EQ(r.rc, aeDone) << S(r.err);
    // The stored version is compared with a tolerance of 1e-4, not exactly.
    EXPECT_NEAR(datVersion(), 6.3, 1e-4);
    // Firebird keeps relation and field names in upper case in its system tables, so the repaired
    // column is looked up that way.
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS n FROM RDB$RELATION_FIELDS WHERE "
                                   "RDB$RELATION_NAME = 'USERS' AND RDB$FIELD_NAME = "
                                   "'STRPASSWORD_NEW'"))
                  .Int(0, QStringLiteral("n")),
              1);
    r = Run({"db", "version"});
    EXPECT_TRUE(Lines(r.out).contains(QStringLiteral("DAT 6.30"))) << S(r.out);
    // Nothing left to do: a second run asks nothing and succeeds.
    EXPECT_EQ(Run({"db", "update"}).rc, aeDone);
    // No entry 4 exists in halvex.ini, so the update cannot reach a site even with `--yes`.
    EXPECT_EQ(Run({"--property", "4", "db", "update", "--yes"}).rc, aeUnreachable);
}

} // namespace
