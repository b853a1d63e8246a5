// A new site's tables and seed rows; serial numbers and next keys: the allocation rules, lock
// conflicts, and several processes allocating from one database on the Firebird server; the
// client machine row.
#include "DbFixture.h"
#include "dmodSystem.h"
#include "unitPropertyConfigSettings.h"
#include "unitSerialNumbers.h"
#include "unitStationRegistry.h"

#include <QSet>
#include <algorithm>
#include <future>
#include <thread>

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CopySiteTo(m_dir.path()));
        m_db.SetDatabase(MainDb());
        m_db.Open();
    }
    QString MainDb() const { return m_dir.filePath(QStringLiteral("halvexdatav2.GDB")); }
    QString LogDb() const { return m_dir.filePath(QStringLiteral("halvexlogv2.GDB")); }
    int64_t Int(const QString& sql, const QString& field) {
        return m_db.Query(sql).Int(0, field, -99);
    }

    QTemporaryDir m_dir;
    TFbConnection m_db;
};

TEST_F(DatabaseTest, SiteHoldsTheTablesVersionsAndSeedRows) {
    for (const char* t :
         {"PropertyConfig", "PropertySettings", "DST", "ClientMachine", "ClientStation",
          "KeyPrintLayout", "KeyPrintFieldDef", "SerialNum", "NextIDClient", "Users", "PWD_History",
          "UserAuth", "Version_DAT", "Version_DSN", "Version_SYS", "LockLogs"})
        EXPECT_TRUE(m_db.TableExists(QString::fromLatin1(t))) << t;
    const TRowSet serial = m_db.Query(QStringLiteral("SELECT * FROM SerialNum"));
    EXPECT_EQ(serial.Int(0, QStringLiteral("lngSerialNum")), 1);
    EXPECT_EQ(serial.Int(0, QStringLiteral("lngMax")), 50000);
    const TRowSet cfg = qryPropertyConfig(m_db);
    ASSERT_EQ(cfg.RowCount(), 1);
    EXPECT_EQ(cfg.Int(0, QStringLiteral("lngVRQPort")), 7123);
    EXPECT_EQ(cfg.Int(0, QStringLiteral("LNGVRQPORT")), 7123) << "field names ignore letter case";
    EXPECT_EQ(cfg.Str(0, QStringLiteral("strInnerRangeGenericFile_Name")),
              QStringLiteral("Halvex_output001.dui"));
    TFbConnection log;
    log.SetDatabase(LogDb());
    log.Open();
    const TRowSet next =
        log.Query(QStringLiteral("EXECUTE PROCEDURE NEXTLOGID(:N)"), {{QStringLiteral("N"), 5}});
    EXPECT_EQ(next.Int(0, QStringLiteral("INTNEXTID")) + 2 - 5, 1) << "the first reserved number";
}

TEST_F(DatabaseTest, SerialNumberRules) {
    struct Case {
        const char* what;
        QVariant serial, max;
        int64_t expected;
        int64_t stored;
    };
    const Case cases[] = {
        {"next number", 41, 50000, 41, 42},
        {"at the maximum", 999, 999, 999, 1000},
        {"past the maximum wraps to 1", 1000, 999, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_db.Exec(
            QStringLiteral("UPDATE SerialNum SET lngSerialNum = :S, lngMax = :M WHERE idxID = 1"),
            {{QStringLiteral("S"), c.serial}, {QStringLiteral("M"), c.max}});
        EXPECT_EQ(TdmSystem::NextSerialNumber(m_db), c.expected);
        EXPECT_EQ(Int(QStringLiteral("SELECT lngSerialNum FROM SerialNum"),
                      QStringLiteral("lngSerialNum")),
                  c.stored);
    }
    m_db.Exec(QStringLiteral("DELETE FROM SerialNum"));
    EXPECT_EQ(TdmSystem::NextSerialNumber(m_db), 0);
}

// A prepared statement runs on the attachment it was prepared on and is prepared again on the
// next one; the rules and the empty table answer as the one-off statement does.
TEST_F(DatabaseTest, PreparedSerialUpdateSurvivesAttachingAgain) {
    TFbPreparedStatement update(m_db, kSerialNumberUpdate);
    m_db.Exec(QStringLiteral("UPDATE SerialNum SET lngSerialNum = 7, lngMax = 8 WHERE idxID = 1"));
    EXPECT_EQ(TdmSystem::NextSerialNumber(m_db, update), 7);
    m_db.Close();
    m_db.Open();
    EXPECT_EQ(TdmSystem::NextSerialNumber(m_db, update), 8);
    m_db.Abandon(); // as when the server went away; the next transaction attaches again
    EXPECT_EQ(TdmSystem::NextSerialNumber(m_db, update), 1) << "past lngMax";
    m_db.Open(); // the allocation closed what it attached
    m_db.Exec(QStringLiteral("DELETE FROM SerialNum"));
    EXPECT_EQ(TdmSystem::NextSerialNumber(m_db, update), 0);
}

// Station workers come and go; the service allocates on its own thread for all of them, one at a
// time, and hands a failure back to the caller that asked.
TEST_F(DatabaseTest, SerialNumberServiceServesShortLivedThreadsAndCarriesFailures) {
    m_db.Exec(QStringLiteral("UPDATE SerialNum SET lngSerialNum = 1, lngMax = 1000000"));
    TSerialNumberService service;
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::vector<int64_t>> got(static_cast<size_t>(kThreads));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n)
                got[size_t(i)].push_back(service.Next(MainDb()));
        });
    for (std::thread& t : threads)
        t.join();
    QSet<int64_t> numbers;
    for (const auto& mine : got)
        for (int64_t n : mine)
            numbers.insert(n);
    EXPECT_EQ(numbers.size(), kThreads * kEach);
    EXPECT_EQ(*std::min_element(numbers.begin(), numbers.end()), 1);
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()), kThreads * kEach);

    EXPECT_THROW(service.Next(m_dir.filePath(QStringLiteral("missing.GDB"))), EUlmex);
    EXPECT_EQ(service.Next(MainDb()), kThreads * kEach + 1) << "the next caller is served";
}

