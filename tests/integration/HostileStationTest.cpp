// Stations that try to crash the server, make it run bytes it was never sent as a request, or
// write to its own files: each through a running server.
#include "IniFile.h"
#include "ProgramFixture.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <vector>

namespace {

// Each test rewrites halvex.ini in the site's work folder, starts the server process with that
// configuration, and then acts against its port with stations or raw sockets. The checks use the
// server's debug text, its process state and the files it leaves behind.
class HostileStationTest : public ::testing::Test {
protected:
    // Provides the work folder, the server port, the debug text and the processes started for each
    // test.
    TProgramFixture site;
    // Points at the process from the last start. It belongs to site and is not freed here.
    QProcess* server = nullptr;
    // Counts the StartServer calls so far. A restart in the same test waits for one more "After
    // Listening" line than the starts before it, so a line left in the debug text by an earlier
    // start does not count.
    qsizetype starts = 0;

    // Tests call this before StartServer, so the server reads the value when it starts.
    void SetIni(const QString& section, const QString& key, const QString& value) {
        TIniFile(site.WorkPath() + QStringLiteral("/halvex.ini")).WriteString(section, key, value);
    }
    // Starts the server (optionally through another program, e.g. prlimit) and waits for it.
    void StartServer(const QStringList& before = {}, const QString& launcher = {}) {
        // Stops the test before launching when the fixture could not prepare the site.
        ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
        // Used only in the launcher case, where the binary and its switch follow the launcher's
        // own options, e.g. prlimit --nofile=256:256 <bin>/Halvex_VRQ /MAXIMIZE.
        const QString program = site.BinDir() + QStringLiteral("/Halvex_VRQ");
        server =
            launcher.isEmpty()
                ? &site.Start({QStringLiteral("/MAXIMIZE")})
                : &site.Start(before + QStringList{program, QStringLiteral("/MAXIMIZE")}, launcher);
        // Each start adds its own line.
        const QString listening = QStringLiteral("After Listening");
        const qsizetype before = starts;
        ++starts;
        bool up = false;
        // Polls the debug text every 50 ms for up to 30 s.
        for (QDeadlineTimer deadline(30000); !up && !deadline.hasExpired(); QThread::msleep(50))
            up = site.DebugText().count(listening) > before;
        // Prints the whole debug text when the server did not come up, to help explain the
        // failure.
        ASSERT_TRUE(up) << site.DebugText().toStdString();
    }
    // The number returned is compared across requests. A hidden or unframed NEXTSERIALNUM that ran
    // in between would take a number, so the next value would skip one.
    qint64 NextSerial(TLoopbackStation& s) {
        const QByteArray r = s.Request("strAction=NEXTSERIALNUM");
        EXPECT_EQ(ReplyField(r, "strResult"), "Success") << r.constData();
        return ReplyField(r, "strRecv").toLongLong();
    }
    // Uses a new connection, so it shows whether the server serves new stations and not only a
    // link that is already open.
    bool Links(quint16 port) {
        TLoopbackStation s(port);
        return ReplyField(s.Request("strAction=LINK", 5000), "strResult") == "Success";
    }
    // The debug message file's size now (0 when there is none).
    qint64 DebugSize() const {
        // The file name carries the current year and month as yyyyMM. QFileInfo gives size 0 for a
        // missing file, so a log not yet created reads as empty.
        return QFileInfo(site.WorkPath() + QStringLiteral("/DebugLogMessage_") +
                         QDate::currentDate().toString(QStringLiteral("yyyyMM")) +
                         QStringLiteral(".txt"))
            .size();
    }
    // A connection to the server from one of the loopback addresses (127.0.0.1 to 127.255.255.254).
    std::unique_ptr<QTcpSocket> ConnectFrom(const QString& local) const {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(local));
        s->connectToHost(QStringLiteral("127.0.0.1"), site.Port());
        // The outcome is not checked here. Callers learn it through Greeted, which fails on a
        // socket that is not connected.
        s->waitForConnected(5000);
        return s;
    }
    // Whether the server greets the connection; false when it closes it without a word.
    static bool Greeted(QTcpSocket& s, int timeoutMs = 5000) {
        // Takes in any bytes that are already buffered before waiting.
        QByteArray got = s.readAll();
        // Waits until the CHN= greeting arrives, the deadline passes or the peer closes. The wait
        // is clamped to at least 1 ms because the remaining time can reach 0.
        for (QDeadlineTimer deadline(timeoutMs); !got.startsWith("CHN=") && !deadline.hasExpired();)
            if (s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                got += s.readAll();
            else if (s.state() != QAbstractSocket::ConnectedState)
                break;
        return got.startsWith("CHN=");
    }
    // Sends one framed LINK on a raw socket (STX, request, ETX), then reads until the reply ends
    // with ETX or 5 s pass with no data. It returns the strResult field.
    static QByteArray LinkOn(QTcpSocket& s) {
        s.write("\x02strAction=LINK\x03");
        s.waitForBytesWritten(2000);
        QByteArray reply;
        while (!reply.endsWith('\x03') && s.waitForReadyRead(5000))
            reply += s.readAll();
        return ReplyField(reply, "strResult");
    }
};

TEST_F(HostileStationTest, FrameGivenUpOnIsDiscardedUpToItsEtx) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    // Gives the baseline that the serial taken after the hostile frames is compared with.
    const qint64 first = NextSerial(s);

