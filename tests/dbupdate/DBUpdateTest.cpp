// Schema utilities and the version update on real database files: sites made by vrq_initdb,
// empty files brought forward, sites of the old hand-written schema and sites from mid versions.
#include "LegacySite.h"
#include "NamedMutex.h"
#include "SchemaDescription.h"
#include "db/DbFixture.h"
#include "dbSchema.h"
#include "dmodDBUpdateV2.h"
#include "dmodSystem.h"
#include "unitAuthorization.h"
#include "unitDBUpdate.h"
#include "unitDBUtilsIB.h"
#include "unitPasswordForms.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>

namespace {

// The names begin with a slash and are appended straight to a folder path. Every site in these
// tests keeps its main database as kData and its log database as kLog in the same folder.
const QString kData = QStringLiteral("/halvexdatav2.GDB");
const QString kLog = QStringLiteral("/halvexlogv2.GDB");

// A copy of the template site with both connections open.
struct TSiteCopy {
    // The connections are declared after dir, so they are destroyed before the temporary folder is
    // removed. The whole copy lives and dies with this object.
    QTemporaryDir dir;
    TFbConnection main, log;
    bool ok = false;
    TSiteCopy() {
        // If the copy fails, the constructor returns here, so neither connection is opened and ok
        // stays false; every test checks ok before going on.
        if (!CopySiteTo(dir.path()))
            return;
        main.SetDatabase(dir.path() + kData);
        log.SetDatabase(dir.path() + kLog);
        main.Open();
        log.Open();
        ok = true;
    }
    // Returns pointers into this object, so the TSiteCopy must outlive the returned value and
    // every update run with it.
    TPropertyConnections Connections() {
        TPropertyConnections c;
        c.main = &main;
        c.log = &log;
        return c;
    }
};

// Reads the first row of a version table and rounds it to two decimals, because the versions are
// FLOAT columns. A stored 7.6 that reads back as 7.5999999 becomes 759.99999, rounds to 760 and
// returns 7.6, so the exact EXPECT_EQ comparisons hold.
double Version(TFbConnection& db, const QString& table) {
    // The guard keeps the connection open for the query; the messenger test passes connections it
    // never opened itself.
    const TConnectionGuard open(db);
    return std::round(db.Query(QStringLiteral("SELECT sngVersion FROM ") + table)
                          .Double(0, QStringLiteral("sngVersion"), -1) *
                      100) /
           100;
}

// Looks up TxLogSequence's primary key in the Firebird system tables, where unquoted names are
// stored upper-case and padded, hence the upper-case literal and TRIM. The tests drop the key by
// this name so that duplicate idxTxLogID rows can be inserted.
QString PrimaryKeyName(TFbConnection& log) {
    return log
        .Query(QStringLiteral("SELECT TRIM(RDB$CONSTRAINT_NAME) AS N FROM RDB$RELATION_CONSTRAINTS "
                              "WHERE RDB$RELATION_NAME = 'TXLOGSEQUENCE' AND RDB$CONSTRAINT_TYPE = "
                              "'PRIMARY KEY'"))
        .Str(0, QStringLiteral("N"));
}

// Confirms and remembers the text.
struct TConfirm {
    QStringList asked;
    // The callback captures this, so the TConfirm must outlive the update call. It records every
    // prompt text and always agrees, which lets tests count the prompts and check how each begins.
    TDBUpdateConfirm Yes() {
        return [this](const QString& text) {
            asked.append(text);
            return true;
        };
    }
};

// Opens its own connection to one database, either a local file or a host:path string as
// DescribeSite builds it, and returns the schema lines DescribeSchema gives for it.
QStringList Describe(const QString& database) {
    TFbConnection db;
    db.SetDatabase(database);
    db.Open();
    return DescribeSchema(db);
}

// Reads the expected schema from the source tree named by VRQ_SOURCE_DIR. A missing file gives an
// empty list, which the size check in ExpectKeepsHandWrittenSchema turns into a failure instead of
// a silent pass.
QStringList FixtureLines() {
    QFile f(qEnvironmentVariable("VRQ_SOURCE_DIR") +
            QStringLiteral("/tests/dbupdate/hand_written_schema.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Blank lines and lines with # in the first column are dropped. Kept lines are trimmed so they
    // compare equal to DescribeSchema output.
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty() && !l.startsWith('#'))
            lines.append(QString::fromUtf8(l.trimmed()));
    return lines;
}

// "main:" and "log:" lines of both databases of a site folder.
QStringList DescribeSite(const QString& folder, const QString& prefix = {}) {
    // The main: and log: prefixes keep same-named objects of the two databases apart, so a whole
    // site compares as one list. prefix is empty for local files and host: for the server test.
    QStringList all;
    for (const QString& l : Describe(prefix + folder + kData))
        all.append(QStringLiteral("main:") + l);
    for (const QString& l : Describe(prefix + folder + kLog))
        all.append(QStringLiteral("log:") + l);
    return all;
}

// Every table, column (type, length, scale, null rule and any default it had), index, generator
// and procedure of the hand-written schema is still there.
void ExpectKeepsHandWrittenSchema(const QStringList& site) {
    const QStringList fixture = FixtureLines();
    // Requiring more than 150 lines keeps an empty or truncated fixture from letting every check
    // pass.
    ASSERT_GT(fixture.size(), 150);
    for (const QString& want : fixture) {
        const QStringList w = want.split(u'|');
        // Lines whose kind does not end in FIELD must appear in the site word for word.
        if (!w[0].endsWith(QStringLiteral("FIELD"))) {
            EXPECT_TRUE(site.contains(want)) << S(want);
            continue;
        }
        // For a column, the first three parts name it. The head ends with the separator so that
        // one column name cannot match a longer name that starts the same way.
        const QString head = QStringList(w.mid(0, 3)).join(u'|') + u'|';
        const auto found = std::find_if(site.begin(), site.end(),
                                        [&](const QString& l) { return l.startsWith(head); });
        ASSERT_NE(found, site.end()) << "missing column " << S(head);
        const QStringList h = found->split(u'|');
        // Parts 3 to 6 must match exactly, whatever default the site has. FIELD lines in both
        // lists need at least eight parts for the index 7 below.
        EXPECT_EQ(h.mid(3, 4), w.mid(3, 4)) << S(want) << " became " << S(*found);
        // The default in part 7 is compared only when the fixture gives one. So a column may gain
        // a default the hand-written schema lacked, but may not change one it had.
        if (!w[7].isEmpty()) {
            EXPECT_EQ(h[7], w[7]) << S(want);
        }
    }
}

// --- the statement forms ---

TEST(DBUtilsSql, FieldDefinitionsAndDefaults) {
    // Builds a TFieldInfo from the given parts and returns its Sql(), so each case checks one
    // column definition.
    const auto f = [](const char* name, int type, int size, int scale, QString def,
                      const char* nullRule) {
        TFieldInfo i;
        i.Name = QString::fromLatin1(name);
        i.FieldType = type;
        i.Size = size;
        i.Scale = scale;
        i.DefaultValue = std::move(def);
        i.NullRule = QString::fromLatin1(nullRule);
        return i.Sql();
    };
    // DECIMAL and NUMERIC take a space before the parentheses; CHAR and VARCHAR take none. Date
    // and time defaults are quoted, numbers are not, and DEFAULT comes before NOT NULL. A VARCHAR
    // with an empty but non-null default still gets DEFAULT '', a null one gets no clause, and an
    // INTEGER with an empty default gets none either.
    const struct {
        QString sql, want;
    } cases[] = {
        {f("A", ftChar, 4, 0, {}, ""), "A CHAR(4)"},
        {f("A", ftDate, 0, 0, "2024-01-02", ""), "A DATE DEFAULT '2024-01-02'"},
        {f("A", ftDecimal, 9, 2, "1.5", "NOT NULL"), "A DECIMAL (9,2) DEFAULT 1.5 NOT NULL"},
        {f("A", ftDouble, 0, 0, {}, ""), "A DOUBLE PRECISION"},
        {f("A", ftFloat, 0, 0, {}, ""), "A FLOAT"},
        {f("A", ftInteger, 0, 0, "-1", ""), "A INTEGER DEFAULT -1"},
        {f("A", ftInteger, 0, 0, "", "NOT NULL"), "A INTEGER NOT NULL"},
        {f("A", ftNumeric, 15, 4, {}, ""), "A NUMERIC (15,4)"},
        {f("A", ftSmallInt, 0, 0, "0", "NOT NULL"), "A SMALLINT DEFAULT 0 NOT NULL"},
        {f("A", ftTime, 0, 0, "10:00:00", ""), "A TIME DEFAULT '10:00:00'"},
        {f("A", ftTimeStamp, 0, 0, "1899-12-30 00:00:00", ""),
         "A TIMESTAMP DEFAULT '1899-12-30 00:00:00'"},
        {f("A", ftVarChar, 25, 0, QStringLiteral(""), ""), "A VARCHAR(25) DEFAULT ''"},
        {f("A", ftVarChar, 25, 0, {}, ""), "A VARCHAR(25)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sql, c.want);
    EXPECT_EQ(ReferentialActionSql(raSetNull), QStringLiteral("SET NULL"));
    // The gate is neither plain rounding nor truncation: a FLOAT just under 7.6 maps to 760, while
    // 1.799 maps down to 179, not 180.
    EXPECT_EQ(DBUpdateVersionGate(7.5999999), 760); // a FLOAT 7.6 as read back
    EXPECT_EQ(DBUpdateVersionGate(1.799), 179);
}

// --- the utilities on a database ---

class DBUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.ok);
        // The hook records every statement TDBUtilsIB runs. Returning true lets each one go ahead,
        // so the tests can both inspect run and read the changed database.
        utils.SetStatementHook([this](const QString& sql) {
            run.append(sql);
            return true;
        });
    }
    // Declared before utils, so site.main exists when utils binds to it; members are built in
    // declaration order.
    TSiteCopy site;
    TDBUtilsIB utils{site.main};
    QStringList run;
    // Collects the message boxes shown during a test, so tests can expect none or exactly one.
    TBoxRecorder boxes;
};

TEST_F(DBUtilsTest, AddFieldTwice_SecondRunsNothing) {
    // Adds strNote with default 'x'; the value none is what the later UPDATE writes into rows that
    // already exist.
    ASSERT_TRUE(utils.AddField(QStringLiteral("Lock"), QStringLiteral("strNote"), QString(), 0, 30,
                               true, ftVarChar, QStringLiteral("none"), QStringLiteral("x")));
    EXPECT_EQ(
        run.filter(QStringLiteral("ALTER TABLE Lock ADD strNote VARCHAR(30) DEFAULT 'x'")).size(),
        1)
        << S(run.join(u'\n'));
    // Commit runs as a statement of its own, beside the UPDATE that fills the existing rows.
    EXPECT_TRUE(run.contains(QStringLiteral("Commit")));
    EXPECT_TRUE(run.contains(QStringLiteral("UPDATE Lock SET strNote = 'none' ;")));
    const qsizetype after = run.size();
    // The upper-case name still finds the column, so the second call returns true and only runs
    // queries.
    EXPECT_TRUE(utils.AddField(QStringLiteral("Lock"), QStringLiteral("STRNOTE"), QString(), 0, 30,
                               true, ftVarChar, QStringLiteral("none"), QStringLiteral("x")));
    for (const QString& s : run.mid(after))
        EXPECT_TRUE(s.startsWith(QStringLiteral("SELECT"))) << S(s);
    // A table that does not exist gets no column.
    EXPECT_FALSE(utils.AddField(QStringLiteral("NoSuchTable"), QStringLiteral("A"), QString(), 0, 0,
                                false, ftInteger, QString(), QString()));
    // Neither the repeat nor the missing table shows an error box.
    EXPECT_TRUE(boxes.shown.isEmpty()) << S(boxes.All());
}

TEST_F(DBUtilsTest, CreateTableOnExistingTable_RunsNothingAndForgetsTheDefinitions) {
    // No FieldType is set here, and the expected CREATE TABLE below shows the column written as
    // INTEGER.
    TFieldInfo id;
    id.Name = QStringLiteral("idxLockID");
    id.NullRule = QStringLiteral("NOT NULL");
    utils.AddFieldDef(id);
    // On an existing table only queries run, yet the pending definitions are still cleared, so
    // they cannot leak into the next table.
    EXPECT_FALSE(utils.CreateTable_b(QStringLiteral("Lock")));
    EXPECT_TRUE(utils.PendingFieldDefs().isEmpty());
    for (const QString& s : run)
        EXPECT_TRUE(s.startsWith(QStringLiteral("SELECT"))) << S(s);

    utils.AddFieldDef(id);
    TFieldInfo name;
    name.Name = QStringLiteral("strName");
    name.FieldType = ftVarChar;
    name.Size = 10;
    utils.AddFieldDef(name);
    ASSERT_TRUE(utils.CreateTable_b(QStringLiteral("NewTable")));
    EXPECT_TRUE(utils.PendingFieldDefs().isEmpty());
    // Columns are joined by a comma and CR LF, in the order they were added.
    EXPECT_TRUE(run.contains(QStringLiteral(
        "CREATE TABLE NewTable (\r\nidxLockID INTEGER NOT NULL,\r\nstrName VARCHAR(10));")));
    EXPECT_TRUE(utils.AddPrimaryKey_b(QStringLiteral("NewTable"), QStringLiteral("idxLockID")));
    QString pk;
    // A lower-case table name still finds the key, and its constraint name comes back through pk
    // for ConstraintExists_b.
    EXPECT_TRUE(utils.PrimaryKeyExists_b(QStringLiteral("newtable"), &pk));
    EXPECT_FALSE(pk.isEmpty());
    EXPECT_TRUE(utils.ConstraintExists_b(QStringLiteral("NewTable"), pk));
}

TEST_F(DBUtilsTest, DoubleQuotesInADefault_ReachTheDatabaseAsSingleQuotes) {
    // Each doubled double quote in the default becomes a single quote in the stored value. The
    // default source reads 'a''b', and a new row gets a'b.
    ASSERT_TRUE(utils.AddField(QStringLiteral("Lock"), QStringLiteral("strQuote"), QString(), 0, 20,
                               false, ftVarChar, QString(), QStringLiteral("a\"\"b")));
    // The row sets only the key, so strQuote takes its default.
    site.main.Exec(QStringLiteral("INSERT INTO Lock (idxLockID) VALUES (7)"));
    EXPECT_EQ(site.main.Query(QStringLiteral("SELECT strQuote FROM Lock WHERE idxLockID = 7"))
                  .Str(0, QStringLiteral("strQuote")),
              QStringLiteral("a'b"));
    EXPECT_EQ(site.main
                  .Query(QStringLiteral("SELECT CAST(RDB$DEFAULT_SOURCE AS VARCHAR(50)) AS D FROM "
                                        "RDB$RELATION_FIELDS WHERE RDB$FIELD_NAME = 'STRQUOTE'"))
                  .Str(0, QStringLiteral("D")),
              QStringLiteral("DEFAULT 'a''b'"));
}

TEST_F(DBUtilsTest, FailingChange_ShowsTheErrorBoxAndReturnsFalse) {
    // Renaming an absent column fails, returns false and shows exactly one box. The box text
    // starts with the method name, the table and the field.
    EXPECT_FALSE(utils.RenameField_b(QStringLiteral("Lock"), QStringLiteral("noSuchField"),
                                     QStringLiteral("other")));
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_TRUE(boxes.shown[0].left.startsWith(
        QStringLiteral("Error TDBUtilsIB.RenameField_b \r\nTable Name = Lock\r\nField Name = "
                       "noSuchField\r\n")))
        << S(boxes.All());
    // The type change goes through the scratch column and keeps the values.
    site.main.Exec(QStringLiteral("INSERT INTO Lock (idxLockID, strLockName) VALUES (9, '12')"));
    TFieldInfo wide;
    wide.FieldType = ftVarChar;
    wide.Size = 80;
    // Widening to VARCHAR(80) keeps the stored 12, and no column named Pellworth is left on Lock
    // afterwards.
    ASSERT_TRUE(
        utils.ChangeFieldType_b(QStringLiteral("Lock"), QStringLiteral("strLockName"), wide));
    EXPECT_FALSE(utils.FieldExists_b(QStringLiteral("Lock"), QStringLiteral("Pellworth")));
    EXPECT_EQ(site.main.Query(QStringLiteral("SELECT strLockName FROM Lock WHERE idxLockID = 9"))
                  .Str(0, QStringLiteral("strLockName")),
              QStringLiteral("12"));
}

// --- whole sites ---

TEST(DBUpdateSite, FreshSiteKeepsTheHandWrittenSchemaAndCurrentVersions) {
    // The template site is only read here; the update itself runs on a copy below.
    const QString site = TemplateSiteFolder();
    ASSERT_FALSE(site.isEmpty());
    ExpectKeepsHandWrittenSchema(DescribeSite(site));
    TFbConnection main;
    main.SetDatabase(site + kData);
    main.Open();
    // Version_SYS 7.6, Version_DSN 6.7 and Version_DAT 6.3 are the current versions the other
    // tests compare against.
    EXPECT_EQ(Version(main, QStringLiteral("Version_SYS")), 7.6);
    EXPECT_EQ(Version(main, QStringLiteral("Version_DSN")), 6.7);
    EXPECT_EQ(Version(main, QStringLiteral("Version_DAT")), 6.3);
    // The system tables hold names in upper case, hence USERS and STRPASSWORD_NEW.
    EXPECT_EQ(main.Query(QStringLiteral("SELECT CAST(RDB$DEFAULT_SOURCE AS VARCHAR(50)) AS D "
                                        "FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                                        "'USERS' AND RDB$FIELD_NAME = 'STRPASSWORD_NEW'"))
                  .Str(0, QStringLiteral("D")),
              QStringLiteral("DEFAULT '0'"));
    // A current site needs nothing and is not asked about.
    TSiteCopy copy;
    ASSERT_TRUE(copy.ok);
    TConfirm confirm;
    const TDBUpdateOutcome out = DBVersionUpdate(QString(), copy.Connections(), confirm.Yes());
    // needed is false and no prompt was recorded, so for a current site the update does not ask at
    // all.
    EXPECT_FALSE(out.needed);
    EXPECT_TRUE(confirm.asked.isEmpty());
}

TEST(DBUpdateSite, EmptySiteBroughtForwardEqualsAFreshOne) {
    EnsureFirebirdEnvironment();
    QTemporaryDir dir;
    QString out;
    // --empty gives database files with no schema, which Describe shows as an empty list, plus
    // NetworkInfo.INI.
    ASSERT_EQ(RunInitDb({QStringLiteral("--site"), dir.path(), QStringLiteral("--empty")}, &out), 0)
        << S(out);
    EXPECT_TRUE(Describe(dir.path() + kData).isEmpty());
    EXPECT_TRUE(QFile::exists(dir.path() + QStringLiteral("/NetworkInfo.INI")));
    {
        TFbConnection main, log;
        main.SetDatabase(dir.path() + kData);
        log.SetDatabase(dir.path() + kLog);
        TPropertyConnections c;
        c.main = &main;
        c.log = &log;
        TConfirm declined;
        // The declining callback still records the prompt through TConfirm but answers no, so
        // nothing is built.
        const TDBUpdateOutcome no =
            DBVersionUpdate(QString(), c, [&](const QString& t) { return !declined.Yes()(t); });
        EXPECT_TRUE(no.declined);
        EXPECT_FALSE(no.updated);
        EXPECT_TRUE(Describe(dir.path() + kData).isEmpty());
        ASSERT_EQ(declined.asked.size(), 1);
        // With an empty site name the prompt starts with DEFAULT. The second run passes a name,
        // and the prompt starts with that name instead.
        EXPECT_TRUE(declined.asked[0].startsWith(QStringLiteral("DEFAULT\r\n\r\n")));

        TConfirm confirm;
        TBoxRecorder boxes;
        const TDBUpdateOutcome yes =
            DBVersionUpdate(QStringLiteral("Harbour View"), c, confirm.Yes());
        EXPECT_EQ(yes.error, QString()) << S(boxes.All());
        EXPECT_TRUE(yes.updated);
        ASSERT_EQ(confirm.asked.size(), 1);
        EXPECT_TRUE(confirm.asked[0].startsWith(QStringLiteral("Harbour View\r\n\r\n")));
        // Version_LOG 1.2 is the current version of the log section.
        EXPECT_EQ(Version(log, QStringLiteral("Version_LOG")), 1.2);
    }
    // main and log have gone out of scope here, and the finished site must equal the template line
    // for line.
    EXPECT_EQ(DescribeSite(dir.path()), DescribeSite(TemplateSiteFolder()));
}

// The hand-written schema with the target versions stamped on it, one column short, and
// without the default of strPassword_New: the gates would skip it, the repair makes it whole.
TEST(DBUpdateSite, SiteMadeTheOldWayIsRepaired) {
    EnsureFirebirdEnvironment();
    QTemporaryDir dir;
    QString out;
    ASSERT_EQ(RunInitDb({QStringLiteral("--site"), dir.path(), QStringLiteral("--empty")}, &out), 0)
        << S(out);
    TFbConnection main, log;
    main.SetDatabase(dir.path() + kData);
    log.SetDatabase(dir.path() + kLog);
    main.Open();
    log.Open();
    // The legacy schemas are built on the empty files, then seeded and stamped with the current
    // versions, so the version gates alone would change nothing.
    LegacyCreateMainSchema(main);
    LegacyCreateLogSchema(log);
    SeedMainDatabase(main, {});
    main.Exec(QStringLiteral("INSERT INTO Version_SYS VALUES (7.6)"));
    main.Exec(QStringLiteral("INSERT INTO Version_DSN VALUES (6.7)"));
    main.Exec(QStringLiteral("INSERT INTO Version_DAT VALUES (6.3)"));
    log.Exec(QStringLiteral("INSERT INTO Version_LOG VALUES (1.2)"));
    // One column is removed so that the repair has to add it back.
    main.Exec(QStringLiteral("ALTER TABLE PropertyConfig DROP bUseBLEUID"));
    // Sequence rows without their key, one transaction twice: the key comes back, one row stays.
    log.Exec(QStringLiteral("ALTER TABLE TxLogSequence DROP CONSTRAINT ") + PrimaryKeyName(log));
    // With the key dropped, two rows for transaction 1 can coexist. The repair restores the key
    // and keeps the row with order 2, the later date.
    log.Exec(QStringLiteral("INSERT INTO TxLogSequence VALUES (1, 1, '2024-01-01')"));
    log.Exec(QStringLiteral("INSERT INTO TxLogSequence VALUES (1, 2, '2024-01-02')"));
    main.Exec(QStringLiteral("INSERT INTO Users (idxUserID, strUserID, strPassword_New) VALUES "
                             "(5, 'OLD', 'AB')"));

    TPropertyConnections c;
    c.main = &main;
    c.log = &log;
    TConfirm confirm;
    TBoxRecorder boxes;
    // needed is true even though every version is current, because the repair had work to do.
    const TDBUpdateOutcome o = DBVersionUpdate(QString(), c, confirm.Yes());
    EXPECT_TRUE(o.needed);
    EXPECT_EQ(o.error, QString()) << S(boxes.All());
    EXPECT_EQ(confirm.asked.size(), 1);
    // Both connections are closed before DescribeSite opens its own.
    main.Close();
    log.Close();
    EXPECT_EQ(DescribeSite(dir.path()), DescribeSite(TemplateSiteFolder()));
    main.Open();
    // Existing rows keep their values; new rows get the repaired defaults.
    EXPECT_EQ(main.Query(QStringLiteral("SELECT strPassword_New FROM Users WHERE idxUserID = 5"))
                  .Str(0, QStringLiteral("strPassword_New")),
              QStringLiteral("AB"));
    // The new row leaves out strPassword_New, so it shows the repaired default '0'.
    main.Exec(QStringLiteral("INSERT INTO Users (idxUserID, strUserID) VALUES (6, 'NEW')"));
    EXPECT_EQ(main.Query(QStringLiteral("SELECT strPassword_New FROM Users WHERE idxUserID = 6"))
                  .Str(0, QStringLiteral("strPassword_New")),
              QStringLiteral("0"));
    log.Open();
    EXPECT_EQ(log.Query(QStringLiteral("SELECT lngSeqOrder FROM TxLogSequence"))
                  .Int(0, QStringLiteral("lngSeqOrder")),
              2);
    // The re-added bUseBLEUID holds 0 for the PropertyConfig row that existed before.
    EXPECT_EQ(main.Query(QStringLiteral("SELECT bUseBLEUID FROM PropertyConfig"))
                  .Int(0, QStringLiteral("bUseBLEUID"), -5),
              0);
}

// A column the repair pass adds again gets the fix that filled it when it was first added: the
// passwords come back from strPassword, the preferred addresses from the addresses, the
// interrogation methods from the read-outs.
TEST(DBUpdateSite, ColumnAddedAgainIsRefilled) {
    const struct {
        const char* table;
        const char* column;
        const char* seed; // run before the column is dropped
        const char* query;
        QString expected;
    } cases[] = {
        {"Users", "strPassword_New", "",
         "SELECT strPassword_New AS V FROM Users WHERE idxUserID = 1",
         PasswordForm_Current(QStringLiteral("SECRET"))},
        {"ClientMachine", "strPreferredIPAddr",
         "INSERT INTO ClientMachine (idxMachineID, strName, strIPAddr) VALUES (3, 'FRONT', "
         "'10.1.2.3')",
         "SELECT strPreferredIPAddr AS V FROM ClientMachine WHERE idxMachineID = 3",
         QStringLiteral("10.1.2.3")},
        {"LockLogs", "IDXINTERROGATEMETHOD",
         "INSERT INTO LockLogs (idxLockLogID, STRRAWDATA) VALUES (1, '')",
         "SELECT IDXINTERROGATEMETHOD AS V FROM LockLogs WHERE idxLockLogID = 1",
         QStringLiteral("2")},
    };
    // Each case runs on its own fresh copy, so the drops do not add up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        TSiteCopy site;
        ASSERT_TRUE(site.ok);
        // The seed row goes in before the drop so there is a row to refill. The Users case needs
        // none, because the template already has user 1.
        if (*c.seed)
            site.main.Exec(QString::fromLatin1(c.seed));
        site.main.Exec(QStringLiteral("ALTER TABLE %1 DROP %2")
                           .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.column)));
        TConfirm confirm;
        TBoxRecorder boxes;
        const TDBUpdateOutcome o = DBVersionUpdate(QString(), site.Connections(), confirm.Yes());
        EXPECT_TRUE(o.needed);
        EXPECT_EQ(o.error, QString()) << S(boxes.All());
        EXPECT_EQ(site.main.Query(QString::fromLatin1(c.query)).Str(0, QStringLiteral("V")),
                  c.expected);
        // Only the password case goes on to a logon check.
        if (QByteArray(c.column) != "strPassword_New")
            continue;
        // The administrator logs on with the password held before.
        TdmSystem sys;
        // TdmSystem is pointed at the copied main database. User 1 must then log on as ADMIN with
        // SECRET, the password whose current form was refilled.
        sys.Database1.SetDatabase(site.dir.path() + kData);
        const TLogonMatch m =
            UserLogon_Match(sys, QStringLiteral("ADMIN"), QStringLiteral("SECRET"), {});
        EXPECT_EQ(m.error, QString());
        EXPECT_EQ(m.userNumber, 1);
        EXPECT_TRUE(m.admin);
    }
}

