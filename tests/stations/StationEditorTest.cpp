// The station editor's rules on a real site database: every refusal text in its order, saves of
// each station kind, re-assignment between computers, the rollback of a failed save, and the
// encoder test against the encoder simulator (serial and network) and the simulated reader.
#include "StationSiteFixture.h"
#include "db/DbFixture.h"
#include "dmodSystem.h"
#include "unitClientStationEditor.h"
#include "unitPropertyConfigSettings.h"
#include "unitRFID.h"
#include "unitRFIDKeys.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitStationAdmin.h"
#include "unitStationDirectoryDB.h"
#include "unitStationRegistry.h"
#include "unitUtils.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

// As the expectations show, the site fixture provides S1 on this computer (srv1) at port 1,
// network encoder N1 named DEV10001, and S9 on SRV2: three stations in all.
class StationEditorTest : public StationSiteTest {};

// Each case breaks one rule and fills only what the earlier checks need, so the expected text is
// the first refusal reached. Accepted cases expect an empty ErrorText and no box.
TEST_F(StationEditorTest, EntryValidRefusesWithEachTextInItsOrder) {
    struct Case {
        const char* what;
        int machineType; // of the computer; network adds have no machine yet
        const char* stationID;
        int type;
        const char* port;
        QString expected; // empty = accepted
        std::function<void(TStationEntry&)> more = {};
    };
    // "000" is refused as zero while "a01" is accepted as a name. "ABCDE" is 5 characters against
    // a limit of 4. A non-numeric port "x" gets the same text as port 0.
    const Case cases[] = {
        {"empty id", 0, "", 1, "2", QStringLiteral("Station ID is a Required Field")},
        {"000 reads as zero", 0, "000", 1, "2", QStringLiteral("Station ID cannot be zero!")},
        {"longer than the map's four characters", 0, "ABCDE", 1, "2",
         QStringLiteral("Station ID ABCDE is longer than 4 characters!")},
        {"port missing", 0, "A01", 1, "", QStringLiteral("Port is a Required Field")},
        {"port zero", 0, "A01", 1, "0", QStringLiteral("Port must be greater than 0!")},
        {"port not a number", 0, "A01", 1, "x", QStringLiteral("Port must be greater than 0!")},
        {"network address malformed", 1, "N2", 1, "5264",
         QStringLiteral("Invalid Format of Encoder IP Address!"),
         [](TStationEntry& e) { e.strIPAddr = QStringLiteral("10.0.0"); }},
        {"network address of another encoder", 1, "N2", 1, "5264",
         QStringLiteral("IP Address is already used by another encoder!"),
         [](TStationEntry& e) { e.strIPAddr = QStringLiteral("10.0.0.001"); }},
        {"network encoder baud", 1, "N2", 1, "5264",
         QStringLiteral("Encoder Baud is a Required Field"),
         [](TStationEntry& e) {
             e.strIPAddr = QStringLiteral("10.0.0.2");
             e.strEncoderBaud.clear();
         }},
        {"network LPI baud", 1, "N2", 1, "5264", QStringLiteral("LPI Baud is a Required Field"),
         [](TStationEntry& e) {
             e.strIPAddr = QStringLiteral("10.0.0.2");
             e.strLPIBaud.clear();
         }},
        {"printer without driver", 0, "P1", 2, "0",
         QStringLiteral("Driver Name is a Required Field")},
        {"printer without layout", 0, "P1", 2, "0",
         QStringLiteral("Card Print Layout is a Required Field"),
         [](TStationEntry& e) { e.strDeviceName = QStringLiteral("Queue"); }},
        {"port of another station here", 0, "A01", 1, "1",
         QStringLiteral("Port Number 1 is already used")},
        {"station id of this machine", 0, "S1", 1, "2",
         QStringLiteral("Station ID S1 is already used by this machine")},
        {"station id of a network encoder", 0, "N1", 1, "2",
         QStringLiteral("Station ID N1 is already used by DEV10001")},
        {"A01 is a name, not zero", 0, "a01", 1, "2", QString()},
        {"contactless on USB 1 beside port 1", 0, "C1", 3, "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBoxRecorder boxes;
        // A nonzero machine type stands for a network add, which has no computer yet, so the
        // machine ID passed is 0.
        TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), c.machineType ? 0 : srv1, QString(),
                                c.machineType);
        // FillFields fills the entry's defaults (see the network add below), so the case's values
        // are set after it.
        ASSERT_TRUE(ed.FillFields());
        ed.Entry.strStationID = QString::fromLatin1(c.stationID);
        ed.Entry.intInterfaceType = c.type;
        ed.Entry.strPort = QString::fromLatin1(c.port);
        if (c.more)
            c.more(ed.Entry);
        EXPECT_EQ(ed.EntryValid(), c.expected.isEmpty());
        EXPECT_EQ(ed.ErrorText(), c.expected);
        if (!c.expected.isEmpty()) {
            ASSERT_EQ(boxes.shown.size(), 1);
            // Each refusal appears as one box whose text is the message followed by CRLF.
            EXPECT_EQ(boxes.shown[0].left, c.expected + QStringLiteral("\r\n"));
        }
    }
}

