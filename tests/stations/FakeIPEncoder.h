#pragma once
// A network encoder on 127.0.0.1 for the discovery and configuration tests.
#include "fixtures/FreePort.h"

#include <QByteArrayList>
#include <QObject>
#include <QUdpSocket>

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
