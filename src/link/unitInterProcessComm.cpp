#include "unitInterProcessComm.h"

#include "DateTime.h"
#include "unitPumpEvents.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cerrno>
#include <exception>

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';

QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}

QString AnErrorOccurred(const QString& where) {
    return res("%s: An error occurred: ").replace(QStringLiteral("%s"), where);
}

// The socket error as the system's error number, so 0 stays "connected".
int SocketErrorCode(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return ECONNREFUSED;
    case QAbstractSocket::SocketTimeoutError:
        return ETIMEDOUT;
    case QAbstractSocket::NetworkError:
        return ENETUNREACH;
    case QAbstractSocket::HostNotFoundError:
        return EHOSTUNREACH;
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::RemoteHostClosedError:
        return ECONNRESET;
    default:
        return EIO;
    }
}

QByteArray TrimBlanksAndControls(const QByteArray& b) {
    qsizetype i = 0;
    qsizetype j = b.size();
    while (i < j && uchar(b[i]) <= 32)
        ++i;
    while (j > i && uchar(b[j - 1]) <= 32)
        --j;
    return b.mid(i, j - i);
}

QString Bytes(const QByteArray& b) {
    return QString::fromLatin1(b);
}

} // namespace

TInterProcessComm::TInterProcessComm(bool clientRole, TSessionClosed onSessionClosed,
                                     TOnMessage onMessage, QObject* parent)
    : QObject(parent), fblnClient(clientRole), FOnSessionClosed(std::move(onSessionClosed)),
      FOnMessage(std::move(onMessage)) {
    IPC_RegisterAllClasses();
    // The link's own trace switch: [Trace] <program>_IPC in halvex.ini of the work folder.
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString key = exe.completeBaseName() + QStringLiteral("_IPC");
    const QString value =
        INIReadString_str(QStringLiteral("Trace"), key, QStringLiteral("False"), true);
    DebugLog(QStringLiteral("strTraceOn = ") + value);
    if (StrToBool_b(value.trimmed())) {
        const QString folder =
            g_strAppPath().isEmpty() ? exe.absolutePath() + u'/' : g_strAppPath();
        fstrTraceFile = folder + QStringLiteral("Trace/") + exe.completeBaseName() +
                        QStringLiteral("_IPCTrace_") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
                        QStringLiteral(".txt");
        DebugLog(QStringLiteral("fstrTraceFile = ") + fstrTraceFile);
    }
    CreateSocket();
    fintConnectError = -1;
}

TInterProcessComm::~TInterProcessComm() {
    RemoveMsgBoxOverride();
    if (fPeer)
        fPeer->disconnect(this);
    if (fSocket)
        fSocket->disconnect(this);
    const QMutexLocker lock(&m_pendingLock);
    fslPending.clear();
}

void TInterProcessComm::RemoveMsgBoxOverride() {
    if (g_UlmexMsgBox_Override.context == this)
        g_UlmexMsgBox_Override = {};
}

void TInterProcessComm::CreateSocket() {
    RemoveMsgBoxOverride();
    if (fblnClient) {
        fSocket = new QTcpSocket(this);
        connect(fSocket, &QTcpSocket::connected, this, [this] {
            fintConnectError = 0;
            fblnConnected = true;
        });
        connect(fSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (fintConnectError < 0)
                fintConnectError = SocketErrorCode(e);
        });
        connect(fSocket, &QTcpSocket::disconnected, this, &TInterProcessComm::OnSessionClosed);
        connect(fSocket, &QTcpSocket::readyRead, this, [this] { OnReadyRead(fSocket); });
    } else {
        fServer = new QTcpServer(this);
        connect(fServer, &QTcpServer::newConnection, this, &TInterProcessComm::OnClientConnect);
        g_UlmexMsgBox_Override = {&RemoteMsgBox, this};
    }
}

QString TInterProcessComm::ListenAddress() const {
    return fServer && fServer->isListening() ? fServer->serverAddress().toString() : QString();
}