// In edit mode the station's own port 1 and ID S1 do not count as already used.
TEST_F(StationEditorTest, EditingKeepsItsOwnPortAndIdAndMissingRowsAreReported) {
    TBoxRecorder boxes;
    TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), srv1, QStringLiteral("S1"), 0);
    ASSERT_TRUE(ed.FillFields());
    EXPECT_EQ(ed.Caption(), QStringLiteral("Client Station - Edit Mode"));
    EXPECT_EQ(ed.ComputerName, QStringLiteral("SRV1"));
    EXPECT_EQ(ed.Entry.strPort, QStringLiteral("1"));
    EXPECT_TRUE(ed.EntryValid()) << ed.ErrorText().toStdString();

    // A station ID with no row makes FillFields fail, disables OK and names the missing ID.
    TClientStationEditor gone(dm, QStringLiteral("10.0.0.5"), srv1, QStringLiteral("ZZ"), 0);
    EXPECT_FALSE(gone.FillFields());
    EXPECT_FALSE(gone.OkEnabled);
    EXPECT_EQ(gone.ErrorText(), QStringLiteral("Unable to find StationID Record:ZZ"));

    // An unknown machine ID makes FillFields fail, and ComputerName carries the not-found text in
    // place of a name.
    TClientStationEditor noMachine(dm, QStringLiteral("10.0.0.5"), 999, QString(), 0);
    EXPECT_FALSE(noMachine.FillFields());
    EXPECT_EQ(noMachine.ComputerName, QStringLiteral("Machine ID 999 Not Found"));
}

