#pragma once
// Service control: the states the GUI copy knows, an interface over the system's service
// manager (systemd over D-Bus here, a double in tests), the bounded wait for a state and
// Service_Start.

#include <QString>
#include <functional>

enum class TServiceState {
    STOPPED,
    START_PENDING,
    STOP_PENDING,
    RUNNING,
    CONTINUE_PENDING,
    PAUSE_PENDING,
    PAUSED,
    UNKNOWN
};
QString ServiceStateName(TServiceState state);

// The name the GUI copy starts.
inline constexpr const char* kVRQServiceName = "HalvexVRQ";

class IServiceControl {
public:
    virtual ~IServiceControl() = default;
    virtual QString LocalMachineName() = 0;
    // False (with a debug line) when the service cannot be found or the manager not reached.
    virtual bool DoesServiceExist(const QString& machine, const QString& service) = 0;
    virtual TServiceState GetServiceState(const QString& machine, const QString& service) = 0;
    // Asks for the start; with wait, then waits for RUNNING (WaitForServiceState). False with
    // the reason in error when the manager refuses.
    virtual bool StartService(const QString& machine, const QString& service, bool wait,
                              QString* error) = 0;
};

// The clock of a wait: milliseconds from any fixed point and the pause between polls. Empty
// members are the monotonic clock and a pause that keeps events flowing; tests bring their own.
struct TWaitClock {
    std::function<qint64()> NowMs;
    std::function<void(int)> Pause;
};

// Waits for a state by polling: 3 reached, 2 no progress (the service is in neither a pending
// state nor the one wanted), 4 the limit passed. progress gets the number of polls so far.
int WaitForServiceState(IServiceControl& control, const QString& machine, const QString& service,
                        int limitSecs, TServiceState wanted, int pollMs = 500,
                        const std::function<void(int)>& progress = {},
                        const TWaitClock& clock = {});

// systemd over D-Bus (org.freedesktop.systemd1 on the system bus). "HalvexVRQ" is the unit
// "halvexvrq.service"; who may start it is the polkit rule's business.
class TServiceManager : public IServiceControl {
public:
    static constexpr int kWaitLimitSecs = 45;
    static QString UnitName(const QString& service);

    QString LocalMachineName() override;
    bool DoesServiceExist(const QString& machine, const QString& service) override;
    TServiceState GetServiceState(const QString& machine, const QString& service) override;
    bool StartService(const QString& machine, const QString& service, bool wait,
                      QString* error) override;
    std::function<void(int)> Progress;
    TWaitClock Clock;

    // systemd's ActiveState (and SubState) on the states above.
    static TServiceState StateOf(const QString& activeState, const QString& subState);
};

// Starts the service unless it already runs or starts; running tells which was found. Error
// text "Service <name> not installed." when there is no such service.
void Service_Start(IServiceControl& control, const QString& name, bool* running, QString* error);
