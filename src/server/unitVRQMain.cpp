/*
 * Drives the station server from the main thread in three roles: the GUI copy only shows the
 * service's state, while the service copy and the windowed copy listen and serve. The constructor
 * wires control syncing, the listening socket and the timers. FormCreate runs the start-up dialog,
 * takes the named mutexes, reads the ini values and starts the timers; FormShow then opens the
 * listener on first show only once start-up has finished. Accept screens each raw descriptor and
 * starts a TClientThread for it, recording it in m_threads, m_peerOf, m_connectionsFrom and
 * m_list, and ConnectionEnded undoes exactly those records. Each m_list entry is an
 * eight-character hex identity optionally followed by a type letter. Listen/deaf state, IP address
 * upkeep and the database flag in ServerState().flagHolder, which worker threads also exchange
 * atomically, complete the work.
 */
#include "unitVRQMain.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitComLog.h"
#include "unitMainWindowRules.h"
#include "unitPropertyConfigSettings.h"
#include "unitServerState.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
// Translates in the "Resource" context, matching the QT_TRANSLATE_NOOP markers used throughout
// this file.
QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}
const QString kAppMutexName = QStringLiteral("Global\\MUTEX_NAME_VRQ_APPLICATION");
const QString kServiceMutexName = QStringLiteral("Global\\MUTEX_NAME_VRQ_SERVICE");
} // namespace

TVRQMain::TVRQMain(QWidget* form, std::function<void()> refreshBrowseLists,
                   IMessageHandler* handler)
    : QObject(form), m_form(form), m_role(RunMode()),
      m_refreshBrowseLists(std::move(refreshBrowseLists)), m_handler(handler) {
    DebugLog(QStringLiteral("TVRQMain.create"));
    // Only the service role changes identity and program line; WriteStartupIni and the GoDeaf and
    // mutex records all key on this identity.
    if (m_role == TRunMode::Service) {
        m_startup.identity = QString::fromLatin1(IDENTITY_SERVICEVRQ);
        m_startup.programFileName = QStringLiteral("Halvex_VRQ --service");
    }
    // Values set here stay in this window until a link exists; the service copy then sends
    // every change to its GUI.
    m_sync.SetSendEnabled(false);
    // Registered while sending is off, so registering the controls sends nothing to a GUI.
    RegisterWindowControls();
    // A socket placed on the form is reused; without one, such as a windowless service, this
    // object owns its own.
    m_serverSocket =
        form ? form->findChild<TServerWSocket*>(QStringLiteral("ServerWSocket")) : nullptr;
    if (!m_serverSocket)
        m_serverSocket = new TServerWSocket(this);
    // Accept receives raw handles, so every refusal happens before a socket object or thread
    // exists.
    connect(m_serverSocket, &TServerWSocket::IncomingDescriptor, this, &TVRQMain::Accept);
    // Qt stops accepting after an error other than "try again" (out of descriptors, say); the
    // listener resumes shortly after instead of staying deaf.
    connect(m_serverSocket, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        DebugLog(TLogPriority::Warning, QStringLiteral("accept"),
                 QStringLiteral("Accept failed: ") + m_serverSocket->errorString());
        // The retry's context is the server socket, so it is dropped if that socket is destroyed
        // within the 200 ms.
        QTimer::singleShot(200, m_serverSocket, [this] { m_serverSocket->resumeAccepting(); });
    });
    // Timers found on the form keep their designer interval and state; only ones created here take
    // these values, and only the logon check starts running.
    m_ipCheckTimer = FindOrCreateTimer("UlmexETimer_IPCheck", 30600, false);
    m_logonCheckTimer = FindOrCreateTimer("UlmexETimer_LogonCheck", 3600500, true);
    m_listenCheckTimer = FindOrCreateTimer("UlmexETimer_ListenCheck", 10123, false);
    m_hideAppTimer = FindOrCreateTimer("UlmexETimer_HideApp", 1000, false);
    // Each handler is wrapped by Guarded with a label that names the step.
    connect(m_listenCheckTimer, &QTimer::timeout, this,
            Guarded("TVRQMain.UlmexETimer_ListenCheckTimer:", [this] { ListenCheck(); }));
    connect(m_ipCheckTimer, &QTimer::timeout, this,
            Guarded("TVRQMain.UlmexETimer_IPCheckTimer:", [this] { IPCheck(); }));
    connect(m_logonCheckTimer, &QTimer::timeout, this,
            Guarded("TVRQMain.UlmexETimer_LogonCheckTimer:", [this] {
                // Without a form, or without a checked chkAutoLogonCheck, the hourly tick does
                // nothing.
                auto* chk = m_form ? m_form->findChild<QAbstractButton*>(
                                         QStringLiteral("chkAutoLogonCheck"))
                                   : nullptr;
                if (chk && chk->isChecked())
                    LogonCheck();
            }));
}

TVRQMain::~TVRQMain() {
    // The GUI copy's list mirrors the service's stations, so only the serving roles close
    // connections on destruction.
    if (m_role != TRunMode::GUI)
        CloseAllConnections();
}

void TVRQMain::RegisterWindowControls() {
    m_sync.RegisterControls(m_form);
    // Excluded names are never synced between the service and its GUI.
    for (const char* name : {"frmMain", "kbTrayIcon1", "pnlConnectingToService"})
        m_sync.AddExclusion(QLatin1String(name));
    if (m_role == TRunMode::Service) {
        // Who is logged on, and so what may be used, is each window's own business.
        for (const QString& name : TMainWindowRules::OperatorControlNames())
            m_sync.AddItemExclusion(name + QStringLiteral(".Enabled"));
        m_sync.AddItemExclusion(QStringLiteral("btnLogoffAll.Visible"));
        for (const char* name : {"stxtLogon", "mnuFileLogon"})
            m_sync.AddExclusion(QLatin1String(name));
    }
    // The alias lets the other name reach the same list box through the sync.
    if (QObject* box = m_sync.FindControl(QStringLiteral("ClientListBox")))
        m_sync.AddAlias(QStringLiteral("ClientListBox"), QStringLiteral("fClientListBox"), box);
}

