/*
 * Implements the main window's rules without widgets: each command works through std::function
 * hooks the window fills in, and Call, PeriodicWork and Connection turn an empty hook into a
 * no-op. Logged-on state is derived from CurrentUserID on each call, never stored. Commands that
 * open a dialog stop the periodic work first and start it again afterwards, and several end by
 * closing the main connection. Questions and messages go through UlmexMsgBox with texts translated
 * in the "Resource" context.
 */
#include "unitMainWindowRules.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitTrace.h"
#include "unitVRQMain.h"

#include <QCoreApplication>

namespace {
// Translated on each call, so texts follow a language switch made at run time.
QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}
const QString kCRLF = QStringLiteral("\r\n");
} // namespace

// Built once on first use and shared by every caller.
const QStringList& TMainWindowRules::OperatorControlNames() {
    static const QStringList names = {
        QStringLiteral("UlmexETimer1"),     QStringLiteral("mnuFileExit"),
        QStringLiteral("DisconnectButton"), QStringLiteral("DisconnectAllButton"),
        QStringLiteral("BitBtnAdd"),        QStringLiteral("BitBtnEdit"),
        QStringLiteral("BitBtnDelete"),     QStringLiteral("btnLogonCheck"),
        QStringLiteral("btnSystemAdd"),     QStringLiteral("btnSystemEdit"),
        QStringLiteral("btnSystemDelete"),  QStringLiteral("chkAutoLogonCheck"),
        QStringLiteral("btnSelectIP")};
    return names;
}

bool TMainWindowRules::LoggedOn() const {
    // A missing hook counts as nobody logged on.
    return Operator.CurrentUserID && Operator.CurrentUserID() != 0;
}

bool TMainWindowRules::Administrator() const {
    // An administrator counts only while logged on, so a logged-off operator never sees Log off
    // all.
    return LoggedOn() && Operator.IsAdministrator && Operator.IsAdministrator();
}

TControlStates TMainWindowRules::ControlStates() const {
    TControlStates s;
    s.operatorControls = LoggedOn();
    s.logoffAllVisible = Administrator();
    s.logonMenuText = s.operatorControls ? res(QT_TRANSLATE_NOOP("Resource", "&Log off"))
                                         : res(QT_TRANSLATE_NOOP("Resource", "&Log on"));
    if (s.operatorControls) {
        const QString name = Operator.LoggedOnName ? Operator.LoggedOnName() : QString();
        // The name is put in by plain text replacement; it is empty when LoggedOnName is not set.
        s.logonStatusText = res(QT_TRANSLATE_NOOP("Resource", "%s is logged on"))
                                .replace(QStringLiteral("%s"), name);
    } else {
        s.logonStatusText = res(QT_TRANSLATE_NOOP("Resource", "Must Logon"));
    }
    return s;
}

bool TMainWindowRules::IdleTimerRuns(bool periodicWorkEnabled) const {
    return periodicWorkEnabled && LoggedOn();
}

void TMainWindowRules::Logon() {
    // The same command toggles: with an operator it only logs off, without one it runs the logon
    // window.
    if (LoggedOn()) {
        Call(Operator.LogOff);
    } else {
        // Periodic work is paused while the logon window is open and resumed in every case
        // afterwards.
        PeriodicWork(false);
        const bool loggedOn = Operator.RunLogonWindow && Operator.RunLogonWindow();
        // A logon counts only when the window reports success and CurrentUserID agrees; an
        // authorisation of 0 or a missing hook shows the message and logs the operator straight
        // off.
        if (loggedOn && LoggedOn() &&
            !(Operator.VRQAuthorization && Operator.VRQAuthorization() > 0)) {
            MsgCatalogBox(
                0, 20000,
                {QString(), QStringLiteral("VRQ") + kCRLF + NotAuthorized_str(), QString()});
            Call(Operator.LogOff);
        }
        // Runs after a failed or refused logon too.
        Call(RefreshComputerInformation);
        PeriodicWork(true);
    }
    Call(SetControlStates);
    Connection(false);
}

bool TMainWindowRules::LogOffOperator() {
    if (!LoggedOn())
        return false;
    Call(Operator.LogOff);
    Call(SetControlStates);
    return true;
}

void TMainWindowRules::ChangePassword() {
    // Without an operator nothing happens, not even the connection close.
    if (!LoggedOn())
        return;
    PeriodicWork(false);
    Call(Operator.ChangePassword);
    PeriodicWork(true);
    Connection(false);
}

QString TMainWindowRules::NotAuthorized_str() {
    return res(
        QT_TRANSLATE_NOOP("Resource", "You are not authorized to log into this application!"));
}

bool TMainWindowRules::ExitStopsServer(bool attachedToService, bool guiStopService) {
    // Example: a window attached to a service with GUIStopService off gives false, so only the
    // window closes.
    return !attachedToService || guiStopService;
}

