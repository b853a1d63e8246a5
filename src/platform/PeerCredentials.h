#pragma once
// Who is on the other end of a local (Unix) socket, as the kernel saw it at connect time. The
// service's local sockets admit root, the service's own user and members of the socket's group;
// a GUI admits a listener only when it runs as root, as itself or as the run folder's owner.

#include <QList>
#include <QString>
#include <sys/types.h>

struct TPeerCredentials {
    bool ok = false;
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    QList<gid_t> groups; // supplementary groups, when the kernel tells them
};

TPeerCredentials PeerCredentials_get(int fd);
// Root, this process's effective user, or a member (primary or supplementary) of group.
bool PeerIsTrusted_b(const TPeerCredentials& peer, gid_t group);
// For a connecting end: the listener runs as root, as this process's user or as the owner of
// folder (the run folder), so a process that took the socket's name first gets no operator.
bool ListenerIsTrusted_b(const TPeerCredentials& peer, const QString& folder);
// The group that owns a file; -1 when it cannot be read.
gid_t FileGroup(const QString& path);
