// `Halvex_VRQ --service` started as its unit starts it (no VRQ_UNATTENDED): a start that cannot
// go on ends at once with a non-zero status and one line that says why; a start that can tells
// its service manager when it serves, how many stations it has and that its main loop runs, and
// the pings stop while the process is held. None of it touches halvex.ini.
#include "IniFile.h"
#include "ServiceCopyFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString IniPath(const TProgramFixture& site) {
    return site.WorkPath() + QStringLiteral("/halvex.ini");
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// As text, so a failure shows the lines that differ.
std::string IniContents(const TProgramFixture& site) {
    return FileBytes(IniPath(site)).toStdString();
}

// What a site that has been served from before already holds, so a start that fails early has
// nothing new to write.
void PrimeIni(const TProgramFixture& site) {
    TIniFile ini(IniPath(site));
    ini.WriteString(QStringLiteral("Trace"), QStringLiteral("Halvex_VRQ"), QStringLiteral("False"));
    ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("-1"));
    ini.WriteString(QStringLiteral("Mutexes"), QStringLiteral("ServiceVRQ"),
                    QStringLiteral("Global\\MUTEX_NAME_VRQ_SERVICE"));
}

// The lines of a profile outside one section.
std::string LinesOutside(const std::string& text, const QByteArray& section) {
    std::string out;
    bool inside = false;
    for (const QByteArray& raw : QByteArray::fromStdString(text).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('['))
            inside = line.compare('[' + section + ']', Qt::CaseInsensitive) == 0;
        if (!inside)
            out += line.toStdString() + '\n';
    }
    return out;
}

struct TEnded {
    bool finished = false;
    int exitCode = -1;
    qint64 ms = 0;
    QByteArray err;
};

// Runs the service copy until it ends by itself (killed after limitMs), stderr apart.
TEnded RunService(const TProgramFixture& site, const QProcessEnvironment& changes = {},
                  int limitMs = 60000, const QStringList& args = {QStringLiteral("--service")}) {
    QProcessEnvironment env = site.Environment();
    env.remove(QStringLiteral("VRQ_UNATTENDED"));
    for (const QString& k : changes.keys())
        env.insert(k, changes.value(k));
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(site.BinDir() + QStringLiteral("/Halvex_VRQ"), args);
    TEnded r;
    r.finished = p.waitForFinished(limitMs);
    r.ms = clock.elapsed();
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError();
    return r;
}

QByteArray LineWith(const QByteArray& text, const QByteArray& part) {
    for (const QByteArray& line : text.split('\n'))
        if (line.contains(part))
            return line;
    return {};
}

struct TDatabaseCase {
    const char* name;
    const char* file;     // in the site folder
    bool garbage;         // replaced by bytes that are no database, else removed
    const char* expected; // what the line says after the file's name
};

} // namespace

// The unit starts it without anyone to answer a box: it used to wait for ever on an invisible
// one, and systemd reported it running.
TEST(ServiceStartTest, DatabasesNotAttached_EndsNonZeroAtOnceWithOneLineNamingTheFile) {
    const TDatabaseCase cases[] = {
        {"main database missing", "halvexdatav2.GDB", false, " does not exist"},
        {"log database missing", "halvexlogv2.GDB", false, " does not exist"},
        {"main file no database", "halvexdatav2.GDB", true, " cannot be opened: "},
    };
    for (const TDatabaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        TProgramFixture site;
        ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
        PrimeIni(site);
        const QString file = site.SitePath() + u'/' + QLatin1String(c.file);
        if (c.garbage) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(64 * 1024, 'x'));
        } else {
            ASSERT_TRUE(QFile::remove(file));
        }
        const std::string before = IniContents(site);

        const TEnded r = RunService(site);
        ASSERT_TRUE(r.finished) << "still running after a minute:\n" << r.err.constData();
        EXPECT_NE(r.exitCode, 0);
        EXPECT_LT(r.ms, 30000);
        const QByteArray line = LineWith(r.err, "Databases not attached: ");
        EXPECT_TRUE(line.contains(file.toLocal8Bit() + c.expected)) << r.err.constData();
        // A failed start leaves its time stamp under [Process_Started]; nothing else changes.
        EXPECT_EQ(LinesOutside(IniContents(site), "Process_Started"),
                  LinesOutside(before, "Process_Started"));
    }
}

