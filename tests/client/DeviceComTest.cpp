/*
 * Exercises TDeviceCom, the device client, against a TVRQMain server run in this process on a
 * loopback port. The dispatcher's DeviceTransaction and ComInit services are replaced by stubs,
 * and stations are looked up in a FakeDirectory. Each fixture test links a client to a station id
 * and checks the client's parsing and error codes against the stubs' fixed texts. Other tests
 * cover TSocketWrapper framing, the beacon reply and error-code mapping, DeviceStatusFill, the
 * command-to-response table, the Datacard request sent to a network encoder under tracing, and a
 * direct link to the encoder simulator run as a separate process. Tests that change process-wide
 * settings (app path, trace, debug mode, process station directory) put them back at their end.
 */
#include "unitDeviceCom.h"
#include "unitDispatch.h"
#include "unitPumpEvents.h"
#include "unitServerState.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitTrace.h"
#include "unitUtils.h"
#include "unitVRQMain.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Stations kept in memory, served by an in-process controller on a loopback port.
class FakeDirectory : public IStationDirectory {
public:
    // Station rows by station id; EncoderMap gives nothing for an id that is not here.
    QHash<QString, TEncoderMapRow> rows;
    // Port the client connects to; SetUp sets it to the port the server was given.
    int port = 0;
    std::optional<TEncoderMapRow> EncoderMap(const QString& id) override {
        if (!rows.contains(id))
            return std::nullopt;
        return rows.value(id);
    }
    int VRQPort() override { return port; }
    QByteArray PrintLayoutText(int) override { return "LAYOUT"; }
};

class DeviceComTest : public ::testing::Test {
protected:
    QTemporaryDir work;
    TDispatcher dispatcher;
    std::unique_ptr<TVRQMain> vrq;
    FakeDirectory dir;
    TDeviceRequest lastRequest;

    void SetUp() override {
        SetAppPath(work.path());
        // Each test starts with no flag holder; the link test's DbFlagStatus expects false.
        ServerState().flagHolder = nullptr;
        // The stub keeps the request for later checks and answers a fixed status text. It also
        // sets track2, which reaches the client as t2. Returning true makes the transaction
        // succeed.
        dispatcher.Services().DeviceTransaction = [this](TClientConnection&, TDeviceRequest& r,
                                                         QByteArray& answer) {
            lastRequest = r;
            // The literal is split after \x02 because a hex escape takes every hex digit that
            // follows it, so "\x0232…" would not end at 02.
            answer = "\x02"
                     "320010010000000BFEA0001127A11127A1\x03";
            r.track2 = "T2";
            return true;
        };
        // Only port 3, the port of both rows below, initialises.
        dispatcher.Services().ComInit = [](TClientConnection&, int port, int, bool) {
            return port == 3;
        };
        vrq = std::make_unique<TVRQMain>(nullptr, nullptr, &dispatcher);
        // Port 0 lets the system pick a free loopback port; ServerPort reads it back for the
        // directory.
        ASSERT_TRUE(vrq->Listen(QHostAddress::LocalHost, 0));
        vrq->ShowListening();
        dir.port = vrq->ServerPort();
        TEncoderMapRow row;
        row.strStationID = QStringLiteral("FD1");
        // FD1 is assigned to this computer's name in lower case, so linking to it succeeds here.
        row.strName = ComputerName_str().toLower();
        row.strIPAddr = QStringLiteral("127.0.0.1");
        row.lngPort = 3;
        row.lngEncoder_Baud = 9600;
        dir.rows.insert(row.strStationID, row);
        // BAD copies FD1's row but names another host.
        row.strStationID = QStringLiteral("BAD");
        row.strName = QStringLiteral("OTHERHOST");
        dir.rows.insert(row.strStationID, row);
    }
    void TearDown() override {
        // Connections are closed before the server is destroyed, and the app path is reset so that
        // later tests do not use this temporary folder.
        vrq->CloseAllConnections();
        vrq.reset();
        SetAppPath(QString());
    }
};

