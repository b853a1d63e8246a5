/*
 * Runs a windowless TVRQMain controller against real loopback sockets and checks its wire protocol
 * through TTestStation clients. Each test begins with the fixture, which points the app path at a
 * temporary folder, clears the shared flag holder, installs a stub device transaction on the
 * dispatcher and listens on a free port. Tests then connect stations to that port and send
 * requests framed between 0x02 and 0x03 bytes. Events are driven by PumpEventsUntil, so every wait
 * has a timeout instead of blocking. Some tests replace the stub to observe nesting, escape
 * handling and the bounds on queued requests.
 */
#include "StationClient.h"
#include "unitDispatch.h"
#include "unitPumpEvents.h"
#include "unitServerState.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"
#include "unitUtils.h"
#include "unitVRQMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A controller without a window, listening on a free loopback port, with a work folder.
class ConnectionTest : public ::testing::Test {
protected:
    // Used as the app path, so the ini file, trace and debug log of each test land here and go
    // away with the fixture.
    QTemporaryDir work;
    TDispatcher dispatcher;
    std::unique_ptr<TVRQMain> vrq;
    quint16 port = 0;
    // Counts calls of the stub device transaction, so tests can tell which requests reached the
    // device layer and which were dropped before it.
    std::atomic<int> deviceCalls{0};

