/*
 * Makes a QLocalServer that checks each peer's credentials before Qt wraps the connection.
 * ListenAt checks the path length, replaces a stale socket, listens, narrows the mode to 0660 and
 * records the socket's group. incomingConnection then admits only peers that PeerIsTrusted_b
 * accepts for that group. Qt socket errors are mapped to errno values so callers get one kind of
 * error number.
 */
#include "TrustedLocalServer.h"

#include "PeerCredentials.h"
#include "unitSharedSettings.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Ties the declared limit to the platform's sun_path size: with 108 bytes of room, 107 are left
// for the name.
static_assert(TTrustedLocalServer::kMaxSocketPath == sizeof(sockaddr_un::sun_path) - 1);

namespace {

// Maps Qt's socket errors to the nearest errno; any error not listed becomes EIO.
int ServerErrorCode(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::AddressInUseError:
        return EADDRINUSE;
    case QAbstractSocket::SocketAccessError:
        return EACCES;
    case QAbstractSocket::HostNotFoundError:
        return ENOENT;
    case QAbstractSocket::SocketResourceError:
        return EMFILE;
    default:
        return EIO;
    }
}

} // namespace

TTrustedLocalServer::TTrustedLocalServer(QString name, QObject* parent)
    : QLocalServer(parent), m_name(std::move(name)) {
    // Owner and group only: others cannot even connect.
    setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::GroupAccessOption);
}

bool TTrustedLocalServer::ListenAt(const QString& path, QString* error, int* errorCode) {
    const auto fail = [&](int code, const QString& why) {
        if (error)
            *error = why;
        if (errorCode)
            *errorCode = code;
        return false;
    };
    // Checked before anything is removed, so a path that is too long leaves an existing socket in
    // place.
    if (QFile::encodeName(path).size() > kMaxSocketPath)
        return fail(ENAMETOOLONG, m_name + QStringLiteral(": the socket path is longer than %1 "
                                                          "bytes: %2")
                                               .arg(kMaxSocketPath)
                                               .arg(path));
    if (isListening()) {
        // Listening at the same path already counts as success, and the recorded group is kept as
        // it is.
        if (fullServerName() == path)
            return true;
        close();
    }
    // A socket left by a copy that died; the caller's lock says none runs.
    QLocalServer::removeServer(path);
    if (!listen(path))
        return fail(ServerErrorCode(serverError()), m_name + QStringLiteral(": cannot listen on ") +
                                                        path + QStringLiteral(": ") +
                                                        errorString());
    // Qt leaves rwx; connecting needs only write.
    ::chmod(QFile::encodeName(path).constData(), 0660);
    // The group admitted from now on is the group the socket file ended up with, so the folder's
    // group decides who may connect.
    m_group = FileGroup(path);
    // errorCode is cleared on success so a caller never reads a stale error number.
    if (errorCode)
        *errorCode = 0;
    return true;
}

// Runs for each accepted descriptor before Qt makes a QLocalSocket of it.
void TTrustedLocalServer::incomingConnection(quintptr socketDescriptor) {
    const int fd = int(socketDescriptor);
    const TPeerCredentials peer = PeerCredentials_get(fd);
    // A refused descriptor is closed here and never reaches QLocalServer, so no pendingConnection
    // or newConnection comes of it.
    if (!PeerIsTrusted_b(peer, m_group)) {
        ::close(fd);
        // A flood of refused peers costs a line a second.
        PlatformDebugLog(m_name + QStringLiteral(" refused"),
                         m_name + QStringLiteral(": connection of uid %1 refused (not root, the "
                                                 "service's user or group %2)"),
                         {peer.ok ? QString::number(peer.uid) : QStringLiteral("(unknown)"),
                          QString::number(m_group)});
        return;
    }
    // Only admitted peers are handed to Qt's normal queueing.
    QLocalServer::incomingConnection(socketDescriptor);
}