QTimer* TVRQMain::FindOrCreateTimer(const char* name, int intervalMs, bool enabled) {
    // A form timer is returned as found, with its interval and running state untouched.
    QTimer* t = m_form ? m_form->findChild<QTimer*>(QLatin1String(name)) : nullptr;
    if (!t) {
        t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(intervalMs);
        if (enabled)
            t->start();
    }
    return t;
}

void TVRQMain::SetControlText(const char* name, const QString& text) {
    const QString n = QLatin1String(name);
    // Line edits carry their value in .Text and other controls in .Caption; an unknown name falls
    // to .Caption.
    const bool edit = qobject_cast<QLineEdit*>(m_sync.FindControl(n)) != nullptr;
    m_sync.ControlValue_set(n + (edit ? QStringLiteral(".Text") : QStringLiteral(".Caption")),
                            text);
}

void TVRQMain::SetControlEnabled(const char* name, bool enabled) {
    m_sync.ControlValue_setBool(QLatin1String(name) + QStringLiteral(".Enabled"), enabled);
}

// ---- Start-up, show, close --------------------------------------------------------------

void TVRQMain::FormCreate(const QStringList& args) {
    DebugLogStart(QStringLiteral("TVRQMain.FormCreate"));
    g_Attach().MultiDBMode = true;
    if (m_form)
        m_form->setWindowTitle(Caption_str());

    // startedAt is set first because ShowStarted draws nothing while it is invalid.
    m_startup.startedAt = QDateTime::currentDateTime();
    ShowStarted();

    // The GUI copy is opened by an operator to be looked at: it is not hidden after start (a
    // desktop without a notification area would leave no way back to it).
    m_startup.keepWindow = m_role == TRunMode::GUI;
    // These are cleared here and refilled from the database by RefreshComputerInformation further
    // down.
    m_machineID = 0;
    m_currentIP.clear();
    m_preferredIP.clear();
    SetServerRequiredVersions();
    // Arguments are matched exactly and case-sensitively; for example "/comlog" is ignored.
    for (const QString& a : args) {
        if (a == QStringLiteral("/COMLOG")) {
            m_startup.comLog = true;
            SetComLogEnabled(true);
        } else if (a == QStringLiteral("/MAXIMIZE"))
            m_startup.keepWindow = true;
    }

    int code = 0;
    // Without a start-up dialog hook, start-up counts as succeeded with code 0.
    const bool ok = RunStartupDialog ? RunStartupDialog(&code) : true;
    if (!ok || code != 0) {
        DebugLog(QStringLiteral("frmSplash.ModalResult<>mrOK, g_intAppInitReturnCode = ") +
                 QString::number(code));
        // One line that says what to fix: all a service's journal shows of a failed start.
        const QString why = AppInitFailure_str();
        DebugLog(
            TLogPriority::Error,
            QStringLiteral("Databases not attached: ") +
                (why.isEmpty() ? QStringLiteral("start-up code ") + QString::number(code) : why));
        m_startup.startupFailed = true;
        // CloseVRQ(true) stamps the close, then emits CloseStarted and TerminateRequested(1).
        CloseVRQ(true);
        DebugLogEnd(QStringLiteral("TVRQMain.FormCreate"));
        return;
    }
    m_startup.allowDatacardCP60 = g_bAllowDatacardCP60();
    // 6669 is used whenever no ListeningPort hook is set; the same fallback appears wherever the
    // port is written.
    const int port = ListeningPort ? ListeningPort() : 6669;
    SetControlText("EditPort", QString::number(port));
    // The GUI copy serves no station: it takes no mutex and does not listen.
    m_startup.shouldListen = m_role != TRunMode::GUI;

    // Both handles are dropped before the new ones are taken, so a repeated call holds no stale
    // lock.
    m_appMutex.reset();
    m_serviceMutex.reset();
    if (m_role != TRunMode::GUI) {
        // The service copy records its own mutex under its identity and also holds the
        // application one, so that no windowed server starts beside it.
        const bool service = m_role == TRunMode::Service;
        TMutexCreateResult mutex = Mutex_CreateAndRecord(
            m_startup.identity, service ? kServiceMutexName : kAppMutexName, false);
        DebugLog(QStringLiteral("Create Mutex"));
        std::unique_ptr<TNamedMutex> app;
        // The lock that refused this copy, named on one line (the journal's only clue).
        QString refusal =
            TNamedMutex::RefusalText(service ? kServiceMutexName : kAppMutexName, mutex.lastError);
        // The application mutex is tried only after the service mutex was newly created; a refused
        // service mutex needs no second check.
        if (service && mutex.handle && mutex.lastError != ERROR_ALREADY_EXISTS) {
            app = std::make_unique<TNamedMutex>(kAppMutexName);
            // A missing or unowned application mutex is folded into the "already exists" case, so
            // the single refusal branch below handles it, with that mutex's own refusal text.
            if (!app->IsValid() || !app->IsOwner()) {
                mutex.lastError = ERROR_ALREADY_EXISTS;
                refusal = app->RefusalText();
            }
        }
        if (!mutex.handle || mutex.lastError == ERROR_ALREADY_EXISTS) {
            DebugLog(QStringLiteral("Self.Mutex_Create=false"));
            DebugLog(TLogPriority::Error, QStringLiteral("Not started: ") + refusal);
            // The service's log lines reach stderr already; the windowed copy says it once.
            if (!service)
                std::fputs(qPrintable(QStringLiteral("Not started: ") + refusal + u'\n'), stderr);
            m_startup.startupFailed = true;
            // Termination is requested directly here rather than through CloseVRQ.
            Q_EMIT TerminateRequested(1);
            DebugLogEnd(QStringLiteral("TVRQMain.FormCreate"));
            return;
        }
        if (service) {
            // The service holds both mutexes for its life; FormClose releases them.
            m_serviceMutex = std::move(mutex.handle);
            m_appMutex = std::move(app);
        } else {
            m_appMutex = std::move(mutex.handle);
        }
    }

    DebugLog(ProcessStarted_Set_str(m_startup.identity, false));
    m_computerName = ComputerName_str();
    if (m_form)
        m_form->setWindowTitle(Caption_str());

    TIniFile ini = HalvexIni();
    // A missing value (-1) or one outside 0..99999 becomes 13264 and is written back, so later
    // starts read it directly.
    int ipcPort = ini.ReadInteger(QStringLiteral("IPCPort"), QStringLiteral("HalvexVRQ"), -1);
    if (ipcPort < 0 || ipcPort > 99999) {
        ipcPort = 13264;
        ini.WriteInteger(QStringLiteral("IPCPort"), QStringLiteral("HalvexVRQ"), ipcPort);
    }
    m_startup.ipcPort = ipcPort;

    RefreshComputerInformation();

    const QString interval = ini.ReadString(
        QStringLiteral("VRQ"), QStringLiteral("IPCheckInterval"), QStringLiteral("306000"));
    bool numeric = false;
    const qint64 ms = interval.trimmed().toLongLong(&numeric);
    // Only the exact trimmed text "0" turns IP checks off. A positive number is used as it stands,
    // and anything else gives 306000; for example "00", "-5" and "abc" each give 306000.
    m_startup.ipCheckIntervalMs = interval.trimmed() == QStringLiteral("0") ? 0
                                  : (numeric && ms > 0)                     ? ms
                                                                            : 306000;
    const int langID = ini.ReadInteger(QStringLiteral("MISC"), QStringLiteral("LangID"), -1);
    if (ApplyLanguage)
        ApplyLanguage(langID);

    // Written before the GUI override below, so the GUI copy records its program line too.
    WriteStartupIni();
    if (m_role == TRunMode::GUI) {
        // The service copy keeps the addresses and checks the logons; this copy only shows.
        m_startup.ipCheckIntervalMs = 0;
        m_logonCheckTimer->stop();
    }
    if (m_startup.ipCheckIntervalMs > 0) {
        // setInterval takes an int, so a value such as 3000000000 is clamped to 2147483647.
        m_ipCheckTimer->setInterval(int(std::min<qint64>(m_startup.ipCheckIntervalMs, INT_MAX)));
        m_ipCheckTimer->start();
    } else {
        m_ipCheckTimer->stop();
    }
    // The hide timer stays stopped until FormShow starts it.
    m_hideAppTimer->stop();
    if (m_role != TRunMode::GUI)
        ShowListening();
    // Set last, so FormShow ignores any show that arrives while FormCreate is still running.
    m_startup.startupFinished = true;
    DebugLogEnd(QStringLiteral("TVRQMain.FormCreate"));
}

