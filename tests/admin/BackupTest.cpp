// Backups through the engine's services manager: "db backup", "db verify", "db restore" on a
// site of the test's own (embedded engine), and the same services on the database server.
#include "AdminVerbs.h"
#include "BackupVerbs.h"
#include "FbServices.h"
#include "db/OpsFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <sys/stat.h>

namespace {

// Outcome of one admin run: rc stays -1 until AdminRun returns, and out and err hold what the verb
// wrote to its two streams.
struct TResult {
    int rc = -1;
    QString out, err;
};

// Runs the admin command line in this process with string-backed streams and an empty input, so a
// verb that reads an answer from input gets nothing. The streams are flushed before their strings
// are copied, because QTextStream buffers what is written to it.
TResult Admin(const QStringList& args) {
    QString out, err, in;
    QTextStream o(&out), e(&err), i(&in);
    TAdminStreams io{o, e, i};
    TResult r;
    r.rc = AdminRun(args, io);
    o.flush();
    e.flush();
    r.out = out;
    r.err = err;
    return r;
}

// Reads lngSerialNum of row idxID 1 from the data database in a site folder. The column is named
// in upper case, the form in which Firebird reports unquoted identifiers.
int64_t Counter(const QString& folder) {
    TFbConnection c;
    c.SetDatabase(folder + QStringLiteral("/halvexdatav2.GDB"));
    c.Open();
    return c.Query(QStringLiteral("SELECT lngSerialNum FROM SerialNum WHERE idxID = 1"))
        .Int(0, QStringLiteral("LNGSERIALNUM"));
}

class BackupTest : public OpsSiteTest {
protected:
    // Backs up the fixture's site into folder to and expects aeDone. Returns the verb's trimmed
    // output, which the tests use as the path of the set's data .fbk file.
    QString Backup(const QString& to, const QStringList& extra = {}) {
        const TResult r = Admin(QStringList{QStringLiteral("--site"), site, QStringLiteral("db"),
                                            QStringLiteral("backup"), to} +
                                extra);
        EXPECT_EQ(r.rc, aeDone) << S(r.err);
        return r.out.trimmed();
    }
};

TEST_F(BackupTest, BackupRestoresIntoANewFolderAndMovesTheCounter) {
    {
        // The key file gives the backup a site file besides the two databases, and the restore
        // must bring it back.
        QFile keys(site + QStringLiteral("/RFIDKeys.INI"));
        ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
        keys.write("[Keys]\r\nA=1\r\n");
    }
    sys.Database1.Open();
    // Counter set to 1234 so that the restore's margin shows in the restored database.
    sys.Database1.Exec(QStringLiteral("UPDATE SerialNum SET lngSerialNum = 1234 WHERE idxID = 1"));
    sys.Database1.Close();
    const QString out = dir.path() + QStringLiteral("/backups");
    const QString set = Backup(out);
    ASSERT_TRUE(set.endsWith(QStringLiteral(".fbk"))) << S(set);
    // The set's file name is "halvexdatav2-" (13 characters) followed by the 15-character stamp
    // yyyyMMdd-HHmmss. So mid(13, 15) takes the stamp that every file of the set shares.
    const QString stamp = QFileInfo(set).fileName().mid(13, 15);
    QStringList expected = {
        QStringLiteral("halvexdatav2-%1.fbk"), QStringLiteral("halvexlogv2-%1.fbk"),
        QStringLiteral("NetworkInfo-%1.INI"), QStringLiteral("RFIDKeys-%1.INI")};
    for (QString& e : expected)
        e = e.arg(stamp);
    expected.sort();
    // Hidden files are listed too, so a leftover dot-named part file would make the two lists
    // differ.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    for (const QString& f : expected) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(out + u'/' + f).constData(), &st), 0);
        // Only the permission bits are compared: every file of the set must be 0640.
        EXPECT_EQ(st.st_mode & 0777, 0640u) << S(f);
    }

