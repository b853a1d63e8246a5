#pragma once
// The GUI copy's attachment to the service copy: up to ten connection attempts on the link's
// socket, starting the service once when it is found neither running nor starting.

#include <QString>
#include <functional>

class IServiceControl;
class TInterProcessComm;

struct TConnectToServiceOptions {
    int attempts = 10;
    int pauseMs = 2000;
    // Gets "Attempting connection to VRQ Service...attempt n" before each attempt.
    std::function<void(const QString& caption)> Progress;
};

// Runs the attempts; the error text (empty when the link is up).
QString ConnectToService_str(TInterProcessComm& link, const QString& socketPath,
                             IServiceControl& services,
                             const TConnectToServiceOptions& options = {});