    // An oversized field hiding a request after it: nothing of it may run.
    s.SendRaw("\x02strPrintLayout=" + QByteArray(300 * 1024, 'L') +
              "\r\nstrAction=NEXTSERIALNUM\x03");
    // A bare keyword inside an oversized value must not make the server deaf.
    s.SendRaw("\x02strData=" + QByteArray(100 * 1024, 'D') + "GOPARTIALDEAF" +
              QByteArray(1024, 'D') + "\x03");
    // A request that shares the read of a given-up frame's end is dropped with the rest of that
    // read, as after any frame; a slow server reads them together. Once a LINK is answered the
    // hostile frames are behind us.
    bool answered = false;
    // Up to five LINKs are tried, because a LINK read together with the end of a given-up frame is
    // dropped with that read. The first answer shows that both hostile frames have been consumed.
    for (int i = 0; i < 5 && !answered; ++i)
        answered = ReplyField(s.Request("strAction=LINK", 5000), "strResult") == "Success";
    ASSERT_TRUE(answered) << "the station is not answered after the oversized frames";
    // If the NEXTSERIALNUM hidden after the 300 KiB field had run, this would return first + 2.
    EXPECT_EQ(NextSerial(s), first + 1) << "the hidden request consumed a number";
    // Checks with a separate connection that the server as a whole still answers.
    EXPECT_TRUE(Links(site.Port())) << "another station is not answered";
}

TEST_F(HostileStationTest, NewStxWhileAFrameIsPendingStartsTheFrameAgain) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    // This lone STX starts a frame that is never finished. The 200 ms pause keeps it out of the
    // read that brings the second STX, which must start the frame again so that the LINK is
    // answered.
    s.SendRaw("\x02");
    QThread::msleep(200);
    s.SendRaw("\x02strAction=LINK\x03");
    EXPECT_EQ(ReplyField(s.Receive(5000), "strResult"), "Success");
}

