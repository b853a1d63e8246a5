/*
 * Resolves the folders that every process on the computer must share: the run folder comes from an
 * environment variable or a fixed default, falls back to /tmp when it does not exist, and sets
 * where the embedded engine keeps its locks. EmbeddedLockFolder_Usable checks that lock folder
 * before use and creates it when it is missing.
 */
#include "MachineFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

QString MachineRunFolder() {
    const QString folder = qEnvironmentVariable("HALVEX_RUN_FOLDER");
    return folder.isEmpty() ? QStringLiteral("/run/halvex") : folder;
}

QString MachineWideFolder() {
    const QString folder = MachineRunFolder();
    return QDir(folder).exists() ? folder : QStringLiteral("/tmp");
}

QString EmbeddedLockFolder() {
    const QString set = qEnvironmentVariable("FIREBIRD_LOCK");
    if (!set.isEmpty())
        return set;
    const QString run = MachineRunFolder();
    return QDir(run).exists() ? run + QStringLiteral("/firebird") : QStringLiteral("/tmp/firebird");
}

bool EmbeddedLockFolder_Usable(QString* reason) {
    const QString folder = EmbeddedLockFolder();
    const QFileInfo info(folder);
    // A path that already exists, even as a plain file, skips mkpath; the isDir check below
    // catches that case.
    if (!info.exists() && !QDir().mkpath(folder)) {
        *reason = QStringLiteral("it cannot be created");
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        *reason = QStringLiteral("it is not a folder");
        return false;
    }
    // access() checks the real user and group IDs and needs read, write and search rights; on
    // failure the errno text becomes the reason.
    if (::access(QFile::encodeName(folder).constData(), R_OK | W_OK | X_OK) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}
