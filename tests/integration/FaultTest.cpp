// Stations that misbehave must not stop the server from answering the others.
#include "IniFile.h"
#include "ProgramFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

long rssKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// LINK on a fresh connection; the milliseconds it took, -1 without an answer.
qint64 linkMs(quint16 port) {
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(5000) || !s.waitForReadyRead(5000))
        return -1;
    s.readAll();
    s.write("\x02strAction=LINK\r\n\x03");
    QByteArray reply;
    while (!reply.endsWith('\x03') && s.waitForReadyRead(5000))
        reply += s.readAll();
    return reply.contains("strResult=Success") ? t.elapsed() : -1;
}

TEST(FaultTest, FloodsRandomBytesAndIdleConnectionsLeaveTheServerAnswering) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    QProcess& server = site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    ASSERT_GE(linkMs(site.Port()), 0);
    const long before = rssKiB(server.processId());

    // 10 MiB after an STX and never an ETX.
    QTcpSocket flood;
    flood.connectToHost(QStringLiteral("127.0.0.1"), site.Port());
    ASSERT_TRUE(flood.waitForConnected(5000));
    const QByteArray chunk(64 * 1024, 'x');
    flood.write("\x02");
    for (int i = 0; i < 160; ++i) {
        flood.write(chunk);
        flood.waitForBytesWritten(5000);
    }
    // Random bytes from another station.
    QTcpSocket noise;
    noise.connectToHost(QStringLiteral("127.0.0.1"), site.Port());
    ASSERT_TRUE(noise.waitForConnected(5000));
    QByteArray random(256 * 1024, '\0');
    QRandomGenerator gen(42);
    for (char& c : random)
        c = char(gen.bounded(256));
    noise.write(random);
    noise.waitForBytesWritten(5000);
    // 500 stations that say nothing.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 500; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), site.Port());
        if (s->waitForConnected(5000))
            idle.push_back(std::move(s));
    }
    EXPECT_EQ(idle.size(), 500u);

    const qint64 ms = linkMs(site.Port());
    EXPECT_GE(ms, 0) << "no answer to LINK";
    EXPECT_LT(ms, 1000) << "LINK took " << ms << " ms";
    const long after = rssKiB(server.processId());
    EXPECT_LT(after - before, 256 * 1024) << "RSS grew by " << (after - before) << " KiB";
    EXPECT_EQ(server.state(), QProcess::Running);
}

} // namespace

namespace {

TEST(FaultTest, StationGoneDuringATransactionReleasesThePort) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    const QString device = site.StartEncoderSim(7);
    ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
    site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    const QByteArray comLink = "strAction=COMLINK\r\nintComPort=7\r\nintBaudRate=115200\r\nbUSB=0";
    {
        TLoopbackStation a(site.Port());
        ASSERT_TRUE(a.Request(comLink).contains("strResult=Success"));
        // Command 0x64 only waits for the encoder; the station leaves during that wait.
        a.Send("strAction=DEVICETRANSACTION\r\nbytCommand=100\r\nintResponse=-1\r\nintDelay=20");
        QThread::msleep(500);
        a.Abort();
    }
    QThread::msleep(1500);
    TLoopbackStation b(site.Port());
    const QByteArray reply = b.Request(comLink);
    EXPECT_TRUE(reply.contains("strResult=Success")) << reply.constData();
}

TEST(FaultTest, KilledServerContinuesAfterTheHighestNumberHandedOut) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    QProcess& server = site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    std::vector<std::unique_ptr<TLoopbackStation>> stations;
    for (int i = 0; i < 8; ++i)
        stations.push_back(std::make_unique<TLoopbackStation>(site.Port()));
    long long highest = 0;
    for (int round = 0; round < 20; ++round)
        for (auto& s : stations) {
            const QByteArray r = s->Request("strAction=NEXTSERIALNUM", 5000);
            const int at = r.indexOf("strRecv=");
            if (at >= 0)
                highest = std::max(highest, r.mid(at + 8).split('\r').value(0).toLongLong());
        }
    ASSERT_GT(highest, 0);
    ::kill(pid_t(server.processId()), SIGKILL);
    ASSERT_TRUE(server.waitForFinished(10000));
    stations.clear();
    site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening"), 30000));
    // The killed copy's listening line is in the log too; wait for the new one to answer.
    QByteArray r;
    for (int i = 0; i < 50 && !r.contains("strRecv="); ++i) {
        TLoopbackStation s(site.Port());
        r = s.Request("strAction=NEXTSERIALNUM", 2000);
        if (!r.contains("strRecv="))
            QThread::msleep(200);
    }
    EXPECT_EQ(r.mid(r.indexOf("strRecv=") + 8).split('\r').value(0).toLongLong(), highest + 1)
        << r.constData();
}

