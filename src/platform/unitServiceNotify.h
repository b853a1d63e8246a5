#pragma once
// Readiness, status and watchdog of the service copy for its service manager (systemd's
// notification socket). Without NOTIFY_SOCKET every call does nothing. With unitJournal the only
// unit that speaks to libsystemd: nothing else includes its headers.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class TServiceNotify : public QObject {
    Q_OBJECT
public:
    explicit TServiceNotify(QObject* parent = nullptr);

    // A service manager listens (NOTIFY_SOCKET is set).
    bool Enabled() const { return m_enabled; }
    // READY=1, once: the service serves from now on.
    void Ready();
    // STATUS=text, at most once a second: a text that comes sooner waits for the rest of the
    // second, and only the newest waiting one is sent.
    void Status(const QString& text);
    // STOPPING=1, once: the orderly close has begun.
    void Stopping();
    // WATCHDOG=1 from this thread's event loop at half the interval the manager asks for
    // (WATCHDOG_USEC); nothing when it asks for none. A loop that stops running stops the pings,
    // and the manager restarts the service.
    void StartWatchdog();
    // Milliseconds between pings; 0 when no watchdog is asked for.
    int WatchdogIntervalMs() const { return m_watchdogMs; }

private:
    void send(const QByteArray& state);
    void sendStatus();

    bool m_enabled = false;
    bool m_ready = false;
    bool m_stopping = false;
    bool m_sendFailed = false;
    int m_watchdogMs = 0;
    QString m_pendingStatus;
    QString m_sentStatus;
    QElapsedTimer m_sinceStatus;
    QTimer m_statusTimer;
    QTimer m_watchdogTimer;
};