TEST_F(HostileStationTest, GenericFileWriteNeverReachesTheServersFilesAndIsBounded) {
    // A 200-byte bound and a free-space bound of 0 leave the size bound as the only limit this
    // test can hit.
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MaxFileSize"), QStringLiteral("200"));
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MinFreeSpace"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    // The names cover the server's own ini in two letter cases, another ini and a path that climbs
    // out of the work folder. The data is name^content.
    for (const char* name : {"halvex.ini", "HALVEX.INI", "NetworkInfo.ini", "../escape.txt"}) {
        // Refused like a file that cannot be opened: no reply, the connection goes on.
        EXPECT_TRUE(
            s.Request(QByteArray("strAction=GENERICFILEWRITE\r\nstrData=") + name + "^[Server]\r\n",
                      1500)
                .isEmpty())
            << name;
    }
    // The ini must not have gained the refused payload.
    QFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(", [Server]"));

    // Sends 100 bytes to log.txt. After the first write, a second one would bring the file to at
    // least 200 bytes, and the test expects it to be refused.
    const QByteArray write =
        "strAction=GENERICFILEWRITE\r\nstrData=log.txt^" + QByteArray(100, 'x');
    EXPECT_EQ(ReplyField(s.Request(write), "strResult"), "Success");
    EXPECT_TRUE(s.Request(write, 1500).isEmpty()) << "past MaxFileSize";
    // The refusal leaves the connection usable.
    EXPECT_EQ(ReplyField(s.Request("strAction=LINK"), "strResult"), "Success");
    EXPECT_LE(QFile(site.WorkPath() + QStringLiteral("/log.txt")).size(), 200);
}

TEST_F(HostileStationTest, ConnectionFloodUnderALowDescriptorLimitIsSurvived) {
    // prlimit sets both the soft and hard open-file limit to 256, so 400 connections are more than
    // the server can hold descriptors for.
    ASSERT_NO_FATAL_FAILURE(
        StartServer({QStringLiteral("--nofile=256:256")}, QStringLiteral("/usr/bin/prlimit")));
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 400; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), site.Port());
        // The result is not checked, because the kernel can complete a connection before the
        // server accepts it.
        s->waitForConnected(5000);
        flood.push_back(std::move(s));
    }
    // The excess is closed at once; the rest stay open.
    QThread::msleep(1500);
    int open = 0;
    for (auto& s : flood) {
        // A short read lets the socket register a close by the server before its state is checked.
        s->waitForReadyRead(10);
        if (s->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    ASSERT_EQ(server->state(), QProcess::Running) << site.DebugText().toStdString();
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("Station connection refused")));
    EXPECT_LT(open, 400);
    // Destroying the sockets closes them, so the server can release their descriptors.
    flood.clear();
    // Served again once the flood has gone.
    bool served = false;
    // Tries LINK every 200 ms for up to 15 s, while the server notices the closed connections.
    for (QDeadlineTimer deadline(15000); !served && !deadline.hasExpired(); QThread::msleep(200))
        served = Links(site.Port());
    EXPECT_TRUE(served);
    EXPECT_EQ(server->state(), QProcess::Running);
}

TEST_F(HostileStationTest, OnlyAllowedStationsAreAdmitted) {
    // Both ranges are reserved documentation blocks, so no loopback station is on the list.
    SetIni(QStringLiteral("Server"), QStringLiteral("AllowedStations"),
           QStringLiteral("192.0.2.0/24, 2001:db8::/32"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(ReadGreeting(site.Port(), 2000).isEmpty()) << "loopback is not on the list";
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("is not an allowed station")));
    // Stops the server so that the second start reads the new list.
    site.StopAll();

    SetIni(QStringLiteral("Server"), QStringLiteral("AllowedStations"),
           QStringLiteral("not-an-address, 127.0.0.0/8"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(ReadGreeting(site.Port()).startsWith("CHN="));
}

// ---- Files without end --------------------------------------------------------------------

TEST_F(HostileStationTest, NewNamesStopAtMaxFilesLeaveNoEmptyFileAndGoOnAfterADelete) {
    // Caps the work folder at six files. A free-space bound of 0 keeps disk space out of the
    // result.
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MaxFiles"), QStringLiteral("6"));
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MinFreeSpace"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    // A refused write is not answered; a written one is at once.
    const auto written = [&](const QByteArray& name) {
        return !s.Request("strAction=GENERICFILEWRITE\r\nstrData=" + name + "^a line", 1000)
                    .isEmpty();
    };
    int accepted = 0;
    // Ten new names. The count includes files already in the folder, so the test expects six to be
    // accepted.
    for (int i = 0; i < 10; ++i)
        accepted += written("drop" + QByteArray::number(i) + ".txt") ? 1 : 0;
    EXPECT_EQ(accepted, 6) << "the work folder held no station file before";
    const QStringList drops =
        QDir(site.WorkPath()).entryList({QStringLiteral("drop*.txt")}, QDir::Files);
    EXPECT_EQ(drops.size(), 6);
    // A refused name must not leave an empty file, so each file present holds data.
    for (const QString& f : drops)
        EXPECT_GT(QFileInfo(site.WorkPath() + u'/' + f).size(), 0) << f.toStdString();
    // Appending to a name that exists adds no file, so the count bound does not apply.
    EXPECT_TRUE(written("drop0.txt")) << "an existing file may still grow";
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("the work folder holds MaxFiles (6) files")));

    // The program that takes the drops deletes them; the server counts the folder again.
    for (const QString& f : drops)
        QFile::remove(site.WorkPath() + u'/' + f);
    // Tries every 500 ms for up to 10 s, until the server has counted the emptied folder again.
    bool again = false;
    for (QDeadlineTimer deadline(10000); !again && !deadline.hasExpired(); QThread::msleep(500))
        again = written("after.txt");
    EXPECT_TRUE(again);
    EXPECT_EQ(ReplyField(s.Request("strAction=LINK"), "strResult"), "Success");
}

