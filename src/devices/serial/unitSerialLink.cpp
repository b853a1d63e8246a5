/*
 * Implements the encoder link over an ISerialPort made by the factory. ComInit stores the settings
 * and opens the port. ComWrite and ComRead move raw bytes, and SendCommand / ReceiveResponse add
 * the framed exchange with ACK / NAK retries on top. Bytes taken from the port but not used by a
 * read stay in m_input for the next ComRead; opening, flushing and closing empty it. Failures go
 * to the connection's error object with a code and heading, and the escape flag is cleared when
 * each read ends.
 */
#include "unitSerialLink.h"

#include "UlmexMsgBox.h"
#include "unitComLog.h"
#include "unitEncoderFrame.h"
#include "unitPumpEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

using namespace EncoderFrame;

namespace {
std::atomic<bool> g_comDebugMode{false};
} // namespace

void SetComDebugMode(bool on) {
    g_comDebugMode = on;
}
bool ComDebugMode() {
    return g_comDebugMode.load();
}

// An empty factory falls back to the Qt port. The port is created here, in the constructing
// thread, and the log switch is sampled once.
TSerialLink::TSerialLink(THalvexError& error, std::atomic<bool>& escape, TSerialPortFactory factory)
    : m_error(error), m_escape(escape),
      m_factory(factory ? std::move(factory) : TSerialPortFactory(&CreateQtSerialPort)),
      m_port(m_factory()), m_comLog(ComLogEnabled()) {}

TSerialLink::~TSerialLink() {
    if (m_port)
        m_port->Close();
}

void TSerialLink::recordFailure(int code, const QString& heading, const QString& text) {
    m_error.Record(code, {heading, text});
}

void TSerialLink::logChunk(bool out, const QByteArray& bytes) const {
    if (m_comLog && !bytes.isEmpty())
        ComLogWrite(m_openDevice, out ? TComLogDirection::Out : TComLogDirection::In, bytes);
}

bool TSerialLink::stopRequested() const {
    // A read ends on either the program-wide abort check or an interruption request on this
    // thread.
    return ThreadAbortRequested() || QThread::currentThread()->isInterruptionRequested();
}

void TSerialLink::closeFaulted() {
    // A device that failed while open (adapter unplugged) is closed, so the next open retries it.
    if (m_port->Faulted())
        m_port->Close();
    // Leftover input is discarded whether or not the port was closed.
    m_input.clear();
}

bool TSerialLink::IsOpen() const {
    return m_port && m_port->IsOpen();
}

QString TSerialLink::DeviceName() const {
    return ComPortDeviceName(m_portNumber);
}

void TSerialLink::Pause(int ms) const {
    if (ms <= 0)
        return;
    // Without an application object an event loop cannot run (tools, early start-up).
    if (!QCoreApplication::instance())
        QThread::msleep(ulong(ms));
    else
        PumpEventsUntil([] { return false; }, ms);
}

bool TSerialLink::ComInit(int portNumber, int baud, bool usb) {
    if (portNumber < 0 || portNumber > 65535) {
        recordFailure(-99, QStringLiteral("Error - Com Init"),
                      QStringLiteral("Range check error: port number %1").arg(portNumber));
        return false;
    }
    m_usb = usb;
    if (IsOpen() && portNumber != m_portNumber) {
        // Another COM number: the open port is the wrong device now.
        m_port->Close();
    }
    m_portNumber = portNumber;
    m_baud = baud;
    // A port that is open on the same number gets the new speed at once; a closed port gets m_baud
    // when ComOpen opens it.
    if (IsOpen() && !m_port->SetBaudRate(baud)) {
        recordFailure(-99, QStringLiteral("Error - Com Init"), m_port->ErrorText());
        return false;
    }
    // Two attempts, openRetryMs apart.
    return ComOpen(2);
}

bool TSerialLink::ComOpen(int attempts) {
    if (!m_port)
        return false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (m_port->IsOpen())
            return true;
        // Port 0 has no device: each attempt records 184 and moves on without pausing.
        if (m_portNumber == 0) {
            recordFailure(184, QStringLiteral("Error - Com Open"),
                          QStringLiteral("Invalid Port Number!"));
            continue;
        }
        const QString device = DeviceName();
        if (m_port->Open(device, m_baud)) {
            m_openDevice = device;
            m_input.clear();
            return true;
        }
        const QString text = m_port->ErrorText();
        if (ComDebugMode())
            UlmexMsgBox(QString(), QStringLiteral("Error - ComOpen\r\n") + text, QString(), false,
                        0, UlmexMB_ICONERROR);
        // Only the last failed attempt records an error; earlier ones only wait.
        if (attempt < attempts) {
            Pause(m_timings.openRetryMs);
            continue;
        }
        // 198 means the device is held elsewhere (lock file or busy); 184 covers any other open
        // failure.
        const bool inUse = m_port->OpenFailure() == ISerialPort::TOpenFailure::InUse;
        recordFailure(inUse ? 198 : 184, QStringLiteral("Error - Com Open"), text);
    }
    return false;
}

bool TSerialLink::ComClose() {
    if (IsOpen())
        m_port->Close();
    m_input.clear();
    return true;
}

void TSerialLink::ComFlush() {
    if (!IsOpen())
        return;
    m_port->Clear();
    m_input.clear();
}

