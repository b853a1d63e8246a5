/*
 * Serves two read-only views of a running server, each taking its snapshot from the main object on
 * the main thread. TStatusSocket accepts local-socket peers through a TTrustedLocalServer. To each
 * one it writes a compact JSON status document built from ServerStatus_get, then disconnects, with
 * a live-peer count capping how many are served at once. MetricsSettings_Load turns the Metrics
 * section into a TMetricsSettings, and TMetricsEndpoint::Start uses it to build a QHttpServer
 * whose only route is GET /metrics. That server is bound to a TMetricsListener, which screens
 * peers and bounds connections before any socket reaches it. Both views hold the main object
 * through a QPointer, so once it is gone the status socket closes every peer and /metrics answers
 * 503.
 */
#include "unitStatusEndpoints.h"

#include "ServiceStatus.h"
#include "TrustedLocalServer.h"
#include "unitServerStatus.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"
#include "unitVRQMain.h"

#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTcpSocket>
#include <QTimer>
#include <unistd.h>

// ---- The status socket -------------------------------------------------------------------

TStatusSocket::TStatusSocket(TVRQMain& vrq, QObject* parent)
    : QObject(parent), m_vrq(&vrq),
      m_server(new TTrustedLocalServer(QStringLiteral("Status socket"), this)) {
    // One signal may stand for several waiting peers; OnNewConnection drains them all.
    connect(m_server, &QLocalServer::newConnection, this, &TStatusSocket::OnNewConnection);
}

TStatusSocket::~TStatusSocket() = default;

bool TStatusSocket::Listen(const QString& path, QString* error) {
    return m_server->ListenAt(path, error);
}

QString TStatusSocket::ListenPath() const {
    // An empty string means not listening, so callers can test isEmpty instead of asking the
    // server.
    return m_server->isListening() ? m_server->fullServerName() : QString();
}

void TStatusSocket::OnNewConnection() {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        // m_vrq turns null once the main object is destroyed; from then on every peer is closed
        // unanswered, like one past the peer cap.
        if (m_peers >= kMaxPeers || !m_vrq) {
            peer->abort();
            peer->deleteLater();
            DebugLog(QStringLiteral("status peers"),
                     QStringLiteral("Status socket: %1 peers are served; one more closed"),
                     {QString::number(m_peers)});
            continue;
        }
        ++m_peers;
        // The count follows the socket's destruction rather than its disconnect, so it falls
        // however the peer ends: answered, aborted by the timer, or deleted with its parent.
        connect(peer, &QObject::destroyed, this, [this] { --m_peers; });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // Nothing the peer sends is read; a peer that does not read its answer in time is cut.
        peer->setReadBufferSize(1);
        // The timer's context is the peer, so it is dropped if the peer is deleted first and never
        // touches a freed socket.
        QTimer::singleShot(kStatusWaitMs, peer, [peer] { peer->abort(); });
        // The snapshot is taken per connection, so each peer sees the state at the moment it
        // connected.
        peer->write(
            QJsonDocument(StatusDocument(ServerStatus_get(*m_vrq))).toJson(QJsonDocument::Compact));
        // Flushing before disconnectFromServer pushes the document out; the disconnect then waits
        // for any bytes still pending before closing.
        peer->flush();
        peer->disconnectFromServer();
    }
}

// ---- Metrics -------------------------------------------------------------------------------

TMetricsSettings MetricsSettings_Load() {
    TMetricsSettings s;
    const QString section = QStringLiteral("Metrics");
    const QString listen = INIReadString_str(section, QStringLiteral("Listen"), QString(), false);
    // An absent or blank Listen leaves enabled false, and nothing is logged.
    if (listen.trimmed().isEmpty())
        return s;
    // A Listen value that is present but unreadable is logged and also leaves the endpoint off.
    if (!ParseAddressAndPort(listen, &s.address, &s.port)) {
        DebugLog(QStringLiteral("Metrics Listen"),
                 QStringLiteral("[Metrics] Listen=%1 is not ADDRESS:PORT (for example "
                                "127.0.0.1:9464 or [::1]:9464): metrics stay off"),
                 {listen});
        return s;
    }
    s.enabled = true;
    const QString allowed = INIReadString_str(section, QStringLiteral("Allowed"), QString(), false);
    // allowedSet separates "no list" (any peer admitted) from a list that parsed to nothing (no
    // peer admitted).
    s.allowedSet = !allowed.trimmed().isEmpty();
    if (!s.allowedSet)
        return s;
    QStringList bad;
    s.allowed = TAddressList::Parse(allowed, &bad);
    // Quoting makes blank or space-padded bad entries visible in the log line.
    for (QString& entry : bad)
        entry = u'"' + entry + u'"';
    if (s.allowed.IsEmpty())
        DebugLog(QStringLiteral("Metrics Allowed"),
                 QStringLiteral("[Metrics] Allowed=%1 holds no valid address: no peer is "
                                "admitted (entries that cannot be read: %2)"),
                 {allowed, bad.join(QStringLiteral(", "))});
    else if (!bad.isEmpty())
        DebugLog(QStringLiteral("Metrics Allowed"),
                 QStringLiteral("[Metrics] Allowed: entries that cannot be read are left out: %1"),
                 {bad.join(QStringLiteral(", "))});
    return s;
}

