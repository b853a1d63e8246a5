/*
 * Reports readiness, status, stopping and watchdog pings to the service manager. The constructor
 * reads NOTIFY_SOCKET and the watchdog interval once; every message then goes through send, which
 * does nothing when no manager listens. Status texts are held in m_pendingStatus and sent at most
 * once a second by a single-shot timer, and an unchanged text is never sent twice.
 */
#include "unitServiceNotify.h"

#include "unitSharedSettings.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <systemd/sd-daemon.h>

namespace {
constexpr int kStatusGapMs = 1000;
}

TServiceNotify::TServiceNotify(QObject* parent) : QObject(parent) {
    // Decided once at construction: a NOTIFY_SOCKET set later is not seen.
    m_enabled = !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
    m_statusTimer.setSingleShot(true);
    connect(&m_statusTimer, &QTimer::timeout, this, &TServiceNotify::sendStatus);
    connect(&m_watchdogTimer, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
    if (!m_enabled)
        return;
    uint64_t usec = 0;
    // Also checks WATCHDOG_PID: a ping meant for another process is not ours to send.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        m_watchdogMs = int(std::clamp<uint64_t>(usec / 2000, 1, 24ULL * 3600 * 1000));
}

void TServiceNotify::send(const QByteArray& state) {
    if (!m_enabled)
        return;
    // sd_notify returns a negative errno on failure, hence strerror(-r).
    const int r = sd_notify(0, state.constData());
    if (r < 0 && !m_sendFailed) {
        // Once: a manager that went away would otherwise fill the log at every ping.
        m_sendFailed = true;
        PlatformDebugLog(QStringLiteral("Service manager notification failed: ") +
                         QString::fromLocal8Bit(std::strerror(-r)));
    }
}

void TServiceNotify::Ready() {
    if (m_ready)
        return;
    m_ready = true;
    send("READY=1");
}

void TServiceNotify::Status(const QString& text) {
    if (!m_enabled)
        return;
    m_pendingStatus = text;
    if (m_statusTimer.isActive())
        return;
    // With no status sent yet the gap counts as full, so the first status goes out at once.
    const qint64 since = m_sinceStatus.isValid() ? m_sinceStatus.elapsed() : kStatusGapMs;
    if (since >= kStatusGapMs)
        sendStatus();
    else
        m_statusTimer.start(int(kStatusGapMs - since));
}

void TServiceNotify::sendStatus() {
    // Also reached from the timer, so a text that went back to what was sent costs nothing.
    if (m_pendingStatus == m_sentStatus)
        return;
    m_sentStatus = m_pendingStatus;
    m_sinceStatus.start();
    // One line: the manager reads the state as lines of name=value.
    QString line = m_sentStatus;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    send("STATUS=" + line.toUtf8());
}

void TServiceNotify::Stopping() {
    if (m_stopping)
        return;
    m_stopping = true;
    // A status still waiting would otherwise be sent after STOPPING=1.
    m_statusTimer.stop();
    send("STOPPING=1");
}

void TServiceNotify::StartWatchdog() {
    if (m_watchdogMs <= 0 || m_watchdogTimer.isActive())
        return;
    m_watchdogTimer.start(m_watchdogMs);
    // The first ping goes out at once rather than after one interval.
    send("WATCHDOG=1");
}