TEST_F(StationEditorTest, SavesEachStationKind) {
    TBoxRecorder boxes;
    {
        // "c3" is stored as "C3". USB position 3 is saved as port -3, with bUSB_Port -1 and
        // SavedPort -3.
        SCOPED_TRACE("contactless on USB 3");
        TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), srv1, QString(), 0);
        ASSERT_TRUE(ed.FillFields());
        ed.Entry.strStationID = QStringLiteral("c3");
        ed.Entry.intInterfaceType = 3;
        ed.Entry.intUSBPosition = 3;
        ASSERT_TRUE(ed.EntryValid() && ed.UpdateRecord()) << ed.ErrorText().toStdString();
        const TRowSet r = station(QStringLiteral("C3"));
        ASSERT_EQ(r.RowCount(), 1);
        EXPECT_EQ(r.Int(0, QStringLiteral("lngPort")), -3);
        EXPECT_EQ(r.Int(0, QStringLiteral("lngInterfaceType")), 3);
        EXPECT_EQ(r.Int(0, QStringLiteral("bUSB_Port")), -1);
        EXPECT_EQ(ed.SavedPort, -3);
    }
    {
        SCOPED_TRACE("network Datacard RFID");
        // Machine 0 with kind 1 opens a network add. The defaults are an address with its last
        // octet open and port 5264.
        TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), 0, QString(), 1);
        ASSERT_TRUE(ed.FillFields());
        EXPECT_EQ(ed.Caption(), QStringLiteral("Network Station - Add Mode"));
        EXPECT_EQ(ed.Entry.strIPAddr, QStringLiteral("10.0.0.")) << "the last octet is left open";
        EXPECT_EQ(ed.Entry.strPort, QStringLiteral("5264"));
        ed.Entry.strStationID = QStringLiteral("DR1");
        ed.Entry.strIPAddr = QStringLiteral("10.0.0.77");
        // After this network type the saved row expects port 19111, interface type 4 and machine
        // type 2, whatever port the entry held.
        ed.SetNetworkType(TNetworkType::DatacardRFID);
        ASSERT_TRUE(ed.EntryValid() && ed.UpdateRecord()) << ed.ErrorText().toStdString();
        const TRowSet r = station(QStringLiteral("DR1"));
        ASSERT_EQ(r.RowCount(), 1);
        EXPECT_EQ(r.Int(0, QStringLiteral("lngPort")), 19111);
        EXPECT_EQ(r.Int(0, QStringLiteral("lngInterfaceType")), 4);
        EXPECT_EQ(r.Str(0, QStringLiteral("strName")), QStringLiteral("DEV100077"));
        EXPECT_EQ(r.Int(0, QStringLiteral("lngMachineType")), 2);
        EXPECT_EQ(r.Str(0, QStringLiteral("strIPAddr")), QStringLiteral("10.0.0.77"));

        // Reopening the saved station restores the network type from its row.
        TClientStationEditor again(dm, QStringLiteral("10.0.0.5"),
                                   int(r.Int(0, QStringLiteral("idxMachineID"))),
                                   QStringLiteral("DR1"), 2);
        ASSERT_TRUE(again.FillFields());
        EXPECT_EQ(again.Entry.NetworkType, TNetworkType::DatacardRFID);

        // Back to Standard and to Datacard RFID again: the machine kind follows each time, or
        // the server reaches the encoder the wrong way.
        const std::pair<TNetworkType, int> steps[] = {
            {TNetworkType::Standard, kMachineNetworkEncoder},
            {TNetworkType::DatacardRFID, kMachineQuilEncoder},
            {TNetworkType::Datacard, kMachineNetworkEncoder}};
        // kind follows the machine type each save leaves, so every edit opens with the kind stored
        // by the previous step.
        int kind = 2;
        for (const auto& [network, expected] : steps) {
            TClientStationEditor edit(dm, QStringLiteral("10.0.0.5"),
                                      int(r.Int(0, QStringLiteral("idxMachineID"))),
                                      QStringLiteral("DR1"), kind);
            ASSERT_TRUE(edit.FillFields());
            edit.SetNetworkType(network);
            edit.Entry.strEncoderBaud = QStringLiteral("9600");
            edit.Entry.strLPIBaud = QStringLiteral("9600");
            edit.Entry.strPort = QString::number(kNetworkStandardPort);
            ASSERT_TRUE(edit.EntryValid() && edit.UpdateRecord()) << edit.ErrorText().toStdString();
            kind = int(station(QStringLiteral("DR1")).Int(0, QStringLiteral("lngMachineType")));
            EXPECT_EQ(kind, expected) << int(network);
        }
    }
    {
        SCOPED_TRACE("printer below every other port");
        // LOW sits at port -4, the lowest port here, so a new printer is expected to default to
        // one below it, -5.
        addStation(srv1, "LOW", -4, 2);
        TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), srv1, QString(), 0);
        // With legacy encoders shown, FillFields asks once for the interface type. The hook
        // answers 2, a printer.
        g_PropertyConfig().bHideLegacyEncoders = false;
        int asked = 0;
        ed.ChooseInterfaceType = [&] {
            ++asked;
            return 2;
        };
        ASSERT_TRUE(ed.FillFields());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(ed.Entry.strPort, QStringLiteral("-5"));
        ed.Entry.strStationID = QStringLiteral("P1");
        ed.Entry.strDeviceName = QStringLiteral("CardQueue");
        // The layout list offers only layouts there are.
        ed.Entry.idxKeyPrintLayoutID = 1;
        // Layout 1 is refused until its KeyPrintLayout row is inserted, then the same entry saves.
        EXPECT_FALSE(ed.EntryValid());
        EXPECT_EQ(ed.ErrorText(), QStringLiteral("Card Print Layout 1 does not exist!"));
        sys.Database1.Exec(QStringLiteral("INSERT INTO KeyPrintLayout (idxKeyPrintLayoutID, "
                                          "strName, lngOrientation) VALUES (1, 'Guest', 2)"));
        ASSERT_TRUE(ed.EntryValid() && ed.UpdateRecord()) << ed.ErrorText().toStdString();
        const TRowSet r = station(QStringLiteral("P1"));
        EXPECT_EQ(r.Int(0, QStringLiteral("lngPort")), -5);
        EXPECT_EQ(r.Str(0, QStringLiteral("strDeviceName")), QStringLiteral("CardQueue"));
        EXPECT_EQ(r.Int(0, QStringLiteral("idxKeyPrintLayoutID")), 1);
        // A printer is saved with bUSB_Port 0, unlike the USB contactless station above.
        EXPECT_EQ(r.Int(0, QStringLiteral("bUSB_Port")), 0);
    }
}