// ---- The debug log fills the disk -----------------------------------------------------------

TEST_F(HostileStationTest, TwentyThousandRefusedRequestsGrowTheDebugLogByLessThan64KiB) {
    // With no free-space bound, the refusals come only from the own-file rule and the name-length
    // rule.
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MinFreeSpace"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::vector<std::unique_ptr<TLoopbackStation>> stations;
    for (int i = 0; i < 4; ++i)
        stations.push_back(std::make_unique<TLoopbackStation>(site.Port()));
    const qint64 before = DebugSize();
    // ownFile targets the server's ini and is refused. longName carries a 60000-byte name, over
    // the 255-byte limit.
    const QByteArray ownFile =
        "\x02strAction=GENERICFILEWRITE\r\nstrData=halvex.ini^" + QByteArray(400, 'x') + "\x03";
    const QByteArray longName =
        "\x02strAction=GENERICFILEWRITE\r\nstrData=" + QByteArray(60000, 'n') + "^x\x03";
    constexpr int kRequests = 20000;
    QElapsedTimer took;
    took.start();
    // One request per read: requests the server reads together count as one (only the first
    // frame of a read runs), so the stations keep a little apart; and every so often each waits
    // until the server has caught up, so no station runs far ahead of it.
    const auto caughtUp = [](TLoopbackStation& st) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            QThread::msleep(5);
            if (ReplyField(st.Request("strAction=LINK", 3000), "strResult") == "Success")
                return true; // else read together with what came before: asked again
        }
        return false;
    };
    // Each round sends one request from each of the four stations and then sleeps 1 ms. ++sent %
    // 1000 picks longName for requests 1000, 2000 and so on up to 20000, which makes 20 long-name
    // requests.
    for (int sent = 0; sent < kRequests; QThread::usleep(1000)) {
        for (auto& st : stations)
            if (sent < kRequests)
                st->SendRaw(++sent % 1000 == 0 ? longName : ownFile);
        // Four requests per round reach exactly 200 after 50 rounds, so every station checks in
        // every 200 requests.
        if (sent % 200 == 0) {
            for (auto& st : stations)
                ASSERT_TRUE(caughtUp(*st)) << "after " << sent << " requests";
        }
    }
    // A last one after the bound's second carries the count of those left out before it.
    QThread::msleep(1200);
    stations[0]->SendRaw(ownFile);
    QThread::msleep(300);
    // These two extra requests make kRequests + 2 in all, the figure printed below.
    stations[1]->SendRaw(longName);
    for (auto& st : stations)
        EXPECT_TRUE(caughtUp(*st));
    const qint64 growth = DebugSize() - before;

    // Each refused request went through the server: the lines written and the counts of those
    // left out (at the end of a line's first part) add up to them.
    const QString text = site.DebugText();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Matches a summary ending such as "… (37 more)" and captures the count.
    const QRegularExpression more(QStringLiteral("\u2026 \\((\\d+) more\\)$"));
    qint64 seen = 0;
    int refusalLines = 0;
    // Stops one line early because each candidate needs the line after it.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].endsWith(QStringLiteral("untComThread.GenericFileWrite:")) &&
            !lines[i].contains(QStringLiteral("untComThread.GenericFileWrite: \u2026")))
            continue;
        // Only own-file refusals are followed by this line, so long-name refusals are not counted
        // here.
        if (!lines[i + 1].startsWith(QStringLiteral("Refused: the server keeps")))
            continue;
        ++refusalLines;
        ++seen;
        // A line counts for itself plus the lines it reports as left out. For example, "… (37
        // more)" adds 38.
        if (const auto m = more.match(lines[i]); m.hasMatch())
            seen += m.captured(1).toLongLong();
    }
    std::cout << "[ measured ] " << kRequests + 2 << " refused requests in " << took.elapsed()
              << " ms grew the debug log by " << growth << " bytes (" << refusalLines
              << " refusal lines; " << seen << " own-file refusals counted)\n";
    // Stores the growth as a property in the gtest report.
    RecordProperty("debug_log_growth_bytes", int(growth));
    EXPECT_LT(growth, 64 * 1024);
    EXPECT_GT(refusalLines, 0) << "the refusals are still said";
    // 20000 * 9 / 10 = 18000, while 19981 own-file requests were sent. Requests read together
    // count once, so passing this shows that most were read one at a time.
    EXPECT_GT(seen, kRequests * 9 / 10) << "most requests were read one by one";
    EXPECT_TRUE(text.contains(QStringLiteral("the name is longer than 255 bytes")));
    // A run of 513 n's would mean the 60000-byte name was logged beyond 512 bytes.
    EXPECT_FALSE(text.contains(QString(513, u'n'))) << "a value was not cut to 512 bytes";
    // After the flood, a new station's ordinary write still succeeds.
    TLoopbackStation s(site.Port());
    EXPECT_EQ(
        ReplyField(s.Request("strAction=GENERICFILEWRITE\r\nstrData=fine.txt^ok"), "strResult"),
        "Success");
}

