/*
 * Carries messages between the service copy, which listens in the server role, and the GUI copy,
 * which connects in the client role, as STX, the message text in upper-case hex, then ETX. Sending
 * runs MessageSend, SendRaw, then WriteTo; a message expecting an answer is listed in fslPending
 * under its MessageKey, and a ctSync send runs events until its Response is set. Received bytes go
 * from OnReadyRead through TakeChunk into fstrBuffer; a queued ProcessBuffer cuts frames and
 * passes each to ProcessReceiveString, which decodes it and gives it to a waiting sync send,
 * defers it, or calls Deliver. m_syncWaits, m_receiveGuard and the retired-socket list decide when
 * nested passes run and when old sockets may be freed. In the server role the link also takes over
 * the service's message boxes through RemoteMsgBox.
 */
#include "unitInterProcessComm.h"

#include "DateTime.h"
#include "MachineFolders.h"
#include "PeerCredentials.h"
#include "TrustedLocalServer.h"
#include "unitPumpEvents.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <exception>

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';

// Looks the text up under the "Resource" context; with no translation loaded Qt returns the text
// itself.
QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}

// Puts where in place of each "%s" of the translated text; e.g. where "X" gives "X: An error
// occurred: ".
QString AnErrorOccurred(const QString& where) {
    return res("%s: An error occurred: ").replace(QStringLiteral("%s"), where);
}

// The socket error as the system's error number, so 0 stays "connected".
int SocketErrorCode(QLocalSocket::LocalSocketError e) {
    // Any error not listed becomes EIO, so every result is a positive error number, and Connect's
    // wait for fintConnectError >= 0 ends on it.
    switch (e) {
    case QLocalSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QLocalSocket::ServerNotFoundError:
        return ENOENT;
    case QLocalSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QLocalSocket::SocketAccessError:
        return EACCES;
    case QLocalSocket::PeerClosedError:
        return ECONNRESET;
    case QLocalSocket::SocketResourceError:
        return EMFILE;
    default:
        return EIO;
    }
}

// Strips every byte from 0 to 32 (space and the control characters) from both ends; e.g. "\r\n4142
// \t" gives "4142", and an all-blank input gives an empty array.
QByteArray TrimBlanksAndControls(const QByteArray& b) {
    qsizetype i = 0;
    qsizetype j = b.size();
    while (i < j && uchar(b[i]) <= 32)
        ++i;
    while (j > i && uchar(b[j - 1]) <= 32)
        --j;
    return b.mid(i, j - i);
}

// Latin-1 maps each byte to one character, so the trace shows every received byte one to one, even
// bytes that are no valid UTF-8.
QString Bytes(const QByteArray& b) {
    return QString::fromLatin1(b);
}

} // namespace

QString LinkSocketPath() {
    return MachineWideFolder() + QStringLiteral("/vrq-link");
}

TInterProcessComm::TInterProcessComm(bool clientRole, TSessionClosed onSessionClosed,
                                     TOnMessage onMessage, QObject* parent)
    : QObject(parent), fblnClient(clientRole), FOnSessionClosed(std::move(onSessionClosed)),
      FOnMessage(std::move(onMessage)) {
    // Registration comes before any socket exists, so the first frame read already finds its
    // class; being idempotent, it costs nothing when several links are made.
    IPC_RegisterAllClasses();
    // The link's own trace switch: [Trace] <program>_IPC in halvex.ini of the work folder.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // E.g. a program file named app.bin gives the key app_IPC under [Trace].
    const QString key = exe.completeBaseName() + QStringLiteral("_IPC");
    const QString value =
        INIReadString_str(QStringLiteral("Trace"), key, QStringLiteral("False"), true);
    DebugLog(QStringLiteral("strTraceOn = ") + value);
    // Only a true setting names a trace file; TraceWrite does nothing while fstrTraceFile is
    // empty.
    if (StrToBool_b(value.trimmed())) {
        // Without an application path the executable's own folder is used, with '/' appended
        // before "Trace/".
        const QString folder =
            g_strAppPath().isEmpty() ? exe.absolutePath() + u'/' : g_strAppPath();
        // The name carries the start time as yyyyMMddHHmmss, so each run to the second writes its
        // own trace file.
        fstrTraceFile = folder + QStringLiteral("Trace/") + exe.completeBaseName() +
                        QStringLiteral("_IPCTrace_") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
                        QStringLiteral(".txt");
        DebugLog(QStringLiteral("fstrTraceFile = ") + fstrTraceFile);
    }
    CreateSocket();
    // Set after CreateSocket: -1 means no connect result yet, which the client's errorOccurred
    // handler needs before it records an error.
    fintConnectError = -1;
}