TEST_F(StationEditorTest, ReassignmentFromAServerComputerIsAskedAndMovesTheStation) {
    // Builds an add on SRV1 for S9, which the fixture has on SRV2, at port 3.
    const auto editor = [&] {
        auto ed = std::make_unique<TClientStationEditor>(dm, QStringLiteral("10.0.0.5"), srv1,
                                                         QString(), 0);
        EXPECT_TRUE(ed->FillFields());
        ed->Entry.strStationID = QStringLiteral("S9");
        ed->Entry.strPort = QStringLiteral("3");
        return ed;
    };
    {
        TBoxRecorder noAnswer;
        auto ed = editor();
        // The default answer of the box recorder refuses the Confirm question, so EntryValid fails
        // after exactly one box.
        EXPECT_FALSE(ed->EntryValid());
        ASSERT_EQ(noAnswer.shown.size(), 1);
        EXPECT_EQ(noAnswer.shown[0].title, QStringLiteral("Confirm"));
        EXPECT_EQ(noAnswer.shown[0].left,
                  QStringLiteral("You may assign the Station ID to this machine, however, \r\nit "
                                 "will no longer be assigned to SRV2.\r\n\r\nDo you wish to "
                                 "assign the Station ID to this machine?"));
    }
    // Answering 1 accepts the move. The override is cleared at once so later boxes are not
    // answered automatically.
    g_UlmexMsgBox_Override.fn = [](auto&&...) { return 1; };
    auto ed = editor();
    EXPECT_TRUE(ed->EntryValid());
    g_UlmexMsgBox_Override = {};
    ASSERT_TRUE(ed->UpdateRecord()) << ed->ErrorText().toStdString();
    const TRowSet r = station(QStringLiteral("S9"));
    // The move deletes SRV2's S9 row and saves S9 on SRV1, leaving a single row.
    ASSERT_EQ(r.RowCount(), 1) << "the other computer's row is gone";
    EXPECT_EQ(r.Str(0, QStringLiteral("strName")), QStringLiteral("SRV1"));
    EXPECT_EQ(r.Int(0, QStringLiteral("lngPort")), 3);
}

// The editor renames S1 to S9 while S1's row is deleted underneath it. The save deletes SRV2's S9
// and then fails to find S1. S9 is still on SRV2 afterwards, so both steps share one rolled-back
// transaction.
TEST_F(StationEditorTest, AFailedSaveRollsEverythingBack) {
    TBoxRecorder boxes;
    TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), srv1, QStringLiteral("S1"), 0);
    ASSERT_TRUE(ed.FillFields());
    ed.Entry.strStationID = QStringLiteral("S9");
    // Someone else removes the row while the editor is open.
    sys.Database1.Exec(QStringLiteral("DELETE FROM ClientStation WHERE strStationID = 'S1'"));
    EXPECT_FALSE(ed.UpdateRecord());
    EXPECT_EQ(ed.ErrorText(), QStringLiteral("CANNOT UPDATE : Unable to find StationID:S1"));
    EXPECT_EQ(station(QStringLiteral("S9")).Str(0, QStringLiteral("strName")),
              QStringLiteral("SRV2"))
        << "the other computer's row was deleted inside the rolled-back transaction";
}