void TVRQMain::WriteStartupIni() {
    TIniFile ini = HalvexIni();
    // Written in every role, before the GUI copy returns.
    ini.WriteString(QStringLiteral("Programs"), m_startup.identity, m_startup.programFileName);
    if (m_role == TRunMode::GUI)
        return;
    const QLineEdit* ip =
        m_form ? m_form->findChild<QLineEdit*>(QStringLiteral("EditIPAddress")) : nullptr;
    const int port = ListeningPort ? ListeningPort() : 6669;
    ini.WriteString(QStringLiteral("GoDeaf"), QStringLiteral("ServiceVRQ"),
                    (ip ? ip->text() : QString()) + u'/' + QString::number(port));
}

void TVRQMain::FormShow() {
    // A show during the start-up dialog (a second copy asking this one to come forward) must
    // not open the listener before the databases are attached.
    if (m_startup.startupFailed || !m_startup.startupFinished)
        return;
    // shownAt and the flag label refresh on every show; the listener, language and hide timer are
    // handled only on the first.
    m_startup.shownAt = QDateTime::currentDateTime();
    RefreshDBFlagLabel();
    if (!m_startup.firstShow)
        return;
    m_startup.firstShow = false;
    const int port = ListeningPort ? ListeningPort() : 6669;
    DebugLog(QStringLiteral("Should Listen - ") + BoolToStr_str(m_startup.shouldListen));
    if (m_startup.shouldListen) {
        DebugLog(QStringLiteral("Before Listening"));
        QString error;
        if (Listen(QHostAddress(QStringLiteral("0.0.0.0")), quint16(port), &error)) {
            DebugLog(QStringLiteral("After Listening"));
        } else {
            DebugLog(TLogPriority::Error, QStringLiteral("Error - ") + error);
            ReportStepError(QStringLiteral("TfrmMain.FormShow:"), error);
        }
    }
    RefreshComputerInformation();
    if (ApplyLanguage)
        ApplyLanguage(
            HalvexIni().ReadInteger(QStringLiteral("MISC"), QStringLiteral("LangID"), -1));
    m_hideAppTimer->start();
    // The window handle is recorded under the identity and reset to 0 by FormClose.
    if (m_form)
        WindowsHandle_INIFile_Store_str(m_startup.identity, qint64(m_form->winId()));
}

void TVRQMain::FormClose() {
    DebugLogStart(QStringLiteral("TfrmMain.FormClose"));
    // CloseStarted goes out before any connection is closed.
    Q_EMIT CloseStarted();
    // The GUI copy's list is the service's: its stations stay connected.
    if (m_role == TRunMode::GUI)
        ReplaceConnectionList({});
    else
        CloseAllConnections();
    if (LogOffOperator)
        LogOffOperator();
    // The mutexes are released only after the connections are closed.
    m_appMutex.reset();
    m_serviceMutex.reset();
    WindowsHandle_INIFile_Store_str(m_startup.identity, 0);
    DebugLogEnd(QStringLiteral("TfrmMain.FormClose"));
}

void TVRQMain::ShowStarted() {
    if (!m_startup.startedAt.isValid())
        return;
    const QString displayFormat = DateDisplayFormat_str() + u' ' + TimeDisplayFormat_str();
    SetControlText("lblStarted", FormatDateTime(displayFormat, m_startup.startedAt));
}

void TVRQMain::RetranslateLabels() {
    if (m_startup.startupFinished && m_role != TRunMode::GUI)
        SetControlText("lblSocket_State", m_deaf ? res(QT_TRANSLATE_NOOP("Resource", "Deaf"))
                                                 : res(QT_TRANSLATE_NOOP("Resource", "Listening")));
    RefreshDBFlagLabel();
    ShowStarted();
}