TEST_F(HostileStationTest, BelowMinFreeSpaceTheDebugLogStopsAndTheServerGoesOn) {
    // A bound larger than any disk's free space puts the server below it from the start.
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MinFreeSpace"),
           QStringLiteral("9000000000000000000"));
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    // Started without StartServer, because the stopped debug log cannot show the listening line.
    server = &site.Start({QStringLiteral("/MAXIMIZE")});
    // No log line can say it listens: the port does.
    bool up = false;
    // Readiness comes from a greeting on the port, checked every 100 ms for up to 30 s.
    for (QDeadlineTimer deadline(30000); !up && !deadline.hasExpired(); QThread::msleep(100))
        up = !ReadGreeting(site.Port(), 500).isEmpty();
    ASSERT_TRUE(up);
    const qint64 before = DebugSize();
    TLoopbackStation s(site.Port());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(s.Request("strAction=GENERICFILEWRITE\r\nstrData=x.txt^y", 200).isEmpty());
    EXPECT_EQ(ReplyField(s.Request("strAction=LINK"), "strResult"), "Success");
    // The refusals added nothing to the debug log.
    EXPECT_EQ(DebugSize(), before);
    EXPECT_FALSE(QFile::exists(site.WorkPath() + QStringLiteral("/x.txt")));
    QString said;
    // Reads the server process's own output until the stop notice appears or 5 s pass.
    for (QDeadlineTimer deadline(5000);
         !said.contains(QStringLiteral("Debug log stopped")) && !deadline.hasExpired();)
        if (server->waitForReadyRead(100))
            said += QString::fromLocal8Bit(server->readAll());
    // One more read picks up anything written after the first notice, so a repeated notice would
    // be counted.
    server->waitForReadyRead(300);
    said += QString::fromLocal8Bit(server->readAll());
    EXPECT_EQ(said.count(QStringLiteral("Debug log stopped")), 1) << said.toStdString();
}

