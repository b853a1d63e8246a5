#pragma once
// A network encoder on 127.0.0.1 for the discovery and configuration tests.
#include <QByteArrayList>
#include <QFile>
#include <QObject>
#include <QRandomGenerator>
#include <QUdpSocket>

// A UDP port for the exchange to listen on. Like FreeLoopbackPort, it is taken below the
// ephemeral range, so that no socket bound to port 0 meanwhile can take it before the exchange.
inline quint16 FreeUdpPort() {
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const int read = range.readAll().simplified().split(' ').value(0).toInt();
        if (read > 12000)
            low = read;
    }
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(10000, low));
        QUdpSocket probe;
        if (probe.bind(QHostAddress::AnyIPv4, port))
            return port;
    }
    return 0;
}

// Answers "whois" with its IAM lines and a configure message with its reply, to the exchange's
// listen port; keeps what it received.
class FakeEncoder : public QObject {
public:
    explicit FakeEncoder(quint16 answerPort) : m_answerPort(answerPort) {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray d(int(m_socket.pendingDatagramSize()), '\0');
                m_socket.readDatagram(d.data(), d.size());
                received.append(d);
                const QByteArrayList replies = d == "whois" ? iam : QByteArrayList{configReply};
                for (const QByteArray& r : replies)
                    if (!r.isEmpty())
                        m_socket.writeDatagram(r, QHostAddress::LocalHost, m_answerPort);
            }
        });
    }
    quint16 Port() const { return m_socket.localPort(); }
    QByteArrayList iam;
    QByteArray configReply;
    QByteArrayList received;

private:
    QUdpSocket m_socket;
    quint16 m_answerPort;
};