// The locks live in the run folder; one held by another process refuses the start with a
// non-zero status (so the unit's restart applies) and a line naming the lock. The windowed copy
// writes no log lines to stderr: the refusal is its only line.
TEST(ServiceStartTest, HeldLock_EndsNonZeroWithALineNamingIt) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    PrimeIni(site);
    const struct {
        const char* lock;
        bool onlyLine; // refused before any log line reaches stderr
        bool windowed = false;
    } cases[] = {
        {"vrq-mutex-Global_PREVINST_Halvex_VRQ-service.lock", true},
        {"vrq-mutex-Global_MUTEX_NAME_VRQ_SERVICE.lock", false},
        {"vrq-mutex-Global_MUTEX_NAME_VRQ_APPLICATION.lock", false},
        {"vrq-mutex-Global_MUTEX_NAME_VRQ_APPLICATION.lock", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        const QString path = site.WorkPath() + u'/' + QLatin1String(c.lock); // the run folder
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const std::string before = IniContents(site);

        QProcessEnvironment unattended;
        unattended.insert(QStringLiteral("VRQ_UNATTENDED"), QStringLiteral("1"));
        const TEnded r = c.windowed
                             ? RunService(site, unattended, 60000, {QStringLiteral("/MAXIMIZE")})
                             : RunService(site);
        ::close(fd);
        ASSERT_TRUE(r.finished) << r.err.constData();
        EXPECT_NE(r.exitCode, 0);
        const QByteArray line = LineWith(r.err, "Not started: another copy holds the lock ");
        EXPECT_TRUE(line.contains(path.toLocal8Bit())) << r.err.constData();
        if (c.onlyLine) {
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        }
        if (c.windowed) {
            EXPECT_EQ(r.err.count("Not started: "), 1) << r.err.constData();
            continue; // the windowed copy records the mutex it asked for
        }
        EXPECT_EQ(IniContents(site), before);
    }
}

namespace {

struct TNote {
    qint64 atMs; // arrival, milliseconds of the system clock
    QByteArray text;
};

// The service manager's end of NOTIFY_SOCKET: a datagram socket the test binds.
class TNotifySocket {
public:
    explicit TNotifySocket(const QString& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        if (m_fd < 0 || p.size() >= qsizetype(sizeof a.sun_path))
            return;
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        const int on = 1;
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on) == 0;
    }
    ~TNotifySocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;
    bool Ok() const { return m_ok; }

    // Every datagram of the next ms, or until one contains stop.
    QList<TNote> Receive(int ms, const QByteArray& stop = {}) {
        QList<TNote> got;
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char buf[4096];
            iovec io{buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
            msghdr m{};
            m.msg_iov = &io;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &m, 0);
            if (n <= 0)
                continue;
            // When the datagram arrived, not when this test got round to reading it.
            qint64 atMs = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                    timeval tv{};
                    std::memcpy(&tv, CMSG_DATA(c), sizeof tv);
                    atMs = qint64(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
                }
            }
            got.append({atMs, QByteArray(buf, n)});
            if (!stop.isEmpty() && got.last().text.contains(stop))
                break;
        }
        return got;
    }
    // Drops what is queued.
    void Drain() {
        char buf[4096];
        while (::recv(m_fd, buf, sizeof buf, 0) > 0) {
        }
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_ok = false;
};

int Count(const QList<TNote>& notes, const QByteArray& text) {
    int n = 0;
    for (const TNote& note : notes)
        n += note.text.contains(text) ? 1 : 0;
    return n;
}

