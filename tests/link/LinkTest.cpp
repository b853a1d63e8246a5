// The link over loopback: receive-loop cases, acknowledgements, the version test, the beacon,
// message boxes without a GUI, and a GUI that stops reading.
#include "unitInterProcessComm.h"
#include "unitPumpEvents.h"
#include "unitSharedSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Wraps a message in a frame: STX, the message text as upper-case hex, then ETX, as the
// unknown-class row builds by hand.
QByteArray Frame(const TIPC_BaseMessage& m) {
    return IPC_MessageToFrame(m);
}

// A work folder with the link's trace switched on.
class LinkFixture : public ::testing::Test {
protected:
    // Points the program's folder at a fresh temporary one and switches on the link's trace there.
    // The key is the test binary's base name plus _IPC, so a binary named linktest writes
    // linktest_IPC = True under Trace.
    void SetUp() override {
        ASSERT_TRUE(m_work.isValid());
        SetAppPath(m_work.path() + u'/');
        QDir(m_work.path()).mkdir(QStringLiteral("Trace"));
        const QString key = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() +
                            QStringLiteral("_IPC");
        INIWriteString_b(QStringLiteral("Trace"), key, QStringLiteral("True"));
    }
    QString TraceText(const TInterProcessComm& link) const {
        QFile f(link.TraceFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir m_work;
};

using ReceiveLoop = LinkFixture;

TEST_F(ReceiveLoop, FramingCases_DropWhatTheyMustAndProcessTheRest) {
    IPC_RegisterAllClasses();
    TDisconnectBuf_IPC sample;
    sample.SetStr(QStringLiteral("strBuf"), QStringLiteral("00AB12CD"));
    const QByteArray frame = Frame(sample);
    // The payload alone, with STX and ETX cut off, for the row that pads it with blanks.
    const QByteArray hex = frame.mid(1, frame.size() - 2);
    TIPC_ACK unregistered(sample);
    // Text of a registered class whose class name is replaced afterwards, so framing and hex pass
    // and only the class lookup fails.
    QByteArray unknownClass = IPC_MessageToText(unregistered);
    unknownClass.replace("TIPC_ACK", "TIPC_Nope");

    const struct {
        const char* name;
        QList<QByteArray> chunks;
        int delivered;
        const char* trace; // a line the trace must hold ("" for none)
    } rows[] = {
        {"split over chunks", {frame.left(10), frame.mid(10, 50), frame.mid(60)}, 1, ""},
        {"stray bytes before a frame", {"x\x03" + frame}, 1, "Bad Receive: Initial STX > ETX"},
        {"two STX before the first ETX",
         {"\x02zz" + frame},
         1,
         "Bad Receive: 2 STX before first ETX"},
        {"neither STX nor ETX", {"hello"}, 0, "Bad Receive: Initial STX missing and no ETX"},
        {"ETX without any STX", {"ab\x03", frame}, 1, "Bad Receive: Initial STX missing\r\n"},
        {"odd payload",
         {"\x02"
          "ABC\x03"},
         0,
         "Bad Receive: Divide by 2 error"},
        {"no hex number",
         {"\x02"
          "ZZ\x03"},
         0,
         "RAW DATA: ZZ"},
        {"unknown class", {"\x02" + unknownClass.toHex().toUpper() + "\x03"}, 0, "RAW DATA: "},
        {"two frames and the start of a third", {frame + frame + frame.left(7)}, 2, ""},
        {"blanks around the hex", {"\x02  " + hex + "\r\n\x03"}, 1, ""},
    };
    // Each row gets a new link and is fed its chunks in order. In "ETX without any STX" the
    // expected trace ends with CRLF, so it cannot match the longer "and no ETX" line. "ABC" has
    // three hex digits, which cannot pair into bytes. In the last-but-one row the seven trailing
    // bytes wait in the buffer and are never delivered.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int delivered = 0;
        QString lastBuf;
        TInterProcessComm link(true, {}, [&](TIPC_BaseMessage& m) {
            ++delivered;
            lastBuf = m.Str(QStringLiteral("strBuf"));
        });
        for (const QByteArray& c : row.chunks)
            link.SocketDataAvailable(nullptr, c);
        EXPECT_EQ(delivered, row.delivered);
        if (row.delivered > 0) {
            EXPECT_EQ(lastBuf, QStringLiteral("00AB12CD"));
        }
        if (*row.trace) {
            EXPECT_TRUE(TraceText(link).contains(QString::fromLatin1(row.trace)))
                << TraceText(link).toStdString();
        }
        // Removing the trace keeps the next row's check from matching a line written by this one.
        QFile::remove(link.TraceFile());
    }
}

TEST_F(ReceiveLoop, DroppingTrace_NamesPositionsAndDroppedBytes) {
    TInterProcessComm link(true, {}, {});
    // Positions in the trace count from 1, with 0 for absent. "ab\x03" has no STX, its ETX is the
    // third byte, and the two bytes before it are what is dropped.
    link.SocketDataAvailable(nullptr, QByteArray("ab\x03"));
    EXPECT_TRUE(TraceText(link).contains(
        QStringLiteral("intPos_STX > intPos_ETX intPos_STX=0; intPos_ETX=3; dropping\r\nab")))
        << TraceText(link).toStdString();
    // The buffer becomes STX, q, STX, A, B, ETX only when the second chunk arrives. That puts STX
    // at 1, the second STX at 3 and ETX at 6, and the two bytes before the second STX are dropped.
    link.SocketDataAvailable(nullptr, QByteArray("\x02q\x02"
                                                 "AB"));
    link.SocketDataAvailable(nullptr, QByteArray("\x03"));
    EXPECT_TRUE(TraceText(link).contains(QStringLiteral(
        "intPos_STX2 < intPos_ETX intPos_STX=1; intPos_STX2=3; intPos_ETX=6; dropping\r\n\x02q")))
        << TraceText(link).toStdString();
}

// A service end and a GUI end in one process, on a socket in the test's folder.
class LinkPair : public LinkFixture {
protected:
    // The end constructed with false listens at m_path. The GUI end attaches only through Attach,
    // so each test decides when, or whether, it does.
    void SetUp() override {
        LinkFixture::SetUp();
        m_path = m_work.filePath(QStringLiteral("vrq-link"));
        service = std::make_unique<TInterProcessComm>(
            false, TInterProcessComm::TSessionClosed{},
            [this](TIPC_BaseMessage& m) { serviceGot << m.ClassName(); });
        gui = std::make_unique<TInterProcessComm>(
            true, [this] { ++guiClosed; },
            [this](TIPC_BaseMessage& m) { guiGot << m.ClassName(); });
        QString error;
        ASSERT_TRUE(service->Connect(m_path, &error)) << error.toStdString();
    }
    // The GUI end goes first, while the listener it is attached to still exists.
    void TearDown() override {
        gui.reset();
        service.reset();
    }
    bool Attach(QString* error) { return gui->Connect(m_path, error); }
    // A raw peer on the link's socket, as any local process of the right user would be.
    std::unique_ptr<QLocalSocket> RawPeer() {
        auto peer = std::make_unique<QLocalSocket>();
        peer->connectToServer(m_path);
        EXPECT_TRUE(peer->waitForConnected(5000));
        // Waits until the service has taken the connection as its peer, not only until the socket
        // is connected.
        EXPECT_TRUE(PumpEventsUntil([&] { return service->Connected(); }, 5000));
        return peer;
    }

