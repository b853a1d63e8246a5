#pragma once
// The first copy listens on a local socket named after its instance mutex, in the folder of that
// mutex's lock file; a second copy connects, asks it to come forward, and exits. Beside the lock,
// a copy that does not hold the lock never meets (nor removes) the socket of one that does.

#include <QObject>
#include <QString>

class QLocalServer;

class TPreviousInstanceServer : public QObject {
    Q_OBJECT
public:
    explicit TPreviousInstanceServer(const QString& instanceName, QObject* parent = nullptr);
    bool IsListening() const;

Q_SIGNALS:
    void ActivateRequested();

private:
    QLocalServer* m_server = nullptr;
};

// The socket's path: the folder of the instance mutex's lock file.
QString PreviousInstanceSocketPath(const QString& instanceName);

// Asks the copy listening under instanceName to come forward; true when it acknowledged.
bool ActivatePreviousInstance(const QString& instanceName, int timeoutMs = 3000);
