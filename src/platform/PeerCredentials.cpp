/*
 * Reads the pid, user, group and supplementary groups of a Unix socket's peer with SO_PEERCRED
 * and, where available, SO_PEERGROUPS; otherwise it falls back to the user database's group list.
 * Both checks admit root and this process's effective user first. After that, PeerIsTrusted_b
 * compares groups and ListenerIsTrusted_b compares the owner of a folder.
 */
#include "PeerCredentials.h"

#include <QFile>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TPeerCredentials PeerCredentials_get(int fd) {
    TPeerCredentials peer;
    ucred cred{};
    socklen_t len = sizeof cred;
    // On any failure the result keeps ok false, which both checks below reject.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return peer;
    peer.ok = true;
    peer.pid = cred.pid;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
#ifdef SO_PEERGROUPS
    std::vector<gid_t> groups(64);
    socklen_t glen = socklen_t(groups.size() * sizeof(gid_t));
    int rc = getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
    // On ERANGE the kernel reports the needed size in glen; the retry is made only when that is at
    // most 65536 groups.
    if (rc != 0 && errno == ERANGE && glen <= 65536 * sizeof(gid_t)) {
        groups.resize(glen / sizeof(gid_t));
        rc = getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &glen);
    }
    if (rc == 0) {
        for (size_t i = 0; i < glen / sizeof(gid_t); ++i)
            peer.groups << groups[i];
        return peer;
    }
#endif
    // Older kernels: the groups the user database gives the user.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(cred.uid, &pw, buf.data(), buf.size(), &found) == 0 && found) {
        int n = 64;
        std::vector<gid_t> list(static_cast<size_t>(n));
        // getgrouplist returns -1 and sets n to the needed count when 64 entries are too few.
        // These groups come from the user database as it is now, not from the connection.
        if (getgrouplist(found->pw_name, cred.gid, list.data(), &n) < 0 && n > 64 && n < 65536) {
            list.resize(size_t(n));
            getgrouplist(found->pw_name, cred.gid, list.data(), &n);
        }
        for (int i = 0; i < n && i < int(list.size()); ++i)
            peer.groups << list[size_t(i)];
    }
    return peer;
}

bool PeerIsTrusted_b(const TPeerCredentials& peer, gid_t group) {
    if (!peer.ok)
        return false;
    if (peer.uid == 0 || peer.uid == geteuid())
        return true;
    // -1 is what FileGroup returns when it cannot read the file.
    if (group == gid_t(-1) || group == 0)
        return false; // root's group admits nobody but root
    return peer.gid == group || peer.groups.contains(group);
}

bool ListenerIsTrusted_b(const TPeerCredentials& peer, const QString& folder) {
    if (!peer.ok)
        return false;
    if (peer.uid == 0 || peer.uid == geteuid())
        return true;
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder);
    // A folder anyone may write to belongs to nobody in particular.
    return !folder.isEmpty() && lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & S_IWOTH) == 0 && st.st_uid == peer.uid;
}

gid_t FileGroup(const QString& path) {
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    return lstat(p.constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}
