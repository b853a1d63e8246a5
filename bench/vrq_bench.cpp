// Station round trips against a real Halvex_VRQ, compared with a bare TCP echo server measured
// in the same run; serial transactions against their wire time; serial numbers embedded and
// through a Firebird server, against the bare update of the same database; two servers as two
// computers (network namespaces of their own) on one Firebird server; start-up time against the
// bare attach of the databases. Prints two tables; every loop is bounded in count and time;
// loopback only.
#include "FbConnection.h"
#include "IniFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int connectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until the buffer ends with `until` (or holds n bytes); false on time-out or close.
bool readUntil(int fd, std::string& buf, char until, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!buf.empty() && buf.back() == until)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char tmp[4096];
        const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0)
            return false;
        buf.append(tmp, size_t(n));
    }
}

// A listening socket on 127.0.0.1 with a port the system picks.
int listenLoopback(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1024);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// A bare echo server, one thread per connection, as the reference. In its own process it pays
// what the server pays (stations and server are separate processes, and a switch between
// address spaces costs several microseconds on a virtual machine); in this process it shows the
// floor. The process variant is made before any other thread exists.
class EchoServer {
public:
    explicit EchoServer(bool ownProcess) {
        m_fd = listenLoopback(&m_port);
        if (!ownProcess) {
            m_accept = std::thread([fd = m_fd] { serve(fd); });
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            serve(m_fd);
            ::_exit(0);
        }
        ::close(m_fd);
        m_fd = -1;
    }
    ~EchoServer() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
            return;
        }
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_accept.join();
    }
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    uint16_t Port() const { return m_port; }

private:
    static void serve(int listenFd) {
        for (;;) {
            const int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Greets like the server so that clients run the same code.
            ::send(c, "CHN=echo", 8, MSG_NOSIGNAL);
            std::thread([c] {
                char buf[4096];
                for (;;) {
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    ::send(c, buf, size_t(n), MSG_NOSIGNAL);
                }
                ::close(c);
            }).detach();
        }
    }

    int m_fd = -1;
    uint16_t m_port = 0;
    pid_t m_child = -1;
    std::thread m_accept;
};

// The same echo on the server's own footing: one QThread per connection running Qt's event
// loop, a QSocketNotifier on the descriptor and direct recv/send, as the station socket does.
// Its distance from the bare echo is the floor a per-thread Qt event loop sets; the server's
// distance from it is the server's own work. Runs in a process of its own.
class QtLoopEchoServer {
public:
    QtLoopEchoServer() {
        const int fd = listenLoopback(&m_port);
        m_child = ::fork();
        if (m_child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int argc = 1;
            char name[] = "vrq_bench_qt_echo";
            char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            for (;;) {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c < 0)
                    ::_exit(0);
                const int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                ::send(c, "CHN=echo", 8, MSG_NOSIGNAL);
                QThread* t = QThread::create([c] {
                    QEventLoop loop;
                    QSocketNotifier notifier(c, QSocketNotifier::Read);
                    QObject::connect(&notifier, &QSocketNotifier::activated, [c, &notifier, &loop] {
                        char buf[4096];
                        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                        if (n > 0) {
                            ::send(c, buf, size_t(n), MSG_NOSIGNAL);
                        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                            notifier.setEnabled(false);
                            loop.quit();
                        }
                    });
                    loop.exec();
                    ::close(c);
                });
                QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
                t->start();
            }
        }
        ::close(fd);
    }
    ~QtLoopEchoServer() {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    QtLoopEchoServer(const QtLoopEchoServer&) = delete;
    QtLoopEchoServer& operator=(const QtLoopEchoServer&) = delete;
    uint16_t Port() const { return m_port; }

private:
    uint16_t m_port = 0;
    pid_t m_child = -1;
};

struct RunResult {
    std::vector<double> latUs;
    double secs = 0;
    long sent = 0, answered = 0;

    void Add(const RunResult& r) {
        latUs.insert(latUs.end(), r.latUs.begin(), r.latUs.end());
        secs += r.secs;
        sent += r.sent;
        answered += r.answered;
    }
    double Rps() const { return secs > 0 ? double(answered) / secs : 0; }
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// `stations` clients each send `perStation` requests back to back.
RunResult roundTrips(uint16_t port, int stations, int perStation, const std::string& request,
                     int timeLimitMs) {
    std::vector<std::vector<double>> lat(static_cast<size_t>(stations));
    std::atomic<long> sent{0}, answered{0};
    const auto stop = Clock::now() + std::chrono::milliseconds(timeLimitMs);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point t0;
    for (int s = 0; s < stations; ++s)
        threads.emplace_back([&, s] {
            const int fd = connectLoopback(port);
            std::string greet;
            if (fd >= 0)
                readUntil(fd, greet, '\xff', 300); // the greeting has no terminator
            // Every station starts together, once all are connected.
            ++ready;
            while (!go)
                std::this_thread::yield();
            if (fd < 0)
                return;
            for (int i = 0; i < perStation && Clock::now() < stop; ++i) {
                const auto a = Clock::now();
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
                ++sent;
                std::string reply;
                if (!readUntil(fd, reply, '\x03', 5000))
                    break;
                ++answered;
                lat[size_t(s)].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - a).count());
            }
            ::close(fd);
        });
    while (ready < stations)
        std::this_thread::yield();
    t0 = Clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    RunResult r;
    r.secs = std::chrono::duration<double>(Clock::now() - t0).count();
    r.sent = sent;
    r.answered = answered;
    for (auto& v : lat)
        r.latUs.insert(r.latUs.end(), v.begin(), v.end());
    return r;
}

long rssKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void raiseFileLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = std::min<rlim_t>(r.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Creates a site with vrq_initdb (through `fbServer` when set) in `siteDir`; empty on success.
QString createSite(const QString& bin, const QString& siteDir, uint16_t port,
                   const QString& fbServer = {}) {
    QStringList args{QStringLiteral("--site"), siteDir, QStringLiteral("--port"),
                     QString::number(port)};
    if (!fbServer.isEmpty())
        args << QStringLiteral("--server") << fbServer;
    QProcess init;
    init.start(bin + QStringLiteral("/vrq_initdb"), args);
    if (!init.waitForFinished(120000) || init.exitCode() != 0)
        return QStringLiteral("vrq_initdb failed: ") +
               QString::fromLocal8Bit(init.readAllStandardError());
    return {};
}

// One Halvex_VRQ on a site, with its own work folder (halvex.ini, logs, lock files).
class TServerRun {
public:
    // Creates the site unless `existingSite` (whose listening port, kept in its database, is
    // `port`). `ownMachine` gives the server a machine-wide folder of its own, as a second
    // computer has.
    TServerRun(const QString& bin, const QString& siteDir, const QString& fbServer = {},
               bool existingSite = false, bool ownMachine = false, uint16_t port = 0)
        : m_bin(bin), m_site(siteDir), m_port(port ? port : freePort()), m_ownMachine(ownMachine) {
        if (!existingSite)
            m_error = createSite(m_bin, m_site, m_port, fbServer);
        if (m_error.isEmpty())
            Ini().WriteString(QStringLiteral("Database"), QStringLiteral("LinkPath"),
                              m_site + u'/');
    }
    ~TServerRun() { Stop(); }

    TIniFile Ini() const { return TIniFile(m_work.filePath(QStringLiteral("halvex.ini"))); }
    // Starts the service copy (`--service`) with a notification socket of the benchmark's and
    // returns the milliseconds from its start to READY=1; negative on failure.
    double StartServiceToReadyMs() {
        if (!m_error.isEmpty())
            return -1;
        const QString path = m_work.filePath(QStringLiteral("notify"));
        QFile::remove(path);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        if (fd < 0 || native.size() >= qsizetype(sizeof a.sun_path)) {
            if (fd >= 0)
                ::close(fd);
            m_error = QStringLiteral("no notification socket");
            return -1;
        }
        std::memcpy(a.sun_path, native.constData(), size_t(native.size()));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            m_error = QStringLiteral("notification socket: ") +
                      QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), path);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        m_proc.start(m_bin + QStringLiteral("/Halvex_VRQ"), {QStringLiteral("--service")});
        double ms = -1;
        while (t.elapsed() < 30000 && ms < 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (m_proc.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
            if (n > 0 && std::string_view(buf, size_t(n)).find("READY=1") != std::string_view::npos)
                ms = double(t.nsecsElapsed()) / 1e6;
        }
        ::close(fd);
        if (ms < 0)
            m_error = QStringLiteral("the service sent no READY=1");
        return ms;
    }
    bool Start() {
        if (!m_error.isEmpty())
            return false;
        m_proc.setProcessEnvironment(Environment());
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        m_startedAt = QDateTime::currentDateTime();
        m_proc.start(m_bin + QStringLiteral("/Halvex_VRQ"), {QStringLiteral("/MAXIMIZE")});
        for (int i = 0; i < 3000; ++i) {
            const int probe = connectLoopback(m_port);
            if (probe >= 0) {
                ::close(probe);
                return true;
            }
            if (m_proc.state() == QProcess::NotRunning)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_error = QStringLiteral("Halvex_VRQ did not listen on %1").arg(m_port);
        return false;
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVEX_WORK_FOLDER"), m_work.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.path());
        if (m_ownMachine)
            env.insert(QStringLiteral("HALVEX_RUN_FOLDER"), m_work.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VRQ_UNATTENDED"), QStringLiteral("1"));
        return env;
    }
    void Stop() {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(30000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    QString DebugText() const {
        QString all;
        for (const QString& f :
             QDir(m_work.path()).entryList({QStringLiteral("DebugLogMessage_*")})) {
            QFile file(m_work.filePath(f));
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromLocal8Bit(file.readAll());
        }
        return all;
    }
    // Milliseconds from the last Start() to the stamp of the "After Listening" line it wrote;
    // negative when there is none.
    qint64 StartToListeningMs() const {
        const QString text = DebugText();
        const int at = text.lastIndexOf(QStringLiteral("After Listening"));
        if (at < 0)
            return -1;
        const int lineStart = text.lastIndexOf(u'\n', at) + 1;
        const QDateTime stamp = QDateTime::fromString(text.mid(lineStart, 23),
                                                      QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (!stamp.isValid() || stamp < m_startedAt)
            return -1;
        return m_startedAt.msecsTo(stamp);
    }
    uint16_t Port() const { return m_port; }
    qint64 Pid() const { return m_proc.processId(); }
    const QString& Error() const { return m_error; }
    const QString& Site() const { return m_site; }

private:
    QTemporaryDir m_work;
    QString m_bin;
    QString m_site;
    uint16_t m_port;
    bool m_ownMachine;
    QProcess m_proc;
    QString m_error;
    QDateTime m_startedAt;
};

// Sends one framed request and reads its reply; empty on time-out.
std::string request(int fd, const std::string& body, int timeoutMs) {
    const std::string framed = "\x02" + body + "\x03";
    if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) != ssize_t(framed.size()))
        return {};
    std::string reply;
    return readUntil(fd, reply, '\x03', timeoutMs) ? reply : std::string();
}

std::string field(const std::string& reply, const std::string& name) {
    const size_t at = reply.find(name + "=");
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size() + 1;
    return reply.substr(from, reply.find("\r\n", from) - from);
}

struct TSerialRun {
    std::vector<int64_t> numbers;
    long failed = 0, duplicates = 0;
    Clock::time_point start, end;

    double Secs() const { return std::chrono::duration<double>(end - start).count(); }
    double Rate() const { return Secs() > 0 ? double(numbers.size()) / Secs() : 0; }
};

// Reads the server's greeting (it has no terminator): what the first read brings.
void readGreeting(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) > 0) {
        char tmp[512];
        (void)::recv(fd, tmp, sizeof tmp, 0);
    }
}

// NEXTSERIALNUM from `stations` connections at once, `total` numbers in all. The clock starts
// once every station is connected and greeted.
TSerialRun serialRun(uint16_t port, int stations, int total) {
    std::mutex m;
    QSet<int64_t> seen;
    TSerialRun run;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    for (int s = 0; s < stations; ++s)
        threads.emplace_back([&] {
            const int fd = connectLoopback(port);
            if (fd >= 0)
                readGreeting(fd);
            ++ready;
            while (!go)
                std::this_thread::yield();
            if (fd < 0) {
                const std::lock_guard lock(m);
                ++run.failed;
                return;
            }
            const auto stop = Clock::now() + std::chrono::seconds(60);
            for (int i = 0; i < total / stations && Clock::now() < stop; ++i) {
                const std::string reply = request(fd, "strAction=NEXTSERIALNUM\r\n", 10000);
                bool ok = false;
                const int64_t n =
                    QByteArray::fromStdString(field(reply, "strRecv")).toLongLong(&ok);
                const std::lock_guard lock(m);
                if (reply.empty() || field(reply, "strResult") != "Success" || !ok) {
                    ++run.failed;
                    break;
                }
                if (seen.contains(n))
                    ++run.duplicates;
                seen.insert(n);
                run.numbers.push_back(n);
            }
            ::close(fd);
        });
    while (ready < stations)
        std::this_thread::yield();
    run.start = Clock::now();
    go = true;
    for (auto& t : threads)
        t.join();
    run.end = Clock::now();
    return run;
}

// NEXTSERIALNUM from `stations` connections at once; prints one row.
void serialNumbers(uint16_t port, const char* label, int stations) {
    const TSerialRun r = serialRun(port, stations, 2000);
    std::printf("| NEXTSERIALNUM %s | %d | | | %.0f | %ld failed, %ld duplicates of %zu | | |\n",
                label, stations, r.Rate(), r.failed, r.duplicates, r.numbers.size());
}

// The rows of the second table (a figure against its reference in the same run), printed last.
std::vector<std::string> g_comparisons;

void comparison(const QString& what, const QString& measured, const QString& reference,
                const QString& ratio) {
    g_comparisons.push_back(QStringLiteral("| %1 | %2 | %3 | %4 |")
                                .arg(what, measured, reference, ratio)
                                .toStdString());
}

// The reference of a serial number: the server's statement, one transaction and commit.
bool bareUpdate(TFbConnection& db) {
    TFbTransaction t(db);
    const TRowSet r = t.Query(
        QStringLiteral("UPDATE SerialNum SET lngSerialNum = CASE WHEN lngSerialNum > lngMax THEN 2 "
                       "ELSE lngSerialNum + 1 END WHERE idxID = 1 RETURNING lngSerialNum"));
    t.Commit();
    return !r.IsEmpty();
}

// NEXTSERIALNUM from one station against the bare `UPDATE ... RETURNING` and commit of the same
// row through the same client library, one transaction a number on one open attachment. Rounds
// alternate so that a slow spell of the machine falls on both.
void serialAgainstBareUpdate(uint16_t port, const QString& database, const QString& label) {
    // Commits wait for the disk, whose speed drifts on a virtual machine: short rounds.
    constexpr int kRounds = 8;
    constexpr int kPerRound = 150;
    double bareSecs = 0, serverSecs = 0;
    long bareCount = 0, serverCount = 0, failed = 0;
    try {
        TFbConnection db;
        db.SetDatabase(database);
        db.Open();
        const auto stop = Clock::now() + std::chrono::seconds(120);
        auto bareRound = [&] {
            const auto a = Clock::now();
            for (int i = 0; i < kPerRound; ++i)
                if (bareUpdate(db))
                    ++bareCount;
            bareSecs += std::chrono::duration<double>(Clock::now() - a).count();
        };
        auto serverRound = [&] {
            const TSerialRun s = serialRun(port, 1, kPerRound);
            serverSecs += s.Secs();
            serverCount += long(s.numbers.size());
            failed += s.failed + s.duplicates;
        };
        // The first writer after a switch of process pays for taking the pages back from the
        // other (embedded engines share the file through the lock manager): the order swaps
        // every round.
        for (int round = 0; round < kRounds && Clock::now() < stop; ++round) {
            if (round % 2 == 0) {
                bareRound();
                serverRound();
            } else {
                serverRound();
                bareRound();
            }
        }
        db.Close();
    } catch (const std::exception& e) {
        comparison(QStringLiteral("NEXTSERIALNUM ") + label +
                       QStringLiteral(" / bare UPDATE ... RETURNING + commit"),
                   QStringLiteral("failed: ") + QString::fromUtf8(e.what()), {}, {});
        return;
    }
    const double bare = bareSecs > 0 ? double(bareCount) / bareSecs : 0;
    const double server = serverSecs > 0 ? double(serverCount) / serverSecs : 0;
    comparison(QStringLiteral("NEXTSERIALNUM ") + label +
                   QStringLiteral(" (1 station) / bare UPDATE ... RETURNING + commit"),
               QStringLiteral("%1/s (%2 numbers, %3 failed or repeated)")
                   .arg(server, 0, 'f', 0)
                   .arg(serverCount)
                   .arg(failed),
               QStringLiteral("%1/s (%2 updates)").arg(bare, 0, 'f', 0).arg(bareCount),
               QStringLiteral("%1 (goal >= %2)")
                   .arg(bare > 0 ? server / bare : 0, 0, 'f', 2)
                   .arg(label.startsWith(QLatin1String("embedded")) ? QStringLiteral("0.9")
                                                                    : QStringLiteral("0.95")));
}

void serialNumbersSkipped(const char* label, const char* why) {
    for (int stations : {1, 8})
        std::printf("| NEXTSERIALNUM %s | %d | | | skipped (%s) | | | |\n", label, stations, why);
}

// Reads one line of a child's output, waiting at most until `deadline`; empty when none came.
QByteArray readLineFrom(QProcess& p, Clock::time_point deadline) {
    while (!p.canReadLine()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || p.state() == QProcess::NotRunning)
            break;
        p.waitForReadyRead(int(std::min<long long>(left, 1000)));
    }
    return p.canReadLine() ? p.readLine().trimmed() : QByteArray();
}