void TVRQMain::RestartIPCheck() {
    // The timer restarts on the same terms RefreshComputerInformation uses.
    if (m_startup.ipCheckIntervalMs > 0 && !m_startup.startupFailed)
        m_ipCheckTimer->start();
}

QString TVRQMain::Caption_str() const {
    const QString caption = res(QT_TRANSLATE_NOOP("Resource", "Vorqen"));
    // For example, the caption reads "<caption>  (HOST1)" when the computer name is HOST1.
    return m_computerName.isEmpty() ? caption
                                    : caption + QStringLiteral("  (") + m_computerName + u')';
}

void TVRQMain::CloseVRQ_Stamp(bool terminate) {
    m_closeStamped = true;
    DebugLog(QStringLiteral("CloseVRQ Terminate = ") + BoolToStr_str(terminate));
    // The stamp records the opposite of terminate.
    ProcessStarted_Set_str(m_startup.identity, !terminate);
}

void TVRQMain::CloseVRQ(bool terminate) {
    CloseVRQ_Stamp(terminate);
    // Without a form, a non-terminating close only stamps.
    if (terminate) {
        Q_EMIT CloseStarted();
        Q_EMIT TerminateRequested(1);
    } else if (m_form)
        m_form->close();
}

// ---- Listener and connections -----------------------------------------------------------

bool TVRQMain::Listen(const QHostAddress& address, quint16 port, QString* error) {
    // A repeated call neither reloads the limits nor rebinds the socket.
    if (m_serverSocket->isListening())
        return true;
    // Limits are loaded before listening so the first Accept already sees them.
    LoadStationLimits();
    if (!m_serverSocket->listen(address, port)) {
        if (error)
            *error = m_serverSocket->errorString();
        return false;
    }
    return true;
}

namespace {
// Descriptors kept free for the process itself (databases, ports, logs, windows).
constexpr int kReservedDescriptors = 64;
// Hard ceiling on station connections, whatever the descriptor limit or the ini value says.
constexpr int kMostConnections = 10000;

int OpenDescriptors() {
    // When the folder cannot be read, no descriptors count as open and the reserve alone bounds
    // the estimate.
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 0;
    int n = 0;
    // Skipping names that start with a dot drops "." and ".."; descriptor names are digits.
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(dir);
    // For example, entries 0 to 3, where 3 is the directory stream, give 3.
    return std::max(n - 1, 0); // the one reading the folder
}

// How many connections the descriptor limit allows beside what is open now and the reserve:
// each connection holds its socket and the event descriptor of its worker's thread, and Qt
// aborts the process when a thread cannot make that one.
int ConnectionsTheDescriptorsAllow(int64_t* limitOut) {
    rlimit limit{};
    // When the limit is unreadable or unlimited, -1 is reported and 10000 connections allowed.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        *limitOut = -1;
        return kMostConnections;
    }
    *limitOut = int64_t(limit.rlim_cur);
    // For example, a limit of 1024 with 40 open gives (1024 - 40 - 64) / 2 = 460.
    const int64_t fit = (int64_t(limit.rlim_cur) - OpenDescriptors() - kReservedDescriptors) / 2;
    // For example, a limit of 100 with 80 open gives (100 - 80 - 64) / 2 = -22, clamped up to 1.
    return int(std::clamp<int64_t>(fit, 1, kMostConnections));
}

// A worker's event loop needs a descriptor of its own, and Qt aborts the process when it cannot
// make it; so a connection is only started while n can still be had.
bool DescriptorsLeft(int n) {
    // Tests by actually making n event descriptors and closing them all again; it is true only if
    // all n could be made, and n = 0 is always true.
    std::vector<int> held;
    held.reserve(size_t(n));
    while (int(held.size()) < n) {
        const int fd = ::eventfd(0, EFD_CLOEXEC);
        if (fd < 0)
            break;
        held.push_back(fd);
    }
    for (const int fd : held)
        ::close(fd);
    return int(held.size()) == n;
}

} // namespace

void TVRQMain::LoadStationLimits() {
    const QString server = QStringLiteral("Server");
    int64_t descriptorLimit = 0;
    const int fit = ConnectionsTheDescriptorsAllow(&descriptorLimit);
    // 0 (or nothing) takes what the descriptors allow.
    const int64_t wanted = INIReadInt64_int64(server, QStringLiteral("MaxConnections"), 0, 0);
    // A positive value is capped at 10000; 0 or less takes the descriptor estimate.
    m_maxConnections = wanted > 0 ? int(std::min<int64_t>(wanted, kMostConnections)) : fit;
    // For example, MaxConnections=20000 with room for 460 is capped at 10000 and then lowered to
    // 460, and the log shows 20000.
    if (m_maxConnections > fit) {
        DebugLog(QStringLiteral("MaxConnections=") + QString::number(wanted) +
                 QStringLiteral(" lowered to ") + QString::number(fit) +
                 QStringLiteral(": the descriptor limit of ") + QString::number(descriptorLimit) +
                 QStringLiteral(" allows no more (two for each connection)"));
        m_maxConnections = fit;
    }
    const int64_t perAddress =
        INIReadInt64_int64(server, QStringLiteral("MaxConnectionsPerAddress"),
                           std::min(std::max(64, m_maxConnections / 4), m_maxConnections), 0);
    // A per-address value larger than the total is cut to the total; 0 means no per-address limit,
    // shown as "any".
    m_maxPerAddress = int(std::min<int64_t>(perAddress, m_maxConnections));
    const int64_t firstMessage =
        INIReadInt64_int64(server, QStringLiteral("FirstMessageTimeout"), 60, 0, 24 * 3600);
    TClientThread::SetFirstMessageTimeOutSecs(int(firstMessage));

    const QString list =
        INIReadString_str(server, QStringLiteral("AllowedStations"), QString(), false);
    m_allowedStationsSet = !list.trimmed().isEmpty();
    QStringList bad;
    // With no list, an empty string is parsed, and StationAllowed ignores the list because the set
    // flag is false.
    m_allowedStations = TAddressList::Parse(m_allowedStationsSet ? list : QString(), &bad);
    for (QString& entry : bad)
        entry = u'"' + entry + u'"';
    if (m_allowedStationsSet && m_allowedStations.IsEmpty()) {
        DebugLog(QStringLiteral("AllowedStations"),
                 QStringLiteral("AllowedStations=%1 holds no valid address: no station is "
                                "admitted (entries that cannot be read: %2)"),
                 {list, bad.join(QStringLiteral(", "))});
    } else if (m_allowedStationsSet && !bad.isEmpty()) {
        // A mistyped entry admits nobody extra; the rest of the list still holds.
        DebugLog(QStringLiteral("AllowedStations"),
                 QStringLiteral("AllowedStations: entries that cannot be read are left out: %1"),
                 {bad.join(QStringLiteral(", "))});
    }
    DebugLog(
        QStringLiteral("station limits"),
        QStringLiteral("Station connections at most %1, %2 from one address, first message "
                       "within %3 s%4"),
        {QString::number(m_maxConnections),
         m_maxPerAddress > 0 ? QString::number(m_maxPerAddress) : QStringLiteral("any"),
         firstMessage > 0 ? QString::number(firstMessage) : QStringLiteral("any"),
         m_allowedStationsSet ? QStringLiteral(", admitted from ") + list.trimmed() : QString()});
}

