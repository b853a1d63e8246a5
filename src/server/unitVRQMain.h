#pragma once
// The server controller: start-up sequence, listener, connection list, listen state, database
// flag label and the housekeeping timers. Finds the window's controls by component name and
// creates the ones that are missing.

#include "AddressList.h"
#include "NamedMutex.h"
#include "unitControlSync.h"
#include "unitRunMode.h"
#include "unitSafeCall.h"
#include "untComThread.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

// The listening socket; hands accepted descriptors to the controller.
class TServerWSocket : public QTcpServer {
    Q_OBJECT
public:
    // Connections the kernel holds for us while the main thread is busy; Qt's default of 50
    // made a burst of stations wait for SYN retries (a second each) once it was full.
    static constexpr int kListenBacklog = 1024;

    explicit TServerWSocket(QObject* parent = nullptr) : QTcpServer(parent) {
        setObjectName(QStringLiteral("ServerWSocket"));
        setListenBacklogSize(kListenBacklog);
    }

Q_SIGNALS:
    void IncomingDescriptor(qintptr handle);

protected:
    void incomingConnection(qintptr handle) override { Q_EMIT IncomingDescriptor(handle); }
};

// Start-up switches and state of the process.
struct TStartupState {
    bool comLog = false;     // "/COMLOG"
    bool keepWindow = false; // "/MAXIMIZE"
    bool startupFailed = false;
    bool firstShow = true;
    bool startupFinished = false; // the start-up sequence ran to its end
    bool shouldListen = false;
    bool allowDatacardCP60 = false;
    QDateTime startedAt;
    QDateTime shownAt;
    int ipcPort = -1;
    int64_t ipCheckIntervalMs = 306000;
    QString identity = QStringLiteral("APPLICATIONVRQ");
    QString programFileName = QStringLiteral("Halvex_VRQ.EXE");
};

// The registry calls of the housekeeping (machine row of this computer and its addresses).
struct THousekeepingServices {
    // Machine number of the computer name (a row is created when missing); 0 on failure.
    std::function<int(const QString& computerName)> MachineID_Get;
    // Reads STRIPADDR / STRPREFERREDIPADDR of the machine; false when there is no row.
    std::function<bool(int machineID, QString* current, QString* preferred)> ReadIPAddresses;
    // Writes both addresses into the machine's row; false when there is no row.
    std::function<bool(int machineID, const QString& address, const QString& preferred)>
        WriteIPAddresses;
    // Opens / closes the main database connection around a step.
    std::function<void(bool open)> Connection;
};

// One station connection as `vrq_admin status` shows it.
struct TConnectionStatus {
    QString identity;
    QByteArray stationID; // empty until the station says it
    QString peer;
    QChar type;                // the THREADTYPESET character; null before one
    int64_t connectedAtMs = 0; // since the epoch
    int lastRequest = -1;      // StationProtocol::CountedRequest; -1 before any
    int64_t lastRequestMs = 0; // since the epoch
};

// All IPv4 addresses of this computer, the primary one first.
QStringList LocalIPv4Addresses();

class TVRQMain : public QObject {
    Q_OBJECT
public:
    TVRQMain(QWidget* form, std::function<void()> refreshBrowseLists = {},
             IMessageHandler* handler = nullptr);
    ~TVRQMain() override;

    void SetMessageHandler(IMessageHandler* handler) { m_handler = handler; }

    // Start-up sequence, first show, close sequence.
    void FormCreate(const QStringList& args);
    void FormShow();
    void FormClose();
    // Stamps Process_Started and ends the application (terminate) or closes the window.
    void CloseVRQ(bool terminate);
    // CloseVRQ's trace line and Process_Started stamp alone (a window closed by its frame).
    void CloseVRQ_Stamp(bool terminate);
    bool CloseStamped() const { return m_closeStamped; }
    // "Vorqen  (<computer name>)", or "Vorqen" before the computer name is known.
    QString Caption_str() const;
    // Logs the window's operator off (close sequence step 3).
    std::function<void()> LogOffOperator;
    // Applies LangID from halvex.ini (start-up and first show).
    std::function<void(int langID)> ApplyLanguage;
    // Shows the start time in lblStarted with the date-time display format built now.
    void ShowStarted();
    // The texts the controller puts into labels, again in the current language.
    void RetranslateLabels();
    // Starts the IP check again when it is on.
    void RestartIPCheck();
    const TStartupState& Startup() const { return m_startup; }
    // Runs the start-up dialog (database attachment); returns the dialog's OK and the code.
    std::function<bool(int* appInitCode)> RunStartupDialog;
    // The listening port (lngVRQPort of the configuration record).
    std::function<int()> ListeningPort;

    // Listener.
    bool Listen(const QHostAddress& address, quint16 port, QString* error = nullptr);
    quint16 ServerPort() const;
    // Station limits from halvex.ini [Server]: MaxConnections (clamped to what the descriptor
    // limit allows), MaxConnectionsPerAddress, FirstMessageTimeout and AllowedStations; read by
    // Listen.
    void LoadStationLimits();
    int MaxConnections() const { return m_maxConnections; }
    // 0: no bound per address.
    int MaxConnectionsPerAddress() const { return m_maxPerAddress; }
    // Whether a station at this address may connect (AllowedStations; empty admits everyone).
    bool StationAllowed(const QHostAddress& address) const;
    TServerWSocket* ServerWSocket() const { return m_serverSocket; }