// The process state letter of /proc/<pid>/stat ('T' once stopped).
char ProcessState(qint64 pid) {
    const QByteArray stat = FileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() ? stat[close + 2] : '?';
}

} // namespace

class ServiceNotifyTest : public ServiceCopyFixture {
protected:
    void SetUp() override {
        notify = std::make_unique<TNotifySocket>(site.WorkPath() + QStringLiteral("/notify"));
        ASSERT_TRUE(notify->Ok());
        site.SetEnvironment(QStringLiteral("NOTIFY_SOCKET"),
                            site.WorkPath() + QStringLiteral("/notify"));
        site.SetEnvironment(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
        ServiceCopyFixture::SetUp();
    }
    std::unique_ptr<TNotifySocket> notify;
};

TEST_F(ServiceNotifyTest, ReadyStatusAndWatchdog_PingsStopWhileHeldAndResume) {
    const QList<TNote> start = notify->Receive(60000, "READY=1");
    ASSERT_EQ(Count(start, "READY=1"), 1) << "no READY=1";
    // Ready means serving: the station listener takes a station at once.
    EXPECT_FALSE(ReadGreeting(site.Port()).isEmpty());

    // The station count, coalesced to one status a second.
    std::vector<std::unique_ptr<TLoopbackStation>> stations;
    for (int i = 0; i < 3; ++i)
        stations.push_back(std::make_unique<TLoopbackStation>(site.Port()));
    const QList<TNote> counting = notify->Receive(8000, "STATUS=3 station connections");
    EXPECT_EQ(Count(counting, "STATUS=3 station connections"), 1);
    qint64 lastStatus = -1;
    for (const TNote& n : start + counting) {
        if (!n.text.startsWith("STATUS="))
            continue;
        if (lastStatus >= 0) {
            EXPECT_GE(n.atMs - lastStatus, 900) << n.text.constData();
        }
        lastStatus = n.atMs;
    }
    const QList<TNote> running = notify->Receive(3000);
    EXPECT_GE(Count(running, "WATCHDOG=1"), 4);
    const std::string ini = IniContents(site);

    // Held: no ping comes while the process cannot run, and they come again after.
    const qint64 pid = service->processId();
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    const QDeadlineTimer stopped(5000);
    while (ProcessState(pid) != 'T' && !stopped.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(ProcessState(pid), 'T');
    notify->Drain();
    const QList<TNote> held = notify->Receive(3000);
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    EXPECT_EQ(Count(held, "WATCHDOG=1"), 0);
    const QList<TNote> resumed = notify->Receive(3000);
    EXPECT_GE(Count(resumed, "WATCHDOG=1"), 3);
    EXPECT_EQ(ReplyField(stations.front()->Request("strAction=LINK"), "strResult"),
              QByteArray("Success"));

    // A second start under another runtime folder meets the same lock, ends with one line,
    // and leaves the first copy's socket in place.
    QTemporaryDir otherRuntime;
    QProcessEnvironment other;
    other.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path());
    other.insert(QStringLiteral("NOTIFY_SOCKET"), QString()); // not the first copy's manager
    const QString socket =
        site.WorkPath() + QStringLiteral("/vrq-instance-Global_PREVINST_Halvex_VRQ-service");
    ASSERT_TRUE(QFile::exists(socket));
    const TEnded second = RunService(site, other, 20000);
    EXPECT_TRUE(second.finished);
    EXPECT_NE(second.exitCode, 0);
    EXPECT_EQ(second.err.count('\n'), 1) << second.err.constData();
    EXPECT_TRUE(QFile::exists(socket));
    EXPECT_GE(Count(notify->Receive(2000), "WATCHDOG=1"), 2);
    EXPECT_EQ(IniContents(site), ini);

    // The orderly close is announced.
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_EQ(Count(notify->Receive(15000, "STOPPING=1"), "STOPPING=1"), 1);
    ASSERT_TRUE(service->waitForFinished(30000));
    EXPECT_EQ(service->exitCode(), 0);
}