bool TVRQMain::StationAllowed(const QHostAddress& address) const {
    // No list admits every address; a list that parsed empty admits none.
    return !m_allowedStationsSet || m_allowedStations.Contains(address);
}

void TVRQMain::Refuse(qintptr handle, const QString& reason, const QString& why,
                      const QStringList& values) {
    ::close(int(handle));
    DebugLog(TLogPriority::Warning, reason, QStringLiteral("Station connection refused: ") + why,
             values);
}

quint16 TVRQMain::ServerPort() const {
    return m_serverSocket->serverPort();
}

QString TVRQMain::NewIdentity(const void* object) const {
    // Folds the 64-bit address into 32 bits by XOR of its halves. For example, 0x00007F1234567890
    // gives 0x34567890 ^ 0x00007F12 = 0x34560782, shown as "34560782".
    const auto a = quint64(reinterpret_cast<uintptr_t>(object));
    quint32 id = quint32(a ^ (a >> 32));
    for (;;) {
        // Always eight uppercase hex digits, because the list code reads an identity as the first
        // eight characters of an entry.
        const QString text = QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
        // 00000001 is the server's own flag sentinel.
        if (id > 1 && !m_threads.contains(text))
            return text;
        // 0, 1 and identities already in use are replaced by random values until a free one turns
        // up.
        id = QRandomGenerator::global()->generate();
    }
}

void TVRQMain::Accept(qintptr handle) {
    // Loaded here when Listen has not loaded the limits yet, since m_maxConnections starts at
    // zero.
    if (m_maxConnections <= 0)
        LoadStationLimits();
    const QHostAddress peer = SocketPeerAddress(handle);
    // Checks run from cheapest to dearest: allowed list, total count, per-address count, free
    // descriptors, thread start.
    if (!StationAllowed(peer))
        return Refuse(handle, QStringLiteral("AllowedStations"),
                      QStringLiteral("%1 is not an allowed station (AllowedStations)"),
                      {peer.toString()});
    if (m_threads.size() >= m_maxConnections)
        return Refuse(handle, QStringLiteral("MaxConnections"),
                      QString::number(m_maxConnections) +
                          QStringLiteral(" connections are open (MaxConnections)"));
    // A front desk behind one NAT address counts as one address.
    const int fromPeer = m_connectionsFrom.value(peer);
    if (m_maxPerAddress > 0 && fromPeer >= m_maxPerAddress)
        return Refuse(handle, QStringLiteral("MaxConnectionsPerAddress"),
                      QStringLiteral("%1 has ") + QString::number(fromPeer) +
                          QStringLiteral(" connections open (MaxConnectionsPerAddress)"),
                      {peer.toString()});
    // Workers started but still making their event loop take a descriptor each yet: a burst
    // must not see the same free ones twice.
    if (!DescriptorsLeft(2 + m_startingWorkers.load()))
        return Refuse(handle, QStringLiteral("descriptors"),
                      QStringLiteral("no descriptors left for a connection"));
    // Freed by ConnectionEnded once its thread has finished.
    auto* thread = new TClientThread(handle, QString(), this, m_handler);
    // The identity comes from an address that stays unique while the thread lives.
    const QString identity = NewIdentity(thread);
    thread->SetIdentity(identity);
    // finished is emitted from the worker thread, so ConnectionEnded runs queued on this object's
    // thread.
    connect(thread, &QThread::finished, this, [this, thread] { ConnectionEnded(thread); });
    // Emitted in the new thread once its event dispatcher exists.
    connect(
        thread, &QThread::started, this, [this] { --m_startingWorkers; }, Qt::DirectConnection);
    // Incremented before start, so the started handler cannot decrement first.
    ++m_startingWorkers;
    thread->start();
    // A thread that is neither running nor finished never started.
    if (!thread->isRunning() && !thread->isFinished()) {
        --m_startingWorkers;
        // The system would not make the thread: it never ran, so it owns nothing yet.
        delete thread;
        return Refuse(handle, QStringLiteral("thread"),
                      QStringLiteral("no thread could be started for it"));
    }
    // The records are made only after the thread started, so ConnectionEnded always finds them.
    m_threads.insert(identity, thread);
    m_peerOf.insert(thread, peer);
    ++m_connectionsFrom[peer];
    // Entries begin as the bare identity; SetConnectionType appends the type letter later.
    m_list.append(identity);
    RebuildClientListBox();
}

void TVRQMain::ConnectionEnded(TClientThread* thread) {
    const QString identity = thread->Identity();
    for (int i = 0; i < m_list.size(); ++i) {
        // Only the first matching entry is removed.
        if (m_list[i].left(8) == identity) {
            m_list.removeAt(i);
            break;
        }
    }
    m_threads.remove(identity);
    const auto peer = m_peerOf.constFind(thread);
    if (peer != m_peerOf.constEnd()) {
        // An address is dropped from the map when its count reaches zero, so the map holds live
        // addresses only.
        if (--m_connectionsFrom[*peer] <= 0)
            m_connectionsFrom.remove(*peer);
        m_peerOf.erase(peer);
    }
    TServerState& state = ServerState();
    TClientThread* expected = thread;
    // The flag is cleared only if this thread held it, never a sentinel or another station's hold.
    if (state.flagHolder.compare_exchange_strong(expected, nullptr))
        RefreshDBFlagLabel();
    // Waits up to 5000 ms for the thread to return before deletion is queued.
    thread->wait(5000);
    thread->deleteLater();
    RebuildClientListBox();
}