// A format-1 read-out of lock 42 with flag 6 as given; format 2 moves everything by four.
QString RawData(bool format2, bool flag6) {
    // The format-1 prefix 01 007 0042 00000 is 14 characters and the format-2 prefix 33 007 012
    // 00042 00000 is 18, so the shared body starts four characters later. flag6 only switches one
    // eight-character field between 00000100 and 00000000.
    const QString body =
        QStringLiteral("0123") + QString::fromLatin1(flag6 ? "00000100" : "00000000") + "255" +
        "07032024101112" + "1" + "12312023235958" + "0" + "01022024080000" + "1" + "45" + "200";
    return format2 ? QStringLiteral("33") + "007" + "012" + "00042" + "00000" + body
                   : QStringLiteral("01") + "007" + "0042" + "00000" + body;
}

// Versions from the middle of each section's history: the data fixes of the steps above them
// run on the rows that are there.
TEST(DBUpdateSite, MidVersionSiteGetsItsDataFixed) {
    TSiteCopy site;
    ASSERT_TRUE(site.ok);
    TFbConnection& m = site.main;
    TFbConnection& l = site.log;
    // Version_SYS and Version_DAT go back to mid values and Version_LOG to 1.0, while Version_DSN
    // stays current.
    m.Exec(QStringLiteral("UPDATE Version_SYS SET sngVersion = 5.5"));
    m.Exec(QStringLiteral("UPDATE Version_DAT SET sngVersion = 1.79"));
    l.Exec(QStringLiteral("UPDATE Version_LOG SET sngVersion = 1.0"));
    // Dropping the column makes the update add it again and fill it from STRRAWDATA.
    m.Exec(QStringLiteral("ALTER TABLE LockLogs DROP IDXINTERROGATEMETHOD"));
    // Lock 42 and device 40000 give the parser a name for each number it reads.
    m.Exec(QStringLiteral("INSERT INTO Lock (idxLockID, strLockName) VALUES (42, 'Room 42')"));
    m.Exec(QStringLiteral("INSERT INTO NON_LOCK_DEVICE (idxDeviceID, idxDeviceType, strName) "
                          "VALUES (40000, 2, 'Hub East')"));
    // Rows 1 and 2 carry flag 6, in the two formats, and expect method 1. A row without the flag,
    // an empty row and the malformed 01xx all expect method 2.
    const struct {
        int id;
        QString raw;
        int method;
    } logs[] = {{1, RawData(false, true), 1},
                {2, RawData(true, true), 1},
                {3, RawData(false, false), 2},
                {4, QString(), 2},
                {5, QStringLiteral("01xx"), 2}};
    for (const auto& row : logs)
        m.Exec(QStringLiteral("INSERT INTO LockLogs (idxLockLogID, STRRAWDATA) VALUES (:I, :R)"),
               {{QStringLiteral("I"), row.id}, {QStringLiteral("R"), row.raw}});
    // User 7 holds the password only in the older form, with 0 in strPassword_New, so the update
    // has to convert it.
    m.Exec(QStringLiteral("INSERT INTO Users (idxUserID, strUserID, strPassword, strPassword_New) "
                          "VALUES (7, 'OLDFORM', :O, '0')"),
           {{QStringLiteral("O"), PasswordForm_Older(QStringLiteral("Tide42"))}});
    m.Exec(QStringLiteral("INSERT INTO ClientMachine (idxMachineID, strName, strIPAddr) VALUES "
                          "(3, 'FRONT', '10.1.2.3')"));
    // The key is dropped by name so that transaction 10 can have three rows.
    l.Exec(QStringLiteral("ALTER TABLE TxLogSequence DROP CONSTRAINT ") + PrimaryKeyName(l));
    // For transaction 10, orders 1, 2 and 3 carry January, March and February dates. The expected
    // survivor is order 2, the newest date, not order 3, the highest order.
    const std::tuple<int, int, const char*> sequence[] = {
        {10, 1, "2024-01-01"}, {10, 2, "2024-03-01"}, {10, 3, "2024-02-01"}, {11, 4, "2024-01-05"}};
    for (const auto& [id, order, date] : sequence)
        l.Exec(QStringLiteral("INSERT INTO TxLogSequence VALUES (:I, :O, '") +
                   QString::fromLatin1(date) + QStringLiteral("')"),
               {{QStringLiteral("I"), id}, {QStringLiteral("O"), order}});

    // The parser reads lock names from the database.
    const TGeneralLockIntInfo::TNameLookup lookup = LockIntInfo_DatabaseLookup(m);
    // Number 42 resolves through Lock and 40000 through NON_LOCK_DEVICE; an unknown number gives
    // an empty string.
    EXPECT_EQ(lookup(42), QStringLiteral("Room 42"));
    EXPECT_EQ(lookup(40000), QStringLiteral("Hub East"));
    EXPECT_EQ(lookup(43), QString());

    TConfirm confirm;
    TBoxRecorder boxes;
    const TDBUpdateOutcome o = DBVersionUpdate(QString(), site.Connections(), confirm.Yes());
    EXPECT_EQ(o.error, QString()) << S(boxes.All());
    EXPECT_TRUE(o.updated);
    // A row the parser cannot read must not raise a box.
    EXPECT_FALSE(boxes.Contains(QStringLiteral("Lock Int"))) << "a bad row is logged, not shown";
    for (const auto& row : logs)
        EXPECT_EQ(m.Query(QStringLiteral("SELECT IDXINTERROGATEMETHOD FROM LockLogs WHERE "
                                         "idxLockLogID = :I"),
                          {{QStringLiteral("I"), row.id}})
                      .Int(0, QStringLiteral("IDXINTERROGATEMETHOD")),
                  row.method)
            << "row " << row.id;
    EXPECT_EQ(m.Query(QStringLiteral("SELECT strPassword_New FROM Users WHERE idxUserID = 7"))
                  .Str(0, QStringLiteral("strPassword_New")),
              PasswordForm_Current(QStringLiteral("Tide42")));
    // The administrator of the template was already in the current form.
    EXPECT_EQ(m.Query(QStringLiteral("SELECT strPassword_New FROM Users WHERE idxUserID = 1"))
                  .Str(0, QStringLiteral("strPassword_New")),
              PasswordForm_Current(QStringLiteral("SECRET")));
    EXPECT_EQ(m.Query(QStringLiteral("SELECT strPreferredIPAddr FROM ClientMachine WHERE "
                                     "idxMachineID = 3"))
                  .Str(0, QStringLiteral("strPreferredIPAddr")),
              QStringLiteral("10.1.2.3"));
    // ORDER BY 1 sorts by idxTxLogID, so row 0 is transaction 10 and row 1 is transaction 11.
    const TRowSet seq =
        l.Query(QStringLiteral("SELECT idxTxLogID, lngSeqOrder FROM TxLogSequence ORDER BY 1"));
    ASSERT_EQ(seq.RowCount(), 2);
    EXPECT_EQ(seq.Int(0, QStringLiteral("lngSeqOrder")), 2); // the newest row of 10
    EXPECT_EQ(seq.Int(1, QStringLiteral("lngSeqOrder")), 4);
    EXPECT_EQ(Version(m, QStringLiteral("Version_SYS")), 7.6);
    EXPECT_EQ(Version(m, QStringLiteral("Version_DAT")), 6.3);
    EXPECT_EQ(Version(l, QStringLiteral("Version_LOG")), 1.2);
}

