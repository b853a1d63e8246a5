// The window's station commands: carried out by this copy, or sent to the service copy.
#include "unitOperatorCommands.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Records what the controller was asked to do and what went over the link.
struct Recorder {
    // Local actions and sent messages are recorded in call order, and each test joins them with
    // commas.
    QStringList local;
    QStringList sent;
    // This is what Send returns, so a test can simulate a link that refuses the message.
    bool linkUp = true;

    // Every local target only records what it was asked. Send is installed only for the remote
    // (GUI) copy; the windowed server gets none, and the rows show that it then acts locally and
    // sends nothing.
    void Wire(TOperatorCommands& c, bool remote) {
        TOperatorTargets& t = c.Local;
        t.CloseConnection = [this](const QString& id) { local << QStringLiteral("close ") + id; };
        t.CloseAllConnections = [this] { local << QStringLiteral("close all"); };
        t.LogonCheck = [this] { local << QStringLiteral("logon check"); };
        t.LogoffAllStations = [this] { local << QStringLiteral("log off all"); };
        t.RefreshComputerInformation = [this] { local << QStringLiteral("refresh"); };
        t.RefreshGrids = [this] { local << QStringLiteral("grids"); };
        t.NewIPAddress = [this](const QString& a) { local << QStringLiteral("show ") + a; };
        t.CloseVRQ = [this](bool terminate) {
            local << QStringLiteral("CloseVRQ ") +
                         (terminate ? QStringLiteral("True") : QStringLiteral("False"));
        };
        if (remote)
            c.Send = [this](const TIPCMessagePtr& m) {
                // Each property is rendered as name=value. Strings appear as text and other kinds
                // through the integer field, so a bool shows as 1 or 0.
                QString fields;
                for (const TIPCProperty& p : m->Props())
                    fields += u' ' + p.name + u'=' +
                              (p.kind == TIPCPropKind::String ? p.s : QString::number(p.i));
                sent << m->ClassName() + fields;
                return linkUp;
            };
    }
};

// Each command is run in both roles. The server must perform local and send nothing, while the GUI
// must send sent and perform only remote itself: a refresh also redraws its grids, and a new
// address is shown on both sides.
TEST(OperatorCommands, EachCommand_LocalInTheServerSentFromTheGUI) {
    const struct {
        const char* name;
        std::function<void(TOperatorCommands&)> run;
        const char* local;  // what the windowed server does
        const char* sent;   // what the GUI copy sends
        const char* remote; // what the GUI copy does itself besides
    } rows[] = {
        {"disconnect selected",
         [](TOperatorCommands& c) { c.Disconnect(QStringLiteral("00AB12CDL")); }, "close 00AB12CD",
         "TDisconnectBuf_IPC strBuf=00AB12CD", ""},
        {"disconnect without selection", [](TOperatorCommands& c) { c.Disconnect(QString()); }, "",
         "", ""},
        {"disconnect all", [](TOperatorCommands& c) { c.DisconnectAll(); }, "close all",
         "TDisconnectAll_IPC", ""},
        {"logon check", [](TOperatorCommands& c) { c.LogonCheck(); }, "logon check",
         "TLogonCheck_IPC", ""},
        {"log off all", [](TOperatorCommands& c) { c.LogOffAll(); }, "log off all",
         "TLogOffAll_IPC", ""},
        {"refresh", [](TOperatorCommands& c) { c.RefreshComputerInformation(); }, "refresh",
         "TRefresh_ComputerInformation_IPC", "grids"},
        {"automatic logon check", [](TOperatorCommands& c) { c.AutoLogonCheck(true); }, "",
         "TAutoLogonCheck_IPC blnAutoLogonCheck=1", ""},
        {"new address", [](TOperatorCommands& c) { c.NewIPAddress(QStringLiteral("10.0.0.7")); },
         "show 10.0.0.7", "TNewIPAddress_IPC NewIPAddress=10.0.0.7", "show 10.0.0.7"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (const bool remote : {false, true}) {
            Recorder rec;
            TOperatorCommands c;
            rec.Wire(c, remote);
            r.run(c);
            const char* localWanted = remote ? r.remote : r.local;
            EXPECT_EQ(rec.local.join(u','), QString::fromLatin1(localWanted)) << remote;
            EXPECT_EQ(rec.sent.join(u','), QString::fromLatin1(remote ? r.sent : "")) << remote;
        }
    }
}

// ExitConfirmed returns whether the service was asked to stop. The GUI sends TIPC_StopService with
// blnForceRestart false only when guiStopService is set; if Send reports the link down, it closes
// locally as well.
TEST(OperatorCommands, ExitConfirmed_StopsTheServiceOnlyFromAGUIThatWantsIt) {
    const struct {
        const char* name;
        bool remote;
        bool linkUp;
        bool guiStopService;
        bool stopAsked;
        const char* sent;
        const char* local;
    } rows[] = {
        {"windowed server", false, true, true, false, "", "CloseVRQ False"},
        {"GUI, stop the service", true, true, true, true, "TIPC_StopService blnForceRestart=0", ""},
        {"GUI, leave the service running", true, true, false, false, "", "CloseVRQ False"},
        {"GUI whose link is down", true, false, true, false, "TIPC_StopService blnForceRestart=0",
         "CloseVRQ False"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Recorder rec;
        rec.linkUp = r.linkUp;
        TOperatorCommands c;
        rec.Wire(c, r.remote);
        EXPECT_EQ(c.ExitConfirmed(r.guiStopService), r.stopAsked);
        EXPECT_EQ(rec.sent.join(u','), QString::fromLatin1(r.sent));
        EXPECT_EQ(rec.local.join(u','), QString::fromLatin1(r.local));
    }
}

} // namespace
