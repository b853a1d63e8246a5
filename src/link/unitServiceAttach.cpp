/*
 * Tries the link's socket up to options.attempts times, keeping events flowing for pauseMs between
 * tries. Until a check finds the service running or starting, each failed try asks Service_Start
 * to start it. The text returned is whatever the last failure left, and it is cleared whenever the
 * link ends up connected.
 */
#include "unitServiceAttach.h"

#include "unitInterProcessComm.h"
#include "unitPumpEvents.h"
#include "unitServiceManager.h"

#include <exception>

QString ConnectToService_str(TInterProcessComm& link, const QString& socketPath,
                             IServiceControl& services,
                             const TConnectToServiceOptions& options) {
    QString error;
    bool serviceRunning = false;
    try {
        for (int attempt = 1; attempt <= options.attempts; ++attempt) {
            if (options.Progress)
                options.Progress(QStringLiteral("Attempting connection to VRQ Service...attempt ") +
                                 QString::number(attempt));
            error.clear();
            if (link.Connect(socketPath, &error) && link.Connected())
                break;
            // Once a check has found the service running or starting, later attempts only retry
            // the socket. After a start request that found it stopped, running stays false, so the
            // state is checked again on the next attempt.
            if (!serviceRunning) {
                QString startError;
                Service_Start(services, QString::fromLatin1(kVRQServiceName), &serviceRunning,
                              &startError);
                if (!startError.isEmpty()) {
                    error = startError;
                    break;
                }
            }
            if (attempt < options.attempts)
                PumpEventsUntil([] { return false; }, options.pauseMs);
        }
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (!link.Connected() && error.isEmpty())
        error = QStringLiteral("IPC Connection not made.");
    if (link.Connected())
        error.clear();
    return error;
}
