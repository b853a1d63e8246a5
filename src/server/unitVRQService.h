#pragma once
// The service arrangement in the program: its link (TInterProcessComm_VRQ), which hands every
// incoming message to the controller, and the start-up and close steps of the service copy.

#include "unitInterProcessComm.h"
#include "unitServiceAttach.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class IServiceControl;
class TStatusSocket;
class QLabel;
class TServiceNotify;
class TfrmMain;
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

// The service copy: the station listener opened at the end of its start-up, the GUI link and the
// status socket; every change of its window goes to the attached GUI.
// Its service manager hears when it serves (both listeners up), how many stations are
// connected, that its main loop runs (the watchdog), and when it stops.
class TServiceCopy {
public:
    TServiceCopy();
    ~TServiceCopy();
    TServiceCopy(const TServiceCopy&) = delete;
    TServiceCopy& operator=(const TServiceCopy&) = delete;

    // After a successful start-up of the controller.
    void Start(TVRQMain& vrq);
    // After the loop ended.
    void Closed();
    TInterProcessComm_VRQ* Link() const { return m_link.get(); }

private:
    std::unique_ptr<TInterProcessComm_VRQ> m_link;
    std::unique_ptr<TStatusSocket> m_status;
    std::unique_ptr<TServiceNotify> m_notify;
};

// The GUI copy: attaches to the service copy, mirrors its window, sends the station commands
// and the operator's stop there, and closes when the service goes away.
class TGUICopy {
public:
    // Seconds the window waits for the service to end the link after a stop request before it
    // closes anyway.
    static constexpr int kStopWaitSecs = 15;

    // services: the service manager to start the service with (systemd when empty).
    explicit TGUICopy(IServiceControl* services = nullptr);
    ~TGUICopy();
    TGUICopy(const TGUICopy&) = delete;
    TGUICopy& operator=(const TGUICopy&) = delete;

    // After a successful start-up of the controller: the link and the commands are installed,
    // the attempts run from the event loop with the window disabled.
    void Start(TfrmMain& window, TVRQMain& vrq);
    // The attempts; on failure the box and the close. True when attached.
    bool ConnectToService();
    // The service ended the link.
    void ServiceDisconnected();
    TInterProcessComm_VRQ* Link() const { return m_link.get(); }
    bool Attached() const { return m_attached; }
    TConnectToServiceOptions Options;

private:
    IServiceControl* m_services;
    std::unique_ptr<IServiceControl> m_ownServices;
    TfrmMain* m_window = nullptr;
    TVRQMain* m_vrq = nullptr;
    std::unique_ptr<TInterProcessComm_VRQ> m_link;
    QPointer<QLabel> m_panel;
    bool m_attached = false;
    bool m_closing = false;
};
