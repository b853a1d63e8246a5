/*
 * Binds the server core's abstract services to concrete modules. The constructor fills the
 * dispatcher's callbacks for printing, file drops, serial numbers, COM init and device
 * transactions. CreateDataModules builds the data modules and installs a process-wide station
 * directory owned by this object. Attach then hooks the controller's start-up, port and
 * housekeeping callbacks and the window's operator and station rules. Many lambdas capture this,
 * the data modules or the window by reference, so those must outlive the objects holding the
 * callbacks. CreateDataModules has to run before Attach or RefreshBrowseLists, which both read
 * DataModules().
 */
#include "unitServerWiring.h"

#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "formLogon.h"
#include "formMain.h"
#include "formPasswordChange.h"
#include "unitAuthorization.h"
#include "unitComLog.h"
#include "unitContactlessSite.h"
#include "unitDeviceTransaction.h"
#include "unitFargoWrite.h"
#include "unitPropertyConfigSettings.h"
#include "unitRFID.h"
#include "unitRFIDKeys.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitStationDirectoryDB.h"
#include "unitStationGridModel.h"
#include "unitStationRegistry.h"
#include "unitTrace.h"
#include "unitUtils.h"
#include "unitVRQMain.h"
#include "untFileDrops.h"
#include "untTransLog.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>

namespace {

// The contactless drivers read the card layout, the buzzer switch and the site keys (kept in
// RFIDKeys.INI beside the databases) from here after every attachment.
void LoadContactlessSettings() {
    // The path of the current attachment is passed, so the settings follow the databases. It runs
    // only after a successful start-up (see RunStartupDialog).
    ContactlessSettings_Load(g_Attach().LinkPath);
}

} // namespace

// A function-local static: one string for the process, created on first use. RefreshBrowseLists
// writes it and the window's TimeStationAddress reads it.
QString& g_strTimeStationIPAddr() {
    static QString address;
    return address;
}

TServerWiring::TServerWiring() {
    TDispatchServices& s = m_dispatcher.Services();
    // The request's fields are passed to PrinterDispatch, with errors going to the connection's
    // error object. Its return value is the success the dispatcher sees.
    s.PrinterDispatch = [](TClientConnection& conn, TDeviceRequest& r, QByteArray& answer) {
        return PrinterDispatch(r.command, r.deviceName, r.printLayout, r.data, answer,
                               conn.Error());
    };
    s.GenericFileWrite = [](const QByteArray& data, const QString& format) {
        // The limits are loaded once, at the first write. Each call copies them and adds the
        // current inner-range file name to the refused names, so a generic write cannot take that
        // file even after the name changes.
        static const TGenericFileLimits bounds = GenericFileLimits_Load();
        TGenericFileLimits limits = bounds;
        limits.refusedNames << g_PropertyConfig().strInnerRangeFileName;
        GenericFileWrite(data, format, limits);
    };
    s.InnerRangeFileWrite = [](const QByteArray& data, const QString& format) {
        // The property config is read at every write, so changed inner-range settings apply to the
        // next request.
        const RPropertyConfig& c = g_PropertyConfig();
        TInnerRangeSettings settings;
        settings.bInnerRangeInterface = c.bInnerRangeInterface;
        settings.intInnerRangeFile_Format = c.intInnerRangeFile_Format;
        settings.strInnerRangeGenericFile_Name = c.strInnerRangeFileName;
        settings.strInnerRangeFilePath = c.strInnerRangeFilePath;
        InnerRangeFileWrite(settings, data, format);
    };
    // Read at every request: after the main database moves, numbers come from the new one.
    s.NextSerialNumber = [this] {
        return m_serialNumbers.Next(DataModules().dmSystem->Database1.Database());
    };
    s.ComInit = [](TClientConnection& conn, int port, int baud, bool usb) {
        // The connection's interface type picks the device layer that opens the port.
        return conn.Devices().ComInit(conn.InterfaceType(), port, baud, usb);
    };
    s.DeviceTransaction = [](TClientConnection& conn, TDeviceRequest& r, QByteArray& answer) {
        // The request is copied into the transaction. Afterwards the four fields the transaction
        // may rewrite (elevator, track2, variableInfo, addlInfo) are copied back, even when it
        // fails, so the reply is built from them. The other fields are inputs only.
        TDeviceTransactionData t;
        t.command = r.command;
        t.data = r.data;
        t.elevator = r.elevator;
        t.track2 = r.track2;
        t.variableInfo = r.variableInfo;
        t.addlInfo = r.addlInfo;
        t.delaySecs = r.delaySecs;
        t.expectedResponse = r.expectedResponse;
        t.deviceName = r.deviceName;
        t.printLayout = r.printLayout;
        const bool ok = conn.Devices().DeviceTransaction(conn.InterfaceType(), t, answer);
        r.elevator = t.elevator;
        r.track2 = t.track2;
        r.variableInfo = t.variableInfo;
        r.addlInfo = t.addlInfo;
        return ok;
    };
}