quint16 TInterProcessComm::ListenPort() const {
    return fServer && fServer->isListening() ? fServer->serverPort() : 0;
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

bool TInterProcessComm::Connect(QString& address, const QString& port, QString* error) {
    // The link is local only, whatever the caller asks for.
    address = QStringLiteral("127.0.0.1");
    QString err;
    bool ok = false;
    const quint16 portNo = quint16(port.trimmed().toUInt(&ok));
    if (fblnConnected && fblnClient &&
        (fSocket->peerPort() != portNo || fSocket->peerAddress().toString() != address))
        Disconnect();
    if (!fblnClient && fServer->isListening() && fServer->serverPort() != portNo)
        Disconnect();
    if (!fblnConnected) {
        {
            const QMutexLocker lock(&m_bufferLock);
            fstrBuffer.clear();
        }
        if (!fblnClient) {
            fintConnectError = 0;
            // Never all addresses: a GUI copy attaches from this computer only.
            if (!fServer->isListening() && !fServer->listen(QHostAddress::LocalHost, portNo))
                fintConnectError = SocketErrorCode(fServer->serverError());
            fblnConnected = !fPeer.isNull();
        } else {
            fintConnectError = -1;
            fSocket->abort();
            fSocket->connectToHost(QHostAddress(address), portNo);
            PumpEventsUntil([this] { return fintConnectError >= 0; }, 15000);
        }
    }
    if (fintConnectError != 0) {
        err = res("Failed to access the server socket at IP Address %1:s%0:sdue to error code "
                  "%2:s.%0:sEither the IP address is invalid or%0:sthe server socket program is "
                  "not running.")
                  .replace(QStringLiteral("%0:s"), QStringLiteral("\r\n"))
                  .replace(QStringLiteral("%1:s"), address)
                  .replace(QStringLiteral("%2:s"), QString::number(fintConnectError));
    }
    TIPCMessagePtr versionTest;
    if (fblnClient && err.isEmpty()) {
        versionTest = std::make_shared<TIPC_VersionTest>(10, ctSync);
        versionTest->dblVersion = m_protocolVersion;
        QString sendError;
        MessageSend(versionTest, &sendError);
        const TIPCMessagePtr r = versionTest->Response;
        if (!r || r->ClassName() != QStringLiteral("TIPC_ACK")) {
            err = r && r->ClassName() == QStringLiteral("TIPC_VersionInvalid")
                      ? r->Str(QStringLiteral("strErrorMsg"))
                      : QStringLiteral("No response from version test");
        }
    }
    if (!err.isEmpty())
        Disconnect();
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
        if (QTcpSocket* peer = fPeer) {
            peer->abort();
            OnClientDisconnect(peer);
        }
    }
    return !fblnConnected;
}

// ---- Sending --------------------------------------------------------------------------------

bool TInterProcessComm::WriteTo(QTcpSocket* socket, const QByteArray& bytes) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // A GUI that stops reading is let go; the service never waits on it.
    if (socket->bytesToWrite() + bytes.size() > kMaxUnsentBytes) {
        DebugLog(QStringLiteral("IPC peer does not read; disconnected with ") +
                 QString::number(socket->bytesToWrite()) + QStringLiteral(" bytes unsent"));
        socket->abort();
        return false;
    }
    return socket->write(bytes) == bytes.size();
}

bool TInterProcessComm::SendRaw(const QByteArray& frame) {
    if (!fblnClient)
        return WriteTo(fPeer, frame);
    return fblnConnected && WriteTo(fSocket, frame);
}