void TVRQMain::RebuildClientListBox() {
    // The signal goes out on every change; only the list box refresh is coalesced.
    Q_EMIT ConnectionListChanged();
    // A burst of connections refills the box once, not once per connection (which grew with
    // the square of the connection count).
    if (!m_form || m_listBoxRefreshQueued)
        return;
    m_listBoxRefreshQueued = true;
    // A 0 ms timer runs after the current burst of events, so one refresh covers every change
    // queued before it.
    QTimer::singleShot(0, this, [this] {
        m_listBoxRefreshQueued = false;
        RefreshClientListBox();
    });
}

QList<TConnectionStatus> TVRQMain::ConnectionStatus() const {
    using namespace std::chrono;
    // The workers note their requests on the steady clock; shown on the wall clock.
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    const int64_t nowNs =
        duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    QList<TConnectionStatus> rows;
    rows.reserve(m_list.size());
    for (const QString& entry : m_list) {
        const QString identity = entry.left(8);
        TClientThread* thread = m_threads.value(identity);
        // Entries without a local thread, such as the mirror in the GUI copy, produce no row.
        if (!thread)
            continue;
        TConnectionStatus row;
        row.identity = identity;
        row.stationID = thread->StationID();
        row.peer = m_peerOf.value(thread).toString();
        const QString type = entry.mid(8).trimmed();
        // The type is the first character after the identity; a bare identity leaves it unset.
        if (!type.isEmpty())
            row.type = type[0];
        row.connectedAtMs = thread->ConnectedAtMs();
        row.lastRequest = thread->LastRequestKind();
        if (row.lastRequest >= 0)
            row.lastRequestMs = nowMs - (nowNs - thread->LastRequestNs()) / 1000000;
        rows.append(row);
    }
    return rows;
}

void TVRQMain::ReplaceConnectionList(const QStringList& entries) {
    m_list = entries;
    RebuildClientListBox();
}

void TVRQMain::RefreshClientListBox() {
    auto* box = m_form ? m_form->findChild<QListWidget*>(QStringLiteral("ClientListBox")) : nullptr;
    if (!box)
        return;
    // The selection is kept by its text and restored only if the same entry is still listed.
    const QString selected = box->currentItem() ? box->currentItem()->text() : QString();
    box->clear();
    box->addItems(m_list);
    const int again = m_list.indexOf(selected);
    if (!selected.isEmpty() && again >= 0)
        box->setCurrentRow(again);
}

void TVRQMain::CloseConnection(const QString& identity) {
    // Walks backward so removeAt does not skip an entry, and matches identities
    // case-insensitively.
    for (int i = m_list.size() - 1; i >= 0; --i) {
        const QString id = m_list[i].left(8);
        if (id.compare(identity, Qt::CaseInsensitive) != 0)
            continue;
        TClientThread* t = m_threads.value(id);
        // An entry with no thread is stale and is removed here; others leave the list through
        // ConnectionEnded.
        if (!t) {
            m_list.removeAt(i);
            RebuildClientListBox();
            continue;
        }
        t->RequestClose();
        return;
    }
}