TEST_F(DeviceComTest, LinkThroughTheServerThenTransactionsAndQueries) {
    TDeviceCom com(1, &dir, QStringLiteral("FD1"));
    ASSERT_TRUE(com.Link(true)) << com.LastErrorCode();
    EXPECT_EQ(com.LastErrorCode(), 0);
    QByteArray e, t2, v, a, answer;
    // Command 1 makes the request expect response 50, the value the ExpectedResponse_int table
    // below lists for it.
    ASSERT_TRUE(com.Transaction(1, "DATA", e, t2, v, a, answer, 2));
    EXPECT_EQ(answer, QByteArray("\x02"
                                 "320010010000000BFEA0001127A11127A1\x03"));
    EXPECT_EQ(t2, QByteArray("T2"));
    EXPECT_EQ(lastRequest.expectedResponse, 50);
    EXPECT_EQ(lastRequest.data, QByteArray("DATA"));

    TDeviceStatus status;
    // The status is parsed from the same fixed answer the stub gives.
    ASSERT_TRUE(com.StatusGet(status));
    EXPECT_EQ(status.intDeviceKind, 1);
    EXPECT_EQ(status.intFeatureWord, 0xBFEA);
    EXPECT_EQ(status.datVersion1.ToQDateTime().date(), QDate(2001, 11, 27));

    com.ThreadTypeSet('L');
    // The server counts the connection's type asynchronously, so events are pumped until it sees
    // one 'L' connection.
    EXPECT_TRUE(PumpEventsUntil([&] { return vrq->CountConnectionsOfType(u'L') == 1; }, 5000));
    EXPECT_EQ(com.ThreadTypeCount('L'), 1);
    TDateTime now;
    EXPECT_TRUE(com.DateTimeGet(now));
    EXPECT_LT(std::abs(now.ToQDateTime().secsTo(QDateTime::currentDateTime())), 5);
    bool set = true;
    EXPECT_TRUE(com.DbFlagStatus(set));
    EXPECT_FALSE(set);
}

TEST_F(DeviceComTest, LinkFailuresGiveTheirCodes) {
    {
        // An id missing from the directory gives 161, with the id as the first error text.
        TDeviceCom com(1, &dir, QStringLiteral("NONE"));
        EXPECT_FALSE(com.Link(false));
        EXPECT_EQ(com.LastErrorCode(), 161);
        EXPECT_EQ(com.ErrorTexts()[0], QStringLiteral("NONE"));
    }
    {
        // A station of another host gives 163; the error texts carry that host and this computer's
        // name, compared here without case.
        TDeviceCom com(1, &dir, QStringLiteral("BAD"));
        EXPECT_FALSE(com.Link(false));
        EXPECT_EQ(com.LastErrorCode(), 163);
        EXPECT_EQ(com.ErrorTexts()[1], QStringLiteral("OTHERHOST"));
        EXPECT_EQ(com.ErrorTexts()[2].toUpper(), ComputerName_str().toUpper());
    }
    {
        // A copy of the directory points at a port that was just freed, so the connection is
        // refused and Link gives 162.
        FakeDirectory closed = dir;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed.port = probe.serverPort();
        probe.close(); // nobody listens there now
        TDeviceCom com(1, &closed, QStringLiteral("FD1"));
        EXPECT_FALSE(com.Link(false));
        EXPECT_EQ(com.LastErrorCode(), 162);
    }
}

TEST_F(DeviceComTest, TransactionWithoutDelayNeedsNoAnswer) {
    dispatcher.Services().DeviceTransaction = [](TClientConnection&, TDeviceRequest&, QByteArray&) {
        return false;
    };
    TDeviceCom com(1, &dir, QStringLiteral("FD1"));
    ASSERT_TRUE(com.Link(false));
    QByteArray e, t2, v, a, answer;
    // With delay 0 the call succeeds although the server-side transaction failed; with delay 1 the
    // failure is returned.
    EXPECT_TRUE(com.Transaction(4, "X", e, t2, v, a, answer, 0));
    EXPECT_FALSE(com.Transaction(4, "X", e, t2, v, a, answer, 1));
}

TEST(SocketWrapperTest, MessageIsTheTextUpToTheLastEtx) {
    // The message starts after the STX and ends before the last ETX, so an earlier ETX stays in it
    // and text outside the frame is dropped. Text without frame characters comes back whole.
    EXPECT_EQ(TSocketWrapper::MessageOf("x\x02"
                                        "abc\x03\x03y"),
              QByteArray("abc\x03"));
    EXPECT_EQ(TSocketWrapper::MessageOf("CHN=HOST"), QByteArray("CHN=HOST"));
}

TEST(SocketWrapperTest, LogonLinkAnswersABeaconRawAndQueuesNothing) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TLogonCom logon(QStringLiteral("X"), nullptr);
    int code = 0;
    ASSERT_TRUE(
        logon.Socket().Connect(QStringLiteral("127.0.0.1"), server.serverPort(), false, &code));
    ASSERT_TRUE(PumpEventsUntil([&] { return server.hasPendingConnections(); }, 5000));
    QTcpSocket* peer = server.nextPendingConnection();
    // The peer sends a framed beacon request. The logon link answers with raw BEACONREPLY, 11
    // bytes without STX or ETX, and does not queue the beacon as a message.
    peer->write("\x02"
                "BEACONREQUEST\x03");
    QByteArray got;
    PumpEventsUntil(
        [&] {
            got += peer->readAll();
            return got.size() >= 11;
        },
        5000);
    EXPECT_EQ(got, QByteArray("BEACONREPLY"));
    EXPECT_EQ(logon.Socket().NextMessage(), QByteArray());
}

