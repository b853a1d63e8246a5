/*
 * Fetches the service's status document over its Unix socket for the admin tool. The path is
 * checked against the room in sockaddr_un, then a non-blocking connect is retried on EAGAIN or
 * EINTR until one deadline runs out. The listener's credentials are checked before anything is
 * read, and the answer is read until the peer closes. One QDeadlineTimer, started before the
 * socket is made, bounds both the connect loop and the read loop, so waitMs is the total wait and
 * not a wait per step. A JSON object is the only answer accepted.
 */
#include "ServiceStatus.h"

#include "MachineFolders.h"
#include "PeerCredentials.h"
#include "UniqueFd.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The path is derived from the machine-wide folder, so the service and the tool agree on it
// without passing it around.
QString StatusSocketPath() {
    return MachineWideFolder() + QStringLiteral("/vrq-status");
}

namespace {

// Turns an errno value into the system's message in the local 8-bit encoding.
QString systemText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

TStatusFetch FetchServiceStatus(const QString& path, QJsonObject* doc, QString* error, int waitMs) {
    // Each failure path goes through here, so error is written only on failure and only when the
    // caller passed one.
    const auto fail = [&](TStatusFetch kind, const QString& why) {
        if (error)
            *error = why;
        return kind;
    };
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep its terminating zero, which the zero-initialised address supplies: a name
    // of exactly sizeof sun_path bytes is refused too.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return fail(TStatusFetch::NoSocket, QStringLiteral("no socket can be named ") + path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));

    // Started before the socket exists, so connecting, polling and reading all share the waitMs
    // budget.
    const QDeadlineTimer deadline(waitMs);
    const TFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return fail(TStatusFetch::Refused, QStringLiteral("no socket: ") + systemText(errno));
    // A listener whose queue is full answers EAGAIN; it is asked again until the time is up.
    for (;;) {
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        const int code = errno;
        // ENOENT means no file at the path, which the caller tells apart from a listener that
        // refused.
        if (code == ENOENT)
            return fail(TStatusFetch::NoSocket, QStringLiteral("no service listens at ") + path +
                                                    QStringLiteral(" (") + systemText(code) + u')');
        if (code != EAGAIN && code != EINTR)
            return fail(TStatusFetch::Refused, path + QStringLiteral(": ") + systemText(code));
        if (deadline.hasExpired())
            return fail(TStatusFetch::TimedOut,
                        QStringLiteral("the service at ") + path +
                            QStringLiteral(" took no connection within %1 ms").arg(waitMs));
        ::usleep(20000);
    }
    // Whatever listens there is believed only when it runs as root, as this user or as the run
    // folder's owner: a process that took the name first gets no say.
    const TPeerCredentials listener = PeerCredentials_get(fd.get());
    if (!ListenerIsTrusted_b(listener, QFileInfo(path).absolutePath()))
        return fail(TStatusFetch::Refused,
                    QStringLiteral("the listener at ") + path + QStringLiteral(" runs as uid ") +
                        QString::number(listener.uid) +
                        QStringLiteral(", not as root, this user or the folder's owner"));
    // Nothing is sent: the service answers the connection itself.

    QByteArray text;
    char buffer[65536];
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        // Checked before each poll, so a peer that trickles bytes still cannot hold the tool past
        // the deadline.
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return fail(TStatusFetch::TimedOut, QStringLiteral("no whole answer from ") + path +
                                                    QStringLiteral(" within %1 ms").arg(waitMs));
        // remainingTime fits an int here because waitMs itself is an int.
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the deadline decides
        // A read of 0 bytes is the peer closing, which marks the end of the document.
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return fail(TStatusFetch::NoAnswer, path + QStringLiteral(": ") + systemText(errno));
        }
        if (n == 0)
            break;
        // Checked before appending, so text never grows past kMaxStatusBytes even for a single
        // oversized read.
        if (text.size() + n > kMaxStatusBytes)
            return fail(TStatusFetch::BadAnswer,
                        QStringLiteral("the answer from ") + path +
                            QStringLiteral(" is longer than %1 bytes").arg(kMaxStatusBytes));
        text.append(buffer, n);
    }
    // A service that does not admit this peer closes without writing, which arrives here as an
    // empty answer.
    if (text.isEmpty())
        return fail(TStatusFetch::NoAnswer,
                    QStringLiteral("the service at ") + path +
                        QStringLiteral(" closed without an answer (not admitted?)"));
    QJsonParseError parse{};
    const QJsonDocument json = QJsonDocument::fromJson(text, &parse);
    // Valid JSON that is an array or scalar is refused like a parse error; the error text then
    // names the parse result.
    if (parse.error != QJsonParseError::NoError || !json.isObject())
        return fail(TStatusFetch::BadAnswer, QStringLiteral("the answer from ") + path +
                                                 QStringLiteral(" is not a status document: ") +
                                                 parse.errorString());
    if (doc)
        *doc = json.object();
    return TStatusFetch::Ok;
}