// ---- Slots held by silent connections -------------------------------------------------------

TEST_F(HostileStationTest, OneAddressCannotTakeEverySlot) {
    // 12 connections in all and 8 from any one address.
    SetIni(QStringLiteral("Server"), QStringLiteral("MaxConnections"), QStringLiteral("12"));
    SetIni(QStringLiteral("Server"), QStringLiteral("MaxConnectionsPerAddress"),
           QStringLiteral("8"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::vector<std::unique_ptr<QTcpSocket>> holders;
    for (int i = 0; i < 8; ++i) {
        holders.push_back(ConnectFrom(QStringLiteral("127.0.0.1")));
        EXPECT_TRUE(Greeted(*holders.back())) << i;
    }
    // Only 8 of the 12 slots are used, yet a ninth connection from the same address is refused.
    auto ninth = ConnectFrom(QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(Greeted(*ninth)) << "a ninth connection from one address";
    // A second loopback address makes a ninth open connection, still under 12.
    auto other = ConnectFrom(QStringLiteral("127.0.0.2"));
    ASSERT_TRUE(Greeted(*other));
    EXPECT_EQ(LinkOn(*other), "Success");
    EXPECT_TRUE(site.WaitForDebugLine(
        QStringLiteral("127.0.0.1 has 8 connections open (MaxConnectionsPerAddress)")));

    // A slot given back is a slot again.
    holders.front()->abort();
    bool again = false;
    for (QDeadlineTimer deadline(5000); !again && !deadline.hasExpired(); QThread::msleep(100))
        again = Greeted(*ConnectFrom(QStringLiteral("127.0.0.1")), 500);
    EXPECT_TRUE(again);
}

// What a connection sends, and whether FirstMessageTimeout leaves it open.
struct TFirstMessageCase {
    // Labels the case in failure messages.
    const char* name;
    // Each part is written in a read of its own.
    QByteArrayList sends;
    // Whether the connection must still be open once the timeout has passed.
    bool kept;
};

TEST_F(HostileStationTest, SilentConnectionsAreClosedAfterFirstMessageTimeout) {
    // With 0, all twenty connections this test opens from one address are admitted.
    SetIni(QStringLiteral("Server"), QStringLiteral("MaxConnectionsPerAddress"),
           QStringLiteral("0"));
    SetIni(QStringLiteral("Server"), QStringLiteral("FirstMessageTimeout"), QStringLiteral("2"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // A bare BEACONREPLY counts as a first message even without framing. An unknown action and a
    // frame without ETX do not count.
    const TFirstMessageCase cases[] = {
        {"silent", {}, false},
        {"LINK", {"\x02strAction=LINK\x03"}, true},
        {"lower-case action", {"\x02strAction=datetimerequest\x03"}, true},
        {"bare beacon answer", {"BEACONREPLY"}, true},
        {"bare beacon answer while a frame is pending", {"\x02strData=junk", "BEACONREPLY"}, true},
        {"action outside the catalogue", {"\x02strAction=HELLO\x03"}, false},
        {"frame without its ETX", {"\x02strAction=LINK"}, false},
        {"unframed junk", {"hello"}, false},
    };
    std::vector<std::unique_ptr<QTcpSocket>> silent, conns;
    // Twelve silent connections serve as timing probes. Their 2 s begin before since is started.
    for (int i = 0; i < 12; ++i) {
        silent.push_back(ConnectFrom(QStringLiteral("127.0.0.1")));
        ASSERT_TRUE(Greeted(*silent.back()));
    }
    QElapsedTimer since;
    since.start();
    for (const TFirstMessageCase& c : cases) {
        conns.push_back(ConnectFrom(QStringLiteral("127.0.0.1")));
        ASSERT_TRUE(Greeted(*conns.back())) << c.name;
    }
    // Each part of a case in a read of its own.
    for (int part = 0; part < 2; ++part, QThread::msleep(200))
        for (size_t i = 0; i < std::size(cases); ++i)
            if (part < cases[i].sends.size()) {
                conns[i]->write(cases[i].sends[part]);
                conns[i]->waitForBytesWritten(2000);
            }
    // At 1 s after since, less than the 2 s timeout has passed, so the silent probes must still be
    // open.
    QThread::msleep(std::max<qint64>(0, 1000 - since.elapsed()));
    for (auto& s : silent)
        EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState) << "closed too early";
    // Each probe must then close within 8 s.
    for (auto& s : silent)
        EXPECT_TRUE(s->state() != QAbstractSocket::ConnectedState || s->waitForDisconnected(8000));
    EXPECT_LT(since.elapsed(), 6000) << "closed about 2 s after they were accepted";
    // An extra second lets the case connections, accepted after the probes, pass their own
    // timeout.
    QThread::msleep(1000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        QTcpSocket& s = *conns[i];
        // The short read lets a close be noticed. readAll discards any reply to the first message.
        s.waitForReadyRead(10);
        s.readAll();
        EXPECT_EQ(s.state() == QAbstractSocket::ConnectedState, cases[i].kept) << cases[i].name;
        if (cases[i].kept) {
            EXPECT_EQ(LinkOn(s), "Success") << cases[i].name;
        }
    }
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("(FirstMessageTimeout)")));
}

// ---- An abort left ----------------------------------------------------------------------

TEST_F(HostileStationTest, BurstPastTheDescriptorLimitIsRefusedNotAnAbort) {
    // 1000 is more than 256 descriptors can hold, so the server is expected to lower it.
    SetIni(QStringLiteral("Server"), QStringLiteral("MaxConnections"), QStringLiteral("1000"));
    SetIni(QStringLiteral("Server"), QStringLiteral("MaxConnectionsPerAddress"),
           QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(
        StartServer({QStringLiteral("--nofile=256:256")}, QStringLiteral("/usr/bin/prlimit")));
    std::vector<std::unique_ptr<QTcpSocket>> burst;
    // Six rounds of 20 connections, 500 ms apart, make 120.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 20; ++i) {
            burst.push_back(std::make_unique<QTcpSocket>());
            burst.back()->connectToHost(QStringLiteral("127.0.0.1"), site.Port());
        }
        QThread::msleep(500);
    }
    int greeted = 0;
    for (auto& s : burst)
        greeted += Greeted(*s, 3000) ? 1 : 0;
    ASSERT_EQ(server->state(), QProcess::Running) << site.DebugText().toStdString();
    const QRegularExpression lowered(QStringLiteral("MaxConnections=1000 lowered to (\\d+)"));
    const auto m = lowered.match(site.DebugText());
    ASSERT_TRUE(m.hasMatch()) << site.DebugText().toStdString();
    // The limit as lowered must stay under 128, and no more connections may be greeted than it
    // allows.
    EXPECT_LT(m.captured(1).toInt(), 128);
    EXPECT_LE(greeted, m.captured(1).toInt());
    EXPECT_LT(greeted, int(burst.size())) << "the excess was refused";
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("connections are open (MaxConnections)")));
    // Closes the burst so the server can serve again.
    burst.clear();
    bool served = false;
    for (QDeadlineTimer deadline(15000); !served && !deadline.hasExpired(); QThread::msleep(200))
        served = Links(site.Port());
    EXPECT_TRUE(served);
    EXPECT_EQ(server->state(), QProcess::Running);
}