TMetricsListener::TMetricsListener(bool allowedSet, TAddressList allowed, QObject* parent)
    : QTcpServer(parent), m_allowedSet(allowedSet), m_allowed(std::move(allowed)) {}

void TMetricsListener::incomingConnection(qintptr handle) {
    // This runs on the raw descriptor before any socket object exists, so a refused peer is closed
    // without a byte being read.
    const QHostAddress peer = SocketPeerAddress(handle);
    if (m_allowedSet && !m_allowed.Contains(peer)) {
        ::close(int(handle));
        DebugLog(QStringLiteral("Metrics Allowed"),
                 QStringLiteral("Metrics: connection of %1 refused (not in [Metrics] Allowed)"),
                 {peer.toString()});
        return;
    }
    // m_open counts sockets still alive, including those the HTTP server is serving; for example,
    // the 17th concurrent peer is refused.
    if (m_open >= kMaxConnections) {
        ::close(int(handle));
        DebugLog(QStringLiteral("Metrics connections"),
                 QStringLiteral("Metrics: connection of %1 refused: %2 are open"),
                 {peer.toString(), QString::number(m_open)});
        return;
    }
    auto* socket = new QTcpSocket(this);
    // If adoption fails the socket never took the descriptor, so it is closed here by hand.
    if (!socket->setSocketDescriptor(handle)) {
        ::close(int(handle));
        delete socket;
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    // What a peer sends waits here until a whole request is read; a request that does not fit
    // stalls, and the connection's time ends it.
    socket->setReadBufferSize(kMaxRequestBytes);
    // The 30000 ms bound covers the socket's whole life whatever its activity; a slow but active
    // peer is cut as well.
    QTimer::singleShot(kConnectionMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Queued here, the socket is what the bound QHttpServer picks up as its next pending
    // connection.
    addPendingConnection(socket);
}

TMetricsEndpoint::TMetricsEndpoint(TVRQMain& vrq, QObject* parent) : QObject(parent), m_vrq(&vrq) {}

TMetricsEndpoint::~TMetricsEndpoint() = default;

quint16 TMetricsEndpoint::Port() const {
    return m_listener ? m_listener->serverPort() : 0;
}

bool TMetricsEndpoint::Start() {
    return Start(MetricsSettings_Load());
}

bool TMetricsEndpoint::Start(const TMetricsSettings& settings) {
    // A disabled setting returns false without a log line; Load already logged any unreadable
    // value.
    if (!settings.enabled)
        return false;
    auto http = std::make_unique<QHttpServer>();
    // The route captures its own QPointer copy, so a request after the main object is gone gets
    // 503 rather than touching freed memory.
    QPointer<TVRQMain> vrq = m_vrq;
    http->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [vrq] {
        if (!vrq)
            return QHttpServerResponse(QHttpServerResponse::StatusCode::ServiceUnavailable);
        return QHttpServerResponse(QByteArray(kMetricsContentType),
                                   MetricsText(ServerStatus_get(*vrq)));
    });
    // Every path or method other than GET /metrics lands here and gets 404 with no body.
    http->setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        responder.write(QHttpServerResponder::StatusCode::NotFound);
    });
    auto* listener = new TMetricsListener(settings.allowedSet, settings.allowed);
    if (!listener->listen(settings.address, settings.port)) {
        // IPv6 addresses are bracketed so the logged address and port read unambiguously, for
        // example [::1]:9464.
        DebugLog(QStringLiteral("Metrics: cannot listen on ") +
                 (settings.address.protocol() == QAbstractSocket::IPv6Protocol
                      ? u'[' + settings.address.toString() + u']'
                      : settings.address.toString()) +
                 u':' + QString::number(settings.port) + QStringLiteral(": ") +
                 listener->errorString());
        // On failure the new http object dies with this scope, and m_http and m_listener keep
        // their earlier values.
        delete listener;
        return false;
    }
    http->bind(listener); // takes it
    m_http = std::move(http);
    // Held as a QPointer, so Port returns 0 once the HTTP server has destroyed the listener.
    m_listener = listener;
    DebugLog(QStringLiteral("Metrics listening on ") + settings.address.toString() + u':' +
             QString::number(listener->serverPort()) + QStringLiteral("/metrics"));
    return true;
}