void TVRQMain::CloseAllConnections() {
    // Each round asks the first entry's thread to close, then lets events run so ConnectionEnded
    // can remove it; an entry whose thread is slow gets asked again every 100 ms.
    while (!m_list.isEmpty()) {
        const QString id = m_list.first().left(8);
        if (TClientThread* t = m_threads.value(id)) {
            t->RequestClose();
        } else {
            m_list.removeFirst();
            RebuildClientListBox();
        }
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}

int TVRQMain::CountConnectionsOfType(QChar type) const {
    int n = 0;
    for (const QString& e : m_list)
        if (e.mid(8).trimmed() == QString(type))
            ++n;
    return n;
}

void TVRQMain::SetConnectionType(const QString& identity, QChar type) {
    for (QString& e : m_list)
        if (e.left(8) == identity) {
            // The whole entry becomes identity plus type; for example "34560782" becomes
            // "34560782L". The match here is case-sensitive.
            e = identity + type;
            return;
        }
}

void TVRQMain::StartBeacon(const QString& identity) {
    // Takes a full list entry or a bare identity; only the first eight characters are looked up.
    if (TClientThread* t = m_threads.value(identity.left(8)))
        t->StartBeacon();
}

// ---- Listen state -----------------------------------------------------------------------

void TVRQMain::GoListen() {
    // Stopping the timer ends the deaf period's polling.
    m_listenCheckTimer->stop();
    ShowListening();
}

void TVRQMain::GoPartialDeaf() {
    // Stations are logged off before the server turns deaf.
    LogoffAllStations();
    ShowDeaf();
    const int secs =
        HalvexIni().ReadInteger(QStringLiteral("Misc"), QStringLiteral("DeafTimeOut"), 3600);
    m_deafUntil = QDateTime::currentDateTime().addSecs(secs);
    m_listenCheckTimer->start();
}

void TVRQMain::ShowListening() {
    ServerState().linkAnswer = true;
    m_deaf = false;
    SetControlText("lblSocket_State", res(QT_TRANSLATE_NOOP("Resource", "Listening")));
    for (const char* g : {"GroupBox1", "GroupBox2", "GroupBox3"})
        SetControlEnabled(g, true);
    DebugLog(QStringLiteral("TVRQMain.ShowListening ") + QStringLiteral("  Go Listen") +
             (m_autoListen ? QStringLiteral(" - Auto Turn On") : QString()));
    m_autoListen = false;
}

void TVRQMain::ShowDeaf() {
    ServerState().linkAnswer = false;
    m_autoListen = false;
    m_deaf = true;
    SetControlText("lblSocket_State", res(QT_TRANSLATE_NOOP("Resource", "Deaf")));
    for (const char* g : {"GroupBox1", "GroupBox2", "GroupBox3"})
        SetControlEnabled(g, false);
    DebugLog(QStringLiteral("ShowDeaf"));
}

void TVRQMain::ListenCheck() {
    // Once the deadline has passed, GoListen stops this timer, and ShowListening logs the auto
    // turn-on.
    if (QDateTime::currentDateTime() >= m_deafUntil) {
        m_autoListen = true;
        GoListen();
    }
}

// ---- Computer information and IP address ----------------------------------------------

QStringList LocalIPv4Addresses() {
    QStringList out;
    QStringList loopback;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        if (!(nif.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& e : nif.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            (a.isLoopback() ? loopback : out).append(a.toString());
        }
    }
    return out.isEmpty() ? loopback : out;
}

namespace {
// Opens the main connection for a step and closes it again on every way out.
class TConnectionScope {
public:
    // Connection(false) runs in the destructor, so the connection is closed even when the step
    // throws.
    explicit TConnectionScope(const THousekeepingServices& s) : m_s(s) {
        if (m_s.Connection)
            m_s.Connection(true);
    }
    ~TConnectionScope() {
        if (m_s.Connection)
            m_s.Connection(false);
    }
    // Copying is deleted, so one scope can never close the connection twice.
    TConnectionScope(const TConnectionScope&) = delete;
    TConnectionScope& operator=(const TConnectionScope&) = delete;

private:
    // Held by reference: the services object must outlive the scope.
    const THousekeepingServices& m_s;
};
} // namespace

void TVRQMain::RefreshComputerInformation() {
    // The form is disabled, and the IP timer stopped, so no check runs while the addresses are
    // being reread.
    if (m_form)
        m_form->setEnabled(false);
    m_ipCheckTimer->stop();
    SetComputerInformation();
    if (m_refreshBrowseLists)
        m_refreshBrowseLists();
    if (m_startup.ipCheckIntervalMs > 0 && !m_startup.startupFailed)
        m_ipCheckTimer->start();
    if (m_form)
        m_form->setEnabled(true);
}

void TVRQMain::SetComputerInformation() {
    try {
        const TConnectionScope scope(Housekeeping);
        m_computerName = ComputerName_str();
        if (m_computerName.isEmpty())
            m_computerName = res(QT_TRANSLATE_NOOP("Resource", "Unknown"));
        if (m_form)
            m_form->setWindowTitle(Caption_str());
        // Without a MachineID_Get hook, the machine ID stays 0.
        m_machineID = Housekeeping.MachineID_Get ? Housekeeping.MachineID_Get(m_computerName) : 0;
        GetIPinDB();
        ApplyCurrentIP(m_currentIP);
        SetControlText("EditComputerName", m_computerName);
        SetControlText("EditMachineID", QString::number(m_machineID));
    } catch (const std::exception& e) {
        ReportStepError(QStringLiteral("TfrmMain.SetComputerInformation:"), ExceptionText(e));
    }
    // Runs outside the try, so the address upkeep happens even after a failed read.
    IPAddresses_UpdateDB(false);
}

void TVRQMain::GetIPinDB() {
    int step = 0;
    try {
        const TConnectionScope scope(Housekeeping);
        // step records the last point reached, and the error report names it.
        step = 10;
        QString current, preferred;
        step = 20;
        const bool found = Housekeeping.ReadIPAddresses &&
                           Housekeeping.ReadIPAddresses(m_machineID, &current, &preferred);
        step = 30;
        // When the machine's row is not found, the addresses already held stay as they were.
        if (found) {
            m_currentIP = current;
            m_preferredIP = preferred;
        }
        step = 40;
    } catch (const std::exception& e) {
        ReportStepError(QStringLiteral("TfrmMain.GetIPinDB: (%1)").arg(step), ExceptionText(e));
    }
}

void TVRQMain::ApplyCurrentIP(const QString& address) {
    int step = 0;
    try {
        // The address is kept and shown in every role; only the serving roles record it in the ini
        // file.
        m_currentIP = address;
        step = 10;
        SetControlText("EditIPAddress", address);
        step = 20;
        if (m_role == TRunMode::GUI)
            return;
        TIniFile ini = HalvexIni();
        step = 30;
        // A failed write becomes an exception caught below and reported with step 30.
        if (!ini.WriteString(QStringLiteral("GoDeaf"), m_startup.identity,
                             address + u'/' +
                                 QString::number(ListeningPort ? ListeningPort() : 6669)))
            throw EUlmex(QStringLiteral("halvex.ini [GoDeaf] ") + m_startup.identity +
                         QStringLiteral(": ") + ini.LastError());
        step = 40;
    } catch (const std::exception& e) {
        ReportStepError(QStringLiteral("TVRQMain.SetIPinDB: (%1)").arg(step), ExceptionText(e));
    }
}

bool TVRQMain::SetIPinDB(const QString& address) {
    int step = 0;
    bool changed = false;
    try {
        DebugLog(QStringLiteral("updating database with ") + address);
        const TConnectionScope scope(Housekeeping);
        step = 10;
        QString current, preferred;
        const bool found = Housekeeping.ReadIPAddresses &&
                           Housekeeping.ReadIPAddresses(m_machineID, &current, &preferred);
        step = 20;
        // Nothing is written when the machine has no row; the browse lists are still refreshed.
        if (found) {
            step = 30;
            const bool differs = current != address;
            step = 31;
            // When the address already matches, no write is made, but it is still applied locally
            // below.
            if (differs) {
                // The new values are gathered as the row's edit sets them; the one UPDATE
                // below is the post.
                QString newAddress, newPreferred;
                step = 32;
                newAddress = address;
                step = 33;
                DebugLog(QStringLiteral("Inside SetIPinDB - FstrPreferredIPAddr = ") +
                         m_preferredIP);
                newPreferred = m_preferredIP;
                step = 34;
                // The preferred address is written back unchanged; changed stays false when the
                // hook is missing or no row changed.
                changed = Housekeeping.WriteIPAddresses &&
                          Housekeeping.WriteIPAddresses(m_machineID, newAddress, newPreferred);
                step = 35;
                if (changed)
                    DebugLog(QStringLiteral("database updated with ") + address +
                             QStringLiteral(". Preferred is ") + m_preferredIP);
                else
                    DebugLog(QStringLiteral("database not updated with ") + address +
                             QStringLiteral(": the machine's row was not there to change"));
            }
            step = 40;
            ApplyCurrentIP(address);
        }
        step = 50;
        if (m_refreshBrowseLists)
            m_refreshBrowseLists();
        step = 60;
    } catch (const std::exception& e) {
        ReportStepError(QStringLiteral("TVRQMain.SetIPinDB: (%1)").arg(step), ExceptionText(e));
    }
    return changed;
}

void TVRQMain::IPAddresses_UpdateDB(bool force) {
    if (m_role == TRunMode::GUI)
        return;
    QAction* logon = m_form ? m_form->findChild<QAction*>(QStringLiteral("mnuFileLogon")) : nullptr;
    // Logon is blocked during the update and re-enabled afterwards only while listening.
    if (logon)
        logon->setEnabled(false);
    try {
        const QStringList list = LocalAddresses ? LocalAddresses() : QStringList();
        const QString listText = list.join(QStringLiteral(", "));
        const QString primary = list.value(0);
        // The preferred address wins when it appears in the joined text of local addresses and is
        // not already current.
        if (!m_preferredIP.isEmpty() && listText.contains(m_preferredIP) &&
            m_preferredIP != m_currentIP)
            SetIPinDB(m_preferredIP);
        if (force || (m_currentIP.isEmpty() && !primary.isEmpty()) ||
            (!m_currentIP.isEmpty() && !listText.contains(m_currentIP)))
            SetIPinDB(primary);
    } catch (const std::exception& e) {
        ReportStepError(QStringLiteral("TfrmMain.IPAddresses_UpdateDB:"), ExceptionText(e));
    }
    if (logon)
        logon->setEnabled(!m_deaf);
}

void TVRQMain::IPCheck() {
    const bool loggedOn = OperatorLoggedOn && OperatorLoggedOn();
    // Skipped while an operator is logged on, in the GUI copy and while deaf.
    if (!loggedOn && m_startup.shouldListen && !m_deaf)
        IPAddresses_UpdateDB(false);
}

// ---- Database flag, logon check, log-off ------------------------------------------------

QString TVRQMain::FlagHolderText() {
    TClientThread* h = ServerState().flagHolder.load();
    if (!h)
        return res(QT_TRANSLATE_NOOP("Resource", "<No Flag Set>"));
    if (h == DBFlag::ServerSentinel)
        return QStringLiteral("00000001");
    return h->Identity();
}

void TVRQMain::RefreshDBFlagLabel() {
    // The flag lives in the service copy; the GUI copy shows the service's label.
    if (m_role == TRunMode::GUI)
        return;
    SetControlText("lblDBFlag", FlagHolderText());
}

void TVRQMain::EnablePeriodicWork(bool enable) {
    // The signal goes out only on a real change, but the serving roles restart their timers on
    // every enable.
    const bool changed = m_periodicWork != enable;
    m_periodicWork = enable;
    if (changed)
        Q_EMIT PeriodicWorkChanged(enable);
    if (enable && m_role != TRunMode::GUI) {
        if (m_startup.ipCheckIntervalMs > 0)
            m_ipCheckTimer->start();
        m_logonCheckTimer->start();
    } else {
        m_ipCheckTimer->stop();
        m_logonCheckTimer->stop();
    }
}

void TVRQMain::LogonCheck() {
    TServerState& state = ServerState();
    // Taken in one step: a station's flag request between a test and a store would be
    // overwritten while the station believes it holds the flag.
    TClientThread* expected = nullptr;
    // If a station or the server already holds the flag, this check is skipped entirely.
    if (!state.flagHolder.compare_exchange_strong(expected, DBFlag::ServerSentinel))
        return;
    // Periodic work is paused while the server holds the flag, and resumed once it releases it.
    EnablePeriodicWork(false);
    RefreshDBFlagLabel();
    int failures = 0;
    // Iterates a copy, so list changes made during a beacon do not disturb the loop.
    for (const QString& e : QStringList(m_list)) {
        if (e.mid(8, 1) != QStringLiteral("L"))
            continue;
        try {
            StartBeacon(e);
        } catch (...) {
            ++failures;
        }
    }
    if (failures)
        DebugLog(QStringLiteral("LogonCheck: %1 beacon(s) could not start").arg(failures));
    expected = DBFlag::ServerSentinel;
    // The flag is released only if the sentinel is still in place.
    state.flagHolder.compare_exchange_strong(expected, nullptr);
    RefreshDBFlagLabel();
    EnablePeriodicWork(true);
}

void TVRQMain::LogoffAllStations() {
    TServerState& state = ServerState();
    TClientThread* expected = nullptr;
    // Taken with the same one-step exchange as LogonCheck; a held flag stops the log-off.
    if (!state.flagHolder.compare_exchange_strong(expected, DBFlag::ServerSentinel))
        return;
    RefreshDBFlagLabel();
    int failures = 0;
    QString firstFailure;
    for (int i = m_list.size() - 1; i >= 0; --i) {
        // processEvents inside the loop can let ConnectionEnded shrink the list, hence the bound
        // check on each step.
        if (i >= m_list.size() || m_list[i].mid(8, 1) != QStringLiteral("L"))
            continue;
        const QString identity = m_list[i].left(8);
        try {
            // A RequestWorkerClose hook takes precedence over closing the thread directly.
            if (RequestWorkerClose)
                RequestWorkerClose(identity);
            else if (TClientThread* t = m_threads.value(identity))
                t->RequestClose();
        } catch (const std::exception& e) {
            // Every failure is counted, but only the first is described in the log.
            if (!failures++)
                firstFailure = identity + QStringLiteral(": ") + ExceptionText(e);
        } catch (...) {
            if (!failures++)
                firstFailure = identity;
        }
        QCoreApplication::processEvents();
    }
    if (failures)
        DebugLog(QStringLiteral("LogoffAllStations: %1 connection(s) could not be closed; first %2")
                     .arg(failures)
                     .arg(firstFailure));
    // The flag is cleared by a plain store rather than a compare-exchange.
    state.flagHolder = nullptr;
    RefreshDBFlagLabel();
}