TEST(SocketWrapperTest, ConnectFailuresGiveWinsockCodes) {
    struct TCase {
        QAbstractSocket::SocketError error;
        const char* text;
        int code;
    };
    // Mapping goes by the error and its text together: NetworkError gives 10060, 10065, 10051 or
    // 10053 depending on the text, and the last three rows all give 10053.
    const TCase table[] = {
        {QAbstractSocket::ConnectionRefusedError, "Connection refused", 10061},
        {QAbstractSocket::NetworkError, "Connection timed out", 10060},
        {QAbstractSocket::SocketTimeoutError, "Socket operation timed out", 10060},
        {QAbstractSocket::NetworkError, "Host unreachable", 10065},
        {QAbstractSocket::NetworkError, "Network unreachable", 10051},
        {QAbstractSocket::RemoteHostClosedError, "Remote host closed", 10054},
        {QAbstractSocket::HostNotFoundError, "Host not found", 11001},
        {QAbstractSocket::NetworkError, "Address in use", 10053},
        {QAbstractSocket::SocketAccessError, "Permission denied", 10053},
        {QAbstractSocket::UnknownSocketError, "Unknown error", 10053},
    };
    for (const TCase& c : table)
        EXPECT_EQ(WinsockError_int(c.error, QString::fromLatin1(c.text)), c.code) << c.text;

    // A loopback port nobody listens on refuses.
    QTcpServer probe;
    // Listening and then closing at once leaves a port that no one listens on.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    TSocketWrapper socket;
    int code = 0;
    EXPECT_FALSE(socket.Connect(QStringLiteral("127.0.0.1"), port, false, &code));
    EXPECT_EQ(code, 10061);
}

TEST(DeviceStatusTest, QuilAndLpiAnswers) {
    TDeviceStatus quil;
    // A star-separated QUIL answer: each group of the MAC field is padded to two digits ("0" gives
    // "00"), and the sixth field is the version.
    EXPECT_TRUE(DeviceStatusFill("QUILEN*0-1a-2-B3-4-5*x*y*z*V1.2*w", quil));
    EXPECT_EQ(quil.intDeviceKind, 3);
    EXPECT_EQ(quil.strMACAddress, QStringLiteral("00-1a-02-B3-04-05"));
    EXPECT_EQ(quil.strVersion1, QStringLiteral("V1.2"));
    TDeviceStatus lpi;
    // Feature word 0x6000: bits 15 and 14 set, an LPI; year 02 below 90 is 2002.
    const QByteArray lpiAnswer = QByteArray("\x02") + "32001001000" + "0" + "000" + "6000" + "000" +
                                 "022002" + "022002" + "\x03";
    EXPECT_TRUE(DeviceStatusFill(lpiAnswer, lpi));
    EXPECT_EQ(lpi.intDeviceKind, 2);
    EXPECT_EQ(lpi.datVersion2.ToQDateTime().date(), QDate(2002, 2, 20));
    EXPECT_TRUE(lpi.bLateVersion);
    TDeviceStatus shortOne;
    // A frame too short to hold the fields is rejected.
    EXPECT_FALSE(DeviceStatusFill("\x02"
                                  "32\x03",
                                  shortOne));
}

