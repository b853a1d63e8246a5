// Editable record sets with lock-retrying edits, module transactions, user queries, date
// conversions, and the site's own database client library.
#include "DateTime.h"
#include "DbFixture.h"
#include "dmodSystem.h"
#include "unitDataSet.h"
#include "unitUtils.h"

namespace {

// Fixture giving each test its own copy of the template site in a temporary folder, a TdmSystem
// whose Database1 is opened on the copied main database, and a user row with idxUserID 7 and logon
// name ANNA that the user, date and null-default tests read and change.
class DataSetTest : public ::testing::Test {
protected:
    // Declared before sys, so the folder exists before sys is built and is removed only after sys
    // is destroyed, because members are destroyed in reverse order.
    QTemporaryDir m_dir;
    TdmSystem sys;
    QString MainDb() const { return m_dir.filePath(QStringLiteral("halvexdatav2.GDB")); }
    QString LogDb() const { return m_dir.filePath(QStringLiteral("halvexlogv2.GDB")); }
    void SetUp() override {
        ASSERT_TRUE(CopySiteTo(m_dir.path()));
        sys.Database1.SetDatabase(MainDb());
        sys.Database1.Open();
        // The two NULL columns are what DatesAndNullDefaults reads as defaults, and the stored
        // password '414243' is what UserQueriesFindAndUpdateTheirRows logs on with.
        sys.Database1.Exec(
            QStringLiteral("INSERT INTO Users (idxUserID, strUserID, strPassword_New, bAdmin, "
                           "datDeleted, intInvalidLogonCount) "
                           "VALUES (7, 'ANNA', '414243', -1, NULL, NULL)"));
    }
    // Several tests install pause hooks whose lambdas capture their locals by reference; resetting
    // here keeps a hook from outliving those locals.
    void TearDown() override { DataSetRetryPause_Set(nullptr); }

