/*
 * Tests the controller's housekeeping without a database. The machine row is a FakeRow in memory
 * that the Housekeeping callbacks read and write, and LocalAddresses returns the test's own list
 * of local addresses. Message boxes are caught through g_UlmexMsgBox_Override and their text is
 * collected. The debug log is read from a recorded size onward, so each case sees only its own
 * messages. Tests drive SetComputerInformation, SetIPinDB, IPCheck, LogonCheck and
 * LogoffAllStations, then check the row, the log, the boxes and the shared flag holder.
 */
#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitServerState.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"
#include "unitVRQMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What goes wrong when the machine row is written.
enum class TWriteFault {
    None,
    RowGone,      // the row was deleted between the select and the write
    Throws,       // the database refuses the write
    IniUnwritable // halvex.ini cannot take the GoDeaf address
};

// The machine row of this computer, kept in memory.
struct FakeRow {
    // When false, ReadIPAddresses reports that there is no row.
    bool exists = true;
    QString ip;
    QString preferred;
    // Counts successful writes only; a throwing or row-gone write leaves it unchanged.
    int writes = 0;
    TWriteFault fault = TWriteFault::None;
};

class HousekeepingTest : public ::testing::Test {
protected:
    QTemporaryDir work;
    FakeRow row;
    std::unique_ptr<TVRQMain> vrq;
    QStringList local;

    void SetUp() override {
        SetAppPath(work.path());
        // Built without a window; database and network access go through the callbacks set below.
        vrq = std::make_unique<TVRQMain>(nullptr);
        vrq->LocalAddresses = [this] { return local; };
        // Every lookup returns machine id 7, which ReadIPAddresses checks and MachineID() is
        // expected to return.
        vrq->Housekeeping.MachineID_Get = [](const QString&) { return 7; };
        vrq->Housekeeping.ReadIPAddresses = [this](int id, QString* cur, QString* pref) {
            EXPECT_EQ(id, 7);
            if (!row.exists)
                return false;
            *cur = row.ip;
            *pref = row.preferred;
            return true;
        };
        // Throws models a refused write, and RowGone models a write that changes no row by
        // returning false. Otherwise the row takes both the new address and the preferred address.
        vrq->Housekeeping.WriteIPAddresses = [this](int, const QString& ip, const QString& pref) {
            if (row.fault == TWriteFault::Throws)
                throw EUlmex(QStringLiteral("lock conflict on no wait transaction"));
            if (row.fault == TWriteFault::RowGone)
                return false;
            row.ip = ip;
            row.preferred = pref;
            ++row.writes;
            return true;
        };
        // Collects the text of every box instead of showing it, and returns -2 to the caller.
        g_UlmexMsgBox_Override.fn = [this](const QString&, const QString&, const QString& left,
                                           bool, int, TUlmexIconType, TUlmexDefaultButtonType,
                                           TUlmexButtonsType, void*) {
            boxes << left;
            return -2;
        };
    }
    void TearDown() override {
        vrq.reset();
        g_UlmexMsgBox_Override.fn = nullptr;
        SetAppPath(QString());
    }

    QStringList boxes;
    // What the debug log received after `from` bytes.
    QString debugSince(qint64 from) {
        // seek(from) skips whatever earlier cases logged.
        QFile f(DebugMessageFileName());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(from);
        return QString::fromLocal8Bit(f.readAll());
    }
    // Size of the debug log, which is 0 while the file is missing; taken before each case.
    static qint64 debugSize() { return QFileInfo(DebugMessageFileName()).size(); }
};