TInterProcessComm::~TInterProcessComm() {
    // Done first, so RemoteMsgBox is no longer routed to this link while it is torn down.
    RemoveMsgBoxOverride();
    // Signals are cut before the children go, so no disconnected or readyRead handler runs on a
    // link being destroyed.
    if (fPeer)
        fPeer->disconnect(this);
    if (fSocket)
        fSocket->disconnect(this);
    // A retired socket already freed reads as null through its QPointer, and deleting null does
    // nothing.
    for (const QPointer<QLocalSocket>& s : std::as_const(m_retired))
        delete s.data();
    m_retired.clear();
    const QMutexLocker lock(&m_pendingLock);
    fslPending.clear();
}

void TInterProcessComm::RemoveMsgBoxOverride() {
    // Cleared only when this link installed it, so an override installed by another link stays.
    if (g_UlmexMsgBox_Override.context == this)
        g_UlmexMsgBox_Override = {};
}

void TInterProcessComm::CreateSocket() {
    // Every call first drops this link's override; only the server branch installs it again.
    RemoveMsgBoxOverride();
    if (fblnClient) {
        fSocket = new QLocalSocket(this);
        // The same kMaxBufferBytes limit TakeChunk applies to the assembled buffer.
        fSocket->setReadBufferSize(kMaxBufferBytes);
        connect(fSocket, &QLocalSocket::connected, this, [this] {
            // Ends Connect's wait as success, since 0 is the only value meaning connected.
            fintConnectError = 0;
            fblnConnected = true;
        });
        connect(fSocket, &QLocalSocket::errorOccurred, this,
                [this](QLocalSocket::LocalSocketError e) {
                    // Only the first error after a connect attempt is kept, while the value is
                    // still -1; a later error, such as the peer closing, leaves an earlier result
                    // as it is.
                    if (fintConnectError < 0)
                        fintConnectError = SocketErrorCode(e);
                });
        connect(fSocket, &QLocalSocket::disconnected, this, &TInterProcessComm::OnSessionClosed);
        connect(fSocket, &QLocalSocket::readyRead, this, [this] { OnReadyRead(fSocket); });
    } else {
        // Server role: the listener accepts GUI connections, each taken by OnClientConnect.
        fServer = new TTrustedLocalServer(QStringLiteral("IPC link"), this);
        connect(fServer, &QLocalServer::newConnection, this, &TInterProcessComm::OnClientConnect);
        // From here on the service's message boxes go through RemoteMsgBox with this link as
        // context.
        g_UlmexMsgBox_Override = {&RemoteMsgBox, this};
    }
}

QString TInterProcessComm::ListenPath() const {
    // Empty in the client role, where there is no server, and while the server is not listening.
    return fServer && fServer->isListening() ? fServer->fullServerName() : QString();
}

int TInterProcessComm::PendingCount() const {
    const QMutexLocker lock(&m_pendingLock);
    return int(fslPending.size());
}

bool TInterProcessComm::IsPending(const TIPC_BaseMessage& message) const {
    const QMutexLocker lock(&m_pendingLock);
    return fslPending.contains(message.MessageKey());
}

// ---- Connect / disconnect -------------------------------------------------------------------