void TInterProcessComm::MessageSend(const TIPCMessagePtr& message, QString* error) {
    QString err;
    fblnLastSendOK = false;
    try {
        PendingPurge(false);
        const bool isMsgBox = message && message->ClassName() == QStringLiteral("TIPC_UlmexMsgBox");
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
            if (message->CommType != ctNoResponse) {
                const QMutexLocker lock(&m_pendingLock);
                fslPending.insert(message->MessageKey(), message);
            }
            const QByteArray text = IPC_MessageToText(*message);
            const QByteArray frame = STX + text.toHex().toUpper() + ETX;
            {
                // Unprocessed received bytes are given up by every send.
                const QMutexLocker lock(&m_bufferLock);
                fstrBuffer.clear();
                fblnReceiveStringProcessed = false;
            }
            fblnTimedOut = false;
            TraceWrite(QStringLiteral("SEND: ") + Bytes(text));
            TraceWrite(QString(), true);
            fblnLastSendOK = SendRaw(frame);
            if (fblnLastSendOK && message->CommType == ctSync) {
                // Other frames may end a wait early; go on until this message has its answer.
                const int64_t deadline = SecondClock() + message->intResponseWait + 3;
                while (!message->Response && fblnConnected && !fblnTimedOut) {
                    const int64_t left = deadline - SecondClock();
                    if (left <= 0) {
                        fblnTimedOut = true;
                        break;
                    }
                    WaitForResponse(int(left));
                    const QMutexLocker lock(&m_bufferLock);
                    fblnReceiveStringProcessed = false;
                }
                message->blnTimedOut = fblnTimedOut;
                if (!message->Response && isMsgBox)
                    giveMinusTwo();
            }
        }
        if (message && message->CommType == ctNoResponse) {
            // Dropped from the list; the caller's reference is the last one.
            const QMutexLocker lock(&m_pendingLock);
            fslPending.remove(message->MessageKey());
        }
    } catch (const std::exception& e) {
        err = AnErrorOccurred(QStringLiteral("TInterProcessComm.MessageSend:")) + u'-' +
              QString::fromLocal8Bit(e.what());
    }
    if (error)
        *error = err;
}

bool TInterProcessComm::WaitForResponse(int seconds) {
    const int64_t start = SecondClock();
    PumpEventsUntil(
        [&] {
            if (SecondClock() >= start + seconds) {
                fblnTimedOut = true;
                return true;
            }
            const QMutexLocker lock(&m_bufferLock);
            return !fstrBuffer.isEmpty() || fblnReceiveStringProcessed || !fblnConnected;
        },
        (seconds + 1) * 1000, 10);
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
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        const TIPCMessagePtr& m = fslPending.value(*it);
        if (all || !m || now > m->dtmCreated + m->dtmMaxListTime)
            fslPending.remove(*it);
    }
}

void TInterProcessComm::SendResponse(TIPC_BaseMessage& message) {
    const QPointer<QTcpSocket> socket = message.Socket;
    if (!socket)
        return;
    const QByteArray frame = message.ResponseFrame();
    if (frame.size() < 2)
        return;
    QByteArray text;
    IPC_HexToBytes(frame.mid(1, frame.size() - 2), &text);
    TraceWrite(QStringLiteral("SEND: ") + Bytes(text));
    TraceWrite(QString(), true);
    // The box of a message-box message may have run long enough for the peer to go.
    if (socket)
        WriteTo(socket, frame);
}

// ---- Receiving ------------------------------------------------------------------------------

void TInterProcessComm::OnReadyRead(QTcpSocket* socket) {
    // Qt does not signal again for bytes that arrive while this handler lets the loop run, so
    // they are read here once it has returned; a bounded number of rounds.
    const QPointer<QTcpSocket> guard(socket);
    for (int round = 0; round < 1000 && guard && guard->bytesAvailable() > 0; ++round) {
        const QByteArray chunk = guard->readAll();
        if (!chunk.isEmpty())
            SocketDataAvailable(guard, chunk);
    }
}