// ---- Addresses and numbers parsed loosely -----------------------------------------------

struct TAllowedCase {
    // The AllowedStations value to write.
    const char* list;
    // Source addresses that must be greeted.
    QStringList admitted;
    // Source addresses that must not be greeted within 1 s.
    QStringList refused;
    const char* logged; // a text the debug log must hold, or nullptr
};

TEST_F(HostileStationTest, AllowedStationsAreReadStrictly) {
    // An IPv4-mapped address admits only that IPv4 address. ::/0 admits IPv4 loopback too. A lone
    // comma holds no entry. 010 with a leading zero is read as neither 8 nor 10. In a mixed list
    // only the bad entry is left out.
    const TAllowedCase cases[] = {
        {"::ffff:127.0.0.1", {"127.0.0.1"}, {"127.0.0.2"}, nullptr},
        {"::/0", {"127.0.0.1", "127.0.0.9"}, {}, nullptr},
        {",", {}, {"127.0.0.1"}, "holds no valid address: no station is admitted"},
        {"127.0.0.010", {}, {"127.0.0.8", "127.0.0.10"}, "\"127.0.0.010\""},
        {"127.0.0.010/32", {}, {"127.0.0.8", "127.0.0.10"}, "\"127.0.0.010/32\""},
        {"127.0.0.0/30, 127.0.0.010",
         {"127.0.0.2"},
         {"127.0.0.10"},
         "entries that cannot be read are left out: \"127.0.0.010\""},
    };
    for (const TAllowedCase& c : cases) {
        SCOPED_TRACE(c.list);
        SetIni(QStringLiteral("Server"), QStringLiteral("AllowedStations"),
               QString::fromLatin1(c.list));
        ASSERT_NO_FATAL_FAILURE(StartServer());
        for (const QString& from : c.admitted)
            EXPECT_TRUE(Greeted(*ConnectFrom(from))) << from.toStdString();
        for (const QString& from : c.refused)
            EXPECT_FALSE(Greeted(*ConnectFrom(from), 1000)) << from.toStdString();
        if (c.logged) {
            EXPECT_TRUE(site.WaitForDebugLine(QString::fromLatin1(c.logged), 2000));
        }
        // Stops the server before the next case. The starts counter makes the next StartServer
        // wait for a new listening line.
        site.StopAll();
    }
}

