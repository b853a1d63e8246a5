/*
 * Implements TNamedMutex with one lock file per name. LockFilePath chooses the folder by the
 * name's "Global\" prefix and turns the name into a file name. The constructor opens that file and
 * tries a non-blocking exclusive flock once, and the destructor releases it. RefusalText turns the
 * stored error into a message that names the file.
 */
#include "NamedMutex.h"

#include "MachineFolders.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString TNamedMutex::LockFilePath(const QString& name) {
    QString folder;
    if (name.startsWith(QStringLiteral("Global\\"), Qt::CaseInsensitive)) {
        folder = MachineWideFolder();
    } else {
        folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QStringLiteral("/tmp");
    }
    QString safe = name;
    for (QChar& c : safe)
        if (c == u'/' || c == u'\\' || c == u':' || c.isSpace())
            c = u'_';
    return folder + QStringLiteral("/vrq-mutex-") + safe + QStringLiteral(".lock");
}

TNamedMutex::TNamedMutex(const QString& name) : m_name(name) {
    const QByteArray path = QFile::encodeName(LockFilePath(name));
    // Never through a link: a planted one would make us create or lock another file.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (m_fd < 0 && errno == EACCES) // another user's file: a read handle locks as well
        m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) {
        m_lastError = errno;
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_owner = true;
        m_lastError = 0;
    } else {
        // A lock held elsewhere is reported as 183; any other flock failure keeps its errno.
        m_lastError = errno == EWOULDBLOCK ? ERROR_ALREADY_EXISTS : errno;
    }
}

TNamedMutex::~TNamedMutex() {
    if (m_fd >= 0) {
        if (m_owner)
            ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

QString TNamedMutex::RefusalText(const QString& name, int lastError) {
    const QString path = LockFilePath(name);
    if (lastError == ERROR_ALREADY_EXISTS)
        return QStringLiteral("another copy holds the lock ") + path;
    return QStringLiteral("the lock ") + path + QStringLiteral(" cannot be opened: ") +
           QString::fromLocal8Bit(std::strerror(lastError));
}
