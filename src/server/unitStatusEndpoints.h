#pragma once
// Where a running server is watched from: the status socket of the service copy (for
// `vrq_admin status`) and the opt-in metrics endpoint of the service copy and the windowed
// server. Both live in the main thread and take their snapshot there.

#include "AddressList.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <memory>

class QHttpServer;
class TTrustedLocalServer;
class TVRQMain;

// Writes the status document to each admitted peer and closes; reads nothing from it.
class TStatusSocket : public QObject {
    Q_OBJECT
public:
    // Peers served at once; more are closed at once.
    static constexpr int kMaxPeers = 8;

    explicit TStatusSocket(TVRQMain& vrq, QObject* parent = nullptr);
    ~TStatusSocket() override;
    // Listens at path (mode 0660, the service's credential check); false with the reason.
    bool Listen(const QString& path, QString* error);
    QString ListenPath() const;

private:
    void OnNewConnection();

    QPointer<TVRQMain> m_vrq;
    TTrustedLocalServer* m_server;
    int m_peers = 0;
};

// [Metrics] Listen=ADDRESS:PORT (empty: off) and Allowed=<address list> of halvex.ini.
struct TMetricsSettings {
    bool enabled = false;
    QHostAddress address;
    quint16 port = 0;
    bool allowedSet = false;
    TAddressList allowed;
};
// Reads the settings; a value that cannot be read is logged with its key and leaves the
// endpoint off (Listen) or admits nobody (Allowed without one readable entry).
TMetricsSettings MetricsSettings_Load();

// The listener under the metrics endpoint: refuses peers outside the allowed list before a
// byte is read, and bounds the connections, the bytes a peer may leave unread and its time.
class TMetricsListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 16;
    static constexpr qint64 kMaxRequestBytes = 16 * 1024;
    static constexpr int kConnectionMs = 30000;

    TMetricsListener(bool allowedSet, TAddressList allowed, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr handle) override;

private:
    bool m_allowedSet;
    TAddressList m_allowed;
    int m_open = 0;
};

// GET /metrics in the Prometheus text format; every other request is answered 404.
class TMetricsEndpoint : public QObject {
    Q_OBJECT
public:
    explicit TMetricsEndpoint(TVRQMain& vrq, QObject* parent = nullptr);
    ~TMetricsEndpoint() override;
    // Reads the settings and listens when they say so; false when off or not listening (the
    // reason is logged).
    bool Start();
    bool Start(const TMetricsSettings& settings);
    quint16 Port() const;

private:
    QPointer<TVRQMain> m_vrq;
    std::unique_ptr<QHttpServer> m_http;
    QPointer<TMetricsListener> m_listener;
};
