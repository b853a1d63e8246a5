#include "unitVRQService.h"

#include "ServiceStatus.h"
#include "UlmexMsgBox.h"
#include "formMain.h"
#include "unitServiceManager.h"
#include "unitServiceNotify.h"
#include "unitSharedSettings.h"
#include "unitStatusEndpoints.h"
#include "unitTrace.h"
#include "unitUtils.h"
#include "unitVRQMain.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QWidget>

TInterProcessComm_VRQ::TInterProcessComm_VRQ(TVRQMain* owner, bool guiCopy, QObject* parent)
    : TInterProcessComm(
          guiCopy, {}, [this](TIPC_BaseMessage& m) { MessageNotify(m); }, parent),
      m_owner(owner) {
    m_listTimer.setSingleShot(true);
    m_listTimer.setInterval(100);
    connect(&m_listTimer, &QTimer::timeout, this, &TInterProcessComm_VRQ::SendClientList);
}

void TInterProcessComm_VRQ::QueueClientList() {
    if (Connected() && !m_listTimer.isActive())
        m_listTimer.start();
}

void TInterProcessComm_VRQ::SendClientList() {
    if (!m_owner || !Connected())
        return;
    const auto list = std::make_shared<TClientListBox_IPC>();
    for (const QString& entry : m_owner->ConnectionList())
        list->Add(entry);
    QString error;
    MessageSend(list, &error);
    if (!error.isEmpty())
        DebugLog(error);
}

void TInterProcessComm_VRQ::MessageNotify(TIPC_BaseMessage& m) {
    const QString c = m.ClassName();
    TVRQMain* owner = m_owner;
    // The service's window is the one mirrored, never a mirror: a peer's list or control
    // values would overwrite its connection list or reach any property of its objects.
    if (!IsClient() && (c == QStringLiteral("TClientListBox_IPC") ||
                        c == QStringLiteral("TControlSync_ControlValue_IPC"))) {
        DebugLog(QStringLiteral("Ignored from the GUI: ") + c);
        return;
    }
    if (c == QStringLiteral("TClientListBox_IPC")) {
        const QString list = m.Str(QStringLiteral("strList"));
        const QStringList entries = list.isEmpty() ? QStringList() : list.split(u'*');
        DebugLog(QStringLiteral("Connection list from the service: ") +
                 QString::number(entries.size()) + QStringLiteral(" entries"));
        if (owner)
            owner->ReplaceConnectionList(entries);
        if (OnClientList)
            OnClientList(entries);
        return;
    }
    if (!owner)
        return;
    if (c == QStringLiteral("TIPC_StopService") || c == QStringLiteral("TIPC_StopGUI")) {
        const bool force = m.Bool(QStringLiteral("blnForceRestart"));
        // Closed from the event loop, after this message's handling has ended.
        QTimer::singleShot(0, owner, [owner, force] { owner->CloseVRQ(force); });
    } else if (c == QStringLiteral("TIPC_ConnectionMade")) {
        owner->Sync().InitializeControls();
        // The list box's entries travel in a message of their own.
        SendClientList();
    } else if (c == QStringLiteral("TControlSync_ControlValue_IPC")) {
        owner->Sync().ControlValue_set(m.Str(QStringLiteral("strControlAndProperty")),
                                       m.Str(QStringLiteral("strValue")));
    } else if (c == QStringLiteral("TAutoLogonCheck_IPC")) {
        owner->Sync().ControlValue_setBool(QStringLiteral("chkAutoLogonCheck.Checked"),
                                           m.Bool(QStringLiteral("blnAutoLogonCheck")));
    } else if (c == QStringLiteral("TLogonCheck_IPC")) {
        owner->LogonCheck();
    } else if (c == QStringLiteral("TLogOffAll_IPC")) {
        owner->LogoffAllStations();
    } else if (c == QStringLiteral("TRefresh_ComputerInformation_IPC")) {
        owner->RefreshComputerInformation();
    } else if (c == QStringLiteral("TNewIPAddress_IPC")) {
        // The address goes into halvex.ini and the database: nothing but an address is taken.
        const QString address = m.Str(QStringLiteral("NewIPAddress")).trimmed();
        if (IsIPAddress_b(address))
            owner->ApplyCurrentIP(address);
        else
            DebugLog(QStringLiteral("bad address"),
                     QStringLiteral("TNewIPAddress_IPC: not an IPv4 or IPv6 address, ignored: %1"),
                     {address});
    } else if (c == QStringLiteral("TDisconnectAll_IPC")) {
        owner->CloseAllConnections();
    } else if (c == QStringLiteral("TDisconnectBuf_IPC")) {
        const QString id = m.Str(QStringLiteral("strBuf")).left(8);
        if (!id.isEmpty())
            owner->CloseConnection(id);
    }
}

