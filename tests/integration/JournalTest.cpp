// Halvex_VRQ --service under a journal: when JOURNAL_STREAM names its stderr, its debug lines
// reach the journal's native socket as entries with a priority and the request's fields, and
// stderr no longer carries them. The journal's socket has a fixed path, so the service runs in a
// mount namespace of its own where a folder of the test lies over it (root only).
#include "IniFile.h"
#include "ProgramFixture.h"
#include "fixtures/FreePort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TEntry = QMap<QByteArray, QByteArray>;

// Bounds on what the test keeps of what the service sends.
constexpr qsizetype kMostEntries = 100000;
constexpr qsizetype kMostEntryBytes = 4 * 1024 * 1024;

// One datagram of the native protocol: "KEY=value\n", or for a value that may hold anything
// "KEY\n", its length as 64-bit little endian, the value and "\n". Empty when malformed.
TEntry ParseEntry(const QByteArray& data) {
    TEntry entry;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const qsizetype nl = data.indexOf('\n', pos);
        if (nl < 0)
            return {};
        const qsizetype eq = data.indexOf('=', pos);
        if (eq >= 0 && eq < nl) {
            entry.insert(data.mid(pos, eq - pos), data.mid(eq + 1, nl - eq - 1));
            pos = nl + 1;
            continue;
        }
        const QByteArray key = data.mid(pos, nl - pos);
        pos = nl + 1;
        if (data.size() - pos < 8)
            return {};
        quint64 length = 0;
        for (int i = 7; i >= 0; --i)
            length = (length << 8) | uchar(data[pos + i]);
        pos += 8;
        if (length > quint64(data.size() - pos - 1) || data[pos + qsizetype(length)] != '\n')
            return {};
        entry.insert(key, data.mid(pos, qsizetype(length)));
        pos += qsizetype(length) + 1;
    }
    return entry;
}

// The journal's datagram socket, read by a thread of its own: a sender blocks on a full queue,
// so it is drained all the time, not only when the test looks.
class TJournalSocket {
public:
    explicit TJournalSocket(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        if (m_fd < 0 || p.size() >= qsizetype(sizeof addr.sun_path))
            return;
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return;
        m_ok = true;
        m_reader = std::thread([this] {
            while (!m_stop) {
                pollfd pfd{m_fd, POLLIN, 0};
                if (::poll(&pfd, 1, 100) > 0)
                    Drain();
            }
        });
    }
    ~TJournalSocket() {
        Stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Ok() const { return m_ok; }
    // Ends the reader and takes what is still queued.
    void Stop() {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_ok)
            Drain();
    }
    std::vector<TEntry> Entries() const {
        const std::lock_guard lock(m_mutex);
        return m_entries;
    }
    int Malformed() const { return m_malformed; }
    // Waits until an entry satisfies pred; returns it, or an empty one.
    TEntry WaitFor(const std::function<bool(const TEntry&)>& pred, int timeoutMs = 15000) const {
        for (QDeadlineTimer deadline(timeoutMs);; QThread::msleep(50)) {
            for (const TEntry& e : Entries())
                if (pred(e))
                    return e;
            if (deadline.hasExpired())
                return {};
        }
    }

private:
    void Drain() {
        for (;;) {
            iovec iov{m_buffer.data(), size_t(m_buffer.size())};
            alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (n < 0)
                return;
            QByteArray data(m_buffer.constData(), n);
            // An entry too large for a datagram comes as a sealed memory file instead.
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                    continue;
                const size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t i = 0; i < fds; ++i) {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                    if (i == 0 && data.isEmpty()) {
                        QByteArray file(kMostEntryBytes, '\0');
                        const ssize_t got = ::pread(fd, file.data(), size_t(file.size()), 0);
                        data = got > 0 ? file.left(got) : QByteArray();
                    }
                    ::close(fd);
                }
            }
            const TEntry entry = ParseEntry(data);
            const std::lock_guard lock(m_mutex);
            if (entry.isEmpty())
                ++m_malformed;
            else if (qsizetype(m_entries.size()) < kMostEntries)
                m_entries.push_back(entry);
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    QByteArray m_buffer = QByteArray(256 * 1024, '\0');
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<TEntry> m_entries;
    int m_malformed = 0;
};

// Why the test cannot run here, empty when it can.
QString NamespaceUnavailable() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root to lay a folder over the journal's socket in a mount "
                              "namespace of its own");
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return QStringLiteral("unshare (util-linux) is not installed");
    QProcess probe;
    probe.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                          QStringLiteral("private"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return QStringLiteral("no mount namespace can be made here: ") +
               QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return {};
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = NamespaceUnavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (!site.Ok())
            GTEST_FAIL() << site.Error().toStdString();
        // The deepest folder of the socket's path that exists here is the one covered.
        for (const char* folder : {"/run/systemd/journal", "/run/systemd", "/run"}) {
            if (QFileInfo(QString::fromLatin1(folder)).isDir()) {
                covered = QString::fromLatin1(folder);
                break;
            }
        }
        ASSERT_FALSE(covered.isEmpty());
        const QString inside =
            QStringLiteral("/run/systemd/journal").mid(covered.size()); // "" or "/journal" ...
        ASSERT_TRUE(QDir().mkpath(runFolder.path() + inside));
        journal =
            std::make_unique<TJournalSocket>(runFolder.path() + inside + QStringLiteral("/socket"));
        ASSERT_TRUE(journal->Ok());
        TIniFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
        ini.WriteInteger(QStringLiteral("IPCPort"), QStringLiteral("HalvexVRQ"),
                         FreeLoopbackPort());
        ini.WriteString(QStringLiteral("Server"), QStringLiteral("MaxConnectionsPerAddress"),
                        QStringLiteral("1"));
    }

    // Starts the service with the test's folder over the journal's; JOURNAL_STREAM names the
    // service's own stderr when stream is empty, else it is stream.
    QProcess& StartService(const QString& stream = {}) {
        static const char* script =
            "mount --bind \"$1\" \"$2\" || exit 97\n"
            "if [ -z \"$3\" ]; then JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) || exit 98\n"
            "else JOURNAL_STREAM=$3; fi\n"
            "export JOURNAL_STREAM\n"
            "shift 3\n"
            "exec \"$@\"\n";
        return site.Start(
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(script),
             QStringLiteral("sh"), runFolder.path(), covered, stream,
             site.BinDir() + QStringLiteral("/Halvex_VRQ"), QStringLiteral("--service")},
            QStandardPaths::findExecutable(QStringLiteral("unshare")));
    }

    // What the service wrote to stdout and stderr, once it has ended.
    QString StopAndTakeOutput(QProcess& service) {
        site.StopAll();
        journal->Stop();
        return QString::fromLocal8Bit(service.readAll());
    }

    TProgramFixture site;
    QTemporaryDir runFolder;
    QString covered;
    std::unique_ptr<TJournalSocket> journal;
};