TServerWiring::~TServerWiring() {
    // The process directory is cleared only if it still points at this object's directory. One
    // installed later by someone else is left in place.
    if (ProcessStationDirectory() == m_stationDirectory.get())
        SetProcessStationDirectory(nullptr);
}

bool TServerWiring::CreateDataModules() {
    // Debug mode changes are forwarded to the COM log.
    DebugModeChanged = [](bool on) { SetComDebugMode(on); };
    // The environment is prepared from the application directory before any module is created.
    FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
    ::CreateDataModules();
    TDataModules& dm = DataModules();
    auto directory =
        std::make_unique<TDatabaseStationDirectory>(*dm.dmClientMachineInfo, *dm.dmKeyPrintLayout);
    // The directory is installed before ownership moves into the member; moving the unique_ptr
    // keeps the same object, so the installed pointer stays valid.
    SetProcessStationDirectory(directory.get());
    m_stationDirectory = std::move(directory);
    // The transaction-log writer lives from here to the end of the process.
    g_TxLog();
    // Every path shown returns true.
    return true;
}

void TServerWiring::RefreshBrowseLists(TfrmMain& window) {
    TDataModules& dm = DataModules();
    TVRQMain* vrq = window.VRQMain();
    try {
        // The guard holds the connection for the read and the grid fills.
        const TConnectionGuard open(dm.dmSystem->Database1);
        // Both grids come from one read; each row carries the rule its station breaks.
        const QList<TStationGridRow> rows = StationGridRows(*dm.dmClientMachineInfo);
        TStationGridModel local(TStationGridKind::ThisStation);
        // The controller's machine ID picks this station's rows; 0 is used when there is no
        // controller.
        local.SetRows(rows, vrq ? vrq->MachineID() : 0);
        StationGrid_Fill(window.ThisStationGrid(), local);
        TStationGridModel all(TStationGridKind::AllClientMachines);
        all.SetRows(rows);
        // The time station's address comes from the all-machines model and is kept for the network
        // encoder configuration.
        g_strTimeStationIPAddr() = all.TimeStationAddress();
        StationGrid_Fill(window.AllClientMachinesGrid(), all);
    } catch (const std::exception& e) {
        // Any std::exception from the read or the fills is reported, not thrown; a grid may then
        // already have been refilled.
        ReportStepError(QStringLiteral("TfrmMain.RefreshBrowseLists:"), ExceptionText(e));
    }
}

