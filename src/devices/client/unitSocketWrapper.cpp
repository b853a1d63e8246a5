/*
 * Wraps a QTcpSocket for a caller that waits by pumping events. Socket signals update m_connected
 * and m_connectResult, and OnReadyRead turns each chunk it reads into one message in a queue.
 * Connect, Disconnect, WaitMessage and Request block through PumpEventsUntil until a flag or the
 * queue changes or a time limit passes. Request empties the queue before sending, so the next
 * queued message is taken as its answer. Beacon requests are answered here and never reach the
 * queue.
 */
#include "unitSocketWrapper.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitPumpEvents.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

namespace {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
// A peer that never frames must not make the queue grow without end.
constexpr int kMaxQueued = 256;
// Each readyRead takes at most 1 MiB; the rest waits for the next signal.
constexpr qint64 kMaxChunk = 1024 * 1024;
} // namespace

// Maps Qt socket errors to Winsock codes. A NetworkError is told apart by its text, matched in
// English or in the installed translation, and anything unrecognised becomes WSAECONNABORTED.
int WinsockError_int(QAbstractSocket::SocketError error, const QString& errorText) {
    // Qt's socket engine texts, as given or as the installed translation gives them.
    const auto says = [&](const char* text) {
        return errorText == QLatin1String(text) ||
               errorText == QCoreApplication::translate("QNativeSocketEngine", text);
    };
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Winsock::WSAECONNREFUSED;
    case QAbstractSocket::SocketTimeoutError:
        return Winsock::WSAETIMEDOUT;
    case QAbstractSocket::RemoteHostClosedError:
        return Winsock::WSAECONNRESET;
    case QAbstractSocket::HostNotFoundError:
        return Winsock::WSAHOST_NOT_FOUND;
    case QAbstractSocket::NetworkError:
        if (says("Connection timed out"))
            return Winsock::WSAETIMEDOUT;
        if (says("Host unreachable"))
            return Winsock::WSAEHOSTUNREACH;
        if (says("Network unreachable"))
            return Winsock::WSAENETUNREACH;
        return Winsock::WSAECONNABORTED;
    default:
        return Winsock::WSAECONNABORTED;
    }
}

void ReportDeviceFault(const QString& heading, const QString& text) {
    // Every device fault is both written to the debug log and shown through MsgCatalogBox.
    DebugLog(heading + QStringLiteral("->") + text);
    MsgCatalogBox(0, 0, {QString(), heading, text});
}

TSocketWrapper::TSocketWrapper(QObject* parent) : QObject(parent), m_socket(new QTcpSocket(this)) {
    connect(m_socket, &QTcpSocket::readyRead, this, &TSocketWrapper::OnReadyRead);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connected = true;
        m_connectResult = 0;
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_connected = false; });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // -1 means a connect is pending; only then is the error kept, so it becomes the code
        // Connect reports.
        if (m_connectResult < 0)
            m_connectResult = WinsockError_int(e, m_socket->errorString());
        // An error after the connection is made leaves m_connected alone unless the socket has
        // left ConnectedState.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            m_connected = false;
    });
}

TSocketWrapper::~TSocketWrapper() {
    m_socket->abort();
}

// Keeps what lies after the first STX and before the last ETX, so STX "ABC" ETX followed by a
// check byte gives "ABC". An unframed chunk is kept whole.
QByteArray TSocketWrapper::MessageOf(const QByteArray& chunk) {
    QByteArray m = chunk;
    const qsizetype stx = m.indexOf(STX);
    if (stx >= 0)
        m = m.mid(stx + 1);
    const qsizetype etx = m.lastIndexOf(ETX);
    if (etx >= 0)
        m.truncate(etx);
    return m;
}

void TSocketWrapper::OnReadyRead() {
    // Each chunk read is taken as one message; frames split or joined across reads are not
    // reassembled.
    const QByteArray chunk = m_socket->read(kMaxChunk);
    const QByteArray m = MessageOf(chunk);
    if (m.isEmpty())
        return;
    if (!BeaconRequestText.isEmpty() && m == BeaconRequestText) {
        if (!BeaconReplyText.isEmpty())
            Send(BeaconReplyText);
        return;
    }
    // Counts only unread messages. Once 256 are waiting, new ones are dropped until NextMessage
    // consumes some.
    if (m_queue.size() - m_readPos >= kMaxQueued)
        return;
    m_queue.append(m);
}