bool TInterProcessComm::Connect(const QString& socketPath, QString* error) {
    QString err;
    // The limit counts the encoded bytes, not characters, so a path with non-ASCII characters
    // reaches it sooner; the socket is not touched when it is exceeded.
    if (QFile::encodeName(socketPath).size() > TTrustedLocalServer::kMaxSocketPath) {
        err = QStringLiteral("The link's socket path is longer than ") +
              QString::number(TTrustedLocalServer::kMaxSocketPath) + QStringLiteral(" bytes: ") +
              socketPath;
        if (error)
            *error = err;
        return false;
    }
    // A different path drops the current connection or listener, so the steps below open the new
    // one; the same path keeps an existing connection as it is.
    if (fblnConnected && fblnClient && m_socketPath != socketPath)
        Disconnect();
    if (!fblnClient && fServer->isListening() && m_socketPath != socketPath)
        Disconnect();
    m_socketPath = socketPath;
    if (!fblnConnected) {
        {
            const QMutexLocker lock(&m_bufferLock);
            // Bytes left from an earlier session must not be joined to the first frame of the new
            // one.
            fstrBuffer.clear();
        }
        if (!fblnClient) {
            fintConnectError = 0;
            // The application mutex says no other copy listens there.
            if (!fServer->isListening())
                fServer->ListenAt(socketPath, nullptr, &fintConnectError);
            // Listening is not yet connected: the server counts as connected only once a GUI peer
            // is present, which OnClientConnect sets.
            fblnConnected = !fPeer.isNull();
        } else {
            // -1 is the "no result yet" the errorOccurred handler needs, and the value the wait
            // below polls until it changes.
            fintConnectError = -1;
            fSocket->abort();
            fSocket->connectToServer(socketPath);
            // Runs events for up to 15000 ms; at the time-out fintConnectError is still -1, which
            // the test below reports as error code -1.
            PumpEventsUntil([this] { return fintConnectError >= 0; }, 15000);
            if (fintConnectError == 0) {
                // Whoever listens there gets the operator's actions; only the service may.
                const TPeerCredentials peer = PeerCredentials_get(int(fSocket->socketDescriptor()));
                if (!ListenerIsTrusted_b(peer, QFileInfo(socketPath).absolutePath())) {
                    DebugLog(QStringLiteral("IPC link: the listener at ") + socketPath +
                             QStringLiteral(" runs as uid ") + QString::number(peer.uid) +
                             QStringLiteral(", not as root, this user or the folder's owner"));
                    fSocket->abort();
                    fblnConnected = false;
                    fintConnectError = EACCES;
                }
            }
        }
    }
    // Any nonzero value, the -1 of a time-out included, gives the error text; %0:s becomes CR LF,
    // %1:s the path and %2:s the number.
    if (fintConnectError != 0) {
        err = res("Failed to access the server socket at IP Address %1:s%0:sdue to error code "
                  "%2:s.%0:sEither the IP address is invalid or%0:sthe server socket program is "
                  "not running.")
                  .replace(QStringLiteral("%0:s"), QStringLiteral("\r\n"))
                  .replace(QStringLiteral("%1:s"), socketPath)
                  .replace(QStringLiteral("%2:s"), QString::number(fintConnectError));
    }
    TIPCMessagePtr versionTest;
    if (fblnClient && err.isEmpty()) {
        // Synchronous with a 10-second response wait, so MessageSend returns only on the answer,
        // on loss of the link or at its time-out.
        versionTest = std::make_shared<TIPC_VersionTest>(10, ctSync);
        versionTest->dblVersion = m_protocolVersion;
        QString sendError;
        MessageSend(versionTest, &sendError);
        const TIPCMessagePtr r = versionTest->Response;
        // Any answer but an ACK fails the connect; a TIPC_VersionInvalid gives its own strErrorMsg
        // as the reason.
        if (!r || r->ClassName() != QStringLiteral("TIPC_ACK")) {
            err = r && r->ClassName() == QStringLiteral("TIPC_VersionInvalid")
                      ? r->Str(QStringLiteral("strErrorMsg"))
                      : QStringLiteral("No response from version test");
        }
    }
    // On failure the socket or listener is closed, so the link is down for the caller.
    if (!err.isEmpty())
        Disconnect();
    // A sync message stays listed after its answer (Deliver removes only async ones), so the test
    // is taken off here on every path.
    if (versionTest)
        PendingRemove(*versionTest);
    if (error)
        *error = err;
    return err.isEmpty();
}

bool TInterProcessComm::Disconnect() {
    {
        const QMutexLocker lock(&m_bufferLock);
        fstrBuffer.clear();
    }
    if (fblnClient) {
        fSocket->abort();
        fblnConnected = false;
    } else {
        fServer->close();
        // The disconnect steps run here at once, clearing fPeer, the deferred messages and the
        // pending list, instead of waiting for the socket's signal.
        if (QLocalSocket* peer = fPeer) {
            peer->abort();
            OnClientDisconnect(peer);
        }
    }
    // True when the link is down afterwards.
    return !fblnConnected;
}

// ---- Sending --------------------------------------------------------------------------------

bool TInterProcessComm::WriteTo(QLocalSocket* socket, const QByteArray& bytes) {
    // Nothing is written to a socket that is not connected; false tells the caller, and nothing is
    // queued.
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return false;
    // A GUI that stops reading is let go; the service never waits on it.
    if (socket->bytesToWrite() + bytes.size() > kMaxUnsentBytes) {
        DebugLog(QStringLiteral("IPC peer does not read; disconnected with ") +
                 QString::number(socket->bytesToWrite()) + QStringLiteral(" bytes unsent"));
        socket->abort();
        return false;
    }
    // True when Qt took every byte into its write buffer; the bytes themselves go out later from
    // the event loop.
    return socket->write(bytes) == bytes.size();
}

bool TInterProcessComm::SendRaw(const QByteArray& frame) {
    // The server writes to its one peer; the client also needs fblnConnected, set by the connected
    // signal.
    if (!fblnClient)
        return WriteTo(fPeer, frame);
    return fblnConnected && WriteTo(fSocket, frame);
}