    const QString to = dir.path() + QStringLiteral("/restored");
    const TResult r =
        Admin({QStringLiteral("db"), QStringLiteral("restore"), set, QStringLiteral("--to"), to,
               QStringLiteral("--serial-margin"), QStringLiteral("100")});
    ASSERT_EQ(r.rc, aeDone) << S(r.err);
    // 1234 plus a margin of 100 gives 1334, both in the message and in the restored database.
    EXPECT_TRUE(r.err.contains(QStringLiteral("from 1234 to 1334"))) << S(r.err);
    EXPECT_EQ(Counter(to), 1334);
    EXPECT_EQ(Counter(site), 1234) << "the backed-up site stays as it was";
    EXPECT_TRUE(QFile::exists(to + QStringLiteral("/RFIDKeys.INI")));
    // The restored site is a site of its own: verify and the other verbs open it there.
    const TResult v =
        Admin({QStringLiteral("--site"), to, QStringLiteral("db"), QStringLiteral("verify")});
    EXPECT_EQ(v.rc, aeDone) << S(v.err);
    EXPECT_TRUE(v.out.contains(to + QStringLiteral("/halvexdatav2.GDB: ok"))) << S(v.out);
    EXPECT_EQ(
        Admin({QStringLiteral("--site"), to, QStringLiteral("user"), QStringLiteral("list")}).rc,
        aeDone);

    // Over a folder that holds a site only with --replace --yes; a margin at lngMax is refused
    // and leaves the site as it was.
    const QStringList again = {QStringLiteral("db"), QStringLiteral("restore"), set,
                               QStringLiteral("--to"), to};
    EXPECT_EQ(Admin(again).rc, aeRefused);
    // --replace alone is still refused; replacing also needs --yes.
    EXPECT_EQ(Admin(again + QStringList{QStringLiteral("--replace")}).rc, aeRefused);
    EXPECT_EQ(Admin(QStringList{QStringLiteral("--yes")} + again +
                    QStringList{QStringLiteral("--replace"), QStringLiteral("--serial-margin"),
                                QStringLiteral("50000")})
                  .rc,
              aeRefused);
    // The refused run with margin 50000 left the counter where the first restore put it.
    EXPECT_EQ(Counter(to), 1334);
    const TResult replaced = Admin(QStringList{QStringLiteral("--yes")} + again +
                                   QStringList{QStringLiteral("--replace")});
    EXPECT_EQ(replaced.rc, aeDone) << S(replaced.err);
    // The set still holds 1234, so 2234 after a restore without --serial-margin shows a margin of
    // 1000 being added.
    EXPECT_EQ(Counter(to), 2234);
    EXPECT_TRUE(QDir(to)
                    .entryList(QDir::Hidden | QDir::Files)
                    .filter(QStringLiteral(".restoring"))
                    .isEmpty());
}

TEST_F(BackupTest, KeepHoldsTheNewestSets) {
    // As in the first test, the backups run with the fixture's connection to the data database
    // closed.
    sys.Database1.Close();
    const QString out = dir.path() + QStringLiteral("/backups");
    QStringList sets;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QThread::msleep(1100); // one set per second: the stamp has seconds
        sets << Backup(out, {QStringLiteral("--keep"), QStringLiteral("2")});
    }
    // With --keep 2, the third backup removes the first set, which is the oldest.
    EXPECT_FALSE(QFile::exists(sets[0]));
    EXPECT_TRUE(QFile::exists(sets[1]));
    EXPECT_TRUE(QFile::exists(sets[2]));
    // The six files that remain are those of the two kept sets.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 6);
}

TEST_F(BackupTest, FailedBackupLeavesNoSet) {
    // The log database's part cannot be written (a folder holds its name) after the data
    // database's part has been.
    const QString out = dir.path() + QStringLiteral("/backups");
    const QDateTime now = QDateTime::currentDateTime();
    // The stamp is taken when the backup runs. So folders are made under the log part's name for
    // each of the next five seconds, and whichever second the backup stamps, that name is already
    // taken by a folder.
    for (int s = 0; s < 5; ++s)
        QDir().mkpath(out + QStringLiteral("/.halvexlogv2-") +
                      now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                      QStringLiteral(".fbk.part"));
    const TResult r = Admin(
        {QStringLiteral("--site"), site, QStringLiteral("db"), QStringLiteral("backup"), out});
    EXPECT_EQ(r.rc, aeRefused) << S(r.err);
    // The refused backup must remove what it had written: no file, hidden or not, remains. The
    // blocking folders are not files and are not listed.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << S(QDir(out).entryList(QDir::Files | QDir::Hidden).join(u' '));
}

