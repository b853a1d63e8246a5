#pragma once
// Named mutexes as exclusive non-blocking flock locks on a file named after the mutex. Per-user
// names live in $XDG_RUNTIME_DIR (else /tmp); machine-wide names ("Global\...") in the machine's
// run folder (else /tmp), so a service user and a desktop user meet on one file. The kernel drops
// the lock when the holder dies.

#include <QString>

constexpr int ERROR_ALREADY_EXISTS = 183;

class TNamedMutex {
public:
    // Creates (opens) the mutex; LastError() is 183 when another process holds it.
    explicit TNamedMutex(const QString& name);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // The handle exists (the lock file could be opened).
    bool IsValid() const { return m_fd >= 0; }
    // This object holds the lock.
    bool IsOwner() const { return m_owner; }
    int LastError() const { return m_lastError; }
    // Why this object does not hold the lock, on one line naming its file; empty when it does.
    QString RefusalText() const { return m_owner ? QString() : RefusalText(m_name, m_lastError); }
    // The same for the lock of name that failed with lastError (183: held by another process).
    static QString RefusalText(const QString& name, int lastError);
    QString Name() const { return m_name; }
    static QString LockFilePath(const QString& name);

private:
    QString m_name;
    int m_fd = -1;
    bool m_owner = false;
    int m_lastError = 0;
};