void TInterProcessComm::MessageSend(const TIPCMessagePtr& message, QString* error) {
    QString err;
    // Reset first, so an early return or an exception leaves it false.
    fblnLastSendOK = false;
    try {
        // Expired entries go before a new one is added, so the list holds only messages within
        // their listing time.
        PendingPurge(false);
        const bool isMsgBox = message && message->ClassName() == QStringLiteral("TIPC_UlmexMsgBox");
        // The answer for a message box no GUI answers: an ACK with intValue -2, which RemoteMsgBox
        // returns as its result.
        const auto giveMinusTwo = [&message] {
            auto ack = std::make_shared<TIPC_ACK>(*message);
            ack->SetInt(QStringLiteral("intValue"), -2);
            message->Response = ack;
        };
        if (!message) {
            err = QStringLiteral("TInterProcessComm.MessageSend: IC_BaseMessage not assigned");
        } else if (!fblnConnected && isMsgBox) {
            if (message->CommType != ctNoResponse) {
                const QMutexLocker lock(&m_pendingLock);
                fslPending.insert(message->MessageKey(), message);
            }
            giveMinusTwo();
        } else if (fblnConnected) {
            // Listed before writing, so an answer that comes during the write or the wait finds
            // its message.
            if (message->CommType != ctNoResponse) {
                const QMutexLocker lock(&m_pendingLock);
                fslPending.insert(message->MessageKey(), message);
            }
            const QByteArray text = IPC_MessageToText(*message);
            // E.g. the text "AB" (bytes 0x41 0x42) goes out as STX "4142" ETX; hex digits never
            // contain STX or ETX, so content cannot be taken for framing.
            const QByteArray frame = STX + text.toHex().toUpper() + ETX;
            // Received bytes stay: they are frames of the peer's that no send may cost.
            {
                const QMutexLocker lock(&m_bufferLock);
                // Cleared so WaitForResponse sees only frames processed after this send.
                fblnReceiveStringProcessed = false;
            }
            fblnTimedOut = false;
            TraceWrite(QStringLiteral("SEND: ") + Bytes(text));
            TraceWrite(QString(), true);
            fblnLastSendOK = SendRaw(frame);
            if (fblnLastSendOK && message->CommType == ctSync) {
                // Ends on the answer, on the link's loss or at the time-out, running events all
                // along; other messages that come meanwhile wait until it ends.
                const int secs =
                    std::clamp(message->intResponseWait, 0, kMaxResponseWaitSecs - 3) + 3;
                // The wait is intResponseWait clamped to 0..kMaxResponseWaitSecs-3, plus 3
                // seconds; e.g. a negative wait gives 3 s. self turns null if a handler run during
                // the wait destroyed the link, and then no member is touched again.
                const QPointer<TInterProcessComm> self(this);
                // While above 0, ProcessReceiveString takes only sync answers and defers
                // everything else, and FreeRetired keeps retired sockets.
                ++m_syncWaits;
                PumpEventsUntil([&] { return !self || message->Response || !fblnConnected; },
                                secs * 1000);
                if (!self)
                    return;
                --m_syncWaits;
                // A time-out counts only while still connected; a lost link ends the wait without
                // marking the message timed out.
                fblnTimedOut = !message->Response && fblnConnected;
                message->blnTimedOut = fblnTimedOut;
                if (!message->Response && isMsgBox)
                    giveMinusTwo();
                // Only the outermost wait frees retired sockets and restarts the deferred messages
                // and buffered bytes it held back.
                if (m_syncWaits == 0) {
                    FreeRetired();
                    const QMutexLocker lock(&m_bufferLock);
                    if (!m_deferred.isEmpty() || !fstrBuffer.isEmpty())
                        ScheduleProcessing();
                }
            }
        }
        if (message && message->CommType == ctNoResponse) {
            // Dropped from the list; the caller's reference is the last one.
            const QMutexLocker lock(&m_pendingLock);
            fslPending.remove(message->MessageKey());
        }
    } catch (const std::exception& e) {
        // Failures come back through error; a std::exception is never passed on to the caller.
        err = AnErrorOccurred(QStringLiteral("TInterProcessComm.MessageSend:")) + u'-' +
              QString::fromLocal8Bit(e.what());
    }
    if (error)
        *error = err;
}

bool TInterProcessComm::WaitForResponse(int seconds) {
    // Ends when a frame has been processed, on the link's loss or at the time-out; unframed
    // bytes in the buffer do not end it, or it would return at once until they are framed.
    const int64_t start = SecondClock();
    {
        const QMutexLocker lock(&m_bufferLock);
        // Cleared so only a frame processed after this call ends the wait.
        fblnReceiveStringProcessed = false;
    }
    PumpEventsUntil(
        [&] {
            if (SecondClock() >= start + seconds) {
                fblnTimedOut = true;
                return true;
            }
            const QMutexLocker lock(&m_bufferLock);
            return fblnReceiveStringProcessed || !fblnConnected;
        },
        (seconds + 1) * 1000);
    // False when the time-out ended the wait.
    return !fblnTimedOut;
}

void TInterProcessComm::PendingRemove(const TIPC_BaseMessage& message) {
    const QMutexLocker lock(&m_pendingLock);
    fslPending.remove(message.MessageKey());
}

void TInterProcessComm::PendingPurge(bool all) {
    const QMutexLocker lock(&m_pendingLock);
    const double now = TDateTime::Now().value;
    const QStringList keys = fslPending.keys();
    // The keys are copied first, so entries can be removed while walking them.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        const TIPCMessagePtr& m = fslPending.value(*it);
        // Null entries always go; others when now passes dtmCreated + dtmMaxListTime, both in
        // days; e.g. the default listing time of 10/1440 days drops a message ten minutes after it
        // was created.
        if (all || !m || now > m->dtmCreated + m->dtmMaxListTime)
            fslPending.remove(*it);
    }
}