TEST_F(DatabaseTest, NextKeyRules) {
    m_db.Exec(QStringLiteral(
        "INSERT INTO NextIDClient (strTableName, idxNextID, lngMaxID) VALUES ('LIMITED', 10, 10)"));
    // The highest number handed out is lngMaxID + 1; then the row refuses instead of giving 1.
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(m_db, QStringLiteral("limited")), 11);
    EXPECT_EQ(
        Int(QStringLiteral("SELECT idxNextID FROM NextIDClient WHERE strTableName = 'LIMITED'"),
            QStringLiteral("idxNextID")),
        11);
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(m_db, QStringLiteral("LIMITED")), 0);
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(m_db, QStringLiteral("LIMITED")), 0);
    EXPECT_EQ(
        Int(QStringLiteral("SELECT idxNextID FROM NextIDClient WHERE strTableName = 'LIMITED'"),
            QStringLiteral("idxNextID")),
        11);
    // A name without a row starts at 1 (stored upper case); no limit afterwards.
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(m_db, QStringLiteral("ClientMachine")), 1);
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(m_db, QStringLiteral("NewTable")), 1);
    EXPECT_EQ(
        Int(QStringLiteral("SELECT idxNextID FROM NextIDClient WHERE strTableName = 'NEWTABLE'"),
            QStringLiteral("idxNextID")),
        1);
    EXPECT_EQ(
        Int(QStringLiteral("SELECT lngMaxID FROM NextIDClient WHERE strTableName = 'NEWTABLE'"),
            QStringLiteral("lngMaxID")),
        0);
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(m_db, QStringLiteral("NEWTABLE")), 2);
}

TEST_F(DatabaseTest, NextKeyFailuresAnswerZeroAndSayWhy) {
    TBoxRecorder boxes;
    TFbConnection none;
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(none, QStringLiteral("ClientMachine")), 0);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.TitleAndLeft(0),
              QStringLiteral("Datasource Error|NextKeyDataSource must point to a Table!"));

    TFbConnection log; // the log database has no next-key table
    log.SetDatabase(LogDb());
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(log, QStringLiteral("ClientMachine")), 0);
    ASSERT_EQ(boxes.shown.size(), 2);
    EXPECT_TRUE(boxes.TitleAndLeft(1).contains(
        QStringLiteral(".UpdateNextKeyValue_int: An error occurred: ")))
        << boxes.TitleAndLeft(1).toStdString();

    // The row for a new name cannot be appended: no next id, and the box says so.
    m_db.Exec(QStringLiteral("CREATE EXCEPTION NoNewRows 'no new rows'"));
    m_db.Exec(QStringLiteral("CREATE TRIGGER NextIDClient_NoInsert FOR NextIDClient BEFORE INSERT "
                             "AS BEGIN EXCEPTION NoNewRows; END"));
    EXPECT_EQ(TdmSystem::UpdateNextKeyValue_int(m_db, QStringLiteral("BrandNew")), 0);
    ASSERT_EQ(boxes.shown.size(), 3);
    EXPECT_EQ(boxes.TitleAndLeft(2), QStringLiteral("Datasource Error|Cannot find next id!"));
}

// A second connection holds an uncommitted update of the row: the allocation waits, meets the
// conflict when the holder commits, retries and continues from the holder's value.
TEST_F(DatabaseTest, LockConflict_RetriesUntilTheHolderCommits) {
    TFbConnection holder;
    holder.SetDatabase(m_db.Database());
    holder.Open();
    auto tra = std::make_unique<TFbTransaction>(holder);
    tra->Exec(QStringLiteral("UPDATE SerialNum SET lngSerialNum = 500 WHERE idxID = 1"));

    std::promise<int64_t> result;
    std::future<int64_t> got = result.get_future();
    const QString name = m_db.Database();
    std::thread worker([&result, name] {
        try {
            TFbConnection own;
            own.SetDatabase(name);
            result.set_value(TdmSystem::NextSerialNumber(own));
        } catch (...) {
            result.set_exception(std::current_exception());
        }
    });
    EXPECT_EQ(got.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "waits for the lock";
    tra->Commit();
    const bool finished = got.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!finished)
        tra.reset(); // never leave the worker blocked
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(got.get(), 500);
    EXPECT_EQ(
        Int(QStringLiteral("SELECT lngSerialNum FROM SerialNum"), QStringLiteral("lngSerialNum")),
        501);
}

