#pragma once
// The service arrangement in the program: its link (TInterProcessComm_VRQ), which hands every
// incoming message to the controller, and the start-up and close steps of the service copy.

#include "NamedMutex.h"
#include "unitInterProcessComm.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class TVRQMain;

class TInterProcessComm_VRQ : public TInterProcessComm {
    Q_OBJECT
public:
    // The connecting role for the GUI copy, the listening role otherwise.
    TInterProcessComm_VRQ(TVRQMain* owner, bool guiCopy, QObject* parent = nullptr);

    // The dispatcher: what a received message makes this copy do.
    void MessageNotify(TIPC_BaseMessage& message);
    // Sends the controller's connection list to the attached GUI (coalesced; a burst of
    // connections sends one list).
    void QueueClientList();
    void SendClientList();
    // The GUI copy's own copy of the service's connection list.
    std::function<void(const QStringList&)> OnClientList;

private:
    QPointer<TVRQMain> m_owner;
    QTimer m_listTimer;
};

// The service copy: "ServiceVRQ" with its own machine-wide mutex besides the application one,
// the station listener opened at the end of its start-up and the IPC listener on 127.0.0.1.
class TServiceCopy {
public:
    static QString ServiceMutexName() { return QStringLiteral("Global\\MUTEX_NAME_VRQ_SERVICE"); }

    // Before the controller's start-up; false when another service copy runs on this computer.
    bool TakeServiceMutex();
    // After a successful start-up of the controller.
    void Start(TVRQMain& vrq);
    // After the loop ended; orderly = closed, not terminated.
    void Closed(bool orderly);
    TInterProcessComm_VRQ* Link() const { return m_link.get(); }

private:
    std::unique_ptr<TNamedMutex> m_mutex;
    std::unique_ptr<TInterProcessComm_VRQ> m_link;
};
