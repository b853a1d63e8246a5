/*
 * Runs request/answer exchanges with network encoders over UDP on the calling thread. FindAll and
 * Configure each bind a fresh listen socket and broadcast one datagram from a send socket that is
 * kept between calls. They then poll by pumping events and draining datagrams until the wait ends,
 * and close the listen socket. Every datagram goes to HandleAnswer. In configure mode it only
 * matches the expected ACK or NAK line; otherwise it turns "IAM*" lines into rows keyed by MAC
 * address. Configure must set m_configureMode and the expected answers before listening, and
 * afterwards marks the sent MAC's row with the outcome.
 */
#include "unitIPEncoderExchange.h"

#include "UlmexMsgBox.h"
#include "unitClientStationEditor.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>

namespace {

// Receive buffer size; readDatagram drops whatever part of a datagram does not fit, and
// HandleAnswer cuts to the same length.
constexpr qint64 kMaxDatagram = 1023;
// A flood of made-up MAC addresses must not grow the list without end.
constexpr int kMaxRows = 1024;
// Datagrams handled per pass of a wait; the rest wait for the next pass.
constexpr int kMaxDatagramsPerPass = 256;

// Texts go through the "Resource" translation context, so Configure's later comparison with
// res("Encoder accepted command!") sees the same translated text.
QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// Out-of-range values fall back to def: 0, -5 or 70000 all give def.
quint16 portSetting(const TIniFile& ini, const char* key, quint16 def) {
    const int v = ini.ReadInteger(QStringLiteral("IPEncoder"), QString::fromLatin1(key), def);
    return v > 0 && v <= 65535 ? quint16(v) : def;
}

} // namespace

TIPEncoderSettings IPEncoderSettings_Read() {
    TIPEncoderSettings s;
    const TIniFile ini = HalvexIni();
    const QHostAddress a(ini.ReadString(QStringLiteral("IPEncoder"),
                                        QStringLiteral("BroadcastAddress"),
                                        QStringLiteral("255.255.255.255"))
                             .trimmed());
    // An empty or unparsable address gives a null QHostAddress, which leaves the default broadcast
    // address in place.
    if (!a.isNull())
        s.BroadcastAddress = a;
    s.QueryPort = portSetting(ini, "QueryPort", 1001);
    s.ListenPort = portSetting(ini, "ListenPort", 1002);
    return s;
}