TEST(DBUpdateSite, FailingStepKeepsItsSectionVersionAndARerunFinishes) {
    TSiteCopy site;
    ASSERT_TRUE(site.ok);
    // DSN and DAT are set back while SYS stays current, and the dropped column makes the DSN steps
    // add it again.
    site.main.Exec(QStringLiteral("UPDATE Version_DSN SET sngVersion = 6.0"));
    site.main.Exec(QStringLiteral("UPDATE Version_DAT SET sngVersion = 6.0"));
    site.main.Exec(QStringLiteral("ALTER TABLE PropertySettings DROP intGracePeriodBlockKey"));
    // The global hook refuses every ALTER TABLE PropertySettings ADD, so the step that re-adds the
    // column fails.
    DBUpdate_StatementHook_Set([](const QString& sql) {
        return !sql.startsWith(QStringLiteral("ALTER TABLE PropertySettings ADD"));
    });
    TConfirm confirm;
    TBoxRecorder boxes;
    TDBUpdateOutcome o = DBVersionUpdate(QString(), site.Connections(), confirm.Yes());
    // The hook is cleared right after the call, so the rerun and later tests run every statement.
    DBUpdate_StatementHook_Set({});
    EXPECT_EQ(o.error, QStringLiteral("ERROR UPDATING DSN TABLES"));
    EXPECT_TRUE(boxes.Contains(QStringLiteral("TDBUtilsIB.AddField"))) << S(boxes.All());
    // The failed section keeps its old version and the update stops there. DAT, which comes after
    // DSN, is not touched, and SYS was already current.
    EXPECT_EQ(Version(site.main, QStringLiteral("Version_DSN")), 6.0);
    EXPECT_EQ(Version(site.main, QStringLiteral("Version_DAT")), 6.0); // not reached
    EXPECT_EQ(Version(site.main, QStringLiteral("Version_SYS")), 7.6);

    // The rerun, without the hook, starts again from 6.0 and finishes both sections.
    o = DBVersionUpdate(QString(), site.Connections(), confirm.Yes());
    EXPECT_EQ(o.error, QString()) << S(boxes.All());
    EXPECT_EQ(Version(site.main, QStringLiteral("Version_DSN")), 6.7);
    EXPECT_EQ(Version(site.main, QStringLiteral("Version_DAT")), 6.3);
    EXPECT_TRUE(site.main.ColumnExists(QStringLiteral("PropertySettings"),
                                       QStringLiteral("intGracePeriodBlockKey")));
}