QString TMainWindowRules::ExitQuestion_str(bool serverStops) {
    QString text =
        serverStops
            ? res(QT_TRANSLATE_NOOP(
                  "Resource",
                  "IF YOU EXIT AND CLOSE THE PROGRAM, NO COMMUNICATIONS%0:sWITH THE ATTACHED "
                  "HALVEX DEVICES CAN BE PERFORMED!%0:s%0:sNormally, you should instead minimize "
                  "the program.%0:s%0:sSelect CANCEL to abort the exit then select%0:sFile "
                  "menu-Minimize.%0:sSelect OK to continue exiting the program.%0:sYou will then "
                  "have to manually restart it later."))
            // A window attached to a separately running service closes alone.
            : res(QT_TRANSLATE_NOOP("Resource",
                                    "YOU ARE CLOSING THIS WINDOW ONLY.%0:s%0:sThe Halvex VRQ "
                                    "service goes on running and keeps serving the attached "
                                    "Halvex devices.%0:s%0:sSelect OK to close the window or "
                                    "CANCEL to keep it open."));
    // Every %0:s placeholder becomes a line break.
    return text.replace(QStringLiteral("%0:s"), kCRLF);
}

bool TMainWindowRules::ConfirmExit(bool serverStops) {
    // Only OK, answered as 1, confirms; Cancel or closing the box keeps the program open.
    return UlmexMsgBox(QString(), ExitQuestion_str(serverStops), QString(), false, 0,
                       UlmexMB_IconExclamation, Ulmex_DefaultButton1, UlmexMB_OKCancel) == 1;
}

QString TMainWindowRules::NetworkEncodersOnly_str() {
    return res(
        QT_TRANSLATE_NOOP("Resource", "This operation can only be performed on network encoders!"));
}

bool TMainWindowRules::SystemRowAllowed(int machineType) {
    // Only machine type 0 is refused, after the message.
    if (machineType != 0)
        return true;
    UlmexMsgBox(QString(), NetworkEncodersOnly_str(), QString());
    return false;
}

QString TMainWindowRules::EditorIPAddress_str(const QString& editIPAddressText) {
    return editIPAddressText.section(u',', 0, 0).trimmed();
}

void TMainWindowRules::OpenStationEditor(const QString& editIPAddressText, int machineID,
                                         int machineType, const QString& stationID) {
    PeriodicWork(false);
    TStationEditorResult result;
    // A failure here (the database gone) is reported and leaves the periodic work disabled
    // until the next logon change; the server goes on serving.
    const bool opened = SafeCall(QStringLiteral("TfrmMain.OpenStationEditor:"), [&] {
        Connection(true);
        if (StationEditor)
            result = StationEditor(
                {EditorIPAddress_str(editIPAddressText), machineID, machineType, stationID});
    });
    if (!opened) {
        // On failure the connection is closed under its own guard and periodic work stays off.
        SafeCall(QStringLiteral("TfrmMain.OpenStationEditor:"), [&] { Connection(false); });
        return;
    }
    // After a time-out periodic work is not restarted here; the operator is logged off and the
    // controls are set for nobody.
    if (result.timedOut) {
        Call(RestartIPCheck);
        if (LoggedOn())
            Call(Operator.LogOff);
        Call(SetControlStates);
    } else {
        PeriodicWork(true);
    }
    // The grids are refreshed only when the editor gave back a station ID, i.e. something was
    // saved.
    if (!result.stationID.isEmpty())
        Call(RefreshGrids);
    Connection(false);
}

bool TMainWindowRules::ConfirmDelete() {
    // Default button 2 makes Enter answer No.
    return UlmexMsgBox(res(QT_TRANSLATE_NOOP("Resource", "Confirm")),
                       res(QT_TRANSLATE_NOOP("Resource", "Delete Record?")), QString(), false, 0,
                       UlmexMB_IconExclamation, Ulmex_DefaultButton2, UlmexMB_YesNo) == 1;
}

void TMainWindowRules::AfterDelete() {
    Connection(false);
    Call(RefreshComputerInformation);
}

bool TMainWindowRules::DeleteLocalStation(const QString& stationID, int machineID) {
    if (!ConfirmDelete())
        return false;
    bool deleted = false;
    // The trace and the true result follow only when the delete did not throw; only std::exception
    // is caught.
    try {
        if (Stations.DeleteLocalStation)
            Stations.DeleteLocalStation(stationID, machineID);
        DebugLog(QStringLiteral("Local Station ID ") + stationID + QStringLiteral(" deleted"));
        deleted = true;
    } catch (const std::exception& e) {
        ReportStepError(QStringLiteral("TfrmMain.BitBtnDeleteClick:"), ExceptionText(e));
    }
    // Runs whether the delete succeeded or not, so the connection is closed and the grids
    // refreshed in both cases.
    AfterDelete();
    return deleted;
}

bool TMainWindowRules::DeleteSystemMachine(int machineID, int machineType) {
    // The type check comes first, so type 0 rows show their message and are never asked about.
    if (!SystemRowAllowed(machineType) || !ConfirmDelete())
        return false;
    bool deleted = false;
    try {
        if (Stations.DeleteMachine)
            Stations.DeleteMachine(machineID);
        DebugLog(QStringLiteral("System Machine ID ") + QString::number(machineID) +
                 QStringLiteral(" deleted"));
        deleted = true;
    } catch (const std::exception& e) {
        ReportStepError(QStringLiteral("TfrmMain.btnSystemDeleteClick:"), ExceptionText(e));
    }
    AfterDelete();
    return deleted;
}