TEST_F(HostileStationTest, UnreadableNumbersAreNamedWithTheDefaultTaken) {
    // "16M" and "lots" are not numbers, so the default takes their place and the log names the
    // value.
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MaxFileSize"), QStringLiteral("16M"));
    SetIni(QStringLiteral("Server"), QStringLiteral("MaxConnectionsPerAddress"),
           QStringLiteral("lots"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    // A 16-byte bound would refuse this 1000-byte write. The default 16777216 (16 MiB) accepts it.
    EXPECT_EQ(ReplyField(
                  s.Request("strAction=GENERICFILEWRITE\r\nstrData=n.txt^" + QByteArray(1000, 'x')),
                  "strResult"),
              "Success")
        << "16 MiB taken, not 16 bytes";
    EXPECT_TRUE(
        site.WaitForDebugLine(QStringLiteral("[GenericFiles] MaxFileSize=16M cannot be read as a "
                                             "number of at least 0; 16777216 taken")));
    EXPECT_TRUE(site.WaitForDebugLine(
        QStringLiteral("[Server] MaxConnectionsPerAddress=lots cannot be read as a number")));
}

// ---- Bytes after a given-up frame ---------------------------------------------------------

TEST_F(HostileStationTest, BytesAfterAGivenUpFramesEtxAreIgnoredAsAfterAnyFrame) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    // Both cases put an unframed NEXTSERIALNUM after an ETX. The second frame's 70000 bytes pass
    // the 65536-byte bound named below.
    const std::pair<const char*, QByteArray> cases[] = {
        {"after a frame", "\x02strAction=DBFLAGSTATUS\x03strAction=NEXTSERIALNUM"},
        {"after a frame given up on for its size",
         "\x02strAction=LINK\r\nstrData=" + QByteArray(70000, 'P') + "\x03strAction=NEXTSERIALNUM"},
    };
    for (const auto& [name, bytes] : cases) {
        const qint64 before = NextSerial(s);
        s.SendRaw(bytes);
        QThread::msleep(300);
        // Discards the first frame's answer, so it is not read as the serial reply.
        s.Receive(500); // the first frame's answer, if it has one
        // before + 1 means the unframed request after the ETX did not take a number.
        EXPECT_EQ(NextSerial(s), before + 1) << name << ": the unframed request ran";
    }
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("Frame given up on")));
    EXPECT_TRUE(site.DebugText().contains(QStringLiteral(": more than 65536 bytes")));
}

} // namespace