void TInterProcessComm::SocketDataAvailable(QTcpSocket* connection, const QByteArray& chunk) {
    const QMutexLocker lock(&m_bufferLock);
    if (!fblnClient && chunk.contains("BEACONREQUEST")) {
        WriteTo(connection, QByteArray(1, STX) + "BEACONREPLY" + ETX);
        return;
    }
    fstrBuffer.append(chunk);
    if (fstrBuffer.size() > chunk.size())
        TraceWrite(QStringLiteral("SocketDataAvailable:  strBuffer Length=") +
                   QString::number(chunk.size()) + QStringLiteral(",  strBuffer=\r\n") +
                   Bytes(chunk) + QStringLiteral("\r\n"));
    TraceWrite(QStringLiteral("SocketDataAvailable: fstrBuffer Length=") +
               QString::number(fstrBuffer.size()));
    if (fstrBuffer.size() > kMaxBufferBytes) {
        // A frame this long is no message of ours; it is not kept waiting for its end.
        TraceWrite(QStringLiteral("Bad Receive: ") + QStringLiteral("buffer over ") +
                   QString::number(kMaxBufferBytes) + QStringLiteral(" bytes; dropped"));
        fstrBuffer.clear();
        return;
    }
    if (m_receiveGuard)
        return;
    int loopCount = 0;
    qsizetype s = 0;
    qsizetype e = 0;
    qsizetype s2 = 0;
    bool twoStx = false;
    bool dropped = false;
    try {
        while (!fstrBuffer.isEmpty()) {
            m_receiveGuard = true;
            ++loopCount;
            TraceWrite(QStringLiteral("LoopCount = ") + QString::number(loopCount));
            s = fstrBuffer.indexOf(STX) + 1;
            e = fstrBuffer.indexOf(ETX) + 1;
            s2 = s > 0 ? fstrBuffer.indexOf(STX, s) + 1 : 0;
            const auto dropLine = [&](const QByteArray& part) {
                TraceWrite(QStringLiteral("intPos_STX > intPos_ETX intPos_STX=") +
                           QString::number(s) + QStringLiteral("; intPos_ETX=") +
                           QString::number(e) + QStringLiteral("; dropping\r\n") + Bytes(part));
            };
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
                // The frame leaves the buffer before it is processed: a send made while
                // processing empties the buffer, and must not cost the next frame.
                fstrBuffer.remove(0, e);
                if (fstrBuffer.isEmpty())
                    fblnReceiveStringProcessed = true;
                if (TrimBlanksAndControls(payload).size() % 2 != 0)
                    TraceWrite(QStringLiteral("Bad Receive: ") +
                               QStringLiteral("Divide by 2 error"));
                else
                    ProcessReceiveString(payload, connection);
                if (!fstrBuffer.isEmpty())
                    QCoreApplication::processEvents();
            } else {
                break; // an STX whose ETX has not come yet
            }
        }
    } catch (const std::exception& ex) {
        DebugLog(QStringLiteral("TInterProcessComm.SocketDataAvailable ") +
                 QString::fromLocal8Bit(ex.what()) + QStringLiteral("\r\n     LoopCount=") +
                 QString::number(loopCount) + QStringLiteral("     intLen=") +
                 QString::number(fstrBuffer.size()) + QStringLiteral("\r\n    intPos_STX=") +
                 QString::number(s) + QStringLiteral("; intPos_ETX=") + QString::number(e) +
                 QStringLiteral("; intSTX2=") + QString::number(s2) +
                 QStringLiteral("\r\nblnTwoSTXb4ETX=") + BoolToStr_str(twoStx) +
                 QStringLiteral("; blnDroppedChar=") + BoolToStr_str(dropped) +
                 QStringLiteral("; fblnReceiveStringProcessed=") +
                 BoolToStr_str(fblnReceiveStringProcessed) + QStringLiteral("\r\n     strBuffer=") +
                 Bytes(chunk) + QStringLiteral("\r\n    fstrBuffer=") + Bytes(fstrBuffer) +
                 QStringLiteral("\r\n"));
    }
    m_receiveGuard = false;
}

