#include "unitServiceManager.h"

#include "unitPumpEvents.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>

QString ServiceStateName(TServiceState state) {
    switch (state) {
    case TServiceState::STOPPED:
        return QStringLiteral("STOPPED");
    case TServiceState::START_PENDING:
        return QStringLiteral("START_PENDING");
    case TServiceState::STOP_PENDING:
        return QStringLiteral("STOP_PENDING");
    case TServiceState::RUNNING:
        return QStringLiteral("RUNNING");
    case TServiceState::CONTINUE_PENDING:
        return QStringLiteral("CONTINUE_PENDING");
    case TServiceState::PAUSE_PENDING:
        return QStringLiteral("PAUSE_PENDING");
    case TServiceState::PAUSED:
        return QStringLiteral("PAUSED");
    case TServiceState::UNKNOWN:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

int WaitForServiceState(IServiceControl& control, const QString& machine, const QString& service,
                        int limitSecs, TServiceState wanted, int pollMs,
                        const std::function<void(int)>& progress, const TWaitClock& clock) {
    QElapsedTimer timer;
    timer.start();
    const auto now = [&] { return clock.NowMs ? clock.NowMs() : timer.elapsed(); };
    const qint64 started = now();
    for (int polls = 1;; ++polls) {
        const TServiceState s = control.GetServiceState(machine, service);
        if (progress)
            progress(polls);
        if (s == wanted)
            return 3;
        // systemd reports no checkpoint; a service that is not on its way has stopped moving.
        const bool pending =
            s == TServiceState::START_PENDING || s == TServiceState::STOP_PENDING ||
            s == TServiceState::CONTINUE_PENDING || s == TServiceState::PAUSE_PENDING;
        if (!pending && polls > 1)
            return 2;
        if (now() - started > qint64(limitSecs) * 1000)
            return 4;
        if (clock.Pause)
            clock.Pause(std::max(1, pollMs));
        else
            PumpEventsUntil([] { return false; }, std::max(1, pollMs));
    }
}

// ---- systemd -------------------------------------------------------------------------------

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kUnit = QStringLiteral("org.freedesktop.systemd1.Unit");
constexpr int kCallTimeoutMs = 5000;

struct TUnitInfo {
    bool ok = false;
    QString error;
    QString loadState;
    QString activeState;
    QString subState;
};

TUnitInfo ReadUnit(const QString& unit) {
    TUnitInfo info;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        info.error = bus.lastError().message().isEmpty() ? QStringLiteral("no system bus")
                                                         : bus.lastError().message();
        return info;
    }
    QDBusInterface manager(kService, kPath, kManager, bus);
    manager.setTimeout(kCallTimeoutMs);
    // LoadUnit answers for units that are not installed too (LoadState "not-found").
    const QDBusReply<QDBusObjectPath> path = manager.call(QStringLiteral("LoadUnit"), unit);
    if (!path.isValid()) {
        info.error = path.error().message();
        return info;
    }
    QDBusInterface u(kService, path.value().path(), kUnit, bus);
    u.setTimeout(kCallTimeoutMs);
    info.loadState = u.property("LoadState").toString();
    info.activeState = u.property("ActiveState").toString();
    info.subState = u.property("SubState").toString();
    info.ok = !info.loadState.isEmpty();
    if (!info.ok)
        info.error = u.lastError().message();
    return info;
}

} // namespace

QString TServiceManager::UnitName(const QString& service) {
    return service.toLower() + QStringLiteral(".service");
}

QString TServiceManager::LocalMachineName() {
    return ComputerName_str();
}

TServiceState TServiceManager::StateOf(const QString& activeState, const QString& /*subState*/) {
    if (activeState == QStringLiteral("active") || activeState == QStringLiteral("reloading") ||
        activeState == QStringLiteral("refreshing"))
        return TServiceState::RUNNING;
    if (activeState == QStringLiteral("activating"))
        return TServiceState::START_PENDING;
    if (activeState == QStringLiteral("deactivating"))
        return TServiceState::STOP_PENDING;
    if (activeState == QStringLiteral("inactive") || activeState == QStringLiteral("failed"))
        return TServiceState::STOPPED;
    if (activeState == QStringLiteral("maintenance"))
        return TServiceState::PAUSED;
    return TServiceState::UNKNOWN;
}

bool TServiceManager::DoesServiceExist(const QString& machine, const QString& service) {
    const TUnitInfo info = ReadUnit(UnitName(service));
    if (info.ok && info.loadState == QStringLiteral("loaded"))
        return true;
    DebugLog(QStringLiteral("DoesServiceExist: error ") +
             (info.ok ? QStringLiteral("unit ") + info.loadState : info.error) +
             QStringLiteral("\r\n") + machine + u' ' + service);
    return false;
}

TServiceState TServiceManager::GetServiceState(const QString&, const QString& service) {
    const TUnitInfo info = ReadUnit(UnitName(service));
    return info.ok ? StateOf(info.activeState, info.subState) : TServiceState::UNKNOWN;
}

bool TServiceManager::StartService(const QString& machine, const QString& service, bool wait,
                                   QString* error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    QDBusInterface manager(kService, kPath, kManager, bus);
    manager.setTimeout(kCallTimeoutMs);
    const QDBusReply<QDBusObjectPath> job =
        manager.call(QStringLiteral("StartUnit"), UnitName(service), QStringLiteral("replace"));
    if (!job.isValid()) {
        if (error)
            *error = job.error().name() + QStringLiteral(": ") + job.error().message();
        return false;
    }
    if (wait)
        return WaitForServiceState(*this, machine, service, kWaitLimitSecs, TServiceState::RUNNING,
                                   500, Progress, Clock) == 3;
    return true;
}

// ---- Service_Start ---------------------------------------------------------------------------

void Service_Start(IServiceControl& control, const QString& name, bool* running, QString* error) {
    QString err;
    bool isRunning = false;
    const QString machine = control.LocalMachineName();
    if (!control.DoesServiceExist(machine, name)) {
        err = QStringLiteral("Service ") + name + QStringLiteral(" not installed.");
    } else {
        const TServiceState state = control.GetServiceState(machine, name);
        isRunning = state == TServiceState::START_PENDING || state == TServiceState::RUNNING;
        const QString note = QStringLiteral("Service_Start: Service state on GUI startup was ") +
                             ServiceStateName(state);
        QString startError;
        if (!isRunning && !control.StartService(machine, name, false, &startError))
            err = QStringLiteral("TInterProcessComm.Service_Start: ") + startError;
        DebugLog(note);
    }
    if (running)
        *running = isRunning;
    if (error)
        *error = err;
}
