// Service_Start, the wait for a state and the GUI copy's connection attempts, against a
// scripted service manager.
#include "unitInterProcessComm.h"
#include "unitServiceAttach.h"
#include "unitServiceManager.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// States reported one query after another (the last one repeats); StartService is recorded.
class TServiceControlDouble : public IServiceControl {
public:
    // Each field scripts one answer of the service manager. refuseStart, when not empty, makes
    // StartService fail with it as the error text.
    bool exists = true;
    QList<TServiceState> states{TServiceState::STOPPED};
    QString refuseStart;
    QStringList calls;

    QString LocalMachineName() override { return QStringLiteral("frontdesk"); }
    bool DoesServiceExist(const QString& machine, const QString& service) override {
        calls << QStringLiteral("exists ") + machine + u' ' + service;
        return exists;
    }
    TServiceState GetServiceState(const QString&, const QString&) override {
        calls << QStringLiteral("state");
        // States are consumed one per query, but the last one is kept, so a one-element list
        // answers the same state for ever.
        return states.size() > 1 ? states.takeFirst() : states.first();
    }
    bool StartService(const QString&, const QString& service, bool wait, QString* error) override {
        calls << QStringLiteral("start ") + service + (wait ? QStringLiteral(" wait") : QString());
        if (!refuseStart.isEmpty()) {
            *error = refuseStart;
            return false;
        }
        return true;
    }
};

