#pragma once
// The local link between the service copy (listening end) and its GUI copy (connecting end):
// hex-framed object-notation messages, automatic acknowledgements, a pending list of messages
// that wait for an answer, the version test, the beacon and a trace file of its own.

#include "unitIPCMessages.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

class TInterProcessComm : public QObject {
    Q_OBJECT
public:
    using TSessionClosed = std::function<void()>;
    using TOnMessage = std::function<void(TIPC_BaseMessage&)>;

    // Bytes a peer may leave unread, and unframed bytes kept from it, before it is dropped.
    static constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;
    static constexpr qsizetype kMaxBufferBytes = 4 * 1024 * 1024;

    TInterProcessComm(bool clientRole, TSessionClosed onSessionClosed, TOnMessage onMessage,
                      QObject* parent = nullptr);
    ~TInterProcessComm() override;

    // Brings the link up: the listening end listens on 127.0.0.1, the connecting end connects
    // and runs the version test. Empty error text on success.
    bool Connect(QString& address, const QString& port, QString* error);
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
    // The address the listening end is bound to (empty when it does not listen).
    QString ListenAddress() const;
    quint16 ListenPort() const;
    // The version the connecting end's version test carries (tests use another one).
    void SetProtocolVersion(double version) { m_protocolVersion = version; }

    // The receive routine; public so that tests feed it chunks as a socket would.
    void SocketDataAvailable(QTcpSocket* connection, const QByteArray& chunk);

Q_SIGNALS:
    void PeerChanged();

private:
    void CreateSocket();
    void RemoveMsgBoxOverride();
    bool SendRaw(const QByteArray& frame);
    bool WriteTo(QTcpSocket* socket, const QByteArray& bytes);
    void ProcessReceiveString(const QByteArray& payload, QTcpSocket* connection);
    void TraceWrite(const QString& text, bool allowBlank = false);
    void OnClientConnect();
    void OnClientDisconnect(QTcpSocket* socket);
    void OnReadyRead(QTcpSocket* socket);
    void OnSessionClosed();

    bool fblnClient;
    QTcpSocket* fSocket = nullptr; // connecting end
    QTcpServer* fServer = nullptr; // listening end
    QPointer<QTcpSocket> fPeer;    // listening end: the attached GUI
    bool fblnConnected = false;
    int fintConnectError = -1;
    QByteArray fstrBuffer;
    bool fblnReceiveStringProcessed = false;
    bool m_receiveGuard = false;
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

// The message-box override of the service copy: the box goes to the attached GUI, -2 when none
// is attached or no answer comes in time.
int RemoteMsgBox(const QString& title, const QString& centredText, const QString& leftText,
                 bool autoSizeWidth, int timeOutSecs, TUlmexIconType icon,
                 TUlmexDefaultButtonType defaultButton, TUlmexButtonsType buttons, void* context);