// By this table, counter plus margin stands while it is at most lngMax + 1 and drops by lngMax
// above that. For example, 49001 + 1000 = 50001 stays, 49002 + 1000 = 50002 gives 2, 40000 + 49999
// = 89999 gives 39999, and a zero margin leaves 50001 as it is.
TEST(SerialMargin, WrapsAsTheAllocationWraps) {
    struct TCase {
        int64_t counter, lngMax, margin, expected;
    } cases[] = {
        {1, 50000, 1000, 1001},   {49001, 50000, 1000, 50001},
        {49002, 50000, 1000, 2},  {50001, 50000, 1, 2},
        {50001, 50000, 0, 50001}, {40000, 50000, 49999, 39999},
        {2, 10, 9, 11},           {3, 10, 9, 2},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SerialCounterAfterMargin(c.counter, c.lngMax, c.margin), c.expected)
            << c.counter << " + " << c.margin << " under " << c.lngMax;
}

// The services manager of the database server: backup travels to this process, restore from it.
TEST(ServicesOnServer, BackupRestoreValidate) {
    // Both variables must be set or the test is skipped; the databases are created under the
    // VRQ_FB_DATA folder.
    const QString server = qEnvironmentVariable("VRQ_FB_SERVER");
    const QString data = qEnvironmentVariable("VRQ_FB_DATA");
    if (server.isEmpty() || data.isEmpty())
        GTEST_SKIP() << "VRQ_FB_SERVER / VRQ_FB_DATA not set";
    // The temporary folder lies under the data folder, and its path is the one passed to the
    // server for creating and restoring.
    QTemporaryDir dir(data + QStringLiteral("/backup-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    OpenToServer(dir.path());
    // The database name takes the form server:path; SplitDatabaseName separates the two parts
    // again for the services calls.
    const QString name = server + u':' + dir.path() + QStringLiteral("/src.fdb");
    {
        TFbConnection c;
        c.SetDatabase(name);
        c.Create();
        c.Exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
        c.Exec(QStringLiteral("INSERT INTO T VALUES (42)"));
    }
    QString srv, path;
    TFbServices::SplitDatabaseName(name, srv, path);
    EXPECT_EQ(srv, server);
    QByteArray fbk;
    // The backup stream arrives in chunks through the callback, and each chunk is appended to fbk;
    // the callback returns true every time.
    TFbServices(srv).Backup(path, [&](const char* d, int n) {
        fbk.append(d, n);
        return true;
    });
    // More than 1000 bytes shows that a real stream arrived, not an empty one.
    ASSERT_GT(fbk.size(), 1000);
    const QString copy = dir.path() + QStringLiteral("/copy.fdb");
    qsizetype at = 0;
    // The restore pulls its input through the callback. Each call copies up to n bytes of fbk
    // starting at at and returns how many it copied, which is 0 once fbk is used up.
    TFbServices(srv).Restore(
        copy,
        [&](char* d, int n) {
            const int k = int(std::min<qsizetype>(n, fbk.size() - at));
            memcpy(d, fbk.constData() + at, size_t(k));
            at += k;
            return k;
        },
        false);
    // The restore must have consumed the whole backup stream.
    EXPECT_EQ(at, fbk.size());
    const QString report = TFbServices(srv).Validate(copy);
    EXPECT_FALSE(report.contains(QStringLiteral("ERROR"), Qt::CaseSensitive)) << S(report);
    TFbConnection c;
    // The copy is opened through the server, in the same server:path form as the source.
    c.SetDatabase(server + u':' + copy);
    c.Open();
    EXPECT_EQ(c.Query(QStringLiteral("SELECT A FROM T")).Int(0, QStringLiteral("A")), 42);
}

} // namespace