TEST(DeviceComTableTest, ExpectedResponsesAndDatacardRequest) {
    // Commands with nothing to wait for map to -1 (13 and 100 here), and some commands share a
    // response: 3 and 33 give 52, and 35 and 37 give 67.
    const std::pair<int, int> table[] = {{0, 0},   {1, 50},  {2, 51},   {3, 52},  {33, 52},
                                         {10, 55}, {13, -1}, {100, -1}, {28, 65}, {29, 66},
                                         {35, 67}, {37, 67}, {41, 68},  {42, 69}, {4, 57}};
    for (const auto& [cmd, expected] : table)
        EXPECT_EQ(ExpectedResponse_int(cmd), expected) << cmd;
    TKeyStringParts p;
    p.track1 = "B123";
    p.track3 = "T3";
    p.printTexts = {"ROOM 101", "SMITH"};
    // The request is '<', then each print text followed by a newline, then '"%', track 1, "?_;",
    // track 3, "?>" and CRLF.
    EXPECT_EQ(DatacardRequest(p), QByteArray("<ROOM 101\nSMITH\n\"%B123?_;T3?>\r\n"));
    // With no parts, a line holding one space and a bare '"' before '>' remain.
    EXPECT_EQ(DatacardRequest({}), QByteArray("< \n\">\r\n"));

    // The request sent to a Datacard network encoder by a client created without a directory
    // (the process's is used); the trace shows it in debug mode only.
    QTemporaryDir work;
    SetAppPath(work.path());
    // Tracing of Halvex_VRQ is switched on in the ini of the temporary app path before TraceInit.
    HalvexIni().WriteString(QStringLiteral("Trace"), QStringLiteral("Halvex_VRQ"),
                            QStringLiteral("True"));
    TraceInit(work.filePath(QStringLiteral("Halvex_VRQ")), {});
    QTcpServer encoder;
    ASSERT_TRUE(encoder.listen(QHostAddress::LocalHost, 0));
    FakeDirectory dir;
    TEncoderMapRow row;
    row.strStationID = QStringLiteral("DC1");
    row.strName = QStringLiteral("DATACARD");
    row.strIPAddr = QStringLiteral("127.0.0.1");
    row.lngPort = encoder.serverPort();
    row.lngMachineType = 1;
    row.lngInterfaceType = 4;
    dir.rows.insert(row.strStationID, row);
    // The client below is created with a null directory and finds DC1 through this process-wide
    // one.
    SetProcessStationDirectory(&dir);
    const QByteArray request = DatacardRequest(p);
    const struct {
        bool debugMode;
        bool traced;
    } datacard[] = {{false, false}, {true, true}};
    for (const auto& c : datacard) {
        g_Attach().DebugMode = c.debugMode;
        // The trace file is removed on each pass, so the check below sees only that pass's output.
        QFile::remove(TraceFileName());
        TDeviceCom com(1, nullptr, QStringLiteral("DC1"));
        // The parser returns p for any key string, so the bytes sent must equal
        // DatacardRequest(p).
        com.KeyStringParser = [&p](const QByteArray&) { return p; };
        ASSERT_TRUE(com.Link(false)) << c.debugMode;
        ASSERT_TRUE(PumpEventsUntil([&] { return encoder.hasPendingConnections(); }, 5000));
        std::unique_ptr<QTcpSocket> peer(encoder.nextPendingConnection());
        QByteArray e, t2, v, a, answer;
        EXPECT_TRUE(com.Transaction(36, "KEY", e, t2, v, a, answer, 0)) << c.debugMode;
        // The encoder sends nothing and no delay is given, yet the transaction answers
        // "39001001000".
        EXPECT_EQ(answer, QByteArray("39001001000")) << c.debugMode;
        QByteArray got;
        PumpEventsUntil(
            [&] {
                got += peer->readAll();
                return got.size() >= request.size();
            },
            5000);
        EXPECT_EQ(got, request) << c.debugMode;
        QFile trace(TraceFileName());
        const QByteArray traced = trace.open(QIODevice::ReadOnly) ? trace.readAll() : QByteArray();
        // The request text appears in the trace only when DebugMode is set.
        EXPECT_EQ(traced.contains("strDataCardRequest=<ROOM 101"), c.traced) << c.debugMode;
        com.Disconnect();
    }
    // Process-wide state is put back for later tests.
    g_Attach().DebugMode = false;
    SetProcessStationDirectory(nullptr);
    TraceInit(QString(), {});
    SetAppPath(QString());
}

} // namespace

namespace {

// A network encoder answers without the ACK / NAK handshake of the serial link.
TEST(DirectEncoderTest, TransactionGoesStraightToANetworkEncoder) {
    QProcess sim;
    // --tcp 0 lets the simulator pick its port, and its first output line ends with ":port",
    // parsed below.
    sim.start(qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/vrq_encoder_sim"),
              {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--usb")});
    ASSERT_TRUE(sim.waitForReadyRead(10000));
    const QByteArray where = sim.readLine().trimmed();
    const int port = where.mid(where.indexOf(':') + 1).toInt();
    ASSERT_GT(port, 0) << where.constData();
    TDeviceCom com(1, nullptr, QStringLiteral("NET1"));
    // The encoder's address is given here; com was created without a directory.
    ASSERT_TRUE(com.ConnectDirect(QStringLiteral("127.0.0.1"), port));
    QByteArray e, t2, v, a, answer;
    ASSERT_TRUE(com.Transaction(1, {}, e, t2, v, a, answer, 3));
    EXPECT_EQ(answer, QByteArray("\x02"
                                 "320010010000000BFEA0001127A11127A1\x03"));
    TDeviceStatus status;
    ASSERT_TRUE(com.StatusGet(status));
    EXPECT_EQ(status.intFeatureWord, 0xBFEA);
    com.Disconnect();
    // The simulator is killed and waited for, so it does not outlive the test.
    sim.kill();
    sim.waitForFinished(5000);
}

} // namespace