    // A second attachment to the same main database, used to see what other connections see and to
    // collide with locks held through sys.Database1.
    std::unique_ptr<TFbConnection> OtherConnection() {
        auto c = std::make_unique<TFbConnection>();
        c->SetDatabase(MainDb());
        c->Open();
        return c;
    }
    // Opens a fresh connection on each call, so the value is what other attachments can read, not
    // what sys's own open transaction sees.
    int64_t StoredSerial() {
        TFbConnection c;
        c.SetDatabase(MainDb());
        c.Open();
        return c.Query(QStringLiteral("SELECT lngSerialNum FROM SerialNum WHERE idxID = 1"))
            .Int(0, QStringLiteral("lngSerialNum"));
    }
};

TEST_F(DataSetTest, PostAppendAndDeleteReachTheDatabaseAtOnce) {
    const auto serial = sys.qrySerialNum();
    // The true flag makes failures show a message box instead of raising, as
    // OpenAndEditErrorsNameTheDataSet shows for both settings.
    ASSERT_TRUE(DataSetOpen_b(*serial, true));
    ASSERT_EQ(serial->RecordCount(), 1);
    ASSERT_TRUE(DataSetMethod_Retry_b(QStringLiteral("edit"), *serial, 5, false));
    serial->SetFieldValue(QStringLiteral("lngSerialNum"), 4321);
    // Reading 4321 through a separate connection right after shows the post reached the database
    // without any further commit step.
    ASSERT_TRUE(DataSetMethod_Retry_b(QStringLiteral("post"), *serial, 5, false))
        << "lower case works as POST";
    EXPECT_EQ(StoredSerial(), 4321);

    const auto next = sys.qryNextIDClient();
    ASSERT_TRUE(DataSetOpen_b(*next, true));
    const int before = next->RecordCount();
    ASSERT_TRUE(DataSetMethod_Retry_b(QStringLiteral("Append"), *next, 5, false));
    next->SetFieldValue(QStringLiteral("strTableName"), QStringLiteral("KEYS"));
    next->SetFieldValue(QStringLiteral("idxNextID"), 1);
    next->SetFieldValue(QStringLiteral("lngMaxID"), 0);
    ASSERT_TRUE(DataSetMethod_Retry_b(QStringLiteral("POST"), *next, 5, false));
    // The append is checked the same way, through an attachment that took no part in it.
    const auto other = OtherConnection();
    EXPECT_EQ(other->Query(QStringLiteral("SELECT * FROM NextIDClient WHERE strTableName = 'KEYS'"))
                  .RowCount(),
              1);

    // The stored name is 'KEYS', so this Locate succeeds only with the value matched regardless of
    // letter case under the true flag.
    ASSERT_TRUE(next->Locate(QStringLiteral("STRTABLENAME"), QStringLiteral("keys"), true));
    // A plain Delete, with no retry wrapper, also reaches the database at once: the count drops
    // back and the other connection finds no row.
    next->Delete();
    EXPECT_EQ(next->RecordCount(), before);
    EXPECT_TRUE(
        other->Query(QStringLiteral("SELECT * FROM NextIDClient WHERE strTableName = 'KEYS'"))
            .IsEmpty());
}

TEST_F(DataSetTest, CancelRestoresTheRowAndReleasesItsLock) {
    const auto a = sys.qrySerialNum();
    a->Open();
    const QVariant old = a->FieldValue(QStringLiteral("lngSerialNum"));
    a->Edit();
    a->SetFieldValue(QStringLiteral("lngSerialNum"), 9);
    a->Cancel();
    EXPECT_EQ(a->FieldValue(QStringLiteral("lngSerialNum")), old);
    const auto other = OtherConnection();
    // An update from another attachment affecting exactly 1 row shows that Cancel ended the edit's
    // hold on the row as well as restoring the old value.
    EXPECT_EQ(other->Exec(QStringLiteral("UPDATE SerialNum SET lngMax = 77 WHERE idxID = 1")), 1)
        << "no lock left behind";
}

TEST_F(DataSetTest, EditRetriesLockConflictsUntilTheHolderCommits) {
    const auto holder = OtherConnection();
    auto hold = std::make_unique<TFbTransaction>(*holder);
    // The holder's transaction stays uncommitted, so each edit attempt on row 1 meets a lock
    // conflict until the pause hook commits it.
    hold->Exec(QStringLiteral("UPDATE SerialNum SET lngMax = 60000 WHERE idxID = 1"));

    int pauses = 0;
    // Pauses fall only between attempts, each asked for 10 ms: conflicts on attempts 1 to 4 give
    // four pauses, the fourth commits the holder, and attempt 5 succeeds.
    DataSetRetryPause_Set([&](int ms) {
        EXPECT_EQ(ms, 10);
        if (++pauses == 4)
            hold->Commit(); // four conflicts, then the fifth try finds the row free
    });
    const auto ds = sys.qrySerialNum();
    ds->Open();
    EXPECT_TRUE(DataSetEdit_LockRetry_b(*ds, 5, true));
    EXPECT_EQ(pauses, 4);
    EXPECT_EQ(ds->State(), TDataSetState::Edit);
    // Cancel releases the row before teardown.
    ds->Cancel();
}

TEST_F(DataSetTest, EditGivesUpAfterItsLastAttempt) {
    const auto holder = OtherConnection();
    TFbTransaction hold(*holder);
    hold.Exec(QStringLiteral("UPDATE SerialNum SET lngMax = 60000 WHERE idxID = 1"));
    int pauses = 0;
    DataSetRetryPause_Set([&](int) { ++pauses; });
    const auto ds = sys.qrySerialNum();
    ds->Open();

    TBoxRecorder boxes;
    // The holder never commits: 3 attempts give 2 pauses, then a single box whose text names
    // qrySerialNum.
    EXPECT_FALSE(DataSetEdit_LockRetry_b(*ds, 3, true));
    EXPECT_EQ(pauses, 2);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.TitleAndLeft(0),
              QStringLiteral("Initiate Edit Error|Initiate Edit Error qrySerialNum\r\nEdit Locking "
                             "violation - too many tries!"));

    bool raised = false;
    try {
        // With the flag false, the exhausted conflict leaves as the EFbError itself, and
        // IsLockConflict is true on it.
        DataSetEdit_LockRetry_b(*ds, 2, false);
    } catch (const EFbError& e) {
        raised = e.IsLockConflict();
    }
    EXPECT_TRUE(raised) << "without the flag the conflict is raised";

    boxes.shown.clear();
    // The generic method retry reports the same exhausted conflict under its own title and
    // wording.
    EXPECT_FALSE(DataSetMethod_Retry_b(QStringLiteral("Edit"), *ds, 2, true));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(
        boxes.TitleAndLeft(0),
        QStringLiteral("Initiate Data Method Error|Initiate Data Method Error qrySerialNum\r\n"
                       "Locking violation - too many tries!"));
}