// Any of the four lock codes anywhere in the status vector marks a conflict; a real one between
// two writers is recognised and carries the " 3260 " the edit retry looks for.
TEST_F(DatabaseTest, LockConflicts_AreRecognised) {
    struct Case {
        std::vector<intptr_t> codes;
        bool conflict;
    };
    const Case cases[] = {
        {{335544336, 335544451, 335544878},
         true},                         // isc_deadlock, isc_update_conflict, concurrent transaction
        {{335544345}, true},            // isc_lock_conflict (no wait transaction)
        {{335544510}, true},            // isc_lock_timeout
        {{335544569, 335544451}, true}, // isc_update_conflict not first
        {{335544472}, false},           // login
        {{335544665}, false},           // unique key violation
        {{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EFbError(QStringLiteral("x"), c.codes).IsLockConflict(), c.conflict)
            << c.codes.size();

    TFbConnection other;
    other.SetDatabase(MainDb());
    other.Open();
    TFbTransaction first(m_db);
    first.Exec(QStringLiteral("UPDATE SerialNum SET lngMax = 1 WHERE idxID = 1"));
    // The second writer waits for the first and then meets the committed change.
    bool conflict = false;
    QString text;
    std::thread second([&] {
        try {
            TFbTransaction t(other);
            t.Exec(QStringLiteral("UPDATE SerialNum SET lngMax = 2 WHERE idxID = 1"));
            t.Commit();
        } catch (const EFbError& e) {
            conflict = e.IsLockConflict();
            text = e.Message();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Commit();
    second.join();
    EXPECT_TRUE(conflict) << S(text);
    EXPECT_TRUE(text.contains(QStringLiteral(" 3260 "))) << S(text);
}

TEST_F(DatabaseTest, MachineRowIsCreatedOnceAndRenamesRefuseDuplicates) {
    TdmSystem sys;
    sys.Database1.SetDatabase(MainDb());
    TdmClientMachineInfo dm(sys);
    bool created = false;
    const int id = MachineID_Get(dm, QStringLiteral("FRONTDESK"), QString(), 0, &created);
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(created);
    EXPECT_EQ(MachineID_Get(dm, QStringLiteral("FRONTDESK"), QString(), 0, &created), 1);
    EXPECT_FALSE(created);
    const int other = MachineID_Get(dm, QStringLiteral("BACKOFFICE"), QString(), 0, &created);
    EXPECT_EQ(other, 2);
    UpdateMachineName(dm, other, QStringLiteral("FRONTDESK"), 1);
    UpdateMachineName(dm, id, QStringLiteral("FRONTDESK"), 0); // its own name: allowed
    const TConnectionGuard open(sys.Database1);
    EXPECT_EQ(dm.qryClientMachine_ByMachineID(other).Str(0, QStringLiteral("strName")),
              QStringLiteral("BACKOFFICE"));
}

// Two processes with four threads each draw 500 numbers from one server database.
TEST(SerialNumbersOnServer, TwoProcessesFourThreads_GetDistinctConsecutiveNumbers) {
    const QString server = qEnvironmentVariable("VRQ_FB_SERVER");
    const QString data = qEnvironmentVariable("VRQ_FB_DATA");
    if (server.isEmpty() || data.isEmpty())
        GTEST_SKIP() << "VRQ_FB_SERVER / VRQ_FB_DATA not set";
    QTemporaryDir dir(data + QStringLiteral("/serial-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    OpenToServer(dir.path());
    QString out;
    ASSERT_EQ(RunInitDb({QStringLiteral("--site"), dir.path() + QStringLiteral("/site"),
                         QStringLiteral("--server"), server},
                        &out),
              0)
        << S(out);
    const QString name = server + u':' + dir.path() + QStringLiteral("/site/halvexdatav2.GDB");
    {
        TFbConnection db;
        db.SetDatabase(name);
        db.Open();
        db.Exec(QStringLiteral("UPDATE SerialNum SET lngSerialNum = 1, lngMax = 1000000"));
    }
    const QString worker =
        qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/vrq_serial_worker");
    QProcess a, b;
    for (QProcess* p : {&a, &b})
        p->start(worker, {name, QStringLiteral("4"), QStringLiteral("500")});
    QList<int64_t> all;
    for (QProcess* p : {&a, &b}) {
        ASSERT_TRUE(p->waitForFinished(240000)) << "worker did not finish";
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        for (const QByteArray& line : p->readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                all.append(line.trimmed().toLongLong());
    }
    ASSERT_EQ(all.size(), 4000);
    const QSet<int64_t> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), 4000);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), 4000);
    TFbConnection db;
    db.SetDatabase(name);
    db.Open();
    EXPECT_EQ(db.Query(QStringLiteral("SELECT lngSerialNum FROM SerialNum"))
                  .Int(0, QStringLiteral("lngSerialNum")),
              4001);
}

} // namespace