// Threads of the process now, 0 when it is gone.
int threadCount(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return 0;
}

// Waits until the workers of closed connections have ended: at most `threads` threads.
bool threadsDownTo(qint64 pid, int threads) {
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(20))
        if (threadCount(pid) <= threads)
            return true;
    return false;
}

// Bytes up to and including the first ETX (or the greeting's first read when untilEtx is false),
// each wait bounded.
QByteArray readReply(int fd, bool untilEtx) {
    QByteArray got;
    while (got.size() < 4096) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, n);
        if (!untilEtx || got.contains('\x03'))
            break;
    }
    return got;
}

// A front desk's visit: connects, asks NEXTSERIALNUM, closes. The close resets the connection,
// so that thousands of visits leave no TIME_WAIT on the loopback ports. The number, -1 without.
long long serialNumberVisit(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    long long number = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        !readReply(fd, false).isEmpty()) {
        const QByteArray request("\x02strAction=NEXTSERIALNUM\r\n\x03");
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) ==
            request.size()) {
            bool ok = false;
            const long long n = ReplyField(readReply(fd, true), "strRecv").toLongLong(&ok);
            if (ok)
                number = n;
        }
    }
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    return number;
}

// `visits` visits from `desks` desks at once; the numbers handed out (-1 for a visit without).
std::vector<long long> reconnectingDesks(quint16 port, int visits, int desks) {
    std::vector<std::vector<long long>> got(static_cast<size_t>(desks));
    std::vector<std::thread> threads;
    for (int d = 0; d < desks; ++d)
        threads.emplace_back([&, d] {
            for (int i = d; i < visits; i += desks)
                got[size_t(d)].push_back(serialNumberVisit(port));
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<long long> all;
    for (const auto& numbers : got)
        all.insert(all.end(), numbers.begin(), numbers.end());
    return all;
}

// Front desks reconnect all day. Each connection that took a serial number and closed used to
// leave about 257 bytes in the server for good (the database engine's state of the connection's
// worker thread). The slope from 5 000 to 20 000 visits is taken, so that what the first
// visits fill for good (allocator arenas, caches) does not count.
TEST(FaultTest, VisitsThatTakeASerialNumberLeaveNoMemoryBehind) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    // What a visit leaves does not depend on how pages reach the disk: without synchronous page
    // writes the 20 000 commits take seconds instead of a minute. Without gfix they stay
    // synchronous.
    QProcess gfix;
    QProcessEnvironment env = site.Environment();
    env.insert(QStringLiteral("FIREBIRD"), site.BinDir() + QStringLiteral("/../firebird-root"));
    gfix.setProcessEnvironment(env);
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"),
               {QStringLiteral("-write"), QStringLiteral("async"), QStringLiteral("-user"),
                QStringLiteral("SYSDBA"), site.SitePath() + QStringLiteral("/halvexdatav2.GDB")});
    if (!gfix.waitForFinished(30000) || gfix.exitCode() != 0)
        std::cout << "[ note     ] page writes stay synchronous: gfix: "
                  << gfix.errorString().toStdString() << ' '
                  << QString::fromLocal8Bit(gfix.readAll()).toStdString() << "\n";
    QProcess& server = site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    const qint64 pid = server.processId();
    ASSERT_GT(serialNumberVisit(site.Port()), 0);
    QThread::msleep(500);
    const int threads = threadCount(pid);

    constexpr int kWarmUp = 5000;
    constexpr int kVisits = 20000;
    constexpr int kDesks = 4;
    QElapsedTimer took;
    took.start();
    std::vector<long long> numbers = reconnectingDesks(site.Port(), kWarmUp, kDesks);
    ASSERT_TRUE(threadsDownTo(pid, threads)) << threadCount(pid) << " threads";
    const long warm = rssKiB(pid);
    const std::vector<long long> more = reconnectingDesks(site.Port(), kVisits - kWarmUp, kDesks);
    numbers.insert(numbers.end(), more.begin(), more.end());
    ASSERT_TRUE(threadsDownTo(pid, threads)) << threadCount(pid) << " threads";
    const long after = rssKiB(pid);
    std::cout << "[ measured ] " << kVisits << " visits in " << took.elapsed() << " ms; RSS "
              << warm << " KiB after " << kWarmUp << ", " << after << " KiB after " << kVisits
              << "\n";

    EXPECT_LT(after - warm, 1024) << "RSS grew by " << (after - warm) << " KiB";
    const QSet<long long> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), -1), 0) << "visits without a number";
    EXPECT_EQ(distinct.size(), qsizetype(numbers.size())) << "a number handed out twice";
    EXPECT_EQ(server.state(), QProcess::Running);
}

} // namespace

