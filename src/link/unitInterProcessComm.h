#pragma once
// The local link between the service copy (listening end) and its GUI copy (connecting end):
// hex-framed object-notation messages, automatic acknowledgements, a pending list of messages
// that wait for an answer, the version test, the beacon and a trace file of its own.
//
// The link is a Unix socket in the run folder (mode 0660), not a TCP port: any local process
// could reach a port, while the socket's mode and the peer's credentials, checked before a byte
// is read, admit only root, the service's user and the socket's group.

#include "unitIPCMessages.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <functional>

class QLocalSocket;
class TTrustedLocalServer;

class TInterProcessComm : public QObject {
    Q_OBJECT
public:
    using TSessionClosed = std::function<void()>;
    using TOnMessage = std::function<void(TIPC_BaseMessage&)>;

    // Bytes a peer may leave unread, and unframed bytes kept from it, before it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxBufferBytes = 4 * 1024 * 1024;
    // Messages held back while a synchronous send waits for its answer.
    static constexpr qsizetype kMaxDeferred = 1000;
    // The longest a synchronous send waits, whatever the message asks for.
    static constexpr int kMaxResponseWaitSecs = 3600;

    TInterProcessComm(bool clientRole, TSessionClosed onSessionClosed, TOnMessage onMessage,
                      QObject* parent = nullptr);
    ~TInterProcessComm() override;

    // Brings the link up on the socket at socketPath: the listening end listens (mode 0660),
    // the connecting end connects, checks who listens and runs the version test. Empty error
    // text on success.
    bool Connect(const QString& socketPath, QString* error);
    bool Disconnect();
    // Sends; a ctSync message is waited for. The pending list keeps ctSync and ctAsync messages
    // until PendingRemove, an answer (ctAsync) or their expiry.
    void MessageSend(const TIPCMessagePtr& message, QString* error);
    void PendingRemove(const TIPC_BaseMessage& message);
    void PendingPurge(bool all);
    bool WaitForResponse(int seconds);
    void SendResponse(TIPC_BaseMessage& message);

    void SetOnSessionClosed(TSessionClosed handler) { FOnSessionClosed = std::move(handler); }
    bool IsClient() const { return fblnClient; }
    bool Connected() const { return fblnConnected; }
    bool LastSendOK() const { return fblnLastSendOK; }
    bool TimedOut() const { return fblnTimedOut; }
    int ConnectError() const { return fintConnectError; }
    int PendingCount() const;
    bool IsPending(const TIPC_BaseMessage& message) const;
    QString TraceFile() const { return fstrTraceFile; }
    // The socket the listening end listens on (empty when it does not listen).
    QString ListenPath() const;
    // The version the connecting end's version test carries (tests use another one).
    void SetProtocolVersion(double version) { m_protocolVersion = version; }

    // The receive routine; public so that tests feed it chunks as a socket would. A socket's
    // bytes take the same road, except that their frames are processed from a queued call.
    void SocketDataAvailable(QLocalSocket* connection, const QByteArray& chunk);

Q_SIGNALS:
    void PeerChanged();

private:
    void CreateSocket();
    void RemoveMsgBoxOverride();
    bool SendRaw(const QByteArray& frame);
    bool WriteTo(QLocalSocket* socket, const QByteArray& bytes);
    // Appends a chunk to the buffer; false when the chunk was used up (beacon, overflow).
    bool TakeChunk(QLocalSocket* connection, const QByteArray& chunk);
    void ScheduleProcessing();
    void ProcessBuffer();
    void ProcessReceiveString(const QByteArray& payload, QLocalSocket* connection);
    void Deliver(const TIPCMessagePtr& incoming);
    void Retire(QLocalSocket* socket);
    void FreeRetired();
    void TraceWrite(const QString& text, bool allowBlank = false);
    void OnClientConnect();
    void OnClientDisconnect(QLocalSocket* socket);
    void OnReadyRead(QLocalSocket* socket);
    void OnSessionClosed();

    bool fblnClient;
    QLocalSocket* fSocket = nullptr; // connecting end
    TTrustedLocalServer* fServer = nullptr; // listening end
    QPointer<QLocalSocket> fPeer;    // listening end: the attached GUI
    QString m_socketPath;
    bool fblnConnected = false;
    int fintConnectError = -1;
    QByteArray fstrBuffer;
    bool fblnReceiveStringProcessed = false;
    bool m_receiveGuard = false;
    bool m_processingQueued = false;
    // Synchronous sends waiting; while one waits only answers are taken, the rest deferred.
    int m_syncWaits = 0;
    QList<TIPCMessagePtr> m_deferred;
    QList<QPointer<QLocalSocket>> m_retired;
    mutable QRecursiveMutex m_bufferLock;
    mutable QRecursiveMutex m_pendingLock;
    TSessionClosed FOnSessionClosed;
    TOnMessage FOnMessage;
    QMap<QString, TIPCMessagePtr> fslPending;
    bool fblnLastSendOK = false;
    bool fblnTimedOut = false;
    QString fstrTraceFile;
    double m_protocolVersion = kIPCProtocolVersion;
};

// The link's socket: <machine-wide run folder>/vrq-link.
QString LinkSocketPath();

// The message-box override of the service copy: the box goes to the attached GUI, -2 when none
// is attached or no answer comes in time.
int RemoteMsgBox(const QString& title, const QString& centredText, const QString& leftText,
                 bool autoSizeWidth, int timeOutSecs, TUlmexIconType icon,
                 TUlmexDefaultButtonType defaultButton, TUlmexButtonsType buttons, void* context);