void TServerWiring::Attach(TfrmMain& window) {
    TVRQMain* vrq = window.VRQMain();
    // Without a controller nothing is hooked, and the window keeps the callbacks it had.
    if (!vrq)
        return;
    TDataModules& dm = DataModules();
    window.RefreshBrowseLists = [this, &window] { RefreshBrowseLists(window); };
    window.TimeStationAddress = [] { return g_strTimeStationIPAddr(); };
    // The port is read from the config at every call, so a changed port applies at the next
    // listen.
    vrq->ListeningPort = [] { return int(g_PropertyConfig().lngVRQPort); };
    vrq->RunStartupDialog = [&dm, &window](int* code) {
        bool ok = false;
        if (g_blnIsService()) {
            // Nobody sees a dialog in the service copy: its steps run at once, without the
            // 250 ms the dialog waits to be painted first.
            ok = TfrmSplash::RunSteps(dm.dmSystem->Database1, dm.dmTransLog->dbTransLog,
                                      QCoreApplication::arguments());
        } else {
            TfrmSplash splash(dm.dmSystem->Database1, dm.dmTransLog->dbTransLog,
                              QCoreApplication::arguments(), &window);
            splash.LogonStep = false;
            ok = splash.exec() == QDialog::Accepted;
        }
        *code = g_intAppInitReturnCode;
        // Contactless settings are loaded only after a successful start-up.
        if (ok)
            LoadContactlessSettings();
        return ok;
    };
    THousekeepingServices& h = vrq->Housekeeping;
    h.Connection = [&dm](bool open) {
        if (open) {
            // Open errors propagate to the caller; only closing swallows them.
            dm.dmSystem->Database1.Open();
            return;
        }
        // Called from a destructor: a lost attachment is let go without a throw, and the next
        // step attaches again.
        try {
            dm.dmSystem->Database1.Close();
        } catch (const std::exception& e) {
            DebugLog(QStringLiteral("Database close: ") + ExceptionText(e));
        }
    };
    TMainWindowRules& rules = window.Rules();
    // The window's main-connection rule shares the same callback, so both open and close the one
    // database.
    rules.MainConnection = h.Connection;
    TOperatorServices& op = rules.Operator;
    op.CurrentUserID = [] { return g_Logon().CurrentUserID; };
    op.IsAdministrator = [] { return g_Logon().bAdmin; };
    // The name is read once per logon, not at every change of the control states.
    op.LoggedOnName = [cache = std::make_shared<std::pair<int, QString>>(0, QString())] {
        const int user = g_Logon().CurrentUserID;
        if (cache->first != user)
            *cache = {user, UserName_str(user)};
        return cache->second;
    };
    op.RunLogonWindow = [&window] { return formLogon_Execute(&window, QString()); };
    op.VRQAuthorization = [] {
        return UserHasAuthorization_int(0, kAuthLogIntoVRQ, g_Logon().bAdmin, false);
    };
    op.LogOff = [] { UserLogOff_b(); };
    op.ChangePassword = [] {
        formPasswordChange_Install();
        ChangeOwnPassword_b();
    };
    // Only the row of that station on that machine is deleted.
    rules.Stations.DeleteLocalStation = [&dm](const QString& stationID, int machineID) {
        const TConnectionGuard open(dm.dmSystem->Database1);
        dm.dmSystem->Database1.Exec(
            QStringLiteral("DELETE FROM ClientStation WHERE strStationID = :S AND "
                           "idxMachineID = :M"),
            {{QStringLiteral("S"), stationID}, {QStringLiteral("M"), machineID}});
    };
    rules.Stations.DeleteMachine = [&dm](int machineID) {
        const TConnectionGuard open(dm.dmSystem->Database1);
        // The machine row is deleted first, then its station rows, both under one open connection.
        dm.dmSystem->Database1.Exec(
            QStringLiteral("DELETE FROM ClientMachine WHERE idxMachineID = :M"),
            {{QStringLiteral("M"), machineID}});
        dm.dmSystem->Database1.Exec(
            QStringLiteral("DELETE FROM ClientStation WHERE idxMachineID = :M"),
            {{QStringLiteral("M"), machineID}});
    };
    h.MachineID_Get = [&dm](const QString& name) {
        // The name is passed with an empty string and 0 as the remaining arguments.
        return MachineID_Get(*dm.dmClientMachineInfo, name, QString(), 0);
    };
    h.ReadIPAddresses = [&dm](int id, QString* current, QString* preferred) {
        const TConnectionGuard open(dm.dmSystem->Database1);
        const TRowSet r = dm.dmClientMachineInfo->qryClientMachine_ByMachineID(id);
        // False when no machine has this ID; the output strings are then left untouched.
        if (r.IsEmpty())
            return false;
        *current = r.Str(0, QStringLiteral("STRIPADDR"));
        *preferred = r.Str(0, QStringLiteral("STRPREFERREDIPADDR"));
        return true;
    };
    h.WriteIPAddresses = [&dm](int id, const QString& address, const QString& preferred) {
        const TConnectionGuard open(dm.dmSystem->Database1);
        // True only when at least one row was updated, so an unknown ID gives false.
        return dm.dmSystem->Database1.Exec(
                   QStringLiteral(
                       "UPDATE ClientMachine SET STRIPADDR = :A, STRPREFERREDIPADDR = :P WHERE "
                       "idxMachineID = :ID"),
                   {{QStringLiteral("A"), address},
                    {QStringLiteral("P"), preferred},
                    {QStringLiteral("ID"), id}}) > 0;
    };
}
