/*
 * Serves one station connection on a thread of its own. TClientThread::run builds a
 * TClientConnection on its stack from the socket handle and runs the thread's event loop until
 * RequestClose sets the close flag and quits it. The connection sends a greeting, rebuilds frames
 * from the received bytes, and handles flags and requests that never wait at once. Every other
 * request goes to a queue that one drain at a time works through, and each request's duration and
 * failure is counted. Other threads reach the live connection only through the mutex-guarded
 * m_connection pointer and the station ID copy.
 */
#include "untComThread.h"

#include "Errors.h"
#include "OperationCounters.h"
#include "unitDeviceTransaction.h"
#include "unitPumpEvents.h"
#include "unitStationSocket.h"
#include "unitTrace.h"
#include "unitUtils.h"
#include "unitVRQMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>

using namespace StationProtocol;

namespace {
// Process-wide limits. Start reads the first-message limit once per connection, and RunBeacon
// reads the beacon limit at each beacon, so a change affects later connections and later beacons.
std::atomic<int> g_beaconTimeOutSecs{35};
std::atomic<int> g_firstMessageTimeOutSecs{60};

// Monotonic nanoseconds, used for request durations so that a change of the wall clock does not
// distort them.
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int TClientThread::BeaconTimeOutSecs() {
    return g_beaconTimeOutSecs.load();
}
void TClientThread::SetBeaconTimeOutSecs(int secs) {
    g_beaconTimeOutSecs = secs;
}
int TClientThread::FirstMessageTimeOutSecs() {
    return g_firstMessageTimeOutSecs.load();
}
void TClientThread::SetFirstMessageTimeOutSecs(int secs) {
    g_firstMessageTimeOutSecs = secs;
}

// The socket is created here from the handle but is only opened in Start, which runs on the worker
// thread.
TClientConnection::TClientConnection(qintptr handle, TClientThread& thread)
    : m_thread(thread), m_socket(std::make_unique<TStationSocket>(handle)) {}

// Runs when run's scope ends, so both of these are torn down on the worker thread.
TClientConnection::~TClientConnection() {
    m_devices.reset(); // closes the COM port in this thread
    m_socket.reset();  // and the connection
}

// Created on first use and given this connection's error record and escape flag.
TDeviceSession& TClientConnection::Devices() {
    if (!m_devices)
        m_devices = std::make_unique<TDeviceSession>(m_error, m_escape);
    return *m_devices;
}

const QString& TClientConnection::Identity() const {
    return m_thread.Identity();
}

TVRQMain* TClientConnection::Main() const {
    return m_thread.Main();
}

// Returns false when the socket cannot take the handle; run then skips the event loop and the
// thread ends.
bool TClientConnection::Start() {
    QString error;
    if (!m_socket->Open(&error)) {
        DebugLog(TLogPriority::Error, QStringLiteral("socket"),
                 QStringLiteral("TClientThread: socket could not take the connection: ") + error);
        return false;
    }
    connect(m_socket.get(), &TStationSocket::Received, this, &TClientConnection::OnReceived);
    connect(m_socket.get(), &TStationSocket::Disconnected, this,
            &TClientConnection::OnDisconnected);
    // Repeating at 1 s, but OnBeaconTimer stops it on its first tick, so each EnableBeaconTimer
    // call yields one beacon about a second later.
    m_beaconTimer = new QTimer(this);
    m_beaconTimer->setInterval(1000);
    m_beaconTimer->setSingleShot(false);
    connect(m_beaconTimer, &QTimer::timeout, this, &TClientConnection::OnBeaconTimer);
    // A connection that never says anything would hold its slot for good.
    if (const int secs = TClientThread::FirstMessageTimeOutSecs(); secs > 0) {
        m_firstMessageTimer = new QTimer(this);
        m_firstMessageTimer->setSingleShot(true);
        connect(m_firstMessageTimer, &QTimer::timeout, this,
                &TClientConnection::OnFirstMessageTimeout);
        m_firstMessageTimer->start(secs * 1000);
    }
    // These are reset before the greeting so the first request starts from interface type 1 with
    // no escape pending.
    m_escape = false;
    m_interfaceType = 1;
    QString name = ComputerName_str();
    if (name.isEmpty())
        name = QCoreApplication::translate("Resource", "Unknown");
    Send(Greeting(name.toLocal8Bit()));
    return true;
}

// The first write made while a counted request is active records that request's duration. Later
// writes for the same request do not count it again.
bool TClientConnection::Send(const QByteArray& bytes) {
    if (m_request && !m_request->counted)
        CountRequest(*m_request);
    return m_socket->Write(bytes);
}

void TClientConnection::RequestFailed() {
    if (m_request)
        m_request->failed = true;
}

// Marks the record first, so neither a later Send nor the scope's destructor counts it twice.
void TClientConnection::CountRequest(TRequestRecord& request) {
    request.counted = true;
    OpCounters::CountRequest(request.kind, request.failed, steadyNs() - request.startedNs);
}

void TClientConnection::OnReceived(const QByteArray& block) {
    // A wall-clock millisecond time that lets the assembler give up on a frame whose ETX does not
    // arrive within kPendingMs.
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    const QByteArrayList messages = m_assembler.Feed(block, now);
    if (const TGiveUp why = m_assembler.TakeGiveUp(); why != TGiveUp::None)
        DebugLog(
            TLogPriority::Warning, QStringLiteral("frame given up"),
            QStringLiteral("Frame given up on ") + Identity() +
                (why == TGiveUp::Size
                     ? QStringLiteral(": more than %1 bytes").arg(TBlockAssembler::kMaxPending)
                     : QStringLiteral(": no ETX within %1 ms").arg(TBlockAssembler::kPendingMs)));
    for (const QByteArray& complete : messages) {
        TStationMessage msg(ExtractBody(complete));
        // Frames with an empty body carry nothing to dispatch and do not count as the station
        // having spoken.
        if (msg.Body().isEmpty())
            continue;
        // Only a complete message stops the first-message timer; fragments or empty bodies leave
        // it running.
        if (!m_spoken && IsCompleteMessage(msg)) {
            m_spoken = true;
            if (m_firstMessageTimer)
                m_firstMessageTimer->stop();
        }
        const TRunKind kind = RunKind(msg);
        // Flags (escape, beacon answer) take effect at once: a waiting request listens for
        // them. A request that never waits is answered here, saving a trip through the event
        // loop, unless requests are queued before it (replies keep their order).
        if (kind == TRunKind::SetsAFlag || (kind == TRunKind::NeverWaits && m_queued.empty())) {
            Dispatch(msg);
            continue;
        }
        // Both limits are checked before the message is queued. The connection closes when the
        // queue already holds kMaxQueuedRequests messages, or when this body would take the queued
        // bytes past kMaxQueuedBytes.
        if (qsizetype(m_queued.size()) >= kMaxQueuedRequests ||
            m_queuedBytes + msg.Body().size() > kMaxQueuedBytes) {
            DebugLog(TLogPriority::Warning, QStringLiteral("queue"),
                     QStringLiteral("Too many requests waiting, closing ") + Identity());
            // Close only requests the end of the loop, so the queue is emptied here to stop later
            // drains from running stale requests.
            m_queued.clear();
            m_queuedBytes = 0;
            Close();
            return;
        }
        m_queuedBytes += msg.Body().size();
        m_queued.push_back(std::move(msg));
        // Only one drain is posted at a time; further messages in this or later blocks join the
        // queue it will work through.
        if (!m_drainPosted) {
            m_drainPosted = true;
            QMetaObject::invokeMethod(this, &TClientConnection::DrainQueue, Qt::QueuedConnection);
        }
    }
}

void TClientConnection::DrainQueue() {
    // Cleared first so a message that arrives during the drain can post a new one; the m_draining
    // check then decides whether that drain does anything.
    m_drainPosted = false;
    // A drain posted while a queued request waits (its wait keeps events flowing) leaves the
    // rest to the running drain: requests run after one another, never inside one another, so
    // a station cannot stack waits without end.
    if (m_draining)
        return;
    m_draining = true;
    // Stops as soon as a close is requested and leaves the rest in the queue, which is discarded
    // when the connection is destroyed.
    while (!m_queued.empty() && !m_thread.CloseRequested()) {
        const TStationMessage next = std::move(m_queued.front());
        m_queued.pop_front();
        m_queuedBytes -= next.Body().size();
        Dispatch(next);
    }
    m_draining = false;
}

// Each request is handled in three steps. Beacon and listen messages are answered here, Action
// messages go to the thread's handler, and exceptions are recorded as error -99 and marked as
// failed.
void TClientConnection::Dispatch(const TStationMessage& msg) {
    if (m_thread.CloseRequested())
        return;
    const QByteArray& body = msg.Body();
    // Each message sets the interface type for this connection; a message without the field falls
    // back to 1.
    m_interfaceType = msg.IntField("intInterfaceType", 1);
    const TMessageKind messageKind = Classify(body);
    // Counted when its reply goes, else when its handling ends; a request dispatched inside
    // this one's wait has a record of its own.
    TRequestRecord request{CountedRequest(messageKind, msg.Action()), steadyNs()};
    // The destructor restores the outer request pointer, which is needed when a request arrives
    // inside another request's event-pumping wait. It also counts a request that sent no reply
    // when its handling ends, returns or throws.
    struct TRequestScope {
        TClientConnection& conn;
        TRequestRecord& request;
        TRequestRecord* outer;
        ~TRequestScope() {
            conn.m_request = outer;
            if (request.kind >= 0 && !request.counted)
                conn.CountRequest(request);
        }
    } scope{*this, request, std::exchange(m_request, request.kind >= 0 ? &request : nullptr)};
    if (request.kind >= 0)
        m_thread.NoteRequest(request.kind, request.startedNs);
    // A station may name itself with any request (for the log, the journal and the status).
    if (QByteArray id = SaidStationID(msg); !id.isEmpty() && id != m_stationID) {
        // Updated only for a new non-empty ID. The thread keeps its own copy under a mutex so that
        // other threads can read it.
        m_stationID = std::move(id);
        m_stationIDText = QString::fromLatin1(m_stationID);
        m_thread.SetStationID(m_stationID);
    }
    // Actions outside the catalogue are labelled "other" in the log context, so station-sent text
    // never becomes a label. The text is rebuilt only when the action changes.
    if (m_lastActionText.isEmpty() || msg.Action() != m_lastAction) {
        m_lastAction = msg.Action();
        m_lastActionText = IsCatalogueAction(m_lastAction) ? QString::fromLatin1(m_lastAction)
                                                           : QStringLiteral("other");
    }
    const QString& action = m_lastActionText;
    const TLogContextScope context({Identity(), m_stationIDText, action});
    // The text may hold what the station sent (a file name); a flood of failures of one action
    // costs a line a second.
    const auto logFailure = [&] {
        DebugLog(TLogPriority::Error, action, QStringLiteral("%1"), {m_error.Text()});
    };
    try {
        switch (messageKind) {
        case TMessageKind::BeaconReply:
            m_beaconAnswered = true;
            return;
        case TMessageKind::BeaconRequest:
            Send(FrameBare("BEACONREPLY"));
            return;
        case TMessageKind::GoListen:
            // The call blocks this worker until the main object's thread has run GoListen.
            if (TVRQMain* main = Main())
                QMetaObject::invokeMethod(main, &TVRQMain::GoListen, Qt::BlockingQueuedConnection);
            return;
        case TMessageKind::GoPartialDeaf:
            if (TVRQMain* main = Main())
                QMetaObject::invokeMethod(main, &TVRQMain::GoPartialDeaf,
                                          Qt::BlockingQueuedConnection);
            return;
        case TMessageKind::Action:
            break;
        }
        if (IMessageHandler* h = m_thread.Handler())
            h->HandleMessage(*this, msg);
    } catch (const std::exception& e) {
        // Marking the request as failed makes the scope's count, or an earlier Send's count,
        // report a failure.
        request.failed = true;
        m_error.Record(-99,
                       {QStringLiteral("Error - Server WSocket Data Available"), ExceptionText(e)});
        logFailure();
    } catch (...) {
        request.failed = true;
        m_error.Record(-99, {QStringLiteral("Error - Server WSocket Data Available"),
                             QStringLiteral("unknown failure")});
        logFailure();
    }
}

// m_spoken is checked again because the timer's event may already have been queued when a complete
// message stopped it.
void TClientConnection::OnFirstMessageTimeout() {
    if (m_spoken)
        return;
    DebugLog(TLogPriority::Warning, QStringLiteral("FirstMessageTimeout"),
             QStringLiteral("Closing ") + Identity() + QStringLiteral(": no request within ") +
                 QString::number(TClientThread::FirstMessageTimeOutSecs()) +
                 QStringLiteral(" s of its connection (FirstMessageTimeout)"));
    Close();
}

void TClientConnection::OnDisconnected() {
    Close();
}

// Every close path ends here: it sets the thread's close flag and quits its loop, and the
// connection is destroyed when run returns.
void TClientConnection::Close() {
    m_thread.RequestClose();
}

// Not started while a beacon is waiting, so beacons never overlap.
void TClientConnection::EnableBeaconTimer() {
    if (!m_beaconRunning && m_beaconTimer)
        m_beaconTimer->start();
}

void TClientConnection::OnBeaconTimer() {
    m_beaconTimer->stop();
    if (!m_beaconRunning)
        RunBeacon();
}

// Sends BEACONREQUEST and pumps events until the reply's dispatch sets m_beaconAnswered, a close
// is requested, or the limit passes. With the default of 35 s, the pump's own bound is 37000 ms.
// No answer closes the connection.
bool TClientConnection::RunBeacon() {
    m_beaconRunning = true;
    m_beaconAnswered = false;
    {
        // No reply: a request whose wait let the beacon run is counted when its own reply goes.
        TRequestRecord* const waiting = std::exchange(m_request, nullptr);
        // m_request is cleared around this write so the beacon does not count as the reply of a
        // request that is waiting.
        Send(FrameBare("BEACONREQUEST"));
        m_request = waiting;
    }
    const int64_t started = SecondClock();
    const int limit = TClientThread::BeaconTimeOutSecs();
    PumpEventsUntil(
        [&] {
            return m_beaconAnswered || m_thread.CloseRequested() ||
                   SecondClock() - started >= limit;
        },
        (limit + 2) * 1000, 50);
    const bool answered = m_beaconAnswered;
    if (!answered) {
        DebugLog(TLogPriority::Warning, QStringLiteral("beacon"),
                 QStringLiteral("Beacon unanswered, closing ") + Identity());
        Close();
    }
    m_beaconRunning = false;
    return answered;
}

TClientThread::TClientThread(qintptr handle, QString identity, TVRQMain* main,
                             IMessageHandler* handler)
    : m_handle(handle), m_identity(std::move(identity)), m_main(main), m_handler(handler),
      m_connectedAtMs(QDateTime::currentMSecsSinceEpoch()) {}

QByteArray TClientThread::StationID() const {
    const std::lock_guard lock(m_stationIDMutex);
    return m_stationID;
}

void TClientThread::SetStationID(const QByteArray& id) {
    const std::lock_guard lock(m_stationIDMutex);
    m_stationID = id;
}

// Waits at most 5000 ms for run to return after asking it to close.
TClientThread::~TClientThread() {
    RequestClose();
    wait(5000);
}

// quit() ends exec() when the loop is running. When it is not yet running, run checks the flag and
// skips exec().
void TClientThread::RequestClose() {
    m_closeRequested = true;
    quit();
}

// Called from other threads; the queued call runs EnableBeaconTimer on the worker thread.
void TClientThread::StartBeacon() {
    // Posting under the lock keeps the connection alive until the event is queued; Qt drops
    // events of an object that is deleted later.
    const std::lock_guard lock(m_connectionMutex);
    if (TClientConnection* c = m_connection)
        QMetaObject::invokeMethod(c, &TClientConnection::EnableBeaconTimer, Qt::QueuedConnection);
}

void TClientThread::run() {
    // Lets code on this thread see the close flag, and is cleared before the thread ends.
    SetThreadAbortFlag(&m_closeRequested);
    const TLogContextScope context({m_identity, {}, {}});
    {
        TClientConnection conn(m_handle, *this);
        {
            const std::lock_guard lock(m_connectionMutex);
            m_connection = &conn;
        }
        // The worker's own net: a failure that leaves its loop ends this connection only.
        SafeCall(QStringLiteral("TClientThread.Execute:"), [&] {
            // The loop runs only after the socket opened and when no close was requested during
            // start-up.
            if (conn.Start() && !m_closeRequested)
                exec();
        });
        // Cleared under the mutex before the lock, then the connection, are destroyed, so
        // StartBeacon never reaches a destroyed connection.
        const std::lock_guard lock(m_connectionMutex);
        m_connection = nullptr;
    }
    SetThreadAbortFlag(nullptr);
}