TServiceCopy::TServiceCopy() : m_notify(std::make_unique<TServiceNotify>()) {}

TServiceCopy::~TServiceCopy() = default;

void TServiceCopy::Start(TVRQMain& vrq) {
    // No window is ever shown, so the first showing's steps (the station listener among them)
    // end the start-up here.
    vrq.FormShow();
    m_link = std::make_unique<TInterProcessComm_VRQ>(&vrq, false);
    QString error;
    // The [IPCPort] key is kept for the window; the link itself is a local socket.
    const bool linkListens = m_link->Connect(LinkSocketPath(), &error);
    if (linkListens)
        DebugLog(QStringLiteral("IPC listening on ") + m_link->ListenPath());
    else
        DebugLog(error);
    // A second socket of the same kind for `vrq_admin status`: the link serves one GUI only.
    m_status = std::make_unique<TStatusSocket>(vrq);
    if (m_status->Listen(StatusSocketPath(), &error))
        DebugLog(QStringLiteral("Status socket listening on ") + m_status->ListenPath());
    else
        DebugLog(error);
    TInterProcessComm_VRQ* link = m_link.get();
    QObject::connect(&vrq, &TVRQMain::ConnectionListChanged, link,
                     [link] { link->QueueClientList(); });
    // Every change of the window goes to the attached GUI as it happens.
    vrq.Sync().SetLink(link);
    vrq.Sync().SetSendEnabled(true);

    TServiceNotify* notify = m_notify.get();
    TVRQMain* owner = &vrq;
    const auto status = [notify, owner] {
        notify->Status(QStringLiteral("%1 station connections on port %2")
                           .arg(owner->ConnectionList().size())
                           .arg(owner->ServerPort()));
    };
    QObject::connect(&vrq, &TVRQMain::ConnectionListChanged, notify, status);
    QObject::connect(&vrq, &TVRQMain::CloseStarted, notify, [notify] { notify->Stopping(); });
    // Not ready without both listeners: the manager's start time-out then ends this copy and
    // its restart tries again, instead of a service that reports ready and serves nobody.
    if (vrq.ServerWSocket()->isListening() && linkListens) {
        notify->Ready();
        status();
    } else {
        notify->Status(QStringLiteral("Not ready: ") +
                       (linkListens ? QStringLiteral("the station listener is not open")
                                    : QStringLiteral("the GUI link is not open")));
    }
    notify->StartWatchdog();
    if (notify->Enabled())
        DebugLog(QStringLiteral("Service manager notified; watchdog ping every ") +
                 QString::number(notify->WatchdogIntervalMs()) + QStringLiteral(" ms"));
}

void TServiceCopy::Closed() {
    // A terminate ends the loop without the close sequence.
    if (m_link)
        m_notify->Stopping();
    m_status.reset();
    m_link.reset();
}

// ---- The GUI copy ----------------------------------------------------------------------------

TGUICopy::TGUICopy(IServiceControl* services) : m_services(services) {
    if (!m_services) {
        m_ownServices = std::make_unique<TServiceManager>();
        m_services = m_ownServices.get();
    }
}

TGUICopy::~TGUICopy() {
    m_closing = true;
    if (m_link)
        m_link->SetOnSessionClosed({});
}

namespace {
// A status line over the window (hidden until used), found by the controller by its name.
QLabel* StatusPanel(QWidget& window, const char* name) {
    auto* panel = new QLabel(&window);
    panel->setObjectName(QLatin1String(name));
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setStyleSheet(QStringLiteral("font-weight: bold; padding: 12px;"));
    panel->hide();
    return panel;
}
} // namespace

