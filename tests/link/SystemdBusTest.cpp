// TServiceManager over D-Bus against a mocked systemd on a private system bus, which
// systemd_bus_mock.py starts before it runs this program. The units are scripted through the
// mock's SetUnit; the manager's calls are read back from the mock's record.
#include "unitServiceManager.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace {

// The mock answers on systemd's bus name and manager path, so the manager under test reaches it as
// it would reach systemd; the test's own control calls go to the same object under a separate
// interface.
const QString kSystemd = QStringLiteral("org.freedesktop.systemd1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/systemd1");

// GoogleTest builds a fresh fixture for each test, so each test gets its own m_manager and begins
// with an empty call record.
class SystemdOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped when VRQ_SYSTEMD_MOCK is unset or empty, because the system bus would then be
        // the host's own and the rows could not script its units.
        if (qEnvironmentVariableIsEmpty("VRQ_SYSTEMD_MOCK"))
            GTEST_SKIP() << "runs under tests/link/systemd_bus_mock.py, which starts the bus";
        // A failed ASSERT in SetUp returns from it, and GoogleTest then does not run the test
        // body; the message carries the connection's last error.
        ASSERT_TRUE(QDBusConnection::systemBus().isConnected())
            << QDBusConnection::systemBus().lastError().message().toStdString();
        // The mock outlives each test in this process, so its record still holds the calls of
        // earlier tests until it is cleared here.
        MockCall(QStringLiteral("ClearCalls"));
    }

    // Blocks for up to 5000 ms; an error or a timeout fails the test without stopping it, and the
    // reply is still returned, so callers must cope with a reply that carries no arguments.
    static QDBusMessage MockCall(const QString& method, const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kSystemd, kManagerPath, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(args);
        // QDBus::Block waits without entering the event loop, so no other bus traffic is
        // dispatched while the mock answers.
        const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    // The unit as systemd would report it, without a job; after is the ActiveState a StartUnit
    // leaves, "queued" for a start job that waits, or "denied" for polkit's refusal.
    static void SetUnit(const QString& unit, const char* loadState, const char* activeState,
                        const char* after = "active") {
        // The mock takes four strings in this order: unit name, load state, active state, and the
        // state a StartUnit leaves.
        MockCall(QStringLiteral("SetUnit"),
                 {unit, QString::fromLatin1(loadState), QString::fromLatin1(activeState),
                  QString::fromLatin1(after)});
    }

    // The arguments of every call of method on the manager since the last ClearCalls.
    static QList<QStringList> CallsOf(const char* method) {
        // The reply's first argument is an array of structures, each a quint64 stamp followed by
        // an array of variants; each inner array becomes one QStringList, so
        // StartUnit("x.service", "replace") is read as {"x.service", "replace"}.
        const QDBusMessage reply =
            MockCall(QStringLiteral("GetMethodCalls"), {QString::fromLatin1(method)});
        QList<QStringList> calls;
        // A reply without arguments yields no calls instead of reading past the end, and the
        // caller's comparison then shows the empty text.
        if (reply.arguments().isEmpty())
            return calls;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        // Each begin must be paired with its end in the nesting order of the signature; otherwise
        // the reader loses its place for the next element.
        list.beginArray();
        while (!list.atEnd()) {
            quint64 when = 0;
            QStringList args;
            list.beginStructure();
            // The stamp is read only to move past the structure's first field; it is never
            // compared.
            list >> when;
            list.beginArray();
            while (!list.atEnd()) {
                QDBusVariant arg;
                list >> arg;
                // Arguments are compared as text; the unit and mode of LoadUnit and StartUnit are
                // strings already.
                args << arg.variant().toString();
            }
            list.endArray();
            list.endStructure();
            calls << args;
        }
        list.endArray();
        return calls;
    }

    // The calls as text, "unit mode | unit mode", for readable failures.
    static std::string Joined(const QList<QStringList>& calls) {
        QStringList lines;
        for (const QStringList& c : calls)
            lines << c.join(u' ');
        return lines.join(QStringLiteral(" | ")).toStdString();
    }

    // The tests replace its Clock and Progress hooks where time or progress matters.
    TServiceManager m_manager;
};

