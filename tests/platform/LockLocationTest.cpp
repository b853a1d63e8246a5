// Where the locks of a copy live: machine-wide ones (the service's instance, the mutexes, the
// halvex.ini writes) in the run folder whoever runs the copy; per-user ones in the user's runtime
// folder; the previous-instance socket always beside its lock.
#include "IniFile.h"
#include "NamedMutex.h"
#include "PreviousInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/file.h>
#include <fcntl.h>
#include <memory>

namespace {

// Sets (or, with an empty value, unsets) an environment variable for one test.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QString& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~TScopedEnv() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

QString folderOf(const QString& path) {
    return QFileInfo(path).path();
}

QString uniqueName(const char* prefix) {
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

TEST(LockLocationTest, MachineLocksInTheRunFolder_UserLocksInTheRuntimeFolder_SocketBesideItsLock) {
    QTemporaryDir run;
    QTemporaryDir user;
    const TScopedEnv runEnv("HALVEX_RUN_FOLDER", run.path());
    const TScopedEnv userEnv("XDG_RUNTIME_DIR", user.path());
    const struct {
        const char* name;
        QString folder;
    } cases[] = {
        {"Global\\PREVINST:Halvex_VRQ-service", run.path()},
        {"Global\\MUTEX_NAME_VRQ_APPLICATION", run.path()},
        {"Global\\MUTEX_NAME_VRQ_SERVICE", run.path()},
        {"PREVINST:Halvex_VRQ", user.path()},
        {"PREVINST:Halvex_VRQ-gui", user.path()},
    };
    for (const auto& c : cases) {
        const QString name = QLatin1String(c.name);
        EXPECT_EQ(folderOf(TNamedMutex::LockFilePath(name)), c.folder) << c.name;
        EXPECT_EQ(folderOf(PreviousInstanceSocketPath(name)), c.folder) << c.name;
    }

    // Without a run folder the machine-wide names meet in /tmp, never in the user's folder.
    const TScopedEnv noRun("HALVEX_RUN_FOLDER", run.filePath(QStringLiteral("missing")));
    EXPECT_EQ(folderOf(TNamedMutex::LockFilePath(QLatin1String(cases[0].name))),
              QStringLiteral("/tmp"));
    EXPECT_EQ(folderOf(TIniFile::LockFilePath(user.filePath(QStringLiteral("halvex.ini")))),
              QStringLiteral("/tmp"));
}

TEST(LockLocationTest, IniWrites_LockInTheRunFolder_NotBesideTheFileNorThroughALink) {
    QTemporaryDir run;
    QTemporaryDir work;
    const TScopedEnv runEnv("HALVEX_RUN_FOLDER", run.path());
    const QString iniPath = work.filePath(QStringLiteral("halvex.ini"));
    TIniFile ini(iniPath);
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("-1")));
    const QStringList locks =
        QDir(run.path()).entryList({QStringLiteral("vrq-ini-*.lock")}, QDir::Files);
    ASSERT_EQ(locks.size(), 1) << locks.join(u' ').toStdString();
    EXPECT_EQ(run.filePath(locks.first()), TIniFile::LockFilePath(iniPath));
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("halvex.ini")})
        << "nothing beside the settings file";

    // A link planted where the lock goes is not followed: its target is never made.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QFile::remove(TIniFile::LockFilePath(iniPath)));
    ASSERT_TRUE(QFile::link(target, TIniFile::LockFilePath(iniPath)));
    EXPECT_TRUE(
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("7")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Misc"), QStringLiteral("LangID"), {}),
              QStringLiteral("7"));
    EXPECT_FALSE(QFile::exists(target));
}

// A holder that keeps the lock (a stopped process, a hostile member of the group) costs a
// writer a bounded wait and a refusal, never a frozen thread or a write without the lock.
TEST(LockLocationTest, IniWrites_LockHeldElsewhere_RefusedAfterABoundedWait) {
    QTemporaryDir run;
    QTemporaryDir work;
    const TScopedEnv runEnv("HALVEX_RUN_FOLDER", run.path());
    const QString iniPath = work.filePath(QStringLiteral("halvex.ini"));
    TIniFile ini(iniPath);
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("1")));
    const int holder =
        ::open(QFile::encodeName(TIniFile::LockFilePath(iniPath)).constData(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("2")));
    EXPECT_TRUE(ini.LastError().contains(QStringLiteral("another process holds the lock")))
        << ini.LastError().toStdString();
    ::close(holder);
    EXPECT_TRUE(
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("3")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Misc"), QStringLiteral("LangID"), {}),
              QStringLiteral("3"));
}

namespace {

// A first copy (platform_helper previous-instance) started with its own runtime folder.
std::unique_ptr<QProcess> startFirstCopy(const QString& name, const QString& runtimeFolder,
                                         const QString& runFolder) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    env.insert(QStringLiteral("HALVEX_RUN_FOLDER"), runFolder);
    p->setProcessEnvironment(env);
    p->start(qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/platform_helper"),
             {QStringLiteral("previous-instance"), name});
    return p;
}

bool readsLine(QProcess& p, const QByteArray& line, int timeoutMs = 10000) {
    while (!p.canReadLine())
        if (!p.waitForReadyRead(timeoutMs))
            return false;
    return p.readLine().trimmed() == line;
}

void stop(QProcess& p) {
    p.kill();
    p.waitForFinished(5000);
}

} // namespace

// A second start under another runtime folder (another login, sudo, the service manager):
// a per-user copy counts as first there and makes its own socket without touching the first
// copy's; the service's machine-wide lock stops it, and it still finds the first copy.
TEST(LockLocationTest, SecondStartWithAnotherRuntimeFolder_LeavesTheFirstCopyReachable) {
    QTemporaryDir run;
    QTemporaryDir firstUser;
    QTemporaryDir secondUser;
    for (const QString& name : {uniqueName("PREVINST:vrq_test_"),
                                QStringLiteral("Global\\") + uniqueName("PREVINST:vrq_test_")}) {
        SCOPED_TRACE(name.toStdString());
        const bool machineWide = name.startsWith(QStringLiteral("Global\\"));
        auto first = startFirstCopy(name, firstUser.path(), run.path());
        ASSERT_TRUE(readsLine(*first, "listening")) << first->readAllStandardError().constData();

        auto second = startFirstCopy(name, secondUser.path(), run.path());
        if (machineWide) {
            ASSERT_TRUE(second->waitForFinished(10000));
            EXPECT_EQ(second->exitCode(), 3) << "the second copy must not own the lock";
        } else {
            EXPECT_TRUE(readsLine(*second, "listening")) << "its own lock, its own socket";
        }

        {
            const TScopedEnv runEnv("HALVEX_RUN_FOLDER", run.path());
            const TScopedEnv userEnv("XDG_RUNTIME_DIR", firstUser.path());
            EXPECT_TRUE(QFile::exists(PreviousInstanceSocketPath(name)));
            EXPECT_TRUE(ActivatePreviousInstance(name));
        }
        if (machineWide) {
            // Reached from the other runtime folder too.
            const TScopedEnv runEnv("HALVEX_RUN_FOLDER", run.path());
            const TScopedEnv userEnv("XDG_RUNTIME_DIR", secondUser.path());
            EXPECT_TRUE(ActivatePreviousInstance(name));
        }
        EXPECT_TRUE(readsLine(*first, "activated"));
        stop(*second);
        stop(*first);
    }
}
