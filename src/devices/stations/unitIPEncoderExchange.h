#pragma once
// Finding network encoders and giving one its addresses over UDP: a "whois" query answered by
// "IAM*" lines, and a configure message answered by "ACK*" or "NAK*". The addresses and ports
// are settings so that tests stay on loopback.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QUdpSocket;

// halvex.ini [IPEncoder]: BroadcastAddress (255.255.255.255), QueryPort (1001), ListenPort (1002).
struct TIPEncoderSettings {
    QHostAddress BroadcastAddress{QHostAddress::Broadcast};
    quint16 QueryPort = 1001;
    quint16 ListenPort = 1002;
};
TIPEncoderSettings IPEncoderSettings_Read();

enum class TEncoderRowState { Found, Accepted, Rejected, NoAnswer };

// A found encoder: its MAC address and the columns "Encoder IP", "Host IP", "Host Port",
// "Version" and one further field.
struct TIPEncoderRow {
    QString strMACAddr;
    QStringList columns; // always 5 entries
    TEncoderRowState state = TEncoderRowState::Found;
};

class TIPEncoderExchange : public QObject {
    Q_OBJECT
public:
    explicit TIPEncoderExchange(TIPEncoderSettings settings = IPEncoderSettings_Read(),
                                QObject* parent = nullptr);
    ~TIPEncoderExchange() override;

    // "Find All": sends "whois" once and collects answers for waitSecs seconds. False when the
    // listen port cannot be bound (ErrorText names the setting).
    bool FindAll(int waitSecs);
    // "Configure": validates, sends the configure message once and waits up to waitSecs for the
    // encoder's answer. False when a value was refused (ErrorText holds the text) or the listen
    // port cannot be bound; otherwise ResultMessage tells what the encoder did.
    bool Configure(const QString& macAddr, const QString& encoderIP, const QString& hostIP,
                   const QString& hostPort, int waitSecs);

    const QList<TIPEncoderRow>& Rows() const { return m_rows; }
    int RowOf(const QString& macAddr) const;
    const QString& ResultMessage() const { return m_resultMessage; }
    const QString& ErrorText() const { return m_errorText; }
    // The last FindAll or Configure could not bind the listen port.
    bool ListenFailed() const { return m_listenFailed; }
    bool Answered() const { return m_answered; }
    // Set when a Quil encoder accepted a configuration.
    const QString& ReportedMACAddress() const { return m_reportedMAC; }
    // The normalised values Configure sent (written back into the window's fields).
    const QString& SentMACAddress() const { return m_sentMAC; }
    const QString& SentEncoderIP() const { return m_sentEncoderIP; }
    // This computer's first address, sent in the configure message; tests set it.
    QString LocalAddress;
    // Handles one received datagram (public for the window's own socket and for tests).
    void HandleAnswer(const QByteArray& datagram);

Q_SIGNALS:
    void RowsChanged();

private:
    bool startListening();
    void stopListening();
    void readPending();
    bool waitUntil(int waitSecs, bool stopOnAnswer);

    TIPEncoderSettings m_settings;
    std::unique_ptr<QUdpSocket> m_send;
    std::unique_ptr<QUdpSocket> m_listen;
    QList<TIPEncoderRow> m_rows;
    bool m_configureMode = false;
    bool m_answered = false;
    bool m_listenFailed = false;
    QString m_expectedAccept, m_expectedReject;
    QString m_resultMessage, m_errorText, m_reportedMAC, m_sentMAC, m_sentEncoderIP;
};

// The first IPv4 address of this computer that is not loopback ("127.0.0.1" when none).
QString FirstLocalIPv4Address();