bool TSocketWrapper::Connect(const QString& address, int port, bool raise, int* errorCode) {
    try {
        // While connected, the same address and port are reused as they are, queue included.
        if (m_connected && address == m_address && port == m_port)
            return true;
        if (m_connected)
            Disconnect();
        m_queue.clear();
        m_readPos = 0;
        m_address = address;
        m_port = port;
        // -1 marks the connect as pending until the connected or errorOccurred handler sets it.
        m_connectResult = -1;
        m_socket->abort();
        m_socket->connectToHost(address, quint16(port));
        const int64_t started = SecondClock();
        // Waits up to kConnectWaitSecs by the second clock; the event-pump limit is one second
        // longer as a backstop.
        PumpEventsUntil(
            [&] { return m_connectResult >= 0 || SecondClock() - started >= kConnectWaitSecs; },
            (kConnectWaitSecs + 1) * 1000);
        if (m_connectResult == 0)
            return true;
        // A connect still pending means a timeout: the attempt is aborted and reported as
        // WSAETIMEDOUT.
        if (m_connectResult < 0) {
            m_socket->abort();
            m_connectResult = Winsock::WSAETIMEDOUT;
        }
        if (errorCode)
            *errorCode = m_connectResult;
        // The built text is thrown and caught just below, so raise shows the failure through
        // ReportDeviceFault and never lets it leave Connect.
        if (raise) {
            QString t = QCoreApplication::translate(
                "Resource",
                "Failed to access the server socket at IP Address %1:s%0:sdue to error "
                "code %2:s.%0:sEither the IP address is invalid or%0:sthe server socket "
                "program is not running.");
            // The translated text uses %0:s for line breaks, %1:s for the address and %2:s for the
            // code.
            t.replace(QStringLiteral("%0:s"), QStringLiteral("\r\n"));
            t.replace(QStringLiteral("%1:s"), address);
            t.replace(QStringLiteral("%2:s"), QString::number(m_connectResult));
            throw EUlmex(t);
        }
        return false;
    } catch (const std::exception& e) {
        ReportDeviceFault(QStringLiteral("Error - Server Socket Connect"), ExceptionText(e));
        return false;
    }
}

bool TSocketWrapper::Disconnect() {
    // Asks for a graceful close, waits up to 2 seconds, then aborts; the result is always true.
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            PumpEventsUntil(
                [this] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, 2000);
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->abort();
    }
    m_connected = false;
    return true;
}

bool TSocketWrapper::Send(const QByteArray& text) {
    if (!m_connected)
        return false;
    // A short write gives false; flush pushes the bytes out without waiting for the event loop.
    const bool ok = m_socket->write(text) == text.size();
    m_socket->flush();
    return ok;
}

QByteArray TSocketWrapper::NextMessage() {
    // Messages come out in arrival order; the queue is emptied only by Connect and Request.
    if (m_readPos >= m_queue.size())
        return {};
    return m_queue[m_readPos++];
}

QByteArray TSocketWrapper::WaitMessage(int ms) {
    // Returns early, with an empty result, when the connection drops.
    PumpEventsUntil([this] { return m_readPos < m_queue.size() || !m_connected; }, ms);
    return NextMessage();
}

void TSocketWrapper::Request(int timeOutSecs, const QByteArray& text, QByteArray* answer,
                             bool frame, bool check) {
    if (answer)
        answer->clear();
    try {
        // Without a connection nothing is sent and answer stays empty.
        if (!m_connected)
            return;
        // Earlier messages are dropped, so the first message after sending is taken as the answer.
        m_queue.clear();
        m_readPos = 0;
        m_stopWait = false;
        QByteArray out = text;
        if (frame) {
            out = STX + text + ETX;
            if (check)
                out.append(char(XorCheck(text + ETX)));
        }
        Send(out);
        // A timeout of 0 or less only sends.
        if (timeOutSecs > 0) {
            const int64_t started = SecondClock();
            // Three seconds are added to the requested wait: 5 gives 8 seconds by the clock and 9
            // seconds for the event pump.
            const int limit = timeOutSecs + 3;
            PumpEventsUntil(
                [&] {
                    // The wait also ends early if m_stopWait becomes true while waiting.
                    return m_readPos < m_queue.size() || !m_connected || m_stopWait ||
                           SecondClock() - started >= limit;
                },
                (limit + 1) * 1000);
            // If no message arrived in time, answer is empty.
            if (answer)
                *answer = NextMessage();
        }
        m_stopWait = false;
    } catch (const std::exception& e) {
        m_stopWait = false;
        ReportDeviceFault(QStringLiteral("Error - Socket Wrapper Request Send"), ExceptionText(e));
    }
}
