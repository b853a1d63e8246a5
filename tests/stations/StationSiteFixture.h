/*
 * Each test gets the site copied into its own temporary directory and opens that copy's database.
 * It then registers the three computers and gives each one station. station() reads a station back
 * together with its computer's name, type and address. The copy and the open must come first,
 * because every later call writes to that database.
 */
#pragma once
// A site of its own per test with three computers: two server computers SRV1 (station S1 on
// port 1) and SRV2 (S9 on port 2), and the network encoder DEV10001 (N1 on 5264).
#include "db/DbFixture.h"
#include "dmodSystem.h"
#include "unitPropertyConfigSettings.h"
#include "unitSharedSettings.h"
#include "unitStationRegistry.h"

#include <QTemporaryDir>

class StationSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT stops SetUp when the copy fails, so no database is opened at a path with no file.
        ASSERT_TRUE(CopySiteTo(m_dir.path()));
        sys.Database1.SetDatabase(m_dir.filePath(QStringLiteral("halvexdatav2.GDB")));
        sys.Database1.Open();
        g_PropertyConfig().bHideLegacyEncoders = true;
        g_bAllowDatacardCP60() = true;
        srv1 = MachineID_Get(dm, QStringLiteral("SRV1"), QStringLiteral("10.0.0.5"), 0);
        srv2 = MachineID_Get(dm, QStringLiteral("SRV2"), QStringLiteral("10.0.0.6"), 0);
        net = MachineID_Get(dm, QStringLiteral("DEV10001"), QStringLiteral("10.0.0.1"), 1);
        // Only srv1 and net are checked; srv2 is used unchecked in addStation below.
        ASSERT_GT(srv1, 0);
        ASSERT_GT(net, 0);
        addStation(srv1, "S1", 1, 1);
        addStation(srv2, "S9", 2, 1);
        addStation(net, "N1", 5264, 1);
    }

    // Both baud rates are fixed at 19200, and the port and interface type come from the caller;
    // all three stations in SetUp use type 1.
    void addStation(int machine, const char* id, int port, int type) {
        sys.Database1.Exec(
            QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, lngPort, "
                           "lngEncoder_Baud, lngLPI_Baud, lngInterfaceType) VALUES (:M, :ID, :P, "
                           "19200, 19200, :T)"),
            {{QStringLiteral("M"), machine},
             {QStringLiteral("ID"), QString::fromLatin1(id)},
             {QStringLiteral("P"), port},
             {QStringLiteral("T"), type}});
    }

    // This is an inner join, so a station whose machine row is gone is not returned; an unknown ID
    // gives an empty row set.
    TRowSet station(const QString& id) {
        return sys.Database1.Query(
            QStringLiteral("SELECT s.*, m.strName, m.lngMachineType, m.strIPAddr FROM "
                           "ClientStation s JOIN ClientMachine m ON m.idxMachineID = "
                           "s.idxMachineID WHERE s.strStationID = :ID"),
            {{QStringLiteral("ID"), id}});
    }

    QTemporaryDir m_dir;
    // Members are built in declaration order, so sys exists before dm takes it. They are destroyed
    // in reverse order, so the database object goes before the temporary directory is removed.
    TdmSystem sys;
    TdmClientMachineInfo dm{sys};
    int srv1 = 0, srv2 = 0, net = 0;
};