QString FirstLocalIPv4Address() {
    // Returns the first match in QNetworkInterface's order, so with several interfaces it is
    // whichever Qt lists first.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

TIPEncoderExchange::TIPEncoderExchange(TIPEncoderSettings settings, QObject* parent)
    : QObject(parent), LocalAddress(FirstLocalIPv4Address()), m_settings(std::move(settings)) {}

TIPEncoderExchange::~TIPEncoderExchange() = default;

// Linear search ignoring case, so "aa:bb" finds a row stored as "AA:BB"; -1 when absent.
int TIPEncoderExchange::RowOf(const QString& macAddr) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].strMACAddr.compare(macAddr, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Each call replaces the listen socket. On a bind failure the socket is dropped, so readPending
// does nothing, and ErrorText names the ini setting.
bool TIPEncoderExchange::startListening() {
    m_errorText.clear();
    m_listenFailed = false;
    m_listen = std::make_unique<QUdpSocket>();
    if (!m_listen->bind(QHostAddress::AnyIPv4, m_settings.ListenPort)) {
        m_errorText = res("Cannot listen for network encoders on UDP port %1 (halvex.ini "
                          "[IPEncoder] ListenPort): %2")
                          .arg(m_settings.ListenPort)
                          .arg(m_listen->errorString());
        m_listen.reset();
        m_listenFailed = true;
        return false;
    }
    // With readyRead connected, datagrams are also handled during the processEvents calls in
    // waitUntil, not only by its explicit readPending.
    connect(m_listen.get(), &QUdpSocket::readyRead, this, &TIPEncoderExchange::readPending);
    if (!m_send)
        m_send = std::make_unique<QUdpSocket>();
    return true;
}

// Drains answers already queued before the socket is closed, so replies that arrived during the
// last sleep still count.
void TIPEncoderExchange::stopListening() {
    if (m_listen)
        readPending();
    m_listen.reset();
}

void TIPEncoderExchange::readPending() {
    if (!m_listen)
        return;
    // At most kMaxDatagramsPerPass datagrams per call; the rest stay queued for the next call.
    for (int n = 0; n < kMaxDatagramsPerPass && m_listen && m_listen->hasPendingDatagrams(); ++n) {
        QByteArray buf(kMaxDatagram, '\0');
        const qint64 got = m_listen->readDatagram(buf.data(), buf.size());
        // A read error ends this pass; anything still queued waits for the next one.
        if (got < 0)
            break;
        buf.truncate(got);
        HandleAnswer(buf);
    }
}

void TIPEncoderExchange::HandleAnswer(const QByteArray& datagram) {
    // Latin-1 maps each byte to one character, so any datagram decodes.
    const QString answer = QString::fromLatin1(datagram.left(kMaxDatagram));
    // In configure mode only a reply equal, ignoring case, to the ACK or NAK line for the sent MAC
    // and encoder IP counts. IAM lines and anything else are dropped.
    if (m_configureMode) {
        if (answer.compare(m_expectedAccept, Qt::CaseInsensitive) == 0) {
            m_answered = true;
            m_resultMessage = res("Encoder accepted command!");
            const int row = RowOf(m_sentMAC);
            // The Quil test uses the fourth column (index 3) of the sent MAC's row from an earlier
            // FindAll. Prefixing "Quil " keeps Configure's endsWith check working.
            if (row >= 0 && m_rows[row].columns.value(3).contains(QStringLiteral("QUILEN"))) {
                m_reportedMAC = m_sentMAC;
                m_resultMessage = QStringLiteral("Quil ") + m_resultMessage;
            }
        } else if (answer.compare(m_expectedReject, Qt::CaseInsensitive) == 0) {
            m_answered = true;
            m_resultMessage = res("Encoder rejected command!");
        }
        return;
    }
    if (!answer.startsWith(QStringLiteral("IAM*")))
        return;
    if (g_Attach().DebugMode)
        UlmexMsgBox(QString(), QString(), QStringLiteral("Received -> ") + answer);
    const QStringList fields = answer.mid(4).split(u'*');
    const QString mac = fields.value(0).trimmed();
    if (mac.isEmpty())
        return;
    int row = RowOf(mac);
    if (row >= 0) {
        // An encoder answering again overwrites what it said before.
        for (int i = 1; i < fields.size() && i <= 5; ++i)
            m_rows[row].columns[i - 1] = fields[i];
    } else {
        // New MACs past kMaxRows are dropped without notice; known ones still update.
        if (m_rows.size() >= kMaxRows)
            return;
        TIPEncoderRow r;
        r.strMACAddr = mac;
        // A new row always gets exactly five columns, which Configure relies on when it writes
        // columns 0 to 2.
        for (int i = 1; i <= 5; ++i) {
            const QString f = fields.value(i).trimmed();
            r.columns.append(f.isEmpty() ? res("Unknown") : f);
        }
        m_rows.append(r);
    }
    Q_EMIT RowsChanged();
}

bool TIPEncoderExchange::waitUntil(int waitSecs, bool stopOnAnswer) {
    QElapsedTimer t;
    t.start();
    // The wait is clamped to 0..100 seconds; with 0 the loop never runs and only the final drain
    // happens. Each round pumps events for up to 50 ms, drains, then sleeps 100 ms.
    const qint64 limit = qint64(std::clamp(waitSecs, 0, 100)) * 1000;
    while (t.elapsed() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        readPending();
        if (stopOnAnswer && m_answered)
            return true;
        QThread::msleep(100);
    }
    readPending();
    return m_answered;
}

bool TIPEncoderExchange::FindAll(int waitSecs) {
    // Rows are cleared and signalled first, so a view empties before new answers arrive.
    m_rows.clear();
    m_configureMode = false;
    Q_EMIT RowsChanged();
    if (!startListening())
        return false;
    // Only one "whois" is sent; an encoder that misses it is not asked again during this wait.
    m_send->writeDatagram(QByteArrayLiteral("whois"), m_settings.BroadcastAddress,
                          m_settings.QueryPort);
    waitUntil(waitSecs, false);
    stopListening();
    return true;
}

bool TIPEncoderExchange::Configure(const QString& macAddr, const QString& encoderIP,
                                   const QString& hostIP, const QString& hostPort, int waitSecs) {
    // This text stays as the result when neither ACK nor NAK arrives.
    m_resultMessage = res("Unknown if encoder received command!");
    m_errorText.clear();
    m_answered = false;
    m_listenFailed = false;
    const QString mac = NormaliseMACAddress(macAddr);
    const QString encoder = NormaliseIPAddress(encoderIP);
    const QString host = NormaliseIPAddress(hostIP);
    bool portOk = false;
    const int port = hostPort.trimmed().toInt(&portOk);
    // The first failing check wins; an empty normalised value counts as invalid, and a port that
    // does not parse, or is 0 or negative, is refused.
    if (mac.isEmpty())
        m_errorText = res("Invalid format of MAC address!");
    else if (encoder.isEmpty())
        m_errorText = res("Invalid Format of Device IP Address!");
    else if (host.isEmpty())
        m_errorText = res("Invalid Format of Host IP Address!");
    else if (!portOk || port < 1)
        m_errorText = res("Port must be greater than 0!");
    if (!m_errorText.isEmpty()) {
        UlmexMsgBox(QString(), QString(), m_errorText, false, 0, UlmexMB_ICONERROR);
        return false;
    }
    m_sentMAC = mac;
    m_sentEncoderIP = encoder;
    const QString message = mac + u'*' + encoder + u'*' + LocalAddress + u'*' + host + u'*' +
                            QString::number(port) + u'*';
    m_expectedAccept = QStringLiteral("ACK*") + mac + u'*' + encoder + u'*';
    m_expectedReject = QStringLiteral("NAK*") + mac + u'*' + encoder + u'*';
    // Set before listening so that datagrams handled during the wait are matched as ACK/NAK, not
    // read as IAM lines.
    m_configureMode = true;
    if (!startListening()) {
        m_configureMode = false;
        return false;
    }
    if (g_Attach().DebugMode)
        UlmexMsgBox(QString(), QString(), QStringLiteral("Sending -> ") + message);
    m_send->writeDatagram(message.toLatin1(), m_settings.BroadcastAddress, m_settings.QueryPort);
    waitUntil(waitSecs, true);
    stopListening();
    m_configureMode = false;
    // Only a MAC already in the list gets a state; configuring an unlisted encoder changes no row.
    const int row = RowOf(mac);
    if (row >= 0) {
        TIPEncoderRow& r = m_rows[row];
        if (!m_answered) {
            r.state = TEncoderRowState::NoAnswer;
        } else if (m_resultMessage.endsWith(res("Encoder accepted command!"))) {
            r.state = TEncoderRowState::Accepted;
            r.columns[0] = encoder;
            r.columns[1] = host;
            r.columns[2] = QString::number(port);
        } else {
            r.state = TEncoderRowState::Rejected;
        }
        Q_EMIT RowsChanged();
    }
    return true;
}