TEST_F(JournalTest, LinesBecomeEntriesWithPriorityAndTheRequestsFieldsAndLeaveStderr) {
    QProcess& service = StartService();
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")))
        << site.DebugText().toStdString() << service.readAll().toStdString();

    // A failed request: a command code outside 0..255 is caught, recorded and logged. It has no
    // reply, and a station waits for one before it sends again (the server takes the first of
    // two requests that arrive in one read), so the entry says when it has been handled.
    TLoopbackStation station(site.Port());
    station.Send("strAction=DEVICETRANSACTION\r\nstrStationID=fd1\r\nbytCommand=300\r\n"
                 "intDelay=2\r\n");
    const TEntry failed = journal->WaitFor(
        [](const TEntry& e) { return e.value("MESSAGE").contains("Range check error"); });
    ASSERT_FALSE(failed.isEmpty()) << site.DebugText().toStdString();
    EXPECT_EQ(failed.value("PRIORITY"), "3");
    EXPECT_EQ(failed.value("VORQEN_ACTION"), "DEVICETRANSACTION");
    EXPECT_EQ(failed.value("VORQEN_STATION"), "FD1");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$"))
                    .match(QString::fromLatin1(failed.value("VORQEN_CONNECTION")))
                    .hasMatch())
        << failed.value("VORQEN_CONNECTION").toStdString();
    EXPECT_EQ(failed.value("SYSLOG_IDENTIFIER"), "Halvex_VRQ");
    // A request that works afterwards is no error.
    EXPECT_EQ(ReplyField(station.Request("strAction=LINK\r\n"), "strResult"), "Success");

    // A refused connection: one is open from this address already.
    QTcpSocket second;
    second.connectToHost(QStringLiteral("127.0.0.1"), site.Port());
    ASSERT_TRUE(second.waitForConnected(5000));
    EXPECT_TRUE(second.waitForDisconnected(10000)) << "refused";
    const TEntry refused = journal->WaitFor([](const TEntry& e) {
        return e.value("MESSAGE").startsWith("Station connection refused: 127.0.0.1 has 1");
    });
    ASSERT_FALSE(refused.isEmpty()) << site.DebugText().toStdString();
    EXPECT_EQ(refused.value("PRIORITY"), "4");
    EXPECT_FALSE(refused.contains("VORQEN_CONNECTION")) << "refused before it was a connection";

    const QString output = StopAndTakeOutput(service);
    const std::vector<TEntry> entries = journal->Entries();
    EXPECT_EQ(journal->Malformed(), 0);
    const auto find = [&](const QByteArray& message) {
        for (const TEntry& e : entries)
            if (e.value("MESSAGE") == message)
                return e;
        return TEntry();
    };
    EXPECT_EQ(find("After Listening").value("PRIORITY"), "6");
    EXPECT_EQ(find("TVRQMain.FormCreate : Start").value("PRIORITY"), "7");
    // The only errors are the failure's.
    for (const TEntry& e : entries) {
        if (e.value("PRIORITY") == "3") {
            EXPECT_TRUE(e.value("MESSAGE").contains("Range check error"))
                << e.value("MESSAGE").toStdString();
        }
    }

    // Never both: stderr carries none of the journal's lines, the files keep all of them.
    for (const char* line : {"Range check error", "Station connection refused", "After Listening",
                             "TVRQMain.FormCreate"}) {
        EXPECT_FALSE(output.contains(QLatin1String(line))) << line << "\n" << output.toStdString();
        EXPECT_TRUE(site.DebugText().contains(QLatin1String(line))) << line;
    }
}

TEST_F(JournalTest, AStreamThatIsNotItsStderrLeavesTheLinesOnStderr) {
    // The variable as a child of a journaled parent inherits it: it names the parent's stderr.
    struct stat st {};
    ASSERT_EQ(::fstat(2, &st), 0);
    QProcess& service =
        StartService(QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino)));
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")))
        << site.DebugText().toStdString() << service.readAll().toStdString();
    const QString output = StopAndTakeOutput(service);
    EXPECT_TRUE(output.contains(QStringLiteral("0 After Listening"))) << output.toStdString();
    EXPECT_TRUE(journal->Entries().empty())
        << journal->Entries().front().value("MESSAGE").toStdString();
}

} // namespace
