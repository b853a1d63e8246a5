/*
 * Lets a second copy of the program reach the first through a QLocalServer socket placed beside
 * the instance mutex's lock file. The server accepts connections, answers "OK" to a single
 * "ACTIVATE" line and emits ActivateRequested. ActivatePreviousInstance is the client side of the
 * same exchange.
 */
#include "PreviousInstance.h"

#include "NamedMutex.h"
#include "unitSharedSettings.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr char kActivate[] = "ACTIVATE\n";
constexpr char kAck[] = "OK\n";
} // namespace

QString PreviousInstanceSocketPath(const QString& instanceName) {
    QString safe = instanceName;
    for (QChar& c : safe)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'-')
            c = u'_';
    return QFileInfo(TNamedMutex::LockFilePath(instanceName)).path() +
           QStringLiteral("/vrq-instance-") + safe;
}

TPreviousInstanceServer::TPreviousInstanceServer(const QString& instanceName, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
    const QString path = PreviousInstanceSocketPath(instanceName);
    // We hold the instance mutex beside it, so a socket file left there is stale.
    QLocalServer::removeServer(path);
    // UserAccessOption limits the socket to the user that runs this process.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        PlatformDebugLog(QStringLiteral("Previous-instance socket ") + path + QStringLiteral(": ") +
                         m_server->errorString());
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // More than 64 buffered bytes abort the connection without a reply.
                if (s->bytesAvailable() > 64) {
                    s->abort();
                    return;
                }
                if (s->canReadLine() && s->readLine() == kActivate) {
                    s->write(kAck);
                    s->flush();
                    Q_EMIT ActivateRequested();
                }
                s->disconnectFromServer();
            });
            // Each socket is deleted once it disconnects; until then it is a child of this object.
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

bool TPreviousInstanceServer::IsListening() const { return m_server->isListening(); }

bool ActivatePreviousInstance(const QString& instanceName, int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(PreviousInstanceSocketPath(instanceName));
    // Each wait gets the full timeout, so the exchange can take up to three times timeoutMs.
    if (!s.waitForConnected(timeoutMs))
        return false;
    s.write(kActivate);
    if (!s.waitForBytesWritten(timeoutMs))
        return false;
    if (!s.waitForReadyRead(timeoutMs))
        return false;
    // readLine(16) reads at most 15 bytes, which is enough for the three-byte acknowledgement.
    return s.readLine(16) == kAck;
}
