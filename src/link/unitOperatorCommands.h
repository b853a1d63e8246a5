#pragma once
// The station commands of the main window: the windowed server and the service copy carry them
// out themselves; the GUI copy sends them to the service copy over the link.

#include "unitIPCMessages.h"

#include <QString>
#include <functional>

// What the controller does when this copy carries a command out itself.
struct TOperatorTargets {
    std::function<void(const QString& identity)> CloseConnection;
    std::function<void()> CloseAllConnections;
    std::function<void()> LogonCheck;
    std::function<void()> LogoffAllStations;
    std::function<void()> RefreshComputerInformation;
    // The GUI copy's own part of a refresh (its station grids).
    std::function<void()> RefreshGrids;
    std::function<void(const QString& address)> NewIPAddress;
    std::function<void(bool terminate)> CloseVRQ;
};

class TOperatorCommands {
public:
    TOperatorTargets Local;
    // The way to the service copy; empty in a copy without a link. True when the message went
    // out.
    std::function<bool(const TIPCMessagePtr& message)> Send;
    bool Remote() const { return bool(Send); }

    // The connection of a list entry (its first eight characters); an empty entry does nothing.
    void Disconnect(const QString& listEntry);
    void DisconnectAll();
    void LogonCheck();
    void LogOffAll();
    void RefreshComputerInformation();
    // The automatic logon check box was changed by the operator.
    void AutoLogonCheck(bool checked);
    void NewIPAddress(const QString& address);
    // The operator confirmed Exit. True when the service copy was asked to stop: this copy then
    // closes when the link ends. Otherwise this copy closes now.
    bool ExitConfirmed(bool guiStopService);
};