void TInterProcessComm::ProcessReceiveString(const QByteArray& payload, QTcpSocket* connection) {
    const QByteArray trimmed = TrimBlanksAndControls(payload);
    QByteArray text;
    QString why;
    std::unique_ptr<TIPC_BaseMessage> read;
    if (IPC_HexToBytes(trimmed, &text))
        read = IPC_TextToMessage(text, &why);
    if (!read) {
        TraceWrite(QStringLiteral("RAW DATA: ") + Bytes(trimmed));
        TraceWrite(QString(), true);
        return;
    }
    const TIPCMessagePtr incoming(std::move(read));
    TraceWrite(QStringLiteral("RECEIVE: ") + Bytes(text));
    TraceWrite(QString(), true);
    incoming->Socket = connection;
    if (!incoming->blnRespondAfterProcess && incoming->CommType != ctNoResponse)
        SendResponse(*incoming);
    {
        const QMutexLocker lock(&m_pendingLock);
        TIPCMessagePtr handedOver = incoming;
        TOnMessage handler = FOnMessage;
        const QString key = incoming->MessageKey();
        if (const auto it = fslPending.constFind(key); it != fslPending.cend() && *it) {
            const TIPCMessagePtr pending = *it;
            pending->Response = incoming;
            handedOver = pending;
            if (pending->CommType == ctAsync)
                fslPending.remove(key);
            if (pending->OnResponse)
                handler = pending->OnResponse;
            else if (pending->CommType == ctSync)
                handler = nullptr;
        }
        if (handler) {
            try {
                handler(*handedOver);
            } catch (...) {
                // A handler's failure is its own; the link goes on.
            }
        }
    }
    if (incoming->blnRespondAfterProcess && incoming->CommType != ctNoResponse)
        SendResponse(*incoming);
}

// ---- Socket events --------------------------------------------------------------------------

void TInterProcessComm::OnClientConnect() {
    while (QTcpSocket* s = fServer->nextPendingConnection()) {
        // One GUI at a time: a new one replaces the one before.
        if (QTcpSocket* old = fPeer) {
            old->disconnect(this);
            old->abort();
            old->deleteLater();
        }
        fPeer = s;
        fblnConnected = true;
        connect(s, &QTcpSocket::readyRead, this, [this, s] { OnReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { OnClientDisconnect(s); });
        Q_EMIT PeerChanged();
    }
}

void TInterProcessComm::OnClientDisconnect(QTcpSocket* socket) {
    if (!socket)
        return;
    socket->disconnect(this);
    socket->deleteLater();
    if (socket != fPeer)
        return;
    fPeer = nullptr;
    fblnConnected = false;
    PendingPurge(true);
    Q_EMIT PeerChanged();
    if (FOnSessionClosed)
        FOnSessionClosed();
}

void TInterProcessComm::OnSessionClosed() {
    fblnConnected = false;
    if (FOnSessionClosed)
        FOnSessionClosed();
}

void TInterProcessComm::TraceWrite(const QString& text, bool allowBlank) {
    if (fstrTraceFile.isEmpty())
        return;
    QFile f(fstrTraceFile);
    if (!f.open(QIODevice::Append | QIODevice::WriteOnly))
        return;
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
    auto* link = static_cast<TInterProcessComm*>(context);
    if (!link)
        return -2;
    const TUlmexMsgArgs args{title,       centredText, leftText,      autoSizeWidth,
                             timeOutSecs, icon,        defaultButton, buttons};
    DebugLog(QStringLiteral("RemoteMsgBox: ") + title + QStringLiteral("\r\n") + centredText +
             QStringLiteral("\r\n") + leftText);
    const auto ask = [link, args]() -> int {
        const auto box = std::make_shared<TIPC_UlmexMsgBox>(args);
        QString error;
        link->MessageSend(box, &error);
        const TIPCMessagePtr r = box->Response;
        const int result = r && r->ClassName() == QStringLiteral("TIPC_ACK")
                               ? int(r->Int(QStringLiteral("intValue")))
                               : -2;
        link->PendingRemove(*box);
        return result;
    };
    if (QThread::currentThread() == link->thread())
        return ask();
    // A connection worker's box: the link lives on the main thread. Without a GUI there is
    // nothing to wait for.
    if (!link->Connected())
        return -2;
    int result = -2;
    QMetaObject::invokeMethod(link, ask, Qt::BlockingQueuedConnection, &result);
    return result;
}