TEST_F(DataSetTest, OpenAndEditErrorsNameTheDataSet) {
    TBoxRecorder boxes;
    TCachedDataSet bad(sys.Database1, QStringLiteral("qryBad"),
                       QStringLiteral("SELECT * FROM NoSuchTable"), QStringLiteral("NoSuchTable"),
                       {QStringLiteral("idx")});
    // The table does not exist, so opening fails: with true a box titled Query Open Error names
    // qryBad, and with false EUlmex is raised.
    EXPECT_FALSE(DataSetOpen_b(bad, true));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.TitleAndLeft(0).startsWith(
        QStringLiteral("Query Open Error|Query Open Error qryBad\r\n")))
        << boxes.TitleAndLeft(0).toStdString();
    EXPECT_THROW(DataSetOpen_b(bad, false), EUlmex);

    // A closed dataset cannot be edited: shown, not raised, and not retried.
    boxes.shown.clear();
    int pauses = 0;
    DataSetRetryPause_Set([&](int) { ++pauses; });
    EXPECT_FALSE(DataSetEdit_LockRetry_b(bad, 5, false));
    EXPECT_EQ(pauses, 0);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.TitleAndLeft(0).startsWith(
        QStringLiteral("Initiate Edit Error|Initiate Edit Error qryBad\r\n")));
}

// Day-first and month-first display formats: the database reads text dates by its own rules, so
// the conversion must not hand it display text.
TEST_F(DataSetTest, DatesAndNullDefaults) {
    const QLocale saved;
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        QLocale::setDefault(locale);
        SCOPED_TRACE(locale.name().toStdString());
        // Each locale pass starts from NULL again, because the previous pass leaves a stored date
        // in the row.
        sys.Database1.Exec(
            QStringLiteral("UPDATE Users SET datDeleted = NULL WHERE idxUserID = 7"));
        // TDateTime 0 is day zero, 1899-12-30 at midnight, the same moment as empty; a NULL date
        // reads as that moment, or as its display text when the flag is true.
        const QString emptyText = FormatDateTime(DateDisplayFormat_str(), TDateTime(0.0));
        const QDateTime empty(QDate(1899, 12, 30), QTime(0, 0));
        TdmUser user(sys);
        const auto ds = user.qryUserEdit(7);
        ds->Open();
        ASSERT_EQ(ds->RecordCount(), 1);

        struct Null {
            const char* field;
            QVariant asText;
            QVariant asValue;
        };
        // NULL integers read as 0 or "0", and a NULL string reads as a null QString either way.
        for (const Null& n : {Null{"datDeleted", emptyText, empty},
                              Null{"intInvalidLogonCount", QStringLiteral("0"), 0},
                              Null{"strFirstName", QString(), QString()}}) {
            EXPECT_EQ(DateFieldToValue(*ds, QLatin1String(n.field), true), n.asText) << n.field;
            EXPECT_EQ(DateFieldToValue(*ds, QLatin1String(n.field), false), n.asValue) << n.field;
        }

        struct Store {
            QVariant value;
            QDateTime stored;
        };
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
        // Zero, the negative -3.5, an invalid QVariant and a typed null Int all store day zero.
        // The QDateTime and its TDateTime double store exactly. Display text keeps only the day at
        // midnight, and the test day's day and month differ, so a swap under either locale would
        // fail.
        for (const Store& s : {Store{0, empty}, Store{-3.5, empty}, Store{QVariant(), empty},
                               Store{QVariant(QMetaType(QMetaType::Int)), empty}, Store{when, when},
                               Store{TDateTime::FromQDateTime(when).value, when},
                               Store{FormatDateTime(DateDisplayFormat_str(), when),
                                     QDateTime(when.date(), QTime(0, 0))}}) {
            ds->Edit();
            ValueToDateField(*ds, QStringLiteral("datDeleted"), s.value);
            ds->Post();
            // Read back through sys.Database1 after each Post, so the check covers what was
            // actually stored.
            const TRowSet r = sys.Database1.Query(
                QStringLiteral("SELECT datDeleted FROM Users WHERE idxUserID = 7"));
            EXPECT_EQ(r.DateTime(0, QStringLiteral("datDeleted")), s.stored)
                << s.value.toString().toStdString() << " stored "
                << r.DateTime(0, QStringLiteral("datDeleted"))
                       .toString(Qt::ISODateWithMs)
                       .toStdString()
                << " expected " << s.stored.toString(Qt::ISODateWithMs).toStdString();
        }
        // The last case stored the date at midnight, so the value and the display text read back
        // match that case.
        EXPECT_EQ(DateFieldToValue(*ds, QStringLiteral("datDeleted"), false),
                  QDateTime(when.date(), QTime(0, 0)));
        EXPECT_EQ(DateFieldToValue(*ds, QStringLiteral("datDeleted"), true),
                  FormatDateTime(DateDisplayFormat_str(), when));
    }
    QLocale::setDefault(saved);
}