void TGUICopy::Start(TfrmMain& window, TVRQMain& vrq) {
    m_window = &window;
    m_vrq = &vrq;
    m_panel = StatusPanel(window, "pnlIPCConnection");
    QLabel* sync = StatusPanel(window, "pnlSynchronizingGUI");
    sync->setText(QCoreApplication::translate("Resource", "Synchronizing with the VRQ Service..."));
    vrq.RegisterWindowControls();

    m_link = std::make_unique<TInterProcessComm_VRQ>(&vrq, true);
    TInterProcessComm_VRQ* link = m_link.get();
    // This copy's own changes stay in its window; the service's arrive over the link.
    vrq.Sync().SetLink(link);
    vrq.Sync().SetSendEnabled(false);

    TOperatorCommands& commands = window.Commands();
    commands.Send = [this, link](const TIPCMessagePtr& message) {
        const bool stop = message->ClassName() == QStringLiteral("TIPC_StopService");
        QString error;
        link->MessageSend(message, &error);
        if (!error.isEmpty())
            DebugLog(error);
        const bool sent = link->LastSendOK();
        if (stop && sent && m_window) {
            // The service closes the link when it ends; should it not, the window closes alone.
            QPointer<TVRQMain> vrqGuard = m_vrq;
            QTimer::singleShot(kStopWaitSecs * 1000, m_window, [vrqGuard] {
                if (vrqGuard) {
                    DebugLog(QStringLiteral("The service did not end the link; closing"));
                    vrqGuard->CloseVRQ(false);
                }
            });
        }
        return sent;
    };
    commands.Local.NewIPAddress = [&vrq](const QString& address) {
        vrq.Sync().ControlValue_set(QStringLiteral("EditIPAddress.Text"), address);
    };
    QObject::connect(&window, &TfrmMain::FormClosed, link, [this] {
        // Closing this window closes only its link; the service's stations stay.
        m_closing = true;
        if (m_link) {
            m_link->SetOnSessionClosed({});
            m_link->Disconnect();
        }
    });
    // The start-up timer of the window: the attempts run once the loop runs.
    QTimer::singleShot(0, &window, [this] { ConnectToService(); });
}

bool TGUICopy::ConnectToService() {
    if (!m_link || !m_vrq || !m_window)
        return false;
    m_window->setEnabled(false);
    TControlSync& sync = m_vrq->Sync();
    if (m_panel) {
        m_panel->resize(m_window->width(), m_panel->sizeHint().height());
        m_panel->move(0, m_window->height() / 3);
        m_panel->raise();
        m_panel->show();
    }
    TConnectToServiceOptions options = Options;
    options.Progress = [&sync](const QString& caption) {
        sync.ControlValue_set(QStringLiteral("pnlIPCConnection.Caption"), caption);
    };
    const QString error =
        ConnectToService_str(*m_link, LinkSocketPath(), *m_services, options);
    if (m_panel)
        m_panel->hide();
    m_window->setEnabled(true);
    if (!error.isEmpty()) {
        DebugLog(QStringLiteral("ConnectToService: ") + error);
        const QString title = QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                              QStringLiteral(": IPC Connection");
        MsgCatalogBox(0, 20000, {title, error});
        QPointer<TVRQMain> vrq = m_vrq;
        QTimer::singleShot(0, m_window, [vrq] {
            if (vrq)
                vrq->CloseVRQ(false);
        });
        return false;
    }
    m_attached = true;
    m_link->SetOnSessionClosed([this] { ServiceDisconnected(); });
    QString sendError;
    m_link->MessageSend(std::make_shared<TIPC_ConnectionMade>(), &sendError);
    DebugLog(QStringLiteral("Attached to the service copy on ") + LinkSocketPath());
    return true;
}

void TGUICopy::ServiceDisconnected() {
    if (m_closing || !m_vrq)
        return;
    m_closing = true;
    m_vrq->EnablePeriodicWork(false);
    QPointer<TVRQMain> vrq = m_vrq;
    if (ProcessStarted_Cleared_b(QString::fromLatin1(IDENTITY_SERVICEVRQ))) {
        // The service ended in order: so does its window.
        DebugLog(QStringLiteral("The VRQ service ended; closing this GUI"));
        QTimer::singleShot(0, m_window, [vrq] {
            if (vrq)
                vrq->CloseVRQ(false);
        });
        return;
    }
    UlmexMsgBox(
        QStringLiteral("VRQ GUI"), QString(),
        QStringLiteral("The VRQ server has disconnected.  This GUI will initiate a restart."), true,
        5, UlmexMB_IconExclamation, Ulmex_DefaultButton1, UlmexMB_OK);
    DebugLog(
        QStringLiteral("The VRQ server has disconnected.  This GUI will now initiate a restart."));
    QTimer::singleShot(0, m_window, [vrq] {
        if (vrq)
            vrq->CloseVRQ(true);
    });
}