void TInterProcessComm::SendResponse(TIPC_BaseMessage& message) {
    // Held through a guard, since the socket may be freed before the answer goes.
    const QPointer<QLocalSocket> socket = message.Socket;
    if (!socket)
        return;
    QByteArray frame;
    // Only the server role takes this branch; the client answers boxes through ResponseFrame.
    if (!fblnClient && message.ClassName() == QStringLiteral("TIPC_UlmexMsgBox")) {
        // The service shows no boxes for a peer; it only asks its GUI. Answered as unanswered.
        DebugLog(QStringLiteral("box from peer"),
                 QStringLiteral("IPC link: a message box sent to the service was not shown"));
        TIPC_ACK ack(message);
        ack.SetInt(QStringLiteral("intValue"), -2);
        frame = IPC_MessageToFrame(ack);
    } else {
        frame = message.ResponseFrame();
    }
    // An empty ResponseFrame means no answer; any frame has at least STX and ETX.
    if (frame.size() < 2)
        return;
    QByteArray text;
    // The hex between STX and ETX is decoded back only to trace the plain text.
    IPC_HexToBytes(frame.mid(1, frame.size() - 2), &text);
    TraceWrite(QStringLiteral("SEND: ") + Bytes(text));
    TraceWrite(QString(), true);
    // The box of a message-box message may have run long enough for the peer to go.
    if (socket)
        WriteTo(socket, frame);
}

// ---- Receiving ------------------------------------------------------------------------------

void TInterProcessComm::OnReadyRead(QLocalSocket* socket) {
    // Only reads: frames are processed from a queued call, whose waits see further bytes.
    const QPointer<QLocalSocket> guard(socket);
    if (!guard)
        return;
    // readAll empties Qt's read buffer, so readyRead comes again for the next bytes.
    const QByteArray chunk = guard->readAll();
    // No pass is scheduled for an empty read, a beacon, or a buffer dropped for its length.
    if (!chunk.isEmpty() && TakeChunk(guard, chunk))
        ScheduleProcessing();
}

void TInterProcessComm::ScheduleProcessing() {
    // At most one queued pass is outstanding; readyRead signals before it runs are covered by it,
    // since a pass works through the whole buffer.
    if (m_processingQueued)
        return;
    m_processingQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the pass, so bytes arriving during its handlers can queue another
            // one.
            m_processingQueued = false;
            ProcessBuffer();
        },
        Qt::QueuedConnection);
}

bool TInterProcessComm::TakeChunk(QLocalSocket* connection, const QByteArray& chunk) {
    const QMutexLocker lock(&m_bufferLock);
    // Only the server answers a beacon request; it replies in place and the chunk is not buffered.
    if (!fblnClient && chunk.contains("BEACONREQUEST")) {
        WriteTo(connection, QByteArray(1, STX) + "BEACONREPLY" + ETX);
        return false;
    }
    fstrBuffer.append(chunk);
    // Logged in full only when older bytes were already waiting, such as the start of an
    // unfinished frame.
    if (fstrBuffer.size() > chunk.size())
        TraceWrite(QStringLiteral("SocketDataAvailable:  strBuffer Length=") +
                   QString::number(chunk.size()) + QStringLiteral(",  strBuffer=\r\n") +
                   Bytes(chunk) + QStringLiteral("\r\n"));
    TraceWrite(QStringLiteral("SocketDataAvailable: fstrBuffer Length=") +
               QString::number(fstrBuffer.size()));
    // On overflow everything buffered goes, an unfinished frame too, and no pass is scheduled.
    if (fstrBuffer.size() > kMaxBufferBytes) {
        // A frame this long is no message of ours; it is not kept waiting for its end.
        TraceWrite(QStringLiteral("Bad Receive: ") + QStringLiteral("buffer over ") +
                   QString::number(kMaxBufferBytes) + QStringLiteral(" bytes; dropped"));
        fstrBuffer.clear();
        return false;
    }
    return true;
}

void TInterProcessComm::SocketDataAvailable(QLocalSocket* connection, const QByteArray& chunk) {
    // The same intake as OnReadyRead, but processed at once instead of through a queued call.
    if (TakeChunk(connection, chunk))
        ProcessBuffer();
}

