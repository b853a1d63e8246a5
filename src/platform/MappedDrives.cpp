/*
 * Translates paths between local mount points and //server/share names by parsing a mountinfo
 * table on every call. networkMounts turns each CIFS, SMB or NFS line into a mount point and a
 * remote name. ExpandMappedPath picks the longest mount point that contains a local path, and
 * LocalMountPath the longest remote name that contains a network path; both then append the rest
 * of the path. The table comes from the argument, else from the file set by SetMountInfoFile, else
 * from /proc/self/mountinfo.
 */
#include "MappedDrives.h"

#include <QFile>
#include <QStringList>
#include <vector>

namespace {

// mountinfo escapes blanks and a few other characters as \ooo.
QString unescapeMount(const QString& s) {
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        // Only an escape whose three digits read as a nonzero octal number is decoded: \040 gives
        // a blank, so "my\040docs" becomes "my docs".
        if (s[i] == u'\\' && i + 3 < s.size() + 0 && s.mid(i + 1, 3).toInt(nullptr, 8) > 0) {
            bool ok = false;
            const int code = s.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

QString normalise(QString path) {
    path.replace(u'\\', u'/');
    return path;
}

// Process-wide override set by SetMountInfoFile; empty means the real table.
QString& mountInfoFile() {
    static QString file;
    return file;
}

struct TNetworkMount {
    QString mountPoint; // local, without trailing slash (except "/")
    QString remote;     // //server/share
};

std::vector<TNetworkMount> networkMounts(const QString& mountInfo) {
    QString table = mountInfo;
    if (table.isEmpty()) {
        const QString name =
            mountInfoFile().isEmpty() ? QStringLiteral("/proc/self/mountinfo") : mountInfoFile();
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            table = QString::fromLocal8Bit(f.read(4 * 1024 * 1024));
    }
    std::vector<TNetworkMount> mounts;
    for (const QString& line : table.split(u'\n', Qt::SkipEmptyParts)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        const int dash = f.indexOf(QStringLiteral("-"));
        // The separator must follow at least the five fixed fields and be followed by fstype and
        // source; other lines are skipped. For example, "36 25 0:44 / /mnt/docs rw shared:1 - cifs
        // //srv/docs rw" gives /mnt/docs and //srv/docs.
        if (dash < 5 || dash + 2 >= f.size())
            continue;
        QString mountPoint = unescapeMount(f[4]);
        const QString fsType = f[dash + 1];
        const QString source = unescapeMount(f[dash + 2]);
        QString remote;
        if (fsType == QStringLiteral("cifs") || fsType == QStringLiteral("smb3") ||
            fsType == QStringLiteral("smbfs")) {
            remote = normalise(source); // //server/share
        } else if (fsType.startsWith(QStringLiteral("nfs"))) {
            const int colon = source.indexOf(u':');
            if (colon <= 0)
                continue;
            QString exportPath = source.mid(colon + 1);
            if (!exportPath.startsWith(u'/'))
                exportPath.prepend(u'/');
            // An NFS source "srv:/export/home" becomes "//srv/export/home"; a source with nothing
            // before the colon is skipped.
            remote = QStringLiteral("//") + source.left(colon) + exportPath;
        } else {
            continue;
        }
        // Trailing slashes are trimmed so that matching and joining see one form; the size limits
        // keep "//" and "/" intact.
        while (remote.endsWith(u'/') && remote.size() > 2)
            remote.chop(1);
        while (mountPoint.endsWith(u'/') && mountPoint.size() > 1)
            mountPoint.chop(1);
        mounts.push_back({mountPoint, remote});
    }
    return mounts;
}

bool isUnder(const QString& path, const QString& root, Qt::CaseSensitivity cs) {
    // The appended slash stops "/mnt/docs2" from counting as under the mount "/mnt/docs".
    return path.compare(root, cs) == 0 ||
           path.startsWith(root.endsWith(u'/') ? root : root + u'/', cs);
}

QString joinRest(const QString& base, const QString& rest) {
    if (rest.isEmpty())
        return base;
    return rest.startsWith(u'/') ? base + rest : base + u'/' + rest;
}

} // namespace

void SetMountInfoFile(const QString& fileName) {
    mountInfoFile() = fileName;
}

QString ExpandMappedPath(const QString& path, const QString& mountInfo) {
    const QString p = normalise(path);
    // A path already in //server form, including one written with backslashes, is returned exactly
    // as given.
    if (p.startsWith(QStringLiteral("//")))
        return path;
    const TNetworkMount* best = nullptr;
    const std::vector<TNetworkMount> mounts = networkMounts(mountInfo);
    // With mounts at /mnt and /mnt/docs, "/mnt/docs/a" picks /mnt/docs because the longer mount
    // point wins.
    for (const TNetworkMount& m : mounts)
        if (isUnder(p, m.mountPoint, Qt::CaseSensitive) &&
            (!best || m.mountPoint.size() > best->mountPoint.size()))
            best = &m;
    if (!best)
        return path;
    return joinRest(best->remote, p.mid(best->mountPoint.size()));
}

QString LocalMountPath(const QString& path, const QString& mountInfo) {
    const QString p = normalise(path);
    if (!p.startsWith(QStringLiteral("//")))
        return path;
    const TNetworkMount* best = nullptr;
    const std::vector<TNetworkMount> mounts = networkMounts(mountInfo);
    // Server and share names are not case-sensitive on a file server.
    for (const TNetworkMount& m : mounts)
        if (isUnder(p, m.remote, Qt::CaseInsensitive) &&
            (!best || m.remote.size() > best->remote.size()))
            best = &m;
    if (!best)
        return path;
    const QString local =
        joinRest(best->mountPoint == QStringLiteral("/") ? QString() : best->mountPoint,
                 p.mid(best->remote.size()));
    return local.isEmpty() ? QStringLiteral("/") : local;
}
