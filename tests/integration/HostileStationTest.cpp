// Stations that try to crash the server, make it run bytes it was never sent as a request, or
// write to its own files: each through a running server.
#include "IniFile.h"
#include "ProgramFixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

class HostileStationTest : public ::testing::Test {
protected:
    TProgramFixture site;
    QProcess* server = nullptr;
    qsizetype starts = 0;

    void SetIni(const QString& section, const QString& key, const QString& value) {
        TIniFile(site.WorkPath() + QStringLiteral("/halvex.ini")).WriteString(section, key, value);
    }
    // Starts the server (optionally through another program, e.g. prlimit) and waits for it.
    void StartServer(const QStringList& before = {}, const QString& launcher = {}) {
        ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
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
        for (QDeadlineTimer deadline(30000); !up && !deadline.hasExpired(); QThread::msleep(50))
            up = site.DebugText().count(listening) > before;
        ASSERT_TRUE(up) << site.DebugText().toStdString();
    }
    qint64 NextSerial(TLoopbackStation& s) {
        const QByteArray r = s.Request("strAction=NEXTSERIALNUM");
        EXPECT_EQ(ReplyField(r, "strResult"), "Success") << r.constData();
        return ReplyField(r, "strRecv").toLongLong();
    }
    bool Links(quint16 port) {
        TLoopbackStation s(port);
        return ReplyField(s.Request("strAction=LINK", 5000), "strResult") == "Success";
    }
};

TEST_F(HostileStationTest, FrameGivenUpOnIsDiscardedUpToItsEtx) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    const qint64 first = NextSerial(s);

    // An oversized field hiding a request after it: nothing of it may run.
    s.SendRaw("\x02strPrintLayout=" + QByteArray(300 * 1024, 'L') +
              "\r\nstrAction=NEXTSERIALNUM\x03");
    // A bare keyword inside an oversized value must not make the server deaf.
    s.SendRaw("\x02strData=" + QByteArray(100 * 1024, 'D') + "GOPARTIALDEAF" +
              QByteArray(1024, 'D') + "\x03");
    EXPECT_EQ(NextSerial(s), first + 1) << "the hidden request consumed a number";
    EXPECT_TRUE(Links(site.Port())) << "another station is not answered";
}

TEST_F(HostileStationTest, NewStxWhileAFrameIsPendingStartsTheFrameAgain) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    s.SendRaw("\x02");
    QThread::msleep(200);
    s.SendRaw("\x02strAction=LINK\x03");
    EXPECT_EQ(ReplyField(s.Receive(5000), "strResult"), "Success");
}

TEST_F(HostileStationTest, GenericFileWriteNeverReachesTheServersFilesAndIsBounded) {
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MaxFileSize"), QStringLiteral("200"));
    SetIni(QStringLiteral("GenericFiles"), QStringLiteral("MinFreeSpace"), QStringLiteral("0"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    TLoopbackStation s(site.Port());
    for (const char* name : {"halvex.ini", "HALVEX.INI", "NetworkInfo.ini", "../escape.txt"}) {
        // Refused like a file that cannot be opened: no reply, the connection goes on.
        EXPECT_TRUE(
            s.Request(QByteArray("strAction=GENERICFILEWRITE\r\nstrData=") + name + "^[Server]\r\n",
                      1500)
                .isEmpty())
            << name;
    }
    QFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(", [Server]"));

    const QByteArray write =
        "strAction=GENERICFILEWRITE\r\nstrData=log.txt^" + QByteArray(100, 'x');
    EXPECT_EQ(ReplyField(s.Request(write), "strResult"), "Success");
    EXPECT_TRUE(s.Request(write, 1500).isEmpty()) << "past MaxFileSize";
    EXPECT_EQ(ReplyField(s.Request("strAction=LINK"), "strResult"), "Success");
    EXPECT_LE(QFile(site.WorkPath() + QStringLiteral("/log.txt")).size(), 200);
}

TEST_F(HostileStationTest, ConnectionFloodUnderALowDescriptorLimitIsSurvived) {
    ASSERT_NO_FATAL_FAILURE(
        StartServer({QStringLiteral("--nofile=256:256")}, QStringLiteral("/usr/bin/prlimit")));
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 400; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QStringLiteral("127.0.0.1"), site.Port());
        s->waitForConnected(5000);
        flood.push_back(std::move(s));
    }
    // The excess is closed at once; the rest stay open.
    QThread::msleep(1500);
    int open = 0;
    for (auto& s : flood) {
        s->waitForReadyRead(10);
        if (s->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    ASSERT_EQ(server->state(), QProcess::Running) << site.DebugText().toStdString();
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("Station connection refused")));
    EXPECT_LT(open, 400);
    flood.clear();
    // Served again once the flood has gone.
    bool served = false;
    for (QDeadlineTimer deadline(15000); !served && !deadline.hasExpired(); QThread::msleep(200))
        served = Links(site.Port());
    EXPECT_TRUE(served);
    EXPECT_EQ(server->state(), QProcess::Running);
}

TEST_F(HostileStationTest, OnlyAllowedStationsAreAdmitted) {
    SetIni(QStringLiteral("Server"), QStringLiteral("AllowedStations"),
           QStringLiteral("192.0.2.0/24, 2001:db8::/32"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(ReadGreeting(site.Port(), 2000).isEmpty()) << "loopback is not on the list";
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("is not an allowed station")));
    site.StopAll();

    SetIni(QStringLiteral("Server"), QStringLiteral("AllowedStations"),
           QStringLiteral("not-an-address, 127.0.0.0/8"));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(ReadGreeting(site.Port()).startsWith("CHN="));
}

} // namespace