void TInterProcessComm::ProcessBuffer() {
    // The buffer is only touched on the link's thread; no lock is held across the handlers,
    // one of which may end the link itself. One pass at a time; a pass started inside another (a handler let events run) takes
    // answers for a waiting send and leaves the rest to the outer pass.
    const bool nested = m_receiveGuard;
    // A nested pass with no send waiting returns at once; the outer pass takes the rest once its
    // handler returns.
    if (nested && m_syncWaits == 0)
        return;
    m_receiveGuard = true;
    const QPointer<TInterProcessComm> self(this);
    int loopCount = 0;
    qsizetype s = 0;
    qsizetype e = 0;
    qsizetype s2 = 0;
    bool twoStx = false;
    bool dropped = false;
    try {
        for (;;) {
            // Deferred messages go first, oldest first, once no send waits, so they are delivered
            // before frames that came after them.
            if (m_syncWaits == 0 && !m_deferred.isEmpty()) {
                Deliver(m_deferred.takeFirst());
                // A handler may have destroyed the link; a null self ends the pass without
                // touching members.
                if (!self)
                    return;
                continue;
            }
            if (fstrBuffer.isEmpty())
                break;
            ++loopCount;
            TraceWrite(QStringLiteral("LoopCount = ") + QString::number(loopCount));
            // Positions are one-based with 0 for not found, since indexOf gives -1; e.g. STX
            // "4142" ETX gives s=1, e=6 and s2=0.
            s = fstrBuffer.indexOf(STX) + 1;
            e = fstrBuffer.indexOf(ETX) + 1;
            // s2 is the next STX after the first one, 0 when there is none.
            s2 = s > 0 ? fstrBuffer.indexOf(STX, s) + 1 : 0;
            const auto dropLine = [&](const QByteArray& part) {
                TraceWrite(QStringLiteral("intPos_STX > intPos_ETX intPos_STX=") +
                           QString::number(s) + QStringLiteral("; intPos_ETX=") +
                           QString::number(e) + QStringLiteral("; dropping\r\n") + Bytes(part));
            };
            // Bytes up to the first ETX with no STX ahead of them are cut, the ETX too.
            if (s == 0 && e > 0) {
                dropLine(fstrBuffer.left(e - 1));
                TraceWrite(QStringLiteral("Bad Receive: ") + QStringLiteral("Initial STX missing"));
                fstrBuffer.remove(0, e);
                dropped = true;
                twoStx = false;
            } else if (s == 0 && e == 0) {
                dropLine(fstrBuffer);
                TraceWrite(QStringLiteral("Bad Receive: ") +
                           QStringLiteral("Initial STX missing and no ETX"));
                fstrBuffer.clear();
                dropped = true;
                twoStx = false;
            } else if (e > 0 && e < s) {
                dropLine(fstrBuffer.left(s - 1));
                TraceWrite(QStringLiteral("Bad Receive: ") + QStringLiteral("Initial STX > ETX"));
                fstrBuffer.remove(0, s - 1);
                dropped = true;
                twoStx = false;
            } else if (s2 > 0 && e > 0 && s2 < e) {
                TraceWrite(QStringLiteral("intPos_STX2 < intPos_ETX intPos_STX=") +
                           QString::number(s) + QStringLiteral("; intPos_STX2=") +
                           QString::number(s2) + QStringLiteral("; intPos_ETX=") +
                           QString::number(e) + QStringLiteral("; dropping\r\n") +
                           Bytes(fstrBuffer.mid(s - 1, s2 - s)));
                TraceWrite(QStringLiteral("Bad Receive: ") +
                           QStringLiteral("2 STX before first ETX"));
                fstrBuffer.remove(0, s2 - 1);
                twoStx = true;
                dropped = false;
            } else if (s > 0 && e > s) {
                TraceWrite(QStringLiteral("intPos_STX=") + QString::number(s) +
                           QStringLiteral("; intPos_ETX=") + QString::number(e) +
                           QStringLiteral("; intLen=") + QString::number(fstrBuffer.size()));
                const QByteArray payload = fstrBuffer.mid(s, e - s - 1);
                // The frame leaves the buffer before it is processed, so a pass nested in its
                // handler starts at the next one.
                fstrBuffer.remove(0, e);
                // Set only when the buffer is left empty, so WaitForResponse ends once everything
                // received so far has been processed.
                if (fstrBuffer.isEmpty())
                    fblnReceiveStringProcessed = true;
                // An odd count of hex digits cannot be decoded; the frame is dropped with a trace
                // and nothing is answered.
                if (TrimBlanksAndControls(payload).size() % 2 != 0)
                    TraceWrite(QStringLiteral("Bad Receive: ") +
                               QStringLiteral("Divide by 2 error"));
                else
                    ProcessReceiveString(payload, fblnClient ? fSocket : fPeer.data());
                if (!self)
                    return;
            } else {
                // The unfinished frame stays in the buffer until more bytes come.
                break; // an STX whose ETX has not come yet
            }
        }
    } catch (const std::exception& ex) {
        // Logged with the pass's positions and up to 512 buffered bytes; the buffer keeps whatever
        // was not yet cut.
        DebugLog(QStringLiteral("TInterProcessComm.SocketDataAvailable ") +
                 QString::fromLocal8Bit(ex.what()) + QStringLiteral("\r\n     LoopCount=") +
                 QString::number(loopCount) + QStringLiteral("     intLen=") +
                 QString::number(fstrBuffer.size()) + QStringLiteral("\r\n    intPos_STX=") +
                 QString::number(s) + QStringLiteral("; intPos_ETX=") + QString::number(e) +
                 QStringLiteral("; intSTX2=") + QString::number(s2) +
                 QStringLiteral("\r\nblnTwoSTXb4ETX=") + BoolToStr_str(twoStx) +
                 QStringLiteral("; blnDroppedChar=") + BoolToStr_str(dropped) +
                 QStringLiteral("; fblnReceiveStringProcessed=") +
                 BoolToStr_str(fblnReceiveStringProcessed) +
                 QStringLiteral("\r\n    fstrBuffer=") + Bytes(fstrBuffer.left(512)) +
                 QStringLiteral("\r\n"));
    }
    // Only the outermost pass clears the guard and frees retired sockets.
    if (!nested) {
        m_receiveGuard = false;
        FreeRetired();
    }
}