double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

// Start-up of Halvex_VRQ (process start to its "After Listening" line) against the bare attach
// of its two databases by a fresh process (`--attach`): both the two Opens alone and that
// process's start to attached. Runs alternate; the medians are compared.
void startupAgainstAttach(TServerRun& vrq, const QString& bin, const QString& prefix,
                          const QString& label) {
    constexpr int kRuns = 5;
    std::vector<double> startup, service, opens, attachProcess;
    const QStringList files{prefix + vrq.Site() + QStringLiteral("/halvexdatav2.GDB"),
                            prefix + vrq.Site() + QStringLiteral("/halvexlogv2.GDB")};
    for (int run = 0; run < kRuns; ++run) {
        vrq.Stop();
        QProcess attach;
        attach.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        attach.start(bin + QStringLiteral("/vrq_bench"),
                     QStringList{QStringLiteral("--attach")} << files);
        const QByteArray line = readLineFrom(attach, Clock::now() + std::chrono::seconds(60));
        const double processMs = double(t.nsecsElapsed()) / 1e6;
        if (!attach.waitForFinished(30000))
            attach.kill();
        attach.waitForFinished(5000);
        if (!line.startsWith("attached ")) {
            comparison(QStringLiteral("start-up to listening ") + label,
                       QStringLiteral("failed: bare attach did not succeed"), {}, {});
            return;
        }
        opens.push_back(line.mid(9).toDouble());
        attachProcess.push_back(processMs);
        if (!vrq.Start() || vrq.StartToListeningMs() < 0) {
            comparison(QStringLiteral("start-up to listening ") + label,
                       QStringLiteral("failed: ") + vrq.Error(), {}, {});
            return;
        }
        startup.push_back(double(vrq.StartToListeningMs()));
        vrq.Stop();
        const double ready = vrq.StartServiceToReadyMs();
        if (ready >= 0)
            service.push_back(ready);
    }
    vrq.Stop();
    const double s = median(startup), o = median(opens), a = median(attachProcess);
    if (service.empty()) {
        comparison(QStringLiteral("service start to READY=1 ") + label,
                   QStringLiteral("failed: ") + vrq.Error(), {}, {});
    } else {
        const double r = median(service);
        comparison(
            QStringLiteral("service start to READY=1 %1 (median of %2) / bare attach of both "
                           "databases (two Opens / fresh process start to attached)")
                .arg(label)
                .arg(service.size()),
            QStringLiteral("%1 ms").arg(r, 0, 'f', 0),
            QStringLiteral("%1 ms / %2 ms").arg(o, 0, 'f', 0).arg(a, 0, 'f', 0),
            QStringLiteral("%1 / %2")
                .arg(o > 0 ? r / o : 0, 0, 'f', 2)
                .arg(a > 0 ? r / a : 0, 0, 'f', 2));
    }
    comparison(QStringLiteral("start-up to \"After Listening\" %1 (median of %2) / bare attach of "
                              "both databases (two Opens / fresh process start to attached)")
                   .arg(label)
                   .arg(kRuns),
               QStringLiteral("%1 ms").arg(s, 0, 'f', 0),
               QStringLiteral("%1 ms / %2 ms").arg(o, 0, 'f', 0).arg(a, 0, 'f', 0),
               QStringLiteral("%1 / %2")
                   .arg(o > 0 ? s / o : 0, 0, 'f', 2)
                   .arg(a > 0 ? s / a : 0, 0, 'f', 2));
}