    QString m_path;
    std::unique_ptr<TInterProcessComm> service;
    std::unique_ptr<TInterProcessComm> gui;
    QStringList serviceGot;
    QStringList guiGot;
    int guiClosed = 0;
};

TEST_F(LinkPair, Listener_ASocketForOwnerAndGroupOnly) {
    EXPECT_EQ(service->ListenPath(), m_path);
    struct stat st {};
    // lstat looks at the path itself, not at anything a link would point to. 0660 gives read and
    // write to owner and group and nothing to others.
    ASSERT_EQ(lstat(QFile::encodeName(m_path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // sockaddr_un holds 107 bytes of path; a longer one is refused, not cut.
    TInterProcessComm other(false, {}, {});
    QString error;
    // A slash and 107 letters make 108 bytes, one more than fits.
    EXPECT_FALSE(other.Connect(u'/' + QString(107, u'p'), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The link's socket path is longer than 107 bytes")))
        << error.toStdString();
}

TEST_F(LinkPair, VersionTest_PassesAndAttaches) {
    QString error;
    ASSERT_TRUE(Attach(&error)) << error.toStdString();
    EXPECT_TRUE(gui->Connected());
    EXPECT_TRUE(PumpEventsUntil([&] { return service->Connected(); }, 5000));
    EXPECT_EQ(gui->PendingCount(), 0); // the version test is taken off the list
    EXPECT_TRUE(serviceGot.contains(QStringLiteral("TIPC_VersionTest")));
}

TEST_F(LinkPair, VersionTest_OtherVersionRefusedAndDisconnected) {
    gui->SetProtocolVersion(1.2);
    QString error;
    EXPECT_FALSE(Attach(&error));
    EXPECT_EQ(error, QStringLiteral("Client/Server communication versions do not match."));
    EXPECT_FALSE(gui->Connected());
}

TEST_F(LinkPair, NoService_ConnectFailsWithThePathAndCode) {
    service.reset();
    EXPECT_FALSE(QFileInfo::exists(m_path)); // the socket goes with its listener
    QString error;
    EXPECT_FALSE(Attach(&error));
    // The error names the socket path and the error code on two lines split by CRLF.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to access the server socket at IP Address ") +
                                 m_path + QStringLiteral("\r\ndue to error code 2.")))
        << error.toStdString();
}

TEST_F(LinkPair, Acknowledgements_ReachTheirOwnPendingMessage) {
    QString error;
    ASSERT_TRUE(Attach(&error)) << error.toStdString();
    std::vector<std::shared_ptr<TIPC_BaseMessage>> sent;
    QList<int> answeredNumbers;
    // Four asynchronous messages, each with its own response handler that records the number of
    // the pending message it reached.
    for (int i = 0; i < 4; ++i) {
        auto m = std::make_shared<TDisconnectBuf_IPC>(0, ctAsync);
        m->OnResponse = [&answeredNumbers](TIPC_BaseMessage& pending) {
            answeredNumbers << pending.intMessageNo;
        };
        sent.push_back(m);
    }
    // All four listed before any answer comes back.
    for (const auto& m : sent)
        gui->MessageSend(m, &error);
    EXPECT_TRUE(PumpEventsUntil([&] { return answeredNumbers.size() == 4; }, 5000));
    // Each answer is an ACK whose intFromMsgNo equals the number of the message it answers, so
    // each was matched to its own message.
    for (const auto& m : sent) {
        ASSERT_TRUE(m->Response);
        EXPECT_EQ(m->Response->ClassName(), QStringLiteral("TIPC_ACK"));
        EXPECT_EQ(m->Response->Int(QStringLiteral("intFromMsgNo")), m->intMessageNo);
        EXPECT_TRUE(answeredNumbers.contains(m->intMessageNo));
        EXPECT_FALSE(gui->IsPending(*m)); // asynchronous: off the list once answered
    }
    // Responses go to their OnResponse, not to the message handler.
    EXPECT_FALSE(guiGot.contains(QStringLiteral("TIPC_ACK")));
    EXPECT_EQ(serviceGot.count(QStringLiteral("TDisconnectBuf_IPC")), 4);

    // A synchronous one waits and stays listed until the caller removes it.
    auto sync = std::make_shared<TLogonCheck_IPC>(2, ctSync);
    gui->MessageSend(sync, &error);
    ASSERT_TRUE(sync->Response);
    EXPECT_FALSE(sync->blnTimedOut);
    EXPECT_TRUE(gui->IsPending(*sync));
    gui->PendingRemove(*sync);
    EXPECT_FALSE(gui->IsPending(*sync));
}

TEST_F(LinkPair, PeerGone_PendingDisposedAndLateAnswerIsAPlainMessage) {
    QString error;
    ASSERT_TRUE(Attach(&error)) << error.toStdString();
    ASSERT_TRUE(PumpEventsUntil([&] { return service->Connected(); }, 5000));
    auto m = std::make_shared<TIPC_GUIRefresh>(0, ctAsync);
    service->MessageSend(m, &error);
    gui->Disconnect();
    ASSERT_TRUE(PumpEventsUntil([&] { return !service->Connected(); }, 5000));
    EXPECT_EQ(service->PendingCount(), 0);
    serviceGot.clear();
    // An ACK for the already disposed message is fed in by hand. With no pending entry to match,
    // it reaches the message handler like any other message.
    TIPC_ACK late(*m);
    service->SocketDataAvailable(nullptr, Frame(late));
    EXPECT_EQ(serviceGot, QStringList{QStringLiteral("TIPC_ACK")});
}

TEST_F(LinkPair, Beacon_AnsweredRawAndChunkDiscarded) {
    const auto probe = RawPeer();
    probe->write("xxBEACONREQUESTyy" + Frame(TIPC_GUIRefresh()));
    QByteArray got;
    // Reads until 13 bytes have come, the length of the reply: STX, the eleven letters of
    // BEACONREPLY, then ETX.
    PumpEventsUntil([&] { return (got += probe->readAll()).size() >= 13; }, 5000);
    EXPECT_EQ(got, QByteArray("\x02"
                              "BEACONREPLY\x03"));
    EXPECT_TRUE(serviceGot.isEmpty()); // the frame in the same chunk went with it
}

TEST_F(LinkPair, MessageBoxWithoutGUI_AnswersMinusTwoAtOnce) {
    QElapsedTimer t;
    t.start();
    // A synchronous box asked while no GUI is attached. The time-out argument of 20 is not waited
    // out.
    const int result =
        UlmexMsgBox(QStringLiteral("Title"), QStringLiteral("Centred"), QString(), false, 20,
                    UlmexMB_IconQuestion, Ulmex_DefaultButton1, UlmexMB_YesNo);
    EXPECT_EQ(result, -2);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(service->PendingCount(), 0);
    // Only the listening end diverts boxes, and only while it exists.
    service.reset();
    EXPECT_FALSE(g_UlmexMsgBox_Override.fn);
}

TEST_F(LinkPair, GUIThatStopsReading_IsDisconnected) {
    QLocalSocket lazy;
    // With a 1024-byte read buffer and no reads, the socket soon stops taking data, so the
    // service's writes pile up.
    lazy.setReadBufferSize(1024);
    lazy.connectToServer(m_path);
    ASSERT_TRUE(PumpEventsUntil([&] { return service->Connected(); }, 5000));
    TControlSync_ControlValue_IPC big;
    big.SetStr(QStringLiteral("strValue"), QString(100000, u'v'));
    QString error;
    QElapsedTimer t;
    t.start();
    // Up to 400 messages of 100000 characters each, about 40 million characters before hex
    // encoding. The loop stops as soon as the service has dropped the peer.
    for (int i = 0; i < 400 && service->Connected(); ++i) {
        auto m = std::make_shared<TControlSync_ControlValue_IPC>();
        m->SetStr(QStringLiteral("strValue"), QString(100000, u'v'));
        service->MessageSend(m, &error);
        QCoreApplication::processEvents();
    }
    PumpEventsUntil([&] { return !service->Connected(); }, 5000);
    EXPECT_FALSE(service->Connected());
    EXPECT_LT(t.elapsed(), 10000); // the sends never waited on the reader
}

// What a peer sends cannot end, freeze or mislead the service: each row is one attack on a
// live pair, after which the service still answers a version test.
TEST_F(LinkPair, HostilePeer_ServiceGoesOnAndAnswers) {
    // A handler that lets events run, as the real dispatcher's work does.
    service = std::make_unique<TInterProcessComm>(
        false, TInterProcessComm::TSessionClosed{}, [this](TIPC_BaseMessage& m) {
            serviceGot << m.ClassName();
            QCoreApplication::processEvents();
        });
    // The assignment above destroyed the fixture's listening end, freeing its path before the new
    // end connects. The new handler lets events run, so more input can arrive while a message is
    // being handled.
    QString error;
    ASSERT_TRUE(service->Connect(m_path, &error)) << error.toStdString();
    // A synchronous box with a time-out of 100000, sent by the raw peer to the service.
    TIPC_UlmexMsgBox box({QStringLiteral("T"), QStringLiteral("C"), QString(), false, 100000,
                          UlmexMB_IconQuestion, Ulmex_DefaultButton1, UlmexMB_YesNo});
    box.CommType = ctSync;
    QByteArray thousand;
    // Each round is a frame of just two hex digits, which hold no message text, followed by a real
    // GUIRefresh frame.
    for (int i = 0; i < 1000; ++i)
        thousand += "\x02" "AB" "\x03" + Frame(TIPC_GUIRefresh());
    QByteArray garbage;
    // i times 7919 modulo 6 equals 5i modulo 6, so the bytes cycle through STX, CR, 9, Z, A, ETX,
    // 50000 times over.
    for (unsigned i = 0; i < 300000; ++i)
        garbage += "\x02\x03AZ9\r"[(i * 7919u) % 6u];
    const struct {
        const char* name;
        QByteArray bytes;
        bool waitForAnswer; // read one frame back before closing
    } rows[] = {
        {"a thousand frames and a close", thousand, false},
        {"a garbage flood", garbage, false},
        {"a message box with a huge time-out", Frame(box), true},
    };
    // Each attack uses a fresh raw peer that is closed at the end of the inner block. The service
    // must then notice the close, and a new GUI end must still pass the version test.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QElapsedTimer t;
        t.start();
        {
            const auto peer = RawPeer();
            peer->write(row.bytes);
            peer->flush();
            if (row.waitForAnswer) {
                QByteArray got;
                ASSERT_TRUE(PumpEventsUntil(
                    [&] { return (got += peer->readAll()).contains('\x03'); }, 5000));
                QByteArray text;
                // The answer's payload is cut out between STX and the first ETX and turned from
                // hex back into message text.
                ASSERT_TRUE(IPC_HexToBytes(got.mid(1, got.indexOf('\x03') - 1), &text));
                // Not shown at the service: answered as a box nobody answered.
                EXPECT_TRUE(text.contains("object TIPC_ACK")) << text.constData();
                EXPECT_TRUE(text.contains("intValue = -2")) << text.constData();
            }
            peer->disconnectFromServer();
        }
        PumpEventsUntil([&] { return !service->Connected(); }, 5000);
        PumpEventsUntil([] { return false; }, 200);
        EXPECT_LT(t.elapsed(), 20000);
        gui = std::make_unique<TInterProcessComm>(true, TInterProcessComm::TSessionClosed{},
                                                  TInterProcessComm::TOnMessage{});
        ASSERT_TRUE(Attach(&error)) << error.toStdString();
        // Releasing the GUI end and waiting for the service to notice leaves the service free for
        // the next row's peer.
        gui.reset();
        PumpEventsUntil([&] { return !service->Connected(); }, 5000);
    }
}

// A synchronous send waits on its own answer and keeps events running while the peer leaves
// half a frame in the buffer; another message sent meanwhile is handled once the wait is over.
TEST_F(LinkPair, SyncWait_RunsEventsAndEndsOnItsAnswer) {
    const auto peer = RawPeer();
    QByteArray fromService;
    // Collects bytes until the service's first frame is whole, decodes it and prepares an ACK. It
    // then writes STX and four hex digits with no ETX. 300 ms later it closes that frame and sends
    // a whole TLogonCheck_IPC frame and then the answer, so the answer arrives last. answer is
    // captured by copy because this handler's locals are gone when the timer fires.
    QObject::connect(peer.get(), &QLocalSocket::readyRead, [&] {
        fromService += peer->readAll();
        const qsizetype etx = fromService.indexOf('\x03');
        if (etx < 0)
            return;
        QByteArray text;
        ASSERT_TRUE(IPC_HexToBytes(fromService.mid(1, etx - 1), &text));
        QString why;
        const auto asked = IPC_TextToMessage(text, &why);
        ASSERT_TRUE(asked) << why.toStdString();
        const QByteArray answer = Frame(TIPC_ACK(*asked));
        peer->write("\x02" "4142");
        QTimer::singleShot(300, peer.get(), [&peer, answer] {
            peer->write("\x03" + Frame(TLogonCheck_IPC()) + answer);
        });
    });
    int ticks = 0;
    // A 20 ms ticker counts how often events ran; five ticks need at least about 100 ms of running
    // events.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    auto sync = std::make_shared<TIPC_GUIRefresh>(5, ctSync);
    QElapsedTimer t;
    t.start();
    QString error;
    service->MessageSend(sync, &error);
    ASSERT_TRUE(sync->Response);
    EXPECT_EQ(sync->Response->ClassName(), QStringLiteral("TIPC_ACK"));
    EXPECT_FALSE(sync->blnTimedOut);
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_GE(ticks, 5); // events ran during the wait
    EXPECT_FALSE(serviceGot.contains(QStringLiteral("TLogonCheck_IPC"))); // not inside the wait
    // Only after the caller removes the message and events run again does the TLogonCheck_IPC
    // reach the handler.
    service->PendingRemove(*sync);
    EXPECT_TRUE(PumpEventsUntil(
        [&] { return serviceGot.contains(QStringLiteral("TLogonCheck_IPC")); }, 5000));
}

} // namespace