void TInterProcessComm::ProcessReceiveString(const QByteArray& payload, QLocalSocket* connection) {
    const QByteArray trimmed = TrimBlanksAndControls(payload);
    QByteArray text;
    QString why;
    std::unique_ptr<TIPC_BaseMessage> read;
    // When the hex or the text cannot be read, read stays null; the bytes are traced as raw data
    // and no answer goes back.
    if (IPC_HexToBytes(trimmed, &text))
        read = IPC_TextToMessage(text, &why);
    if (!read) {
        TraceWrite(QStringLiteral("RAW DATA: ") + Bytes(trimmed));
        TraceWrite(QString(), true);
        return;
    }
    // Shared from here on, so a pending message can keep it as its Response.
    const TIPCMessagePtr incoming(std::move(read));
    TraceWrite(QStringLiteral("RECEIVE: ") + Bytes(text));
    TraceWrite(QString(), true);
    // Remembered so the answer goes back on the socket the message came from.
    incoming->Socket = connection;
    if (m_syncWaits > 0) {
        // A send waits: its answer is taken now, anything else when the wait is over.
        const QMutexLocker lock(&m_pendingLock);
        const auto it = fslPending.constFind(incoming->MessageKey());
        // Only a listed sync message takes the answer here; every other message waits in
        // m_deferred until the send is over.
        if (it != fslPending.cend() && *it && (*it)->CommType == ctSync) {
            (*it)->Response = incoming;
            return;
        }
        // At most kMaxDeferred messages wait; later ones are dropped with no answer sent.
        if (m_deferred.size() >= kMaxDeferred) {
            DebugLog(QStringLiteral("IPC link: ") + QString::number(kMaxDeferred) +
                     QStringLiteral(" messages wait already; ") + incoming->ClassName() +
                     QStringLiteral(" dropped"));
            return;
        }
        m_deferred.append(incoming);
        return;
    }
    Deliver(incoming);
}

void TInterProcessComm::Deliver(const TIPCMessagePtr& incoming) {
    // By default the answer goes before the handler runs; blnRespondAfterProcess moves it after,
    // so ResponseFrame sees the message as the handler left it.
    if (!incoming->blnRespondAfterProcess && incoming->CommType != ctNoResponse)
        SendResponse(*incoming);
    {
        const QMutexLocker lock(&m_pendingLock);
        TIPCMessagePtr handedOver = incoming;
        TOnMessage handler = FOnMessage;
        const QString key = incoming->MessageKey();
        // A message with the key of a listed one is its answer: the listed message gets it as
        // Response and goes to the handler in its place.
        if (const auto it = fslPending.constFind(key); it != fslPending.cend() && *it) {
            const TIPCMessagePtr pending = *it;
            pending->Response = incoming;
            handedOver = pending;
            // Async entries are done once answered; sync entries stay for their sender, which
            // removes them.
            if (pending->CommType == ctAsync)
                fslPending.remove(key);
            // A sync answer with no handler of its own goes to no handler: the waiting sender
            // reads Response itself.
            if (pending->OnResponse)
                handler = pending->OnResponse;
            else if (pending->CommType == ctSync)
                handler = nullptr;
        }
        if (handler) {
            try {
                handler(*handedOver);
            } catch (const std::exception& e) {
                // A handler's failure is its own; the link goes on.
                DebugLog(AnErrorOccurred(QStringLiteral("TInterProcessComm.MessageNotify:")) +
                         incoming->ClassName() + u' ' + QString::fromLocal8Bit(e.what()));
            } catch (...) {
                DebugLog(AnErrorOccurred(QStringLiteral("TInterProcessComm.MessageNotify:")) +
                         incoming->ClassName());
            }
        }
    }
    if (incoming->blnRespondAfterProcess && incoming->CommType != ctNoResponse)
        SendResponse(*incoming);
}

// ---- Socket events --------------------------------------------------------------------------

void TInterProcessComm::OnClientConnect() {
    // Loops until no connection is pending, so the last one accepted becomes the peer.
    while (QLocalSocket* s = fServer->nextPendingConnection()) {
        // One GUI at a time: a new one replaces the one before, and the bytes it left go too.
        if (QLocalSocket* old = fPeer) {
            // Signals are cut before the abort, so the old socket's disconnected cannot end the
            // new session.
            old->disconnect(this);
            old->abort();
            Retire(old);
        }
        {
            // The old GUI's deferred messages go with its bytes.
            const QMutexLocker lock(&m_bufferLock);
            fstrBuffer.clear();
            m_deferred.clear();
        }
        s->setReadBufferSize(kMaxBufferBytes);
        fPeer = s;
        // In the server role, connected means a GUI is attached.
        fblnConnected = true;
        // Each lambda captures its own socket, so a late signal names that socket, and
        // OnClientDisconnect ignores one that is no longer fPeer.
        connect(s, &QLocalSocket::readyRead, this, [this, s] { OnReadyRead(s); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] { OnClientDisconnect(s); });
        Q_EMIT PeerChanged();
    }
}