namespace {

// Waits until the file holds the text.
bool waitForFileText(const QString& path, const QByteArray& text, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            return true;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

// Whether the process has the file open (a removed device still counts).
bool holdsFile(qint64 pid, const QString& path) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target == path || target.startsWith(path + QStringLiteral(" (")))
            return true;
    }
    return false;
}

// The encoder goes away (its simulator killed) while a worker waits for its answer: the worker
// answers with the read failure, and the port is free for the encoder that comes next.
TEST(FaultTest, EncoderGoneDuringAReadFailsTheTransactionAndFreesThePort) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    // It takes the command (ACK) and never answers.
    const QString first = site.StartEncoderSim(7, {QStringLiteral("--no-answer")});
    ASSERT_TRUE(first.startsWith(QStringLiteral("/dev/"))) << first.toStdString();
    QProcess& server = site.Start({QStringLiteral("/MAXIMIZE"), QStringLiteral("/COMLOG")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    const QByteArray comLink = "strAction=COMLINK\r\nintComPort=7\r\nintBaudRate=115200\r\nbUSB=0";
    const QByteArray status =
        "strAction=DEVICETRANSACTION\r\nbytCommand=1\r\nintResponse=50\r\nintDelay=";

    TLoopbackStation a(site.Port());
    ASSERT_EQ(ReplyField(a.Request(comLink), "strResult"), "Success");
    ASSERT_TRUE(holdsFile(server.processId(), first));
    a.Send(status + "20");
    // The ACK in the port log: the worker now waits for the answer.
    ASSERT_TRUE(waitForFileText(site.WorkPath() + QStringLiteral("/PellCom.Log"), " In 06"));
    ASSERT_EQ(::kill(pid_t(site.EncoderSimPid()), SIGKILL), 0);
    const QByteArray failed = a.Receive(30000);
    EXPECT_EQ(ReplyField(failed, "strResult"), "Failure") << failed.constData();
    EXPECT_TRUE(ReplyField(failed, "strErrorData").startsWith("Error - Com Read"))
        << "the vanished device, not a time-out: " << failed.constData();
    ASSERT_EQ(server.state(), QProcess::Running);
    EXPECT_FALSE(holdsFile(server.processId(), first)) << "the dead device is still open";
    EXPECT_EQ(ReplyField(a.Request("strAction=LINK"), "strResult"), "Success");

    const QString second = site.StartEncoderSim(7);
    ASSERT_TRUE(second.startsWith(QStringLiteral("/dev/"))) << second.toStdString();
    TLoopbackStation b(site.Port());
    const QByteArray linked = b.Request(comLink);
    EXPECT_EQ(ReplyField(linked, "strResult"), "Success") << linked.constData();
    const QByteArray answered = b.Request(status + "3");
    EXPECT_EQ(ReplyField(answered, "strResult"), "Success") << answered.constData();
    EXPECT_EQ(ReplyField(answered, "strRecv"),
              QByteArray("\x02"
                         "320010010000000BFEA0001127A11127A1\x03"));
}

} // namespace