// `--attach MAIN LOG`: opens both databases as the server does at start and prints the time.
int runAttach(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
    try {
        QElapsedTimer t;
        t.start();
        TFbConnection main, log;
        main.SetDatabase(QString::fromLocal8Bit(argv[2]));
        log.SetDatabase(QString::fromLocal8Bit(argv[3]));
        main.Open();
        log.Open();
        std::printf("attached %.1f\n", double(t.nsecsElapsed()) / 1e6);
        std::fflush(stdout);
        main.Close();
        log.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: attach: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The bare update loop alone, `count` numbers on one attachment, for a profiler to watch:
// vrq_bench --bare DATABASE COUNT.
int runBare(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
    const int count = std::clamp(std::atoi(argv[3]), 1, 100000);
    try {
        TFbConnection db;
        db.SetDatabase(QString::fromLocal8Bit(argv[2]));
        db.Open();
        const auto a = Clock::now();
        int done = 0;
        for (int i = 0; i < count; ++i)
            done += bareUpdate(db) ? 1 : 0;
        const double secs = std::chrono::duration<double>(Clock::now() - a).count();
        std::printf("%d updates in %.3f s: %.0f/s\n", done, secs, secs > 0 ? done / secs : 0);
        db.Close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: bare: %s\n", e.what());
        return 1;
    }
    return 0;
}

// Brings up the loopback interface of this process's network namespace.
bool loopbackUp(QString* error) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    if (!ok)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return ok;
}

constexpr uint16_t kFirebirdPort = 3050;
// The listening port of the two computers' site; each has its own loopback.
constexpr uint16_t kComputerPort = 6669;

// `--computer NAME SITE SOCKET COUNT STATIONS`: one computer of a site. It takes a network
// namespace (only its own loopback) and a host name of its own; the Firebird server's port on
// that loopback is relayed by socat to the UNIX socket SOCKET, which the parent relays to the
// server on the parent's loopback. One Halvex_VRQ, with a machine-wide folder of its own, and
// its stations run inside. Prints "ready", waits for "go" on its input, allocates COUNT numbers
// from STATIONS stations, then prints "done FAILED DUPLICATES START_NS END_NS" and the numbers,
// one a line. Any other first line ("skip ...", "error ...") says why it did not run.
int runComputer(int argc, char** argv) {
    if (argc < 7)
        return 2;
    // Before any thread exists: the namespaces are the process's.
    if (::unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0) {
        std::printf("skip network namespaces not available: %s\n", std::strerror(errno));
        return 3;
    }
    (void)::sethostname(argv[2], std::strlen(argv[2]));
    QString error;
    if (!loopbackUp(&error)) {
        std::printf("skip loopback of the namespace not up: %s\n", qPrintable(error));
        return 3;
    }
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString site = QString::fromLocal8Bit(argv[3]);
    const QString socketPath = QString::fromLocal8Bit(argv[4]);
    const int count = std::clamp(std::atoi(argv[5]), 1, 100000);
    const int stations = std::clamp(std::atoi(argv[6]), 1, 64);

    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay.setStandardOutputFile(QProcess::nullDevice());
    relay.start(
        QStringLiteral("socat"),
        {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork,nodelay").arg(kFirebirdPort),
         QStringLiteral("UNIX-CONNECT:") + socketPath});
    bool relayUp = false;
    for (int i = 0; i < 500 && !relayUp && relay.waitForStarted(5000); ++i) {
        const int probe = connectLoopback(kFirebirdPort);
        relayUp = probe >= 0;
        if (relayUp)
            ::close(probe);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto finish = [&](int code) {
        relay.terminate();
        if (!relay.waitForFinished(5000))
            relay.kill();
        std::fflush(stdout);
        return code;
    };
    if (!relayUp) {
        std::printf("error the relay did not listen in the namespace\n");
        return finish(1);
    }
    TServerRun vrq(bin, site, {}, true, true, kComputerPort);
    if (!vrq.Start()) {
        std::printf("error %s\n", qPrintable(vrq.Error()));
        return finish(1);
    }
    // A failed server probe would fall back to opening the files in-process.
    if (vrq.DebugText().contains(QStringLiteral("Server type 1 probe"))) {
        std::printf("error the Firebird server probe failed through the relay\n");
        vrq.Stop();
        return finish(1);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    char go[8] = {};
    if (::poll(&in, 1, 120000) <= 0 || ::read(STDIN_FILENO, go, sizeof go - 1) < 2 ||
        std::strncmp(go, "go", 2) != 0) {
        vrq.Stop();
        return finish(1);
    }
    const TSerialRun r = serialRun(vrq.Port(), stations, count);
    std::printf("done %ld %ld %lld %lld\n", r.failed, r.duplicates,
                static_cast<long long>(r.start.time_since_epoch().count()),
                static_cast<long long>(r.end.time_since_epoch().count()));
    for (const int64_t n : r.numbers)
        std::printf("%lld\n", static_cast<long long>(n));
    vrq.Stop();
    return finish(0);
}

struct TComputerResult {
    QString why; // why it did not run; empty when it did
    long failed = 0, duplicates = 0;
    long long startNs = 0, endNs = 0;
    std::vector<int64_t> numbers;
};

// Starts `n` computers, lets them allocate together once all are listening.
std::vector<TComputerResult> runComputers(const QString& bin, const QString& site,
                                          const QString& socketPath, int n, int count,
                                          int stations) {
    std::vector<std::unique_ptr<QProcess>> procs;
    std::vector<TComputerResult> results(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(bin + QStringLiteral("/vrq_bench"),
                 {QStringLiteral("--computer"), QStringLiteral("vrq-bench-%1").arg(QChar(u'a' + i)),
                  site, socketPath, QString::number(count), QString::number(stations)});
        procs.push_back(std::move(p));
    }
    const auto readyBy = Clock::now() + std::chrono::seconds(120);
    bool allReady = true;
    for (int i = 0; i < n; ++i) {
        const QByteArray line = readLineFrom(*procs[size_t(i)], readyBy);
        if (line != "ready") {
            QByteArray why = line;
            for (const char* prefix : {"skip ", "error "})
                if (why.startsWith(prefix))
                    why = why.mid(qsizetype(std::strlen(prefix)));
            results[size_t(i)].why = why.isEmpty() ? QStringLiteral("no answer from the computer")
                                                   : QString::fromLocal8Bit(why);
            allReady = false;
        }
    }
    for (auto& p : procs) {
        if (allReady)
            p->write("go\n");
        p->closeWriteChannel();
    }
    for (int i = 0; i < n; ++i) {
        QProcess& p = *procs[size_t(i)];
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        TComputerResult& r = results[size_t(i)];
        if (!r.why.isEmpty())
            continue;
        if (!allReady) {
            r.why = QStringLiteral("the other computer did not start");
            continue;
        }
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        const QList<QByteArray> done = lines.value(0).split(' ');
        if (done.size() != 5 || done[0] != "done") {
            r.why = QStringLiteral("no result from the computer");
            continue;
        }
        r.failed = done[1].toLong();
        r.duplicates = done[2].toLong();
        r.startNs = done[3].toLongLong();
        r.endNs = done[4].toLongLong();
        for (qsizetype k = 1; k < lines.size(); ++k)
            if (!lines[k].isEmpty())
                r.numbers.push_back(lines[k].toLongLong());
    }
    return results;
}

// Two Halvex_VRQ processes as two computers on one Firebird server allocating serial numbers
// together, against one such computer alone. All traffic stays on loopback: each computer's own
// in its namespace, the relay's on the parent's.
void twoComputers(const QString& bin) {
    const QString what = QStringLiteral(
        "NEXTSERIALNUM two computers together (network namespaces) / one computer alone, "
        "Firebird server");
    const QString server = qEnvironmentVariable("VRQ_FB_SERVER");
    const QString data = qEnvironmentVariable("VRQ_FB_DATA");
    auto skipped = [&](const QString& why) {
        comparison(what, QStringLiteral("skipped (") + why + u')', {}, {});
    };
    if (server.isEmpty() || data.isEmpty())
        return skipped(QStringLiteral("no Firebird server"));
    if (server != QStringLiteral("127.0.0.1") && server != QStringLiteral("localhost"))
        return skipped(QStringLiteral("the Firebird server is not on loopback"));
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        return skipped(QStringLiteral("socat is not installed"));
    QTemporaryDir dir(data + QStringLiteral("/bench-XXXXXX"));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    const QString site = dir.filePath(QStringLiteral("site"));
    if (const QString e = createSite(bin, site, kComputerPort, server);
        !dir.isValid() || !e.isEmpty())
        return skipped(e);
    // A short path: a UNIX socket's name is limited to 107 bytes.
    QTemporaryDir socketDir(QDir::tempPath() + QStringLiteral("/vrq-relay-XXXXXX"));
    const QString socketPath = socketDir.filePath(QStringLiteral("fb.sock"));
    QProcess relay;
    relay.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relay.setStandardOutputFile(QProcess::nullDevice());
    relay.start(QStringLiteral("socat"),
                {QStringLiteral("UNIX-LISTEN:") + socketPath + QStringLiteral(",fork,mode=600"),
                 QStringLiteral("TCP:127.0.0.1:%1,nodelay").arg(kFirebirdPort)});
    for (int i = 0; i < 500 && !QFileInfo::exists(socketPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto stopRelay = [&] {
        relay.terminate();
        if (!relay.waitForFinished(5000))
            relay.kill();
        relay.waitForFinished(5000);
    };
    if (!QFileInfo::exists(socketPath)) {
        stopRelay();
        return skipped(QStringLiteral("the relay did not start"));
    }
    constexpr int kCount = 1000, kStations = 4;
    const std::vector<TComputerResult> alone =
        runComputers(bin, site, socketPath, 1, kCount, kStations);
    const std::vector<TComputerResult> together =
        runComputers(bin, site, socketPath, 2, kCount, kStations);
    stopRelay();
    for (const auto* run : {&alone, &together})
        for (const TComputerResult& r : *run)
            if (!r.why.isEmpty())
                return skipped(r.why);
    const TComputerResult& one = alone[0];
    const double aloneRate =
        one.endNs > one.startNs ? double(one.numbers.size()) * 1e9 / double(one.endNs - one.startNs)
                                : 0;
    QSet<int64_t> seen;
    long failed = 0, duplicates = 0;
    size_t total = 0;
    long long start = together[0].startNs, end = together[0].endNs;
    for (const TComputerResult& r : together) {
        failed += r.failed;
        start = std::min(start, r.startNs);
        end = std::max(end, r.endNs);
        total += r.numbers.size();
        for (const int64_t n : r.numbers) {
            if (seen.contains(n))
                ++duplicates;
            seen.insert(n);
        }
    }
    const double togetherRate = end > start ? double(total) * 1e9 / double(end - start) : 0;
    comparison(what,
               QStringLiteral("%1/s (2 x %2 stations, %3 numbers, %4 duplicates, %5 failed)")
                   .arg(togetherRate, 0, 'f', 0)
                   .arg(kStations)
                   .arg(total)
                   .arg(duplicates)
                   .arg(failed),
               QStringLiteral("%1/s (%2 stations, %3 numbers, %4 failed)")
                   .arg(aloneRate, 0, 'f', 0)
                   .arg(kStations)
                   .arg(one.numbers.size())
                   .arg(one.failed + one.duplicates),
               QStringLiteral("%1").arg(aloneRate > 0 ? togetherRate / aloneRate : 0, 0, 'f', 2));
}

// NEXTSERIALNUM through the Firebird server named by VRQ_FB_SERVER, on a site under VRQ_FB_DATA.
void serialNumbersOnServer(const QString& bin) {
    const QString server = qEnvironmentVariable("VRQ_FB_SERVER");
    const QString data = qEnvironmentVariable("VRQ_FB_DATA");
    if (server.isEmpty() || data.isEmpty()) {
        serialNumbersSkipped("Firebird server", "no Firebird server");
        return;
    }
    QTemporaryDir dir(data + QStringLiteral("/bench-XXXXXX"));
    // The server's own user writes the database files.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    TServerRun vrq(bin, dir.filePath(QStringLiteral("site")), server);
    if (!dir.isValid() || !vrq.Start()) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(vrq.Error()));
        serialNumbersSkipped("Firebird server", "no Firebird server");
        return;
    }
    // A failed server probe falls back to opening the files in-process.
    if (vrq.DebugText().contains(QStringLiteral("Server type 1 probe"))) {
        serialNumbersSkipped("Firebird server", "server probe failed");
        return;
    }
    for (int stations : {1, 8})
        serialNumbers(vrq.Port(), "Firebird server", stations);
    const QString prefix = server + u':';
    serialAgainstBareUpdate(vrq.Port(), prefix + vrq.Site() + QStringLiteral("/halvexdatav2.GDB"),
                            QStringLiteral("Firebird server"));
    startupAgainstAttach(vrq, bin, prefix, QStringLiteral("Firebird server"));
}

// DEVICETRANSACTION status requests to the encoder simulator on a pseudo-terminal at 115200
// baud, against the wire time of the bytes exchanged.
void serialTransactions(uint16_t port, bool simReady) {
    constexpr int kBaud = 115200;
    constexpr int kRequests = 100;
    if (!simReady) {
        std::printf(
            "| DEVICETRANSACTION serial %d | 1 | | | skipped (no encoder simulator) | | | |\n",
            kBaud);
        return;
    }
    const int fd = connectLoopback(port);
    std::string g;
    readUntil(fd, g, '\xff', 300);
    const std::string link =
        request(fd, "strAction=COMLINK\r\nintComPort=5\r\nintBaudRate=115200\r\nbUSB=0\r\n", 20000);
    if (field(link, "strResult") != "Success") {
        std::printf("| DEVICETRANSACTION serial %d | 1 | | | COMLINK failed: %s | | | |\n", kBaud,
                    field(link, "strErrorData").c_str());
        ::close(fd);
        return;
    }
    std::vector<double> lat;
    long lost = 0;
    size_t answerBytes = 0;
    const auto stop = Clock::now() + std::chrono::seconds(60);
    const auto t0 = Clock::now();
    for (int i = 0; i < kRequests && Clock::now() < stop; ++i) {
        const auto a = Clock::now();
        const std::string reply = request(
            fd, "strAction=DEVICETRANSACTION\r\nbytCommand=1\r\nintResponse=50\r\nintDelay=3\r\n",
            8000);
        if (field(reply, "strResult") != "Success") {
            ++lost;
            continue;
        }
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
        answerBytes = field(reply, "strRecv").size();
    }
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(fd);
    // Command frame (STX, 2 + 9 characters, ETX, check), the encoder's ACK, its answer frame and
    // check byte, the host's ACK; 10 bits a byte.
    const size_t wire = 14 + 1 + (answerBytes + 1) + 1;
    const double floorUs = double(wire) * 10.0 / kBaud * 1e6;
    // The serial link pauses 100 ms after the encoder's ACK and 100 ms before reading its
    // answer; the second ratio takes them into the floor.
    constexpr double kPausesUs = 200000;
    const double median = percentile(lat, 0.5);
    std::printf("| DEVICETRANSACTION serial %d (%zu bytes) | 1 | %.0f | %.0f | %.1f | %ld | %.0f "
                "(wire) | %.1f (%.2f with the 200 ms pauses) |\n",
                kBaud, wire, median, percentile(lat, 0.99), double(lat.size()) / secs, lost,
                floorUs, median / floorUs, median / (floorUs + kPausesUs));
}

// 1000 stations at once, each sending LINK once a second for a few seconds. The accept rate
// counts until every station has its greeting, so it covers the whole accept path.
void capacity(uint16_t port, qint64 pid) {
    const long before = rssKiB(pid);
    constexpr int n = 1000;
    std::vector<int> fds;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        const int fd = connectLoopback(port);
        if (fd >= 0)
            fds.push_back(fd);
    }
    std::vector<bool> greeted(fds.size(), false);
    size_t left = fds.size();
    std::vector<pollfd> p;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (left > 0 && Clock::now() < deadline) {
        p.clear();
        for (size_t i = 0; i < fds.size(); ++i)
            if (!greeted[i])
                p.push_back({fds[i], POLLIN, 0});
        if (::poll(p.data(), nfds_t(p.size()), 1000) <= 0)
            continue;
        for (const pollfd& q : p) {
            if (!(q.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char tmp[512];
            (void)::recv(q.fd, tmp, sizeof tmp, 0);
            const size_t i = size_t(std::find(fds.begin(), fds.end(), q.fd) - fds.begin());
            greeted[i] = true;
            --left;
        }
    }
    const double acceptSecs = std::chrono::duration<double>(Clock::now() - t0).count();
    const size_t served = fds.size() - left;
    std::vector<double> lat;
    long lost = 0;
    const std::string link = "\x02strAction=LINK\r\n\x03";
    for (int round = 0; round < 3; ++round) {
        const auto roundStart = Clock::now();
        for (int fd : fds) {
            const auto a = Clock::now();
            ::send(fd, link.data(), link.size(), MSG_NOSIGNAL);
            std::string reply;
            if (readUntil(fd, reply, '\x03', 5000))
                lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
            else
                ++lost;
        }
        std::this_thread::sleep_until(roundStart + std::chrono::seconds(1));
    }
    const long during = rssKiB(pid);
    std::printf("| capacity | %zu | %.0f | %.0f | %.0f accepts/s | %ld | RSS/conn %.1f KiB | |\n",
                served, percentile(lat, 0.5), percentile(lat, 0.99),
                double(served) / std::max(acceptSecs, 1e-6), lost,
                double(during - before) / double(std::max<size_t>(fds.size(), 1)));
    for (int fd : fds)
        ::close(fd);
}

// As many stations as the descriptor limit allows, on a server of its own (every connection
// comes from 127.0.0.1, so MaxConnectionsPerAddress=0): the crowd connects, is greeted and
// asks LINK once, then 16 of them ask LINK in rounds, against the same 16 before the crowd came
// and after it left. The soft descriptor limit goes up to the hard one (65536 at most, more than
// the server's 10 000 connections need).
void heldStations(const QString& bin, const QString& siteDir, const std::string& link) {
    raiseFileLimit();
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 2000) {
        std::printf("| held stations | | | | | skipped: the descriptor limit is %lu (2000 "
                    "wanted) | | |\n",
                    static_cast<unsigned long>(limit.rlim_cur));
        return;
    }
    // A machine-wide folder of its own: the main server of the run still holds the usual one.
    TServerRun vrq(bin, siteDir, {}, false, true);
    vrq.Ini().WriteInteger(QStringLiteral("Server"), QStringLiteral("MaxConnectionsPerAddress"), 0);
    if (!vrq.Start()) {
        std::printf("| held stations | | | | | skipped: %s | | |\n", qPrintable(vrq.Error()));
        return;
    }
    constexpr int kActive = 16;
    constexpr int kPer = 2000 / kActive;
    RunResult alone = roundTrips(vrq.Port(), kActive, kPer, link, 10000);
    // The server's own figure for what its descriptors allow, from its start-up line.
    const QRegularExpression most(QStringLiteral("Station connections at most (\\d+)"));
    const int serverMost = most.match(vrq.DebugText()).captured(1).toInt();
    const long ownFree = long(limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : limit.rlim_cur) - 256;
    const int target = int(std::min<long>(serverMost > 0 ? serverMost : 10000, ownFree)) - kActive;
    // Workers of the 16 that left end on their own; the crowd waits for their slots.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const long before = rssKiB(vrq.Pid());
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    std::vector<int> fds;
    fds.reserve(size_t(std::max(target, 0)));
    const auto t0 = Clock::now();
    // Connects in batches that the listen backlog holds, each batch greeted before the next.
    size_t refused = 0;
    while (int(fds.size()) < target && Clock::now() < deadline && refused == 0) {
        std::vector<int> batch;
        for (int i = 0; i < 512 && int(fds.size() + batch.size()) < target; ++i) {
            const int fd = connectLoopback(vrq.Port());
            if (fd < 0)
                break;
            batch.push_back(fd);
        }
        if (batch.empty())
            break;
        for (int fd : batch) {
            pollfd p{fd, POLLIN, 0};
            char tmp[512];
            const bool greeted = ::poll(&p, 1, 10000) > 0 && ::recv(fd, tmp, sizeof tmp, 0) > 0;
            if (greeted) {
                fds.push_back(fd);
            } else {
                ++refused;
                ::close(fd);
            }
        }
    }
    const double acceptSecs = std::chrono::duration<double>(Clock::now() - t0).count();
    long answeredOnce = 0;
    for (int fd : fds) {
        if (Clock::now() > deadline)
            break;
        ::send(fd, link.data(), link.size(), MSG_NOSIGNAL);
        std::string reply;
        if (readUntil(fd, reply, '\x03', 5000))
            ++answeredOnce;
    }
    const long during = rssKiB(vrq.Pid());
    // The 16 are new connections in the slots the crowd left free.
    RunResult crowded = roundTrips(vrq.Port(), kActive, kPer, link, 10000);
    for (int fd : fds)
        ::close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    alone.Add(roundTrips(vrq.Port(), kActive, kPer, link, 10000));
    const double aloneMedian = percentile(alone.latUs, 0.5);
    const double crowdedMedian = percentile(crowded.latUs, 0.5);
    std::printf("| held stations (limit %lu descriptors, server allows %d) | %zu held + %d asking "
                "| %.0f | %.0f | %.0f accepts/s | %zu refused, %ld of %zu answered LINK, %ld of "
                "%ld lost | RSS/conn %.1f KiB; the 16 alone: median %.0f us, p99 %.0f us | "
                "%.2f (median with the crowd / alone) |\n",
                static_cast<unsigned long>(limit.rlim_cur), serverMost, fds.size(), kActive,
                crowdedMedian, percentile(crowded.latUs, 0.99),
                double(fds.size()) / std::max(acceptSecs, 1e-6), refused, answeredOnce, fds.size(),
                crowded.sent - crowded.answered, crowded.sent,
                double(during - before) / double(std::max<size_t>(fds.size(), 1)), aloneMedian,
                percentile(alone.latUs, 0.99), aloneMedian > 0 ? crowdedMedian / aloneMedian : 0.0);
    vrq.Stop();
}

} // namespace

int main(int argc, char** argv) {
    // The child modes: one computer in namespaces of its own, a bare attach, the bare update loop.
    if (argc > 1 && std::strcmp(argv[1], "--computer") == 0)
        return runComputer(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--attach") == 0)
        return runAttach(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);
    // `--only a,b` runs the named groups alone (link, capacity, held, serial, transaction,
    // bare, startup, server, computers), for a quick look at one figure.
    QStringList only;
    if (argc > 2 && std::strcmp(argv[1], "--only") == 0)
        only = QString::fromLocal8Bit(argv[2]).split(u',', Qt::SkipEmptyParts);
    const auto wanted = [&only](const char* group) {
        return only.isEmpty() || only.contains(QLatin1String(group));
    };
    const EchoServer echo(true);
    const QtLoopEchoServer qtEcho;
    QCoreApplication app(argc, argv);
    raiseFileLimit();
    const QString bin = QCoreApplication::applicationDirPath();
    // The bare updates open the embedded databases as the server does (same engine root and
    // lock folder).
    FirebirdEnvironment_Prepare(bin);
    QTemporaryDir work;

    // The encoder simulator prints its pseudo-terminal first; the server maps COM5 to it.
    QProcess sim;
    sim.start(bin + QStringLiteral("/vrq_encoder_sim"));
    QString device;
    if (sim.waitForReadyRead(10000))
        device = QString::fromLocal8Bit(sim.readLine()).trimmed();

    TServerRun vrq(bin, work.filePath(QStringLiteral("site")));
    if (device.startsWith(QStringLiteral("/dev/")))
        vrq.Ini().WriteString(QStringLiteral("ComPorts"), QStringLiteral("COM5"), device);
    if (!vrq.Start()) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(vrq.Error()));
        return 1;
    }
    const uint16_t port = vrq.Port();

    const EchoServer echoHere(false);
    const std::string link = "\x02strAction=LINK\r\n\x03";
    const std::string datetime = "\x02strAction=DATETIMEREQUEST\r\n\x03";

    std::printf("| benchmark | stations | median us | p99 us | req/s | lost | echo median us (own "
                "process / in this process / Qt loop) | ratio to echo (own process / in this "
                "process / Qt loop) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    // Rounds alternate between the echo servers and the server, so that a slow spell of the
    // machine falls on all alike.
    constexpr int kRounds = 8;
    for (int stations : {1, 16, 64}) {
        if (!wanted("link"))
            break;
        const int per = (stations == 1 ? 4000 : 32000 / stations) / kRounds;
        RunResult echoRun, echoHereRun, qtEchoRun, linkRun, timeRun;
        for (int round = 0; round < kRounds; ++round) {
            echoRun.Add(roundTrips(echo.Port(), stations, per, link, 10000));
            qtEchoRun.Add(roundTrips(qtEcho.Port(), stations, per, link, 10000));
            echoHereRun.Add(roundTrips(echoHere.Port(), stations, per, link, 10000));
            linkRun.Add(roundTrips(port, stations, per, link, 10000));
            timeRun.Add(roundTrips(port, stations, per, datetime, 10000));
        }
        const double echoMedian = percentile(echoRun.latUs, 0.5);
        const double echoHereMedian = percentile(echoHereRun.latUs, 0.5);
        const double qtEchoMedian = percentile(qtEchoRun.latUs, 0.5);
        for (const auto& [name, r] :
             {std::pair<const char*, const RunResult&>{"LINK", linkRun},
              std::pair<const char*, const RunResult&>{"DATETIMEREQUEST", timeRun}}) {
            const double median = percentile(r.latUs, 0.5);
            std::printf("| %s | %d | %.0f | %.0f | %.0f | %ld | %.0f / %.0f / %.0f | %.2f / %.2f "
                        "/ %.2f |\n",
                        name, stations, median, percentile(r.latUs, 0.99), r.Rps(),
                        r.sent - r.answered, echoMedian, echoHereMedian, qtEchoMedian,
                        echoMedian > 0 ? median / echoMedian : 0.0,
                        echoHereMedian > 0 ? median / echoHereMedian : 0.0,
                        qtEchoMedian > 0 ? median / qtEchoMedian : 0.0);
        }
    }
    if (wanted("capacity"))
        capacity(port, vrq.Pid());
    if (wanted("held"))
        heldStations(bin, work.filePath(QStringLiteral("held-site")), link);
    if (wanted("serial"))
        for (int stations : {1, 8})
            serialNumbers(port, "embedded", stations);
    if (wanted("transaction"))
        serialTransactions(port, device.startsWith(QStringLiteral("/dev/")));
    if (wanted("bare"))
        serialAgainstBareUpdate(port, vrq.Site() + QStringLiteral("/halvexdatav2.GDB"),
                                QStringLiteral("embedded"));
    if (wanted("startup"))
        startupAgainstAttach(vrq, bin, {}, QStringLiteral("embedded"));
    vrq.Stop();
    sim.kill();
    sim.waitForFinished(5000);
    if (wanted("server"))
        serialNumbersOnServer(bin);
    if (wanted("computers"))
        twoComputers(bin);

    std::printf("\n| comparison | measured | reference | ratio |\n|---|---|---|---|\n");
    for (const std::string& row : g_comparisons)
        std::printf("%s\n", row.c_str());
    return 0;
}