TEST_F(HousekeepingTest, IPUpdateRules) {
    using F = TWriteFault;
    struct {
        const char* name;
        const char* recorded;
        const char* preferred;
        QStringList local;
        const char* expected; // the row's address afterwards
        int writes;           // rows changed, each logged "database updated with"
        F fault;
        const char* current; // the address applied, when it is not the row's
        const char* step;    // the step every report names; nullptr: no report
    } cases[] = {
        // clang-format off
        {"recorded address gone: primary written", "10.1.1.1", "", {"192.168.0.5", "10.2.2.2"},
         "192.168.0.5", 1, F::None, nullptr, nullptr},
        {"substring counts as present", "10.0.0.1", "", {"10.0.0.15"}, "10.0.0.1", 0,
         F::None, nullptr, nullptr},
        {"preferred among local replaces current", "192.168.0.5", "10.2.2.2",
         {"192.168.0.5", "10.2.2.2"}, "10.2.2.2", 1, F::None, nullptr, nullptr},
        {"preferred not local is ignored", "192.168.0.5", "172.16.0.9", {"192.168.0.5"},
         "192.168.0.5", 0, F::None, nullptr, nullptr},
        {"empty recorded address gets the primary", "", "", {"192.168.0.5"}, "192.168.0.5", 1,
         F::None, nullptr, nullptr},
        {"no local address leaves it", "", "", {}, "", 0, F::None, nullptr, nullptr},
        {"a write that changes no row is no update, the address still applies", "10.1.1.1", "",
         {"192.168.0.5"}, "10.1.1.1", 0, F::RowGone, "192.168.0.5", nullptr},
        {"a refused write is reported at the post", "10.1.1.1", "", {"192.168.0.5"}, "10.1.1.1",
         0, F::Throws, nullptr, "TVRQMain.SetIPinDB: (34)"},
        {"halvex.ini refusing the address is reported at its write", "10.1.1.1", "",
         {"192.168.0.5"}, "192.168.0.5", 1, F::IniUnwritable, nullptr, "TVRQMain.SetIPinDB: (30)"},
        // clang-format on
    };
    const QString iniPath = HalvexIniPath();
    for (const auto& c : cases) {
        // Each case starts with a fresh row that holds its recorded address, its preferred address
        // and its fault.
        row = FakeRow{true, QString::fromLatin1(c.recorded), QString::fromLatin1(c.preferred), 0,
                      c.fault};
        local = c.local;
        boxes.clear();
        QTemporaryDir saved;
        if (c.fault == F::IniUnwritable) {
            // A folder where the file should be: every write of it fails.
            ASSERT_TRUE(QFile::rename(iniPath, saved.filePath(QStringLiteral("halvex.ini"))));
            ASSERT_TRUE(QDir().mkdir(iniPath));
        }
        // Log size before the call, so only this case's "database updated with" lines are counted.
        const qint64 logged = debugSize();
        vrq->SetComputerInformation();
        EXPECT_EQ(row.ip, QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(row.writes, c.writes) << c.name;
        // The applied address equals the row's, except where a write changed no row and the local
        // primary address still applies.
        EXPECT_EQ(vrq->CurrentIPAddress(), QString::fromLatin1(c.current ? c.current : c.expected))
            << c.name;
        // The preferred address is rewritten only together with a write, and it must come through
        // unchanged.
        if (c.writes) {
            EXPECT_EQ(row.preferred, QString::fromLatin1(c.preferred)) << c.name;
        }
        EXPECT_EQ(debugSince(logged).count(QStringLiteral("database updated with ")), c.writes)
            << c.name;
        // Every box of a reporting case must start with the named step, so an error reported from
        // another step fails the case.
        if (c.step) {
            EXPECT_FALSE(boxes.isEmpty()) << c.name;
            for (const QString& box : boxes)
                EXPECT_TRUE(box.startsWith(QString::fromLatin1(c.step) +
                                           QStringLiteral(": An error occurred: ")))
                    << c.name << ": " << box.toStdString();
        } else {
            EXPECT_EQ(boxes, QStringList()) << c.name;
        }
        // True only when the row took the new address.
        EXPECT_EQ(vrq->SetIPinDB(QStringLiteral("10.77.77.77")),
                  c.fault == F::None || c.fault == F::IniUnwritable)
            << c.name;
        if (c.fault == F::IniUnwritable) {
            // Removes the directory and puts the ini back, so later cases can write it.
            ASSERT_TRUE(QDir().rmdir(iniPath));
            ASSERT_TRUE(QFile::rename(saved.filePath(QStringLiteral("halvex.ini")), iniPath));
        }
    }
    EXPECT_EQ(vrq->MachineID(), 7);
    // The successful writes left an APPLICATIONVRQ entry in the GoDeaf section that ends in /6669.
    EXPECT_TRUE(HalvexIni()
                    .ReadString(QStringLiteral("GoDeaf"), QStringLiteral("APPLICATIONVRQ"), {})
                    .endsWith(QStringLiteral("/6669")));
}

TEST_F(HousekeepingTest, IPCheckIsSkippedWhileDeafOrLoggedOn) {
    // The row already matches the local address, so the first SetComputerInformation call writes
    // nothing.
    row = FakeRow{true, QStringLiteral("10.9.9.9"), {}, 0};
    local = {QStringLiteral("10.9.9.9")};
    vrq->SetComputerInformation();
    // The local address changes, which IPCheck would write if it were not skipped.
    local = {QStringLiteral("192.168.0.5")};
    vrq->OperatorLoggedOn = [] { return true; };
    vrq->IPCheck();
    EXPECT_EQ(row.writes, 0);
    vrq->OperatorLoggedOn = [] { return false; };
    // A deaf controller also skips the check.
    vrq->ShowDeaf();
    vrq->IPCheck();
    EXPECT_EQ(row.writes, 0);
    vrq->ShowListening();
    vrq->IPCheck();
    EXPECT_EQ(row.writes, 0) << "the controller was never told it should listen";
}

TEST_F(HousekeepingTest, LogonCheckDoesNothingWhileAStationHoldsTheFlag) {
    // Any non-null pointer makes a station appear to hold the flag; the test only compares the
    // value.
    auto* holder = reinterpret_cast<TClientThread*>(uintptr_t(0x10));
    ServerState().flagHolder = holder;
    // LogonCheck leaves a station's flag alone, and with no holder it leaves the flag empty.
    vrq->LogonCheck();
    EXPECT_EQ(ServerState().flagHolder.load(), holder);
    ServerState().flagHolder = nullptr;
    vrq->LogonCheck();
    EXPECT_EQ(ServerState().flagHolder.load(), nullptr);
}

// Log off all closes the logon connections from the last to the first; one that cannot be
// closed is counted and the others are still closed.
TEST_F(HousekeepingTest, LogoffAllClosesLogonConnectionsLastFirstPastAFailure) {
    // A non-null pointer that makes a station appear to hold the flag; it is only stored and
    // compared.
    auto* station = reinterpret_cast<TClientThread*>(uintptr_t(0x10));
    struct {
        const char* name;
        TClientThread* holder;
        const char* failing; // the identity whose close fails
        QStringList closed;
        int failures;
    } cases[] = {
        {"a station holds the flag: nothing is closed", station, "", {}, 0},
        {"logon connections only, last first", nullptr, "", {"0000000C", "0000000A"}, 0},
        {"a failed close is counted and the walk goes on",
         nullptr,
         "0000000C",
         {"0000000C", "0000000A"},
         1},
    };
    for (const auto& c : cases) {
        // Ids ending in L are logon connections. Closing is requested by the id without its L,
        // from the last entry back: 0000000C first, then 0000000A, and 0000000B never.
        vrq->ReplaceConnectionList(
            {QStringLiteral("0000000AL"), QStringLiteral("0000000B"), QStringLiteral("0000000CL")});
        QStringList closed;
        // Records each close request and throws for the failing id, to show the walk goes on past
        // it.
        vrq->RequestWorkerClose = [&](const QString& id) {
            closed << id;
            if (id == QLatin1String(c.failing))
                throw EUlmex(QStringLiteral("the worker is gone"));
        };
        ServerState().flagHolder = c.holder;
        const qint64 logged = debugSize();
        // With a station holding the flag nothing is closed; in every case the holder is left as
        // it was.
        vrq->LogoffAllStations();
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_EQ(ServerState().flagHolder.load(), c.holder) << c.name;
        // A single summary line counts the failures and names the first one; when there is no
        // failure, that line must be absent.
        EXPECT_EQ(debugSince(logged).contains(
                      QStringLiteral("LogoffAllStations: %1 connection(s) could not be closed; "
                                     "first %2: the worker is gone")
                          .arg(c.failures)
                          .arg(QLatin1String(c.failing))),
                  c.failures > 0)
            << c.name;
    }
    // Resets the shared holder for later tests.
    ServerState().flagHolder = nullptr;
}

} // namespace