TEST_F(StationEditorTest, StationListAndDelete) {
    const QList<TStationListRow> rows = StationList(dm);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].strStationID, QStringLiteral("N1"));
    EXPECT_EQ(rows[0].strName, QStringLiteral("DEV10001"));
    EXPECT_EQ(rows[0].lngMachineType, 1);
    // "s1" deletes the one row of S1, so the ID is matched regardless of case.
    EXPECT_EQ(StationDelete_int(dm, QStringLiteral("s1")), 1);
    EXPECT_EQ(StationList(dm).size(), 2);
}

// The encoder simulator on a pseudo-terminal or on a loopback TCP port.
class SimProcess {
public:
    // Waits up to 10 s for the simulator's first line, which says where it listens: a device path,
    // or host:port with --tcp. where stays empty if nothing arrives.
    explicit SimProcess(const QStringList& args) {
        m_p.start(qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/vrq_encoder_sim"), args);
        if (m_p.waitForReadyRead(10000))
            where = QString::fromLocal8Bit(m_p.readLine()).trimmed();
    }
    // Kills and reaps the simulator so it does not outlive the test.
    ~SimProcess() {
        m_p.kill();
        m_p.waitForFinished(5000);
    }
    QString where;

private:
    QProcess m_p;
};

TEST_F(StationEditorTest, DeviceTestFindsTheSerialEncoderAndNamesFailures) {
    TBoxRecorder boxes;
    SimProcess sim({});
    ASSERT_FALSE(sim.where.isEmpty());
    QTemporaryDir work;
    // The app path points at a temporary directory whose ini maps COM7 to the simulator, so port 7
    // in Device_Test opens the simulator.
    SetAppPath(work.path() + u'/');
    TIniFile(work.filePath(QStringLiteral("halvex.ini")))
        .WriteString(QStringLiteral("ComPorts"), QStringLiteral("COM7"), sim.where);
    TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), srv1, QStringLiteral("S1"), 0);
    ASSERT_TRUE(ed.FillFields());
    const TDeviceTestResult found = ed.Device_Test({}, 7, false, 1, 19200);
    EXPECT_TRUE(found.found) << found.text.toStdString();
    EXPECT_EQ(found.text, QStringLiteral("Device type \"Encoder\" found on port 7 using 19200 baud "
                                         "rate.\r\n\r\nCommunication Version:  112701\r\n"
                                         "Application Version:  112701\r\nSmartCard Version:  "
                                         "Not Applicable"));
    // Port 250 has no mapping and cannot be opened. The text names the port and baud.
    const TDeviceTestResult missing = ed.Device_Test({}, 250, false, 1, 19200);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.text, QStringLiteral("Unable to open port 250 using 19200 baud rate."));

    ed.Entry.strPort = QStringLiteral("7");
    // TestForEncoder takes the port from the entry and shows its result in a "Device Test" box.
    ed.TestForEncoder();
    ASSERT_FALSE(boxes.shown.isEmpty());
    EXPECT_EQ(boxes.shown.last().title, QStringLiteral("Device Test"));
}

TEST_F(StationEditorTest, DeviceTestReachesANetworkEncoder) {
    SimProcess sim({QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--usb")});
    // With port 0 the simulator picks one. The port is the text after the first ':' of where.
    const int port = sim.where.mid(sim.where.indexOf(u':') + 1).toInt();
    ASSERT_GT(port, 0) << sim.where.toStdString();
    TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), net, QStringLiteral("N1"), 1);
    ASSERT_TRUE(ed.FillFields());
    // A network test passes the address and 0 for the baud.
    const TDeviceTestResult r = ed.Device_Test(QStringLiteral("127.0.0.1"), port, false, 1, 0);
    EXPECT_TRUE(r.found) << r.text.toStdString();
    EXPECT_TRUE(r.text.startsWith(
        QStringLiteral("Device type \"Encoder\" found on port %1 at address 127.0.0.1.").arg(port)))
        << r.text.toStdString();
}