// Only a stopped or stopping service is started. running reports a service already running or
// starting, so a start issued here leaves it false. Errors name the missing service, or carry the
// manager's text after a prefix naming the caller.
TEST(ServiceStart, EachStateOfTheService_StartsOnlyWhenNeeded) {
    const struct {
        const char* name;
        bool exists;
        TServiceState state;
        const char* refuse;
        bool running;
        bool started;
        const char* error;
    } rows[] = {
        {"not installed", false, TServiceState::STOPPED, "", false, false,
         "Service HalvexVRQ not installed."},
        {"stopped", true, TServiceState::STOPPED, "", false, true, ""},
        {"starting", true, TServiceState::START_PENDING, "", true, false, ""},
        {"running", true, TServiceState::RUNNING, "", true, false, ""},
        {"stopping", true, TServiceState::STOP_PENDING, "", false, true, ""},
        {"start refused", true, TServiceState::STOPPED,
         "org.freedesktop.DBus.Error.AccessDenied: no", false, true,
         "TInterProcessComm.Service_Start: org.freedesktop.DBus.Error.AccessDenied: no"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TServiceControlDouble sm;
        sm.exists = r.exists;
        sm.states = {r.state};
        sm.refuseStart = QString::fromLatin1(r.refuse);
        // running and error are preset to wrong values so that the test proves Service_Start
        // writes both on every path, clearing error on success.
        bool running = !r.running;
        QString error = QStringLiteral("stale");
        Service_Start(sm, QString::fromLatin1(kVRQServiceName), &running, &error);
        EXPECT_EQ(running, r.running);
        EXPECT_EQ(error.toStdString(), r.error);
        EXPECT_EQ(sm.calls.contains(QStringLiteral("start HalvexVRQ")), r.started)
            << sm.calls.join(u',').toStdString();
        // The first question is always whether the service exists on the local machine's name.
        EXPECT_EQ(sm.calls.first(), QStringLiteral("exists frontdesk HalvexVRQ"));
    }
}

// The answer is 3 when RUNNING is reached, 2 when the service drops back to STOPPED while
// starting, and 4 when the zero-second limit runs out. Progress receives a positive poll count in
// each case.
TEST(ServiceStart, WaitForState_ReachedStalledOrOutOfTime) {
    using S = TServiceState;
    const struct {
        const char* name;
        QList<S> states;
        int limitSecs;
        int answer;
    } rows[] = {
        {"reaches running", {S::STOPPED, S::START_PENDING, S::START_PENDING, S::RUNNING}, 5, 3},
        {"fails while starting", {S::START_PENDING, S::STOPPED}, 5, 2},
        {"never gets there", {S::START_PENDING}, 0, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TServiceControlDouble sm;
        sm.states = r.states;
        int lastProgress = 0;
        EXPECT_EQ(WaitForServiceState(sm, QStringLiteral("m"), QStringLiteral("HalvexVRQ"),
                                      r.limitSecs, S::RUNNING, 1,
                                      [&](int polls) { lastProgress = polls; }),
                  r.answer);
        EXPECT_GT(lastProgress, 0);
    }
}

// systemd's active and sub states map onto the service states: failed and inactive both count as
// STOPPED, and an unknown state is named UNKNOWN. The unit name is lower-cased and given a
// .service suffix.
TEST(ServiceStart, SystemdStates_MapOntoTheServiceStates) {
    EXPECT_EQ(TServiceManager::StateOf(QStringLiteral("active"), QStringLiteral("running")),
              TServiceState::RUNNING);
    EXPECT_EQ(TServiceManager::StateOf(QStringLiteral("activating"), QStringLiteral("start")),
              TServiceState::START_PENDING);
    EXPECT_EQ(TServiceManager::StateOf(QStringLiteral("deactivating"), QString()),
              TServiceState::STOP_PENDING);
    EXPECT_EQ(TServiceManager::StateOf(QStringLiteral("failed"), QString()),
              TServiceState::STOPPED);
    EXPECT_EQ(TServiceManager::StateOf(QStringLiteral("inactive"), QString()),
              TServiceState::STOPPED);
    EXPECT_EQ(ServiceStateName(TServiceManager::StateOf(QStringLiteral("odd"), QString())),
              QStringLiteral("UNKNOWN"));
    EXPECT_EQ(TServiceManager::UnitName(QStringLiteral("HalvexVRQ")),
              QStringLiteral("halvexvrq.service"));
}

TEST(ServiceStart, ConnectToService_StartsAStoppedServiceOnceAndAttaches) {
    IPC_RegisterAllClasses();
    const struct {
        const char* name;
        bool exists;
        TServiceState state;
        // A stopped service is started by the first attempt, and the second attempt attaches. A
        // service that is not installed ends after one attempt. One that never listens uses all
        // three attempts, then reports the socket error.
        bool listening;      // the service copy listens from the start
        bool listensOnStart; // it listens once it was started
        int starts;
        int attempts;      // attempts seen
        const char* error; // start of the error text; "" when attached
    } rows[] = {
        {"running and listening", true, TServiceState::RUNNING, true, false, 0, 1, ""},
        {"stopped, started by the first attempt", true, TServiceState::STOPPED, false, true, 1, 2,
         ""},
        {"not installed", false, TServiceState::STOPPED, false, false, 0, 1,
         "Service HalvexVRQ not installed."},
        {"running but never listening", true, TServiceState::RUNNING, false, false, 0, 3,
         "Failed to access the server socket at IP Address /"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets its own socket path in a temporary folder that is removed with the row.
        const QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("vrq-link"));
        TInterProcessComm service(false, {}, {});
        QString error;
        // An ASSERT inside the lambda returns only from the lambda, but it still fails the test.
        const auto listen = [&] { ASSERT_TRUE(service.Connect(path, &error)); };
        if (r.listening)
            listen();
        // onStart runs before the start is recorded, so the service copy is already listening when
        // the next attempt connects.
        struct Double : TServiceControlDouble {
            std::function<void()> onStart;
            bool StartService(const QString& m, const QString& s, bool wait, QString* e) override {
                if (onStart)
                    onStart();
                return TServiceControlDouble::StartService(m, s, wait, e);
            }
        } sm;
        sm.exists = r.exists;
        sm.states = {r.state};
        if (r.listensOnStart)
            sm.onStart = listen;
        TInterProcessComm gui(true, {}, {});
        TConnectToServiceOptions options;
        options.attempts = 3;
        options.pauseMs = 10;
        QStringList captions;
        options.Progress = [&](const QString& c) { captions << c; };
        const QString result = ConnectToService_str(gui, path, sm, options);
        if (*r.error)
            EXPECT_TRUE(result.startsWith(QString::fromLatin1(r.error))) << result.toStdString();
        else
            EXPECT_TRUE(result.isEmpty()) << result.toStdString();
        // An empty result and an attached GUI must go together.
        EXPECT_EQ(result.isEmpty(), gui.Connected());
        EXPECT_EQ(int(sm.calls.count(QStringLiteral("start HalvexVRQ"))), r.starts);
        // Progress is called once per attempt, and the last caption carries the number of the last
        // attempt.
        ASSERT_EQ(captions.size(), r.attempts);
        EXPECT_EQ(captions.last(),
                  QStringLiteral("Attempting connection to VRQ Service...attempt ") +
                      QString::number(r.attempts));
    }
}

} // namespace
