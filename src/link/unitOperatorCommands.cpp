/*
 * Each station command goes one of two ways: when a Send function is set, it builds the matching
 * link message and sends it; otherwise it calls the matching Local target. Unset targets are
 * skipped. A few commands also do local work in remote mode: the grid refresh, the address change
 * and closing after Exit.
 */
#include "unitOperatorCommands.h"

#include "unitPumpEvents.h"
#include "unitTrace.h"

namespace {
// Lets an unset target turn its command into a no-op instead of calling an empty std::function.
void Call(const std::function<void()>& f) {
    if (f)
        f();
}
} // namespace

void TOperatorCommands::Disconnect(const QString& listEntry) {
    // left(8) returns the whole entry when it is shorter, so "ab" gives "ab"; only an empty entry
    // stops here.
    const QString identity = listEntry.left(8);
    if (identity.isEmpty())
        return;
    if (Remote()) {
        auto m = std::make_shared<TDisconnectBuf_IPC>();
        m->SetStr(QStringLiteral("strBuf"), identity);
        Send(m);
    } else if (Local.CloseConnection) {
        Local.CloseConnection(identity);
    }
}

void TOperatorCommands::DisconnectAll() {
    if (Remote())
        Send(std::make_shared<TDisconnectAll_IPC>());
    else
        Call(Local.CloseAllConnections);
}

void TOperatorCommands::LogonCheck() {
    if (Remote())
        Send(std::make_shared<TLogonCheck_IPC>());
    else
        Call(Local.LogonCheck);
}

void TOperatorCommands::LogOffAll() {
    if (Remote())
        Send(std::make_shared<TLogOffAll_IPC>());
    else
        Call(Local.LogoffAllStations);
}

void TOperatorCommands::RefreshComputerInformation() {
    if (Remote()) {
        Send(std::make_shared<TRefresh_ComputerInformation_IPC>());
        // The service copy does the real refresh; this copy redraws its own grids right away,
        // without waiting for an answer.
        Call(Local.RefreshGrids);
    } else {
        Call(Local.RefreshComputerInformation);
    }
}

void TOperatorCommands::AutoLogonCheck(bool checked) {
    if (!Remote())
        return; // the box itself is the setting
    auto m = std::make_shared<TAutoLogonCheck_IPC>();
    m->SetBool(QStringLiteral("blnAutoLogonCheck"), checked);
    Send(m);
}

void TOperatorCommands::NewIPAddress(const QString& address) {
    if (Remote()) {
        auto m = std::make_shared<TNewIPAddress_IPC>();
        m->SetStr(QStringLiteral("NewIPAddress"), address);
        Send(m);
    }
    // Runs in both modes; in remote mode it runs after the message has been handed to Send.
    if (Local.NewIPAddress)
        Local.NewIPAddress(address);
}

bool TOperatorCommands::ExitConfirmed(bool guiStopService) {
    if (Remote() && guiStopService) {
        DebugLog(QStringLiteral("Stopping service at operator request"));
        auto stop = std::make_shared<TIPC_StopService>();
        stop->SetBool(QStringLiteral("blnForceRestart"), false);
        // The condition never becomes true, so events are pumped for the full 250 limit before
        // returning true. Only a failed send falls through to close this copy now.
        if (Send(stop)) {
            PumpEventsUntil([] { return false; }, 250);
            return true;
        }
    }
    if (Local.CloseVRQ)
        Local.CloseVRQ(false);
    return false;
}