    // The role this controller runs in (fixed when it is created).
    TRunMode Role() const { return m_role; }
    // The window's controls by name: every window update of the controller goes through it.
    TControlSync& Sync() { return m_sync; }
    // Registers the window's controls again (after controls were added to it).
    void RegisterWindowControls();

    // Connection list (main thread).
    QStringList ConnectionList() const { return m_list; }
    // The live connections in the list's order (the service copy and the windowed server).
    QList<TConnectionStatus> ConnectionStatus() const;
    // The GUI copy's list: the service copy's entries, shown as they come.
    void ReplaceConnectionList(const QStringList& entries);
    void CloseConnection(const QString& identity);
    void CloseAllConnections();
    int CountConnectionsOfType(QChar type) const;
    void SetConnectionType(const QString& identity, QChar type);
    void StartBeacon(const QString& identity);

    // Listen state.
    Q_INVOKABLE void GoListen();
    Q_INVOKABLE void GoPartialDeaf();
    void ShowListening();
    void ShowDeaf();
    bool IsDeaf() const { return m_deaf; }
    QDateTime DeafUntil() const { return m_deafUntil; }
    void ListenCheck();

    // Database flag.
    void RefreshDBFlagLabel();
    static QString FlagHolderText();

    // Housekeeping.
    THousekeepingServices Housekeeping;
    void RefreshComputerInformation();
    void SetComputerInformation();
    void GetIPinDB();
    void ApplyCurrentIP(const QString& address);
    bool SetIPinDB(const QString& address);
    void IPAddresses_UpdateDB(bool force);
    void IPCheck();
    // The local address list is injectable for tests.
    std::function<QStringList()> LocalAddresses = &LocalIPv4Addresses;
    int MachineID() const { return m_machineID; }
    QString CurrentIPAddress() const { return m_currentIP; }
    QString PreferredIPAddress() const { return m_preferredIP; }
    QString ComputerName() const { return m_computerName; }
    // Whether an operator is logged on in the window (the users' logon sets it).
    std::function<bool()> OperatorLoggedOn;
    void LogonCheck();
    void LogoffAllStations();
    // Asks the worker of a connection (by identity) to close; when empty, the controller's own
    // worker of that identity is asked. Tests put a stand-in here.
    std::function<void(const QString& identity)> RequestWorkerClose;
    void EnablePeriodicWork(bool enable);
    bool PeriodicWorkEnabled() const { return m_periodicWork; }

Q_SIGNALS:
    void ConnectionListChanged();
    void TerminateRequested(int exitCode);
    // The close sequence (or a terminate) has begun.
    void CloseStarted();
    void PeriodicWorkChanged(bool enabled);

private:
    void Accept(qintptr handle);
    // Closes a connection that is not taken; the debug line of each reason (the setting that
    // refused it) is bounded by the debug log to one a second.
    void Refuse(qintptr handle, const QString& reason, const QString& why,
                const QStringList& values = {});
    void ConnectionEnded(TClientThread* thread);
    QString NewIdentity(const void* object) const;
    void RebuildClientListBox();
    void RefreshClientListBox();
    void SetControlText(const char* name, const QString& text);
    void SetControlEnabled(const char* name, bool enabled);
    QTimer* FindOrCreateTimer(const char* name, int intervalMs, bool enabled);
    void WriteStartupIni();

    QWidget* m_form;
    TRunMode m_role;
    TControlSync m_sync;
    std::function<void()> m_refreshBrowseLists;
    IMessageHandler* m_handler;
    TServerWSocket* m_serverSocket = nullptr;
    QTimer* m_ipCheckTimer = nullptr;
    QTimer* m_logonCheckTimer = nullptr;
    QTimer* m_listenCheckTimer = nullptr;
    QTimer* m_hideAppTimer = nullptr;
    QStringList m_list;
    QHash<QString, TClientThread*> m_threads;
    TStartupState m_startup;
    std::unique_ptr<TNamedMutex> m_appMutex;
    // The service copy's own mutex besides the application one.
    std::unique_ptr<TNamedMutex> m_serviceMutex;
    int m_machineID = 0;
    QString m_computerName;
    QString m_currentIP;
    QString m_preferredIP;
    bool m_deaf = false;
    bool m_periodicWork = true;
    bool m_closeStamped = false;
    bool m_autoListen = false;
    bool m_listBoxRefreshQueued = false;
    QDateTime m_deafUntil;
    int m_maxConnections = 0;
    int m_maxPerAddress = 0;
    // Admitted networks; when the setting is blank everyone is admitted.
    TAddressList m_allowedStations;
    bool m_allowedStationsSet = false;
    // Live connections by the station's address, and each worker's address.
    QHash<QHostAddress, int> m_connectionsFrom;
    QHash<TClientThread*, QHostAddress> m_peerOf;
    std::atomic<int> m_startingWorkers{0};
};