TEST_F(StationEditorTest, DeviceTestOpensTheSimulatedReaderOnePortBelowTheUSBPosition) {
    QTemporaryDir work;
    SetAppPath(work.path() + u'/');
    TIniFile(work.filePath(QStringLiteral("halvex.ini")))
        .WriteString(QStringLiteral("Contactless"), QStringLiteral("Backend"),
                     QStringLiteral("sim"));
    // The keys are marked valid and stored back so the simulated reader can be opened.
    TContactlessSettings s = ContactlessSettings();
    s.keys.valid = true;
    SetContactlessSettings(s);
    TClientStationEditor ed(dm, QStringLiteral("10.0.0.5"), srv1, QString(), 0);
    ASSERT_TRUE(ed.FillFields());
    ed.Entry.intInterfaceType = 3;
    // USB position 3 on interface type 3 is reported as found on port 3.
    const TDeviceTestResult r = ed.Device_Test({}, 3, false, 1, 0);
    EXPECT_TRUE(r.found) << r.text.toStdString();
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("Device type \"Encoder\" found on port 3.\r\n")))
        << r.text.toStdString();
}

} // namespace

namespace {

// The verbs vrq_admin runs, in-process: the same refusals as the window, outputs, exit codes.
TEST_F(StationEditorTest, AdminVerbsUseTheEditorRules) {
    // Save returns 0 when stored, 1 when the editor refuses (its box text is kept), and 2 for an
    // unknown network name ("fax").
    TBoxRecorder boxes;
    QString err;
    TStationAdminOptions serial;
    serial.type = 1;
    serial.port = 4;
    serial.baud = 9600;
    serial.usb = true;
    EXPECT_EQ(StationAdmin_Save(dm, QStringLiteral("fd4"), serial, true, err), 0)
        << err.toStdString() << boxes.All().toStdString();
    EXPECT_EQ(StationAdmin_Save(dm, QStringLiteral("FD5"), serial, true, err), 1);
    EXPECT_EQ(boxes.shown.last().left, QStringLiteral("Port Number 4 is already used\r\n"));
    serial.port = 8;
    EXPECT_EQ(StationAdmin_Save(dm, QStringLiteral("N1"), serial, true, err), 1);
    EXPECT_EQ(boxes.shown.last().left,
              QStringLiteral("Station ID N1 is already used by DEV10001\r\n"));

    // A save with add false and only the port set keeps the other stored options: baud 9600 and
    // bUSB_Port -1.
    TStationAdminOptions moved;
    moved.port = 6;
    EXPECT_EQ(StationAdmin_Save(dm, QStringLiteral("FD4"), moved, false, err), 0)
        << boxes.All().toStdString();
    const TRowSet r = station(QStringLiteral("FD4"));
    EXPECT_EQ(r.Int(0, QStringLiteral("lngPort")), 6);
    EXPECT_EQ(r.Int(0, QStringLiteral("lngEncoder_Baud")), 9600) << "left-out options are kept";
    EXPECT_EQ(r.Int(0, QStringLiteral("bUSB_Port")), -1);

    TStationAdminOptions datacard;
    datacard.ip = QStringLiteral("10.0.0.40");
    datacard.network = QStringLiteral("datacard");
    // A station added with this network name is stored at port 9100.
    EXPECT_EQ(StationAdmin_Save(dm, QStringLiteral("DC1"), datacard, true, err), 0)
        << boxes.All().toStdString();
    EXPECT_EQ(station(QStringLiteral("DC1")).Int(0, QStringLiteral("lngPort")), 9100);
    datacard.network = QStringLiteral("fax");
    EXPECT_EQ(StationAdmin_Save(dm, QStringLiteral("DC2"), datacard, true, err), 2);

    QString listed;
    QTextStream out(&listed);
    EXPECT_EQ(StationAdmin_List(dm, out), 0);
    out.flush();
    // List writes one tab-separated line per station.
    EXPECT_TRUE(listed.contains(QStringLiteral("DC1\tDEV100040\t1\t9100\t4\t")))
        << listed.toStdString();

    QString tested;
    QTextStream testOut(&tested);
    // FD4 now sits at port 6 and 9600 baud with nothing behind it. Test returns 1 and starts with
    // the open failure.
    EXPECT_EQ(StationAdmin_Test(dm, QStringLiteral("FD4"), testOut, err), 1);
    testOut.flush();
    EXPECT_TRUE(tested.startsWith(QStringLiteral("Unable to open port 6 using 9600 baud rate.")))
        << tested.toStdString();
    // The second delete finds nothing and returns 1.
    EXPECT_EQ(StationAdmin_Delete(dm, QStringLiteral("FD4"), err), 0);
    EXPECT_EQ(StationAdmin_Delete(dm, QStringLiteral("FD4"), err), 1);
}

TEST_F(StationEditorTest, LayoutsAreReadByIdWithTheirFieldsInRowOrder) {
    // Row 2 is inserted before row 1 to show that output follows row number, not insertion order.
    sys.Database1.Exec(QStringLiteral("INSERT INTO KeyPrintLayout (idxKeyPrintLayoutID, strName, "
                                      "lngOrientation) VALUES (3, 'Guest', 2)"));
    sys.Database1.Exec(QStringLiteral("INSERT INTO KeyPrintFieldDef VALUES (3, 2, 'Mono', 0, 2, "
                                      "10, 1, 30, 40)"));
    sys.Database1.Exec(QStringLiteral("INSERT INTO KeyPrintFieldDef VALUES (3, 1, 'Sans', 0, 1, "
                                      "12, 0, 10, 20)"));
    TdmKeyPrintLayout layouts(sys);
    QString text, err;
    QTextStream out(&text);
    EXPECT_EQ(LayoutAdmin_List(layouts, out), 0);
    EXPECT_EQ(LayoutAdmin_Show(layouts, 3, out, err), 0) << err.toStdString();
    out.flush();
    // Field values are joined by the 0x7F character. The layout's orientation comes last.
    const QString sep(QChar(0x7F));
    const QString expected =
        QStringLiteral("3\tGuest\t2\t2\n") +
        QStringList{QStringLiteral("3"), QStringLiteral("1"),  QStringLiteral("Sans"),
                    QStringLiteral("0"), QStringLiteral("1"),  QStringLiteral("12"),
                    QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("20"),
                    QStringLiteral("3"), QStringLiteral("2"),  QStringLiteral("Mono"),
                    QStringLiteral("0"), QStringLiteral("2"),  QStringLiteral("10"),
                    QStringLiteral("1"), QStringLiteral("30"), QStringLiteral("40"),
                    QStringLiteral("2")}
            .join(sep) +
        u'\n';
    EXPECT_EQ(text, expected) << "fields in row order, the orientation last";
    TBoxRecorder boxes;
    // A missing layout gives 1 with the not-found text, and PrintLayoutText throws EUlmex for it.
    EXPECT_EQ(LayoutAdmin_Show(layouts, 99, out, err), 1);
    EXPECT_EQ(err, QStringLiteral("Unable to find definition record for Key Print Layout ID 99"));

    TDatabaseStationDirectory directory(dm, layouts);
    EXPECT_TRUE(directory.PrintLayoutText(3).endsWith("\x7F"
                                                      "2"));
    EXPECT_THROW(directory.PrintLayoutText(99), EUlmex);
}

} // namespace