// Another program holding the application mutex of Halvex_VRQ stops the update before it
// changes anything; this process holding it (the update run from the server's own window) does
// not.
TEST(DBUpdateSite, RunningServerStopsTheUpdate) {
    QTemporaryDir run;
    // The run folder decides where the mutex lock file lives, so the test gives it a folder of its
    // own; the assert below checks the path landed there.
    qputenv("HALVEX_RUN_FOLDER", QFile::encodeName(run.path()));
    TSiteCopy site;
    ASSERT_TRUE(site.ok);
    site.main.Exec(QStringLiteral("UPDATE Version_DSN SET sngVersion = 6.0"));
    const QString lock =
        TNamedMutex::LockFilePath(QStringLiteral("Global\\MUTEX_NAME_VRQ_APPLICATION"));
    ASSERT_TRUE(lock.startsWith(run.path()));
    {
        // Holding the mutex in this process does not count as a running server. own is scoped so
        // it is released before the holder starts.
        const TNamedMutex own(QStringLiteral("Global\\MUTEX_NAME_VRQ_APPLICATION"));
        ASSERT_TRUE(own.IsOwner());
        EXPECT_FALSE(DBUpdate_ServerRunning_b());
    }
    QProcess holder;
    // flock takes the lock file from another process and holds it for the 30 seconds that sleep
    // runs.
    holder.start(QStringLiteral("flock"), {lock, QStringLiteral("sleep"), QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    QDeadlineTimer deadline(10000);
    // Polls every 20 ms for up to ten seconds until the holder is seen. If it never is, the
    // expectations below fail.
    while (!DBUpdate_ServerRunning_b() && !deadline.hasExpired())
        QThread::msleep(20);
    TConfirm confirm;
    TBoxRecorder boxes;
    const TDBUpdateOutcome o = DBVersionUpdate(QString(), site.Connections(), confirm.Yes());
    // The holder is killed and the variable unset before the checks, so a failing expectation
    // leaves neither behind.
    holder.kill();
    holder.waitForFinished(5000);
    qunsetenv("HALVEX_RUN_FOLDER");
    EXPECT_EQ(o.error, DBUpdate_ServerRunningText());
    EXPECT_FALSE(o.updated);
    // DSN staying at 6.0 shows the update stopped before changing anything.
    EXPECT_EQ(Version(site.main, QStringLiteral("Version_DSN")), 6.0);
}

TEST(DBUpdateSite, MessengerDatabasesGetTheirVersions) {
    EnsureFirebirdEnvironment();
    QTemporaryDir dir;
    QString out;
    // --messenger builds the two messenger databases. Their versions are read without opening the
    // connections first, relying on the guard in Version.
    ASSERT_EQ(
        RunInitDb({QStringLiteral("--site"), dir.path(), QStringLiteral("--messenger")}, &out), 0)
        << S(out);
    TFbConnection msg, mlg;
    msg.SetDatabase(dir.path() + QStringLiteral("/halvexmsgrV2.GDB"));
    mlg.SetDatabase(dir.path() + QStringLiteral("/HalvexMsgrLogV2.GDB"));
    EXPECT_EQ(Version(msg, QStringLiteral("Version_MSG")), 1.8);
    EXPECT_EQ(Version(mlg, QStringLiteral("Version_MLG")), 1.0);
}

// The same build on the database server: the statements go over the wire, the files belong to
// the server's user.
TEST(DBUpdateOnServer, InitDbBuildsTheSameSite) {
    // The test needs a server address and a folder the server can write to; without both it is
    // skipped.
    const QString server = qEnvironmentVariable("VRQ_FB_SERVER");
    const QString data = qEnvironmentVariable("VRQ_FB_DATA");
    if (server.isEmpty() || data.isEmpty())
        GTEST_SKIP() << "VRQ_FB_SERVER / VRQ_FB_DATA not set";
    // The folder is made inside the server's data folder so the server can create the files there.
    QTemporaryDir dir(data + QStringLiteral("/dbupdate-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    OpenToServer(dir.path());
    QString out;
    ASSERT_EQ(RunInitDb({QStringLiteral("--site"), dir.path() + QStringLiteral("/site"),
                         QStringLiteral("--server"), server, QStringLiteral("--admin"),
                         QStringLiteral("ADMIN:SECRET")},
                        &out),
              0)
        << S(out);
    // The prefix turns each path into a host:path connection string, so the schema is read through
    // the server, and it must match the local template.
    EXPECT_EQ(DescribeSite(dir.path() + QStringLiteral("/site"), server + u':'),
              DescribeSite(TemplateSiteFolder()));
}

} // namespace