void TInterProcessComm::Retire(QLocalSocket* socket) {
    // Freed only once no pass or wait may still hold it.
    m_retired.append(socket);
    FreeRetired();
}

void TInterProcessComm::FreeRetired() {
    // While a pass or a wait runs, sockets they may still hold stay listed until the outermost of
    // them calls this again.
    if (m_receiveGuard || m_syncWaits > 0)
        return;
    // The current peer is never freed, even if listed; deleteLater leaves the deletion to the
    // event loop.
    for (const QPointer<QLocalSocket>& s : std::as_const(m_retired))
        if (s && s != fPeer)
            s->deleteLater();
    m_retired.clear();
}

void TInterProcessComm::OnClientDisconnect(QLocalSocket* socket) {
    if (!socket)
        return;
    // Signals cut first, so this socket's later signals do not run this again.
    socket->disconnect(this);
    Retire(socket);
    // A socket that is no longer the peer is only retired; the current session goes on.
    if (socket != fPeer)
        return;
    fPeer = nullptr;
    fblnConnected = false;
    {
        const QMutexLocker lock(&m_bufferLock);
        m_deferred.clear();
    }
    // Every pending message goes, since its answer would have come from this GUI.
    PendingPurge(true);
    Q_EMIT PeerChanged();
    if (FOnSessionClosed)
        FOnSessionClosed();
}

void TInterProcessComm::OnSessionClosed() {
    // Client role: fSocket itself is kept, for the next Connect to reuse.
    fblnConnected = false;
    if (FOnSessionClosed)
        FOnSessionClosed();
}

void TInterProcessComm::TraceWrite(const QString& text, bool allowBlank) {
    if (fstrTraceFile.isEmpty())
        return;
    // The file is opened, appended and closed for each line, so the trace holds every line written
    // up to a sudden end of the process.
    QFile f(fstrTraceFile);
    if (!f.open(QIODevice::Append | QIODevice::WriteOnly))
        return;
    // An empty text with allowBlank writes a blank line, the separator after each SEND or RECEIVE;
    // any other line gets a millisecond timestamp.
    const QString line =
        text.isEmpty() && allowBlank
            ? QString()
            : QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
                  u' ' + text;
    f.write(line.toUtf8() + "\r\n");
    f.flush();
}

// ---- Message boxes of the service copy ------------------------------------------------------

int RemoteMsgBox(const QString& title, const QString& centredText, const QString& leftText,
                 bool autoSizeWidth, int timeOutSecs, TUlmexIconType icon,
                 TUlmexDefaultButtonType defaultButton, TUlmexButtonsType buttons, void* context) {
    // context is the link CreateSocket installed; -2 is the "unanswered" result every failing path
    // here returns.
    auto* link = static_cast<TInterProcessComm*>(context);
    if (!link)
        return -2;
    const TUlmexMsgArgs args{title,       centredText, leftText,      autoSizeWidth,
                             timeOutSecs, icon,        defaultButton, buttons};
    DebugLog(MsgBoxLogPriority(icon), QStringLiteral("RemoteMsgBox: ") + title +
                                          QStringLiteral("\r\n") + centredText +
                                          QStringLiteral("\r\n") + leftText);
    // The lambda copies args and the link pointer, so it can run on the link's thread while the
    // calling thread waits.
    const auto ask = [link, args]() -> int {
        const auto box = std::make_shared<TIPC_UlmexMsgBox>(args);
        QString error;
        link->MessageSend(box, &error);
        const TIPCMessagePtr r = box->Response;
        // Only an ACK's intValue counts as a result; no response or any other class gives -2.
        const int result = r && r->ClassName() == QStringLiteral("TIPC_ACK")
                               ? int(r->Int(QStringLiteral("intValue")))
                               : -2;
        // Removed here, since a sync message stays listed after its answer.
        link->PendingRemove(*box);
        return result;
    };
    // On the link's own thread the box is sent directly; MessageSend's wait runs events meanwhile.
    if (QThread::currentThread() == link->thread())
        return ask();
    // A connection worker's box: the link lives on the main thread. Without a GUI there is
    // nothing to wait for.
    if (!link->Connected())
        return -2;
    int result = -2;
    // Runs ask on the link's thread and blocks this thread until it returns; Qt deadlocks if this
    // is done from the link's own thread, which the check above excludes.
    QMetaObject::invokeMethod(link, ask, Qt::BlockingQueuedConnection, &result);
    return result;
}