TEST_F(DataSetTest, ModuleTransactionsHoldEveryChangeUntilCommit) {
    const TTransactionDesc desc{1, TIsolationLevel::ReadCommitted};
    sys.StartTransaction(desc);
    try {
        // Starting a second transaction while one is active raises EUlmex with a message naming
        // Database1, and the first transaction stays active.
        sys.StartTransaction(desc);
        ADD_FAILURE() << "a second start must raise";
    } catch (const EUlmex& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral(
                      "Database1 already in transaction - cannot initiate another transaction"));
    }
    const auto ds = sys.qrySerialNum();
    ds->Open();
    ds->Edit();
    ds->SetFieldValue(QStringLiteral("lngSerialNum"), 555);
    ds->Post();
    const int64_t before = StoredSerial();
    // StoredSerial's own connection cannot see the posted 555 while the transaction is open, and
    // after Rollback it still reads the earlier value.
    EXPECT_NE(before, 555) << "not visible before the commit";
    sys.Rollback(desc);
    EXPECT_EQ(StoredSerial(), before);

    sys.StartTransaction(desc);
    // SQL executed directly through Database1 inside the module transaction is also held back
    // until Commit.
    sys.Database1.Exec(QStringLiteral("UPDATE SerialNum SET lngSerialNum = 556 WHERE idxID = 1"));
    sys.Commit(desc);
    EXPECT_EQ(StoredSerial(), 556);

    TdmTransLog log;
    // TdmTransLog works on its own connection, opened here on the log database; it refuses a
    // second start even when the isolation level differs.
    log.dbTransLog.SetDatabase(LogDb());
    log.dbTransLog.Open();
    log.StartTransaction({18, TIsolationLevel::RepeatableRead});
    try {
        log.StartTransaction({18, TIsolationLevel::ReadCommitted});
        ADD_FAILURE() << "a second start must raise";
    } catch (const EUlmex& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral(
                      "DatabaseLog already in transaction - cannot initiate another transaction"));
    }
    log.Commit({18, TIsolationLevel::ReadCommitted});
}

TEST_F(DataSetTest, UserQueriesFindAndUpdateTheirRows) {
    TdmUser users(sys);
    // The group flags 0, 1 and -1 for user 7: asking for 0 finds one row, and asking for -1 finds
    // the two rows flagged 1 and -1.
    sys.Database1.Exec(QStringLiteral(
        "INSERT INTO UserAuth (idxUserID, bUserGroupID, idxTransAuthID) VALUES (7, 0, 1)"));
    sys.Database1.Exec(QStringLiteral(
        "INSERT INTO UserAuth (idxUserID, bUserGroupID, idxTransAuthID) VALUES (7, 1, 2)"));
    sys.Database1.Exec(QStringLiteral(
        "INSERT INTO UserAuth (idxUserID, bUserGroupID, idxTransAuthID) VALUES (7, -1, 3)"));

    const auto logon = users.qryUserLogon(QStringLiteral("ANNA"), QStringLiteral("414243"));
    logon->Open();
    EXPECT_EQ(logon->RecordCount(), 1);
    // One row is updated, and the logon query with the old stored value then finds no row.
    EXPECT_EQ(users.qryUpdateUserPassword(7, QStringLiteral("x"), QStringLiteral("5859")), 1);
    const auto again = users.qryUserLogon(QStringLiteral("ANNA"), QStringLiteral("414243"));
    again->Open();
    EXPECT_EQ(again->RecordCount(), 0) << "the old stored form no longer logs on";

    const auto own = users.qryUserAuth(7, 0);
    own->Open();
    EXPECT_EQ(own->RecordCount(), 1);
    const auto group = users.qryUserAuth(7, -1);
    group->Open();
    EXPECT_EQ(group->RecordCount(), 2) << "any true flag marks a group row";
}

// A libUlmexDB_Client.so on the library path replaces libfbclient for the whole run.
TEST(ClientLibraryTest, AlternativeLibraryOnThePathIsUsed) {
    // This test uses no fixture, so it copies its own site.
    QTemporaryDir dir;
    ASSERT_TRUE(CopySiteTo(dir.path()));
    const QString bin = qEnvironmentVariable("VRQ_BIN_DIR");
    struct Case {
        bool withShim;
        const char* expected;
    };
    for (const Case& c : {Case{false, "libfbclient.so calls=0 ok"},
                          Case{true, "libUlmexDB_Client.so calls=1 ok"}}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable is replaced by the shim folder, not appended to, so the probe finds the
        // alternative library first; the expected lines report which library answered and how many
        // calls reached it.
        if (c.withShim)
            env.insert(QStringLiteral("LD_LIBRARY_PATH"), bin + QStringLiteral("/client-shim"));
        p.setProcessEnvironment(env);
        p.start(bin + QStringLiteral("/db_client_probe"),
                {dir.filePath(QStringLiteral("halvexdatav2.GDB"))});
        // A probe that does not finish within 60 s fails this pass, and on a wrong answer the
        // probe's standard error is printed with the mismatch.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
                  QLatin1String(c.expected))
            << p.readAllStandardError().toStdString();
    }
}

} // namespace