    void SetUp() override {
        // Points file lookups at the work folder; TearDown clears the path again.
        SetAppPath(work.path());
        TraceInit(work.filePath(QStringLiteral("Halvex_VRQ")), {});
        // ServerState() outlives each fixture, and tests set and restore its holder by hand, so a
        // flag or sentinel left by an earlier test is cleared here.
        ServerState().flagHolder = nullptr;
        // The beacon timeout is set on the class, not on this controller, so a test that shortens
        // it to one second would otherwise carry that into the next test.
        TClientThread::SetBeaconTimeOutSecs(35);
        // Stub device layer: it counts the call, answers with a fixed framed payload and rewrites
        // addlInfo. Both appear verbatim in the DEVICETRANSACTION reply, as strRecv and as
        // strAddlInfo=changed.
        dispatcher.Services().DeviceTransaction = [this](TClientConnection&, TDeviceRequest& r,
                                                         QByteArray& answer) {
            ++deviceCalls;
            answer = "\x02"
                     "50OK\x03";
            r.addlInfo = "changed";
            return true;
        };
        // Built with no parent or window objects, using the fixture's dispatcher for its services.
        vrq = std::make_unique<TVRQMain>(nullptr, nullptr, &dispatcher);
        // Port 0 lets the system pick a free port, and ServerPort() reads back the one chosen.
        ASSERT_TRUE(vrq->Listen(QHostAddress::LocalHost, 0));
        // Starts in the listening state, so LINK succeeds until a test makes the controller deaf.
        vrq->ShowListening();
        port = vrq->ServerPort();
    }
    void TearDown() override {
        // Connections are closed before the controller is destroyed. CloseAllConnections returns
        // only with the list already empty, as CloseAllReturnsAfterEveryStationIsGone checks.
        vrq->CloseAllConnections();
        vrq.reset();
        SetAppPath(QString());
    }
    // Pumps events until the controller's connection list holds exactly n entries, and returns
    // false on timeout.
    bool waitListSize(int n, int timeoutMs = 5000) {
        return PumpEventsUntil([&] { return vrq->ConnectionList().size() == n; }, timeoutMs);
    }
    // Reads this month's debug log, whose name carries the current year and month in yyyyMM form.
    // It returns empty text while the file does not exist.
    QString debugText() {
        QFile f(work.filePath(QStringLiteral("DebugLogMessage_") +
                              QDate::currentDate().toString(QStringLiteral("yyyyMM")) +
                              QStringLiteral(".txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
};

TEST_F(ConnectionTest, GreetingIsChnAndTheComputerNameWithNoTerminator) {
    TTestStation s(port);
    ASSERT_TRUE(s.Connected());
    EXPECT_EQ(s.Greeting(), "CHN=" + ComputerName_str().toLocal8Bit());
}

// The cases share one connection and run in order. The THREADTYPESET case gives this connection
// type L, which is why the later count of L is 1, while the count with no strData is 0 with
// Failure.
TEST_F(ConnectionTest, RequestsAreAnsweredAsFramedReplies) {
    TTestStation s(port);
    s.Greeting();
    struct {
        const char* name;
        QByteArray sent;
        QByteArray reply; // empty: no reply expected
    } cases[] = {
        {"link with bytes around",
         "ab\x02strAction=LINK\r\n\x03"
         "cd",
         "\x02strAction=LINK\r\nstrResult=Success\r\n\x03"},
        {"beacon request",
         "\x02"
         "BEACONREQUEST\x03",
         "\x02"
         "BEACONREPLY\x03"},
        {"unknown action", "\x02strAction=NOSUCH\x03", ""},
        {"no action", "\x02strData=1\x03", ""},
        {"unframed beacon answer", "BEACONREPLY", ""},
        {"command out of range", "\x02strAction=DEVICETRANSACTION\r\nbytCommand=300\x03", ""},
        {"thread type set", "\x02strAction=THREADTYPESET\r\nstrData=L\x03", ""},
        {"count of empty type", "\x02strAction=THREADTYPECOUNT\x03",
         "\x02strAction=THREADTYPECOUNT\r\nstrRecv=0\r\nstrResult=Failure\r\n\x03"},
        {"count of type L", "\x02strAction=threadtypecount\r\nstrData=L\x03",
         "\x02strAction=THREADTYPECOUNT\r\nstrRecv=1\r\nstrResult=Success\r\n\x03"},
        {"flag status", "\x02strAction=DBFLAGSTATUS\x03",
         "\x02strAction=DBFLAGSTATUS\r\nstrRecv=DBFLAG_NOT_SET\r\nstrResult=Success\r\n\x03"},
    };
    // A case that expects no reply waits only 400 ms, so its empty result comes from the timeout.
    // A stray reply would be read by the next case and fail that one too.
    for (const auto& c : cases) {
        s.SendRaw(c.sent);
        EXPECT_EQ(s.WaitFrame(c.reply.isEmpty() ? 400 : 5000), c.reply) << c.name;
    }
    // datetimerequest is sent in lower case and still answered. Only the length of strRecv, 14
    // characters, is checked, because its value depends on the clock.
    EXPECT_EQ(s.Field(s.Request("strAction=datetimerequest"), "strRecv").size(), 14);
    // Neither DEVICETRANSACTION case reached the stub: the command of 300 is dropped before
    // dispatch.
    EXPECT_EQ(deviceCalls.load(), 0);
}

TEST_F(ConnectionTest, RequestSplitOverTwoWritesIsAnswered) {
    TTestStation s(port);
    s.Greeting();
    s.SendRaw("\x02strAction=LI");
    // Pumping for 150 ms with a condition that is never true lets the server read the first half
    // on its own, so the request really arrives in two pieces.
    PumpEventsUntil([] { return false; }, 150);
    s.SendRaw("NK\r\n\x03");
    EXPECT_EQ(s.Field(s.WaitFrame(5000), "strResult"), "Success");
}

TEST_F(ConnectionTest, DeviceTransactionRepliesOnlyWithADelay) {
    TTestStation s(port);
    s.Greeting();
    // intDelay=3 gets a reply. The reply names the command as intCommand and carries the stub's
    // framed answer inside strRecv, followed by the stub's rewritten addlInfo.
    const QByteArray reply =
        s.Request("strAction=DEVICETRANSACTION\r\nbytCommand=1\r\nintDelay=3\r\n"
                  "strAddlInfo=x");
    EXPECT_EQ(
        reply,
        QByteArray("\x02strAction=DEVICETRANSACTION\r\nintCommand=1\r\nstrResult=Success"
                   "\r\nstrRecv=\x02"
                   "50OK\x03\r\nstrAddlInfo=changed\r\nstrVariableInfo="
                   "\r\nstrTrack2=\r\nstrElevator=\r\nstrErrorCode=0\r\nstrErrorData=\r\n\x03"));
    // With intDelay=0 the stub still runs, which brings the count to 2, but no frame comes back
    // within 400 ms.
    EXPECT_EQ(s.Request("strAction=DEVICETRANSACTION\r\nbytCommand=1\r\nintDelay=0", 400),
              QByteArray());
    EXPECT_EQ(deviceCalls.load(), 2);
}

TEST_F(ConnectionTest, PartialDeafAnswersLinkWithFailureUntilListenAgain) {
    TTestStation a(port), b(port);
    a.Greeting();
    b.Greeting();
    // Station a makes the controller deaf, and station b's LINK answers show that state from
    // another connection.
    a.SendRaw("\x02GOPARTIALDEAF\x03");
    ASSERT_TRUE(PumpEventsUntil([&] { return vrq->IsDeaf(); }, 5000));
    EXPECT_EQ(b.Field(b.Request("strAction=LINK"), "strResult"), "Failure");
    // The mixed-case GoListen leaves the controller deaf, so b's LINK still fails; only the
    // upper-case form below ends the deaf period.
    a.SendRaw("\x02GoListen\x03");
    EXPECT_EQ(b.Field(b.Request("strAction=LINK"), "strResult"), "Failure");
    a.SendRaw("\x02GOLISTEN\x03");
    ASSERT_TRUE(PumpEventsUntil([&] { return !vrq->IsDeaf(); }, 5000));
    EXPECT_EQ(b.Field(b.Request("strAction=LINK"), "strResult"), "Success");
}

TEST_F(ConnectionTest, DeafTimeOutEndsTheDeafPeriodAutomatically) {
    // Written to the ini in the work folder before the deaf request, so the deaf period the
    // controller computes lasts one second.
    HalvexIni().WriteString(QStringLiteral("Misc"), QStringLiteral("DeafTimeOut"),
                            QStringLiteral("1"));
    TTestStation a(port);
    a.Greeting();
    a.SendRaw("\x02GOPARTIALDEAF\x03");
    ASSERT_TRUE(PumpEventsUntil([&] { return vrq->IsDeaf(); }, 5000));
    const QDateTime until = vrq->DeafUntil();
    // A one-second timeout puts DeafUntil 0 to 2 seconds ahead, which allows for secsTo rounding.
    EXPECT_NEAR(QDateTime::currentDateTime().secsTo(until), 1, 1);
    vrq->ListenCheck(); // before the time: stays deaf
    EXPECT_TRUE(vrq->IsDeaf());
    // Waits only on the clock and ignores the result, since the ListenCheck call below is what
    // ends the deaf period.
    PumpEventsUntil([&] { return QDateTime::currentDateTime() >= until; }, 3000);
    vrq->ListenCheck();
    EXPECT_FALSE(vrq->IsDeaf());
    // The automatic end is also logged through ShowListening, and the test checks that line in the
    // work folder's debug log.
    EXPECT_TRUE(
        debugText().contains(QStringLiteral("TVRQMain.ShowListening   Go Listen - Auto Turn On")));
}

TEST_F(ConnectionTest, ConnectAndCloseLeavesTheListEmpty) {
    {
        TTestStation s(port);
        ASSERT_TRUE(waitListSize(1));
        // Connection ids are eight characters long and upper case.
        EXPECT_EQ(vrq->ConnectionList().first().size(), 8);
        EXPECT_EQ(vrq->ConnectionList().first(), vrq->ConnectionList().first().toUpper());
        s.Close();
    }
    // Leaving the block also destroys the station, and the list must drain to empty once the
    // server sees the close.
    EXPECT_TRUE(waitListSize(0));
}

TEST_F(ConnectionTest, CloseAllReturnsAfterEveryStationIsGone) {
    TTestStation a(port), b(port), c(port);
    ASSERT_TRUE(waitListSize(3));
    vrq->CloseAllConnections();
    // Checked right after the call, without pumping events: the list is already empty when
    // CloseAllConnections returns.
    EXPECT_TRUE(vrq->ConnectionList().isEmpty());
    EXPECT_TRUE(a.WaitDisconnected(5000));
    EXPECT_TRUE(b.WaitDisconnected(5000));
    EXPECT_TRUE(c.WaitDisconnected(5000));
}

TEST_F(ConnectionTest, UnansweredBeaconClosesTheConnectionAnsweredKeepsIt) {
    // Sets a one-second beacon timeout; the fixture restores 35 before the next test.
    TClientThread::SetBeaconTimeOutSecs(1);
    TTestStation quiet(port), answering(port), answeringAfterJunk(port);
    quiet.Greeting();
    answering.Greeting();
    answeringAfterJunk.Greeting();
    // A frame that never ends is pending when the beacon comes; the bare answer still counts.
    answeringAfterJunk.SendRaw("\x02strData=junk");
    ASSERT_TRUE(waitListSize(3));
    // Beacons are started by hand for every listed connection, so all three stations receive
    // BEACONREQUEST.
    for (const QString& id : vrq->ConnectionList())
        vrq->StartBeacon(id);
    const QByteArray request = answering.WaitFrame(5000);
    EXPECT_EQ(request, QByteArray("\x02"
                                  "BEACONREQUEST\x03"));
    answering.SendRaw("BEACONREPLY");
    // The same BEACONREQUEST frame reaches the station whose own frame was left open.
    EXPECT_EQ(answeringAfterJunk.WaitFrame(5000), request);
    answeringAfterJunk.SendRaw("BEACONREPLY");
    // The station that never answers is cut within 8 s, after which the list holds only the two
    // answering stations.
    EXPECT_TRUE(quiet.WaitDisconnected(8000));
    EXPECT_TRUE(waitListSize(2));
    EXPECT_TRUE(answering.Connected());
    EXPECT_TRUE(answeringAfterJunk.Connected());
}

TEST_F(ConnectionTest, DatabaseFlagBelongsToOneStationAtATime) {
    TTestStation a(port), b(port);
    a.Greeting();
    b.Greeting();
    // A second request by the holder also succeeds, so asking again does not lose the flag.
    EXPECT_EQ(a.Field(a.Request("strAction=DBFLAGREQUEST"), "strResult"), "Success");
    EXPECT_EQ(a.Field(a.Request("strAction=DBFLAGREQUEST"), "strResult"), "Success");
    EXPECT_EQ(b.Field(b.Request("strAction=DBFLAGREQUEST"), "strResult"), "Failure");
    // b's DBFLAGCLEAR reports Success but does not free a's flag, since the status still reads
    // DBFLAG_SET.
    EXPECT_EQ(b.Field(b.Request("strAction=DBFLAGCLEAR"), "strResult"), "Success");
    EXPECT_EQ(b.Field(b.Request("strAction=DBFLAGSTATUS"), "strRecv"), "DBFLAG_SET");
    // FlagHolderText() gives the holder's eight-character id, which is expected to match the first
    // listed connection.
    EXPECT_EQ(TVRQMain::FlagHolderText(), vrq->ConnectionList().first().left(8));
    a.Close();
    ASSERT_TRUE(waitListSize(1));
    // Closing the holder's connection frees the flag, so b can take it next.
    EXPECT_EQ(TVRQMain::FlagHolderText(), QStringLiteral("<No Flag Set>"));
    EXPECT_EQ(b.Field(b.Request("strAction=DBFLAGREQUEST"), "strResult"), "Success");
}

TEST_F(ConnectionTest, ServerSentinelRefusesStationsAndLogoffAllClosesOnlyLogonConnections) {
    TTestStation logon(port), other(port);
    logon.Greeting();
    other.Greeting();
    // Marks this station as type L. The wait below confirms the server applied the type before the
    // flag holder changes.
    logon.SendRaw("\x02strAction=THREADTYPESET\r\nstrData=L\x03");
    ASSERT_TRUE(PumpEventsUntil([&] { return vrq->CountConnectionsOfType(u'L') == 1; }, 5000));
    // With the server sentinel in flagHolder, a station's DBFLAGREQUEST fails. The sentinel is
    // cleared again before LOGOFFALL is sent.
    ServerState().flagHolder = DBFlag::ServerSentinel;
    EXPECT_EQ(other.Field(other.Request("strAction=DBFLAGREQUEST"), "strResult"), "Failure");
    ServerState().flagHolder = nullptr;
    // LOGOFFALL sent from other closes only the type L connection, and the sender itself stays
    // connected.
    other.SendRaw("\x02strAction=LOGOFFALL\x03");
    EXPECT_TRUE(logon.WaitDisconnected(5000));
    EXPECT_TRUE(waitListSize(1));
    EXPECT_TRUE(other.Connected());
}

TEST_F(ConnectionTest, EscapeFlagFollowsStrValue) {
    // The stub sets this to the connection's escape flag once the transaction has started, so the
    // test knows when to send the escape.
    std::atomic<bool>* escape = nullptr;
    dispatcher.Services().DeviceTransaction = [&](TClientConnection& c, TDeviceRequest&,
                                                  QByteArray&) {
        escape = &c.Escape();
        // Waits like an encoder read until the station sends its escape on this connection.
        return PumpEventsUntil([&c] { return c.Escape().load(); }, 5000);
    };
    TTestStation s(port);
    s.Greeting();
    // intDelay=5 asks for a reply, so the transaction stays open while the stub waits on the
    // escape flag.
    s.SendRaw("\x02strAction=DEVICETRANSACTION\r\nbytCommand=1\r\nintDelay=5\x03");
    PumpEventsUntil([&] { return escape != nullptr; }, 3000);
    // Sent while the stub is still waiting. strValue=true sets the flag, which ends the stub's
    // wait with true.
    s.SendRaw("\x02strAction=ESCAPEFLAGSET\r\nstrValue=true\x03");
    EXPECT_EQ(s.Field(s.WaitFrame(5000), "strResult"), "Success");
}

// A station that sends device requests without waiting for the replies: each runs after the
// one before, not inside its wait, and the replies keep the order of the requests. One that
// piles up more than the server holds loses its connection instead of the server's stack.
TEST_F(ConnectionTest, RequestsSentDuringAWaitRunAfterItInOrderAndAreBounded) {
    // depth counts the stub calls running right now, and deepest keeps its highest value. A value
    // above 1 would show that one request ran inside another's event pump.
    std::atomic<int> depth{0}, deepest{0};
    dispatcher.Services().DeviceTransaction = [&](TClientConnection&, TDeviceRequest& r,
                                                  QByteArray& answer) {
        deepest = std::max(deepest.load(), ++depth);
        // Echoes strData as the answer, so each reply's strRecv shows which request it belongs to.
        answer = r.data;
        // The stub pumps events while it waits, which is when further requests can arrive. A
        // normal request waits 40 ms and hold waits 3 s.
        PumpEventsUntil([] { return false; }, r.data == "hold" ? 3000 : 40);
        --depth;
        return true;
    };
    const auto request = [](const QByteArray& data) {
        return "\x02strAction=DEVICETRANSACTION\r\nbytCommand=1\r\nintDelay=1\r\nstrData=" + data +
               "\x03";
    };
    TTestStation s(port);
    s.Greeting();
    // Ten milliseconds of pumping after each send keeps the six requests in separate reads.
    for (int i = 0; i < 6; ++i) {
        s.SendRaw(request(QByteArray::number(i)));
        PumpEventsUntil([] { return false; }, 10); // one read each
    }
    QByteArray all;
    PumpEventsUntil(
        [&] {
            // Gathers the station's socket bytes until six replies containing strRecv have
            // arrived.
            all += s.Socket().readAll();
            return all.count("strRecv=") == 6;
        },
        5000);
    QByteArrayList order;
    // Each value runs from just after "strRecv=", which is 8 characters, to the next carriage
    // return. For example, "strRecv=3\r\n" gives "3".
    for (qsizetype at = all.indexOf("strRecv="); at >= 0; at = all.indexOf("strRecv=", at + 1))
        order.append(all.mid(at + 8, all.indexOf('\r', at) - at - 8));
    EXPECT_EQ(order, QByteArrayList({"0", "1", "2", "3", "4", "5"}));
    EXPECT_EQ(deepest, 1);

    TTestStation flood(port);
    flood.Greeting();
    // hold keeps the first transaction waiting for 3 s, so the requests that follow pile up behind
    // it.
    flood.SendRaw(request("hold"));
    ASSERT_TRUE(PumpEventsUntil([&] { return depth == 1; }, 5000));
    // Sends up to 300 requests, stopping as soon as the server drops the connection.
    for (int i = 0; i < 300 && flood.Connected(); ++i) {
        flood.SendRaw(request(QByteArray::number(i)));
        PumpEventsUntil([] { return false; }, 3);
    }
    EXPECT_TRUE(flood.WaitDisconnected(5000));
    EXPECT_TRUE(debugText().contains(QStringLiteral("Too many requests waiting")));
    EXPECT_EQ(deepest, 1);
    ASSERT_TRUE(PumpEventsUntil([&] { return depth == 0; }, 5000)) << "the held request ended";

    // A few large requests reach the byte bound long before the count bound.
    TTestStation large(port);
    large.Greeting();
    large.SendRaw(request("hold"));
    ASSERT_TRUE(PumpEventsUntil([&] { return depth == 1; }, 5000));
    // Each request is 60 KiB, so sixteen of them come to 960 KiB waiting; the connection is
    // expected to drop before all of them are held.
    const QByteArray bulk(60 * 1024, 'x');
    for (int i = 0; i < 16 && large.Connected(); ++i) {
        large.SendRaw(request(bulk));
        PumpEventsUntil([] { return false; }, 20);
    }
    EXPECT_TRUE(large.WaitDisconnected(5000)) << "sixteen requests of 60 KiB were all kept";
}

} // namespace
