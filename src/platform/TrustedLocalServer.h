#pragma once
// A Unix socket of the service in the run folder that admits only root, the service's own user
// and members of the socket's group. The socket has mode 0660, so nobody else can even connect;
// should the mode be opened, each peer's credentials are still checked on its descriptor before
// Qt makes a socket of it, so a refused peer never gets a byte read or written. The GUI link and
// the status socket both listen through it.

#include <QLocalServer>
#include <QString>
#include <sys/types.h>

class TTrustedLocalServer : public QLocalServer {
public:
    // Room in sockaddr_un::sun_path, less its terminating zero.
    static constexpr qsizetype kMaxSocketPath = 107;

    // name: what the socket serves, as the debug line of a refused peer names it ("IPC link").
    explicit TTrustedLocalServer(QString name, QObject* parent = nullptr);

    // Listens at path (mode 0660) after removing a socket left there by a copy that died; the
    // caller holds the lock that says none runs. False with the reason in error and the system's
    // error number in errorCode.
    bool ListenAt(const QString& path, QString* error = nullptr, int* errorCode = nullptr);
    // The group admitted besides root and this process's user (the socket's group).
    gid_t Group() const { return m_group; }

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    QString m_name;
    gid_t m_group = gid_t(-1);
};