// The expected LoadUnit argument is the service name lower-cased plus ".service", so "VrqLoaded"
// must produce exactly one LoadUnit("vrqloaded.service"). The ClearCalls before the check keeps
// SetUnit's own traffic out of the count.
TEST_F(SystemdOnBus, UnitLookup_OnlyALoadedUnitExists) {
    const struct {
        const char* service;
        const char* loadState; // nullptr: the name was never seen, systemd loads it now
        bool exists;
    } rows[] = {
        {"VrqLoaded", "loaded", true},
        {"VrqNoUnitFile", "not-found", false},
        {"VrqBrokenUnitFile", "bad-setting", false},
        {"VrqNeverSeen", nullptr, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.service);
        const QString service = QString::fromLatin1(r.service);
        const QString unit = service.toLower() + QStringLiteral(".service");
        // The row with no load state is never scripted, so the mock sees that name for the first
        // time during the lookup itself.
        if (r.loadState)
            SetUnit(unit, r.loadState, "inactive");
        MockCall(QStringLiteral("ClearCalls"));
        EXPECT_EQ(m_manager.DoesServiceExist(QStringLiteral("frontdesk"), service), r.exists);
        EXPECT_EQ(Joined(CallsOf("LoadUnit")), unit.toStdString());
    }
}

// States are compared through ServiceStateName so that a failure prints readable names.
// "half-open" and the empty string stand for states outside the mapping and must give UNKNOWN.
TEST_F(SystemdOnBus, ActiveStates_MapOntoTheServiceStates) {
    using S = TServiceState;
    const struct {
        const char* activeState;
        S state;
    } rows[] = {
        {"active", S::RUNNING},
        {"reloading", S::RUNNING},
        {"refreshing", S::RUNNING},
        {"inactive", S::STOPPED},
        {"failed", S::STOPPED},
        {"activating", S::START_PENDING},
        {"deactivating", S::STOP_PENDING},
        {"maintenance", S::PAUSED},
        {"half-open", S::UNKNOWN},
        {"", S::UNKNOWN},
    };
    const QString unit = QStringLiteral("vrqstates.service");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.activeState);
        SetUnit(unit, "loaded", r.activeState);
        // "VrqStates" must resolve to the unit scripted above, so this also depends on the
        // manager's lower-casing of the service name.
        EXPECT_EQ(
            ServiceStateName(m_manager.GetServiceState(QString(), QStringLiteral("VrqStates")))
                .toStdString(),
            ServiceStateName(r.state).toStdString());
    }
}

// Every row, refused ones included, expects exactly one StartUnit in "replace" mode. A refusal's
// error text is the D-Bus error name, ": ", then the message. The unit stays inactive after a
// refusal, so its later state is STOPPED; a "queued" start leaves START_PENDING.
TEST_F(SystemdOnBus, StartUnit_ReplaceModeAndTheManagersRefusalInTheError) {
    const struct {
        const char* service;
        const char* loadState;
        const char* after;
        bool started;
        const char* error;
        TServiceState then;
    } rows[] = {
        {"VrqStartable", "loaded", "active", true, "", TServiceState::RUNNING},
        {"VrqBehindOthers", "loaded", "queued", true, "", TServiceState::START_PENDING},
        {"VrqNotInstalled", "not-found", "active", false,
         "org.freedesktop.systemd1.NoSuchUnit: Unit vrqnotinstalled.service not found.",
         TServiceState::STOPPED},
        {"VrqNotAllowed", "loaded", "denied", false,
         "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired: Interactive "
         "authentication required.",
         TServiceState::STOPPED},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.service);
        const QString service = QString::fromLatin1(r.service);
        const QString unit = service.toLower() + QStringLiteral(".service");
        SetUnit(unit, r.loadState, "inactive", r.after);
        MockCall(QStringLiteral("ClearCalls"));
        QString error;
        // With waiting off, StartService returns after the single StartUnit, so the state read
        // next is the one that StartUnit left.
        EXPECT_EQ(m_manager.StartService(QString(), service, false, &error), r.started);
        EXPECT_EQ(error.toStdString(), r.error);
        EXPECT_EQ(Joined(CallsOf("StartUnit")), unit.toStdString() + " replace");
        EXPECT_EQ(ServiceStateName(m_manager.GetServiceState(QString(), service)).toStdString(),
                  ServiceStateName(r.then).toStdString());
    }
}

