/*
 * Reads and starts systemd units over the system D-Bus and maps their ActiveState onto
 * TServiceState. ReadUnit loads a unit and reads four of its properties, each with a separate Get
 * call. TServiceManager builds its existence check, state check and StartUnit request on it.
 * WaitForServiceState polls any IServiceControl until it sees the wanted state, a stall or the
 * time limit. Service_Start combines the existence check, the state check and a start request that
 * does not wait.
 */
#include "unitServiceManager.h"

#include "unitPumpEvents.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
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
    // A supplied NowMs replaces the monotonic timer for every reading, including the starting
    // point.
    const auto now = [&] { return clock.NowMs ? clock.NowMs() : timer.elapsed(); };
    const qint64 started = now();
    // The first poll never counts as a stall. A service found STOPPED on poll 1 while the caller
    // waits for RUNNING gets a second poll, and if still STOPPED there the result is 2. With
    // limitSecs 45, one that stays START_PENDING ends with 4 once more than 45000 ms have passed
    // since the first reading.
    for (int polls = 1;; ++polls) {
        const TServiceState s = control.GetServiceState(machine, service);
        if (progress)
            progress(polls);
        // The wanted state is tested before the pending test, so waiting for a pending state such
        // as START_PENDING returns 3 as soon as it shows.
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
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Bounds each blocking D-Bus call, and a state read makes up to five of them (LoadUnit and four
// property Gets).
constexpr int kCallTimeoutMs = 5000;

// One call to systemd, made directly: a QDBusInterface would first introspect the object, one
// more round trip per poll for an interface description that is never used.
QDBusMessage CallSystemd(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(args);
    return QDBusConnection::systemBus().call(call, QDBus::Block, kCallTimeoutMs);
}

// A reply counts as failed when it is anything but a method return or carries no arguments, so
// callers may take arguments().first() after this check passes.
bool Failed(const QDBusMessage& reply) {
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
}

struct TUnitInfo {
    bool ok = false;
    QString error;
    QString loadState;
    QString activeState;
    QString subState;
    quint32 jobId = 0; // the unit's queued or running job, 0 for none
};

// The ID of systemd's Job property, a (uo) of job ID and job path.
quint32 JobId(const QVariant& job) {
    // Anything but a D-Bus structure gives 0, and so does a structure of another signature. That
    // includes the empty QVariant left by a failed Get.
    if (job.metaType() != QMetaType::fromType<QDBusArgument>())
        return 0;
    const QDBusArgument arg = job.value<QDBusArgument>();
    if (arg.currentSignature() != QStringLiteral("(uo)"))
        return 0;
    quint32 id = 0;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> id >> path;
    arg.endStructure();
    return id;
}

// ok is true only when LoadState came back non-empty. error keeps the first failure met, and the
// other fields may be empty even when ok is true.
TUnitInfo ReadUnit(const QString& unit) {
    TUnitInfo info;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        info.error = bus.lastError().message().isEmpty() ? QStringLiteral("no system bus")
                                                         : bus.lastError().message();
        return info;
    }
    // LoadUnit answers for units that are not installed too (LoadState "not-found").
    const QDBusMessage loaded = CallSystemd(kPath, kManager, QStringLiteral("LoadUnit"), {unit});
    const QDBusObjectPath path =
        Failed(loaded) ? QDBusObjectPath() : loaded.arguments().first().value<QDBusObjectPath>();
    // A failed LoadUnit leaves a default path with an empty string. The read then ends with the
    // reply's error message, or with a fallback text when there is none.
    if (path.path().isEmpty()) {
        info.error = loaded.errorMessage().isEmpty() ? QStringLiteral("LoadUnit gave no unit")
                                                     : loaded.errorMessage();
        return info;
    }
    // A failed Get yields an empty QVariant, so that field becomes an empty string or job 0 while
    // the remaining properties are still read.
    const auto property = [&](const char* name) {
        const QDBusMessage reply = CallSystemd(path.path(), kProperties, QStringLiteral("Get"),
                                               {kUnit, QString::fromLatin1(name)});
        if (Failed(reply)) {
            if (info.error.isEmpty())
                info.error =
                    QString::fromLatin1(name) + QStringLiteral(": ") + reply.errorMessage();
            return QVariant();
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    };
    info.loadState = property("LoadState").toString();
    info.activeState = property("ActiveState").toString();
    info.subState = property("SubState").toString();
    info.jobId = JobId(property("Job"));
    info.ok = !info.loadState.isEmpty();
    if (!info.ok && info.error.isEmpty())
        info.error = QStringLiteral("no LoadState");
    return info;
}

} // namespace

// Lowercases the name, so "MyService" becomes "myservice.service".
QString TServiceManager::UnitName(const QString& service) {
    return service.toLower() + QStringLiteral(".service");
}

QString TServiceManager::LocalMachineName() {
    return ComputerName_str();
}

// Only ActiveState decides. "failed" counts as STOPPED like "inactive", and "maintenance" counts
// as PAUSED. Anything unlisted, an empty string included, gives UNKNOWN.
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

// The unit is always looked up on the local system bus, and machine only appears in the debug
// line. A unit that systemd reports as "not-found", or in any load state but "loaded", counts as
// missing.
bool TServiceManager::DoesServiceExist(const QString& machine, const QString& service) {
    const TUnitInfo info = ReadUnit(UnitName(service));
    if (info.ok && info.loadState == QStringLiteral("loaded"))
        return true;
    DebugLog(QStringLiteral("DoesServiceExist: error ") +
             (info.ok ? QStringLiteral("unit ") + info.loadState : info.error) +
             QStringLiteral("\r\n") + machine + u' ' + service);
    return false;
}

// Any failed read, whether of the bus, the unit or LoadState, gives UNKNOWN rather than STOPPED.
TServiceState TServiceManager::GetServiceState(const QString&, const QString& service) {
    const TUnitInfo info = ReadUnit(UnitName(service));
    if (!info.ok)
        return TServiceState::UNKNOWN;
    const TServiceState state = StateOf(info.activeState, info.subState);
    // A start job that waits for the units ordered before this one leaves the unit inactive
    // until it runs; the start is on its way all the same. (A stop job of a unit that is down
    // already ends as soon as it runs.)
    if (state == TServiceState::STOPPED && info.jobId != 0)
        return TServiceState::START_PENDING;
    return state;
}

// StartUnit in "replace" mode queues a start job and replaces a conflicting one. With wait,
// success means WaitForServiceState returned 3 within kWaitLimitSecs, polling every 500 ms with
// this object's Progress and Clock.
bool TServiceManager::StartService(const QString& machine, const QString& service, bool wait,
                                   QString* error) {
    const QDBusMessage job = CallSystemd(kPath, kManager, QStringLiteral("StartUnit"),
                                         {UnitName(service), QStringLiteral("replace")});
    if (Failed(job)) {
        if (error)
            *error = job.errorName() + QStringLiteral(": ") + job.errorMessage();
        return false;
    }
    if (wait)
        return WaitForServiceState(*this, machine, service, kWaitLimitSecs, TServiceState::RUNNING,
                                   500, Progress, Clock) == 3;
    return true;
}

// ---- Service_Start ---------------------------------------------------------------------------

void Service_Start(IServiceControl& control, const QString& name, bool* running, QString* error) {
    // running reports only what was found before any start request, so a service that this call
    // has just asked to start leaves it false.
    QString err;
    bool isRunning = false;
    const QString machine = control.LocalMachineName();
    // A missing service ends here with running false and the not-installed text, and nothing is
    // started.
    if (!control.DoesServiceExist(machine, name)) {
        err = QStringLiteral("Service ") + name + QStringLiteral(" not installed.");
    } else {
        const TServiceState state = control.GetServiceState(machine, name);
        isRunning = state == TServiceState::START_PENDING || state == TServiceState::RUNNING;
        const QString note = QStringLiteral("Service_Start: Service state on GUI startup was ") +
                             ServiceStateName(state);
        QString startError;
        // A START_PENDING service is not asked again. This covers a stopped unit whose start job
        // is queued behind others, which GetServiceState reports as START_PENDING.
        if (!isRunning && !control.StartService(machine, name, false, &startError))
            err = QStringLiteral("TInterProcessComm.Service_Start: ") + startError;
        DebugLog(note);
    }
    if (running)
        *running = isRunning;
    if (error)
        *error = err;
}
