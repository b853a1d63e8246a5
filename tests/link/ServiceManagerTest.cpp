// Service_Start and the wait for a state, against a scripted service manager.
#include "unitServiceManager.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// States reported one query after another (the last one repeats); StartService is recorded.
class TServiceControlDouble : public IServiceControl {
public:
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
        bool running = !r.running;
        QString error = QStringLiteral("stale");
        Service_Start(sm, QString::fromLatin1(kVRQServiceName), &running, &error);
        EXPECT_EQ(running, r.running);
        EXPECT_EQ(error.toStdString(), r.error);
        EXPECT_EQ(sm.calls.contains(QStringLiteral("start HalvexVRQ")), r.started)
            << sm.calls.join(u',').toStdString();
        EXPECT_EQ(sm.calls.first(), QStringLiteral("exists frontdesk HalvexVRQ"));
    }
}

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

} // namespace