namespace {

// vrq_admin has no server to load the reader's settings: the test of a contactless station
// reads the site's card layout and keys itself.
TEST_F(StationEditorTest, AdminTestOfAContactlessStationLoadsTheSiteKeys) {
    TBoxRecorder boxes;
    QTemporaryDir work;
    SetAppPath(work.path() + u'/');
    TIniFile(work.filePath(QStringLiteral("halvex.ini")))
        .WriteString(QStringLiteral("Contactless"), QStringLiteral("Backend"),
                     QStringLiteral("sim"));
    // Clears the reader settings so that Test must load the site's keys itself.
    SetContactlessSettings(TContactlessSettings{}); // nothing loaded yet
    ASSERT_TRUE(RFIDKeys_Create_b(m_dir.path()));
    // LinkPath points at the directory where RFIDKeys_Create_b wrote the keys.
    g_Attach().LinkPath = m_dir.path() + u'/';
    // The machine row of the computer running the test, so C2 (port -2, type 3) counts as local.
    const int me = MachineID_Get(dm, ComputerName_str(), QString(), 0);
    addStation(me, "C2", -2, 3);
    QString text, err;
    QTextStream out(&text);
    EXPECT_EQ(StationAdmin_Test(dm, QStringLiteral("C2"), out, err), 0)
        << boxes.All().toStdString();
    out.flush();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Device type \"Encoder\" found on port 2.")))
        << text.toStdString();
    // LinkPath and the app path are reset so later tests do not read this test's files.
    g_Attach().LinkPath.clear();
    SetAppPath(QString());
}

} // namespace
