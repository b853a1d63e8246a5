#include "unitVRQService.h"

#include "unitSharedSettings.h"
#include "unitTrace.h"
#include "unitVRQMain.h"

#include <QAbstractButton>
#include <QHostAddress>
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
    if (c == QStringLiteral("TClientListBox_IPC")) {
        const QString list = m.Str(QStringLiteral("strList"));
        if (OnClientList)
            OnClientList(list.isEmpty() ? QStringList() : list.split(u'*'));
        return;
    }
    TVRQMain* owner = m_owner;
    if (!owner)
        return;
    if (c == QStringLiteral("TIPC_StopService") || c == QStringLiteral("TIPC_StopGUI")) {
        const bool force = m.Bool(QStringLiteral("blnForceRestart"));
        // Closed from the event loop, after this message's handling has ended.
        QTimer::singleShot(0, owner, [owner, force] { owner->CloseVRQ(force); });
    } else if (c == QStringLiteral("TIPC_ConnectionMade")) {
        // What the attached GUI needs first: the live connections.
        SendClientList();
    } else if (c == QStringLiteral("TAutoLogonCheck_IPC")) {
        auto* form = qobject_cast<QWidget*>(owner->parent());
        if (auto* chk = form
                            ? form->findChild<QAbstractButton*>(QStringLiteral("chkAutoLogonCheck"))
                            : nullptr)
            chk->setChecked(m.Bool(QStringLiteral("blnAutoLogonCheck")));
    } else if (c == QStringLiteral("TLogonCheck_IPC")) {
        owner->LogonCheck();
    } else if (c == QStringLiteral("TLogOffAll_IPC")) {
        owner->LogoffAllStations();
    } else if (c == QStringLiteral("TRefresh_ComputerInformation_IPC")) {
        owner->RefreshComputerInformation();
    } else if (c == QStringLiteral("TNewIPAddress_IPC")) {
        owner->ApplyCurrentIP(m.Str(QStringLiteral("NewIPAddress")));
    } else if (c == QStringLiteral("TDisconnectAll_IPC")) {
        owner->CloseAllConnections();
    } else if (c == QStringLiteral("TDisconnectBuf_IPC")) {
        const QString id = m.Str(QStringLiteral("strBuf")).left(8);
        if (!id.isEmpty())
            owner->CloseConnection(id);
    }
}

bool TServiceCopy::TakeServiceMutex() {
    TMutexCreateResult r =
        Mutex_CreateAndRecord(QString::fromLatin1(IDENTITY_SERVICEVRQ), ServiceMutexName(), false);
    DebugLog(QStringLiteral("Create Service Mutex"));
    if (!r.handle || r.lastError == ERROR_ALREADY_EXISTS) {
        DebugLog(QStringLiteral("Self.Mutex_Create=false"));
        return false;
    }
    m_mutex = std::move(r.handle);
    return true;
}

void TServiceCopy::Start(TVRQMain& vrq) {
    const QString identity = QString::fromLatin1(IDENTITY_SERVICEVRQ);
    DebugLog(ProcessStarted_Set_str(identity, false));
    INIWriteString_b(QStringLiteral("Programs"), identity, QStringLiteral("Halvex_VRQ --service"));
    // No window is ever shown, so the first showing's steps (the station listener among them)
    // end the start-up here.
    vrq.FormShow();
    m_link = std::make_unique<TInterProcessComm_VRQ>(&vrq, false);
    QString address;
    QString error;
    const int port = vrq.Startup().ipcPort;
    if (m_link->Connect(address, QString::number(port), &error))
        DebugLog(QStringLiteral("IPC listening on ") + m_link->ListenAddress() + u':' +
                 QString::number(m_link->ListenPort()));
    else
        DebugLog(error);
    TInterProcessComm_VRQ* link = m_link.get();
    QObject::connect(&vrq, &TVRQMain::ConnectionListChanged, link,
                     [link] { link->QueueClientList(); });
}

void TServiceCopy::Closed(bool orderly) {
    m_link.reset();
    if (orderly)
        ProcessStarted_Set_str(QString::fromLatin1(IDENTITY_SERVICEVRQ), true);
    m_mutex.reset();
}