bool TSerialLink::ComWrite(const QByteArray& bytes, int timeOutSecs) {
    // Opens on demand with a single attempt.
    if (!ComOpen(1))
        return false;
    logChunk(true, bytes);
    // A partial write counts as a failure.
    if (m_port->Write(bytes) != bytes.size()) {
        recordFailure(-99, QStringLiteral("Error - Com Write"), m_port->ErrorText());
        closeFaulted();
        return false;
    }
    // For example, timeOutSecs 2 with secondMs 1000 gives a 2000 ms deadline; a negative value
    // becomes 0.
    const QDeadlineTimer deadline(qint64(std::max(timeOutSecs, 0)) * m_timings.secondMs);
    while (m_port->PendingOutput() > 0 && !deadline.hasExpired()) {
        // Waits in slices of at most 100 ms. A slice that only times out keeps the loop going
        // until the deadline; only a port fault aborts.
        if (!m_port->WaitForWritten(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100))) &&
            m_port->Faulted()) {
            recordFailure(-99, QStringLiteral("Error - Com Write"), m_port->ErrorText());
            closeFaulted();
            return false;
        }
    }
    // True only when all output drained before the deadline.
    return m_port->PendingOutput() == 0;
}

bool TSerialLink::readPending(QByteArray& chunk) {
    // Takes at most kMaxFrameLength per call and logs the chunk before it joins m_input.
    chunk = m_port->ReadAvailable(kMaxFrameLength);
    if (chunk.isEmpty())
        return false;
    logChunk(false, chunk);
    m_input.append(chunk);
    return true;
}

QByteArray TSerialLink::ComRead(int count, int timeOutSecs, const QByteArray& startSet,
                                const QByteArray& endSet) {
    if (!ComOpen(1)) {
        m_escape = false;
        return {};
    }
    TReadCollector collector(count, startSet, endSet);
    const QDeadlineTimer deadline(qint64(std::max(timeOutSecs, 0)) * m_timings.secondMs);
    QByteArray chunk;
    for (;;) {
        // The port is polled only after earlier leftovers are used up, so leftovers are consumed
        // first.
        if (m_input.isEmpty())
            readPending(chunk);
        qsizetype used = 0;
        // Feeding stops at completion, so bytes after the end character stay in m_input for the
        // next read.
        while (used < m_input.size() && !collector.Complete() && !collector.Overflowed())
            collector.Feed(m_input.at(used++));
        m_input.remove(0, used);
        if (collector.Complete() || collector.Overflowed())
            break;
        if (m_port->Faulted()) {
            recordFailure(-99, QStringLiteral("Error - Com Read"), m_port->ErrorText());
            closeFaulted();
            break;
        }
        // Requests on this connection (ESCAPEFLAGSET) are dispatched here, re-entrantly.
        QCoreApplication::processEvents();
        // Escape ends only a read that has collected nothing yet; once a start character is taken,
        // the read runs to its end or its deadline.
        if ((m_escape && collector.Text().isEmpty()) || stopRequested() || deadline.hasExpired() ||
            !IsOpen())
            break;
        // Waits are capped at pollSliceMs so that processEvents runs often.
        if (m_input.isEmpty())
            m_port->WaitForInput(
                int(std::clamp<qint64>(deadline.remainingTime(), 1, m_timings.pollSliceMs)));
    }
    m_escape = false;
    // Overflow, time-out, escape, stop and fault all give empty text.
    return collector.Complete() ? collector.Text() : QByteArray();
}

bool TSerialLink::SendCommand(const QByteArray& commandText) {
    const QByteArray frame = BuildFrame(commandText);
    // ACK and NAK are both start and end characters, so the read completes on the first of either.
    const QByteArray handshake{QByteArray(1, ACK) + QByteArray(1, NAK)};
    for (int send = 1; send <= 3; ++send) {
        // Each send first flushes stale input.
        ComFlush();
        if (!ComWrite(frame, m_timings.handshakeSecs))
            return false;
        // In USB mode there is no handshake, and a successful write is enough.
        if (m_usb)
            return true;
        const QByteArray answer = ComRead(0, m_timings.handshakeSecs, handshake, handshake);
        Pause(m_timings.handshakePauseMs);
        if (answer.isEmpty())
            return false;
        // Three NAKs in a row end in false.
        if (answer.back() == ACK)
            return true;
        // NAK: the encoder wants the frame again.
    }
    return false;
}

QByteArray TSerialLink::ReceiveResponse(int timeOutSecs) {
    for (int reception = 1; reception <= 3; ++reception) {
        // Reads from STX through ETX; bytes before the STX are dropped.
        const QByteArray frame = ComRead(0, timeOutSecs, QByteArray(1, STX), QByteArray(1, ETX));
        if (frame.isEmpty())
            return {};
        // The single check byte follows the ETX; input is flushed afterwards.
        const QByteArray check = ComRead(1, m_timings.handshakeSecs, {}, {});
        ComFlush();
        if (check.isEmpty())
            return {};
        const bool good = uint8_t(check.front()) == FrameCheck(frame);
        // In serial mode an ACK or NAK is sent back; after a NAK the loop reads again, up to three
        // frames.
        if (!m_usb)
            ComWrite(QByteArray(1, good ? ACK : NAK), m_timings.handshakeSecs);
        if (good)
            return frame;
        // USB mode sends no NAK, so a bad check byte is not retried.
        if (m_usb)
            return {};
    }
    return {};
}