// Service_Start must first look the unit up, refuse one that is not installed, and start it only
// when it is neither active, nor activating, nor behind a waiting start job. Failed and
// deactivating units do get a start. The out-parameter running is true when the unit is already
// running or on its way.
TEST_F(SystemdOnBus, ServiceStart_StartsOnlyAnInstalledServiceThatIsNotOnItsWay) {
    const struct {
        const char* name;
        const char* loadState;
        const char* activeState;
        bool startQueued; // an earlier start waits as a job, the unit still inactive
        bool running;
        bool started;
        const char* error;
    } rows[] = {
        {"not installed", "not-found", "inactive", false, false, false,
         "Service HalvexVRQ not installed."},
        {"stopped", "loaded", "inactive", false, false, true, ""},
        {"failed before", "loaded", "failed", false, false, true, ""},
        {"stopping", "loaded", "deactivating", false, false, true, ""},
        {"start job waiting", "loaded", "inactive", true, true, false, ""},
        {"starting", "loaded", "activating", false, true, false, ""},
        {"running", "loaded", "active", false, true, false, ""},
    };
    const QString unit = QStringLiteral("halvexvrq.service");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Only the queued row makes its preparatory start wait as a job; every other row lets a
        // start reach "active".
        SetUnit(unit, r.loadState, r.activeState, r.startQueued ? "queued" : "active");
        // This earlier start comes before ClearCalls, so only a second StartUnit from
        // Service_Start would show up in the record. A failed ASSERT here ends the whole test, not
        // just this row.
        if (r.startQueued) {
            ASSERT_TRUE(m_manager.StartService(QString(), QString::fromLatin1(kVRQServiceName),
                                               false, nullptr));
        }
        MockCall(QStringLiteral("ClearCalls"));
        // Both out-parameters begin at values that differ from what the row expects, so a row
        // passes only if Service_Start actually writes them.
        bool running = !r.running;
        QString error = QStringLiteral("stale");
        Service_Start(m_manager, QString::fromLatin1(kVRQServiceName), &running, &error);
        EXPECT_EQ(running, r.running);
        EXPECT_EQ(error.toStdString(), r.error);
        EXPECT_EQ(Joined(CallsOf("StartUnit")), r.started ? "halvexvrq.service replace" : "");
        // Every row, the not-installed one included, must look the unit up.
        EXPECT_FALSE(CallsOf("LoadUnit").isEmpty());
    }
}

// Polls every half second, on a clock that only moves when the wait pauses; the unit changes
// when the clock reaches changeAtMs. The limit is checked after each poll, so the last poll
// comes half a second past it.
TEST_F(SystemdOnBus, StartAndWait_GivesUpAfterFortyFiveSecondsOnATestClock) {
    // Polls come 500 ms apart, so a change at changeAtMs is seen on poll changeAtMs/500 + 1: 10000
    // ms gives 21 polls and 3000 ms gives 7. With a 45 s limit the last poll lands at 45500 ms,
    // poll 92, and that poll's state still decides started.
    const struct {
        const char* name;
        const char* afterStart;
        const char* changeTo; // nullptr: no change
        qint64 changeAtMs;
        bool started;
        int polls;
        qint64 endMs;
    } rows[] = {
        {"running as the start returns", "active", nullptr, 0, true, 1, 0},
        {"running after 10 s", "activating", "active", 10000, true, 21, 10000},
        {"failed after 3 s", "activating", "failed", 3000, false, 7, 3000},
        {"start job waits 2 s for others", "queued", "active", 2000, true, 5, 2000},
        {"running at the poll past 45 s", "activating", "active", 45500, true, 92, 45500},
        {"never leaves activating", "activating", nullptr, 0, false, 92, 45500},
    };
    // The rows' 92 polls and 45500 ms follow from this limit, so they must be recomputed if it
    // changes.
    ASSERT_EQ(TServiceManager::kWaitLimitSecs, 45);
    const QString unit = QStringLiteral("vrqwait.service");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SetUnit(unit, "loaded", "inactive", r.afterStart);
        MockCall(QStringLiteral("ClearCalls"));
        qint64 now = 1000000; // any start; only differences count
        const qint64 start = now;
        QList<int> pauses;
        // NowMs returns the captured counter, and Pause advances it by the requested amount
        // instead of sleeping, so 45 s of waiting takes no real time.
        m_manager.Clock.NowMs = [&] { return now; };
        m_manager.Clock.Pause = [&](int ms) {
            pauses << ms;
            now += ms;
            // The change fires only when the clock lands exactly on changeAtMs, which works
            // because each row's value is a multiple of 500.
            if (r.changeTo && now - start == r.changeAtMs)
                SetUnit(unit, "loaded", r.changeTo, r.afterStart);
        };
        int lastProgress = 0;
        // Progress is handed the running poll count; the last value it receives must equal the
        // row's number of polls.
        m_manager.Progress = [&](int polls) { lastProgress = polls; };
        QString error;
        EXPECT_EQ(m_manager.StartService(QString(), QStringLiteral("VrqWait"), true, &error),
                  r.started);
        // Even the rows that end without a running unit expect no error text from a wait that
        // gives up.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(now - start, r.endMs);
        EXPECT_EQ(lastProgress, r.polls);
        EXPECT_EQ(pauses, QList<int>(r.polls - 1, 500));
        EXPECT_EQ(Joined(CallsOf("StartUnit")), unit.toStdString() + " replace");
        // One LoadUnit per poll and no other lookups, so the count equals the number of polls.
        EXPECT_EQ(CallsOf("LoadUnit").size(), r.polls);
    }
}

} // namespace
