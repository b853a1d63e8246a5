#pragma once
// The main window's rules, without widgets: which controls an operator may use, the operator's
// logon and log-off from the window, the inactivity log-off, the Exit question and the station
// rows' add / edit / delete rules. The window, the tests and the tools call this class; its
// questions and messages go through UlmexMsgBox.

#include <QString>
#include <QStringList>
#include <functional>

// The operator's logon as the window sees it (the users' logon rules fill these in).
struct TOperatorServices {
    // User number of the logged-on operator; 0 = nobody.
    std::function<int()> CurrentUserID;
    std::function<bool()> IsAdministrator;
    // The name shown in "%s is logged on".
    std::function<QString()> LoggedOnName;
    // Runs the logon window (empty default user ID); true when somebody logged on.
    std::function<bool()> RunLogonWindow;
    // The operator's right to use this program (key group 0, authorisation 601); above 0 allows.
    std::function<int()> VRQAuthorization;
    // Logs the current operator off.
    std::function<void()> LogOff;
    // Opens the password window for the logged-on operator (a plain change).
    std::function<void()> ChangePassword;
};

// Database work of the station rows; failures are thrown and reported by the rules.
struct TStationRowServices {
    std::function<void(const QString& stationID, int machineID)> DeleteLocalStation;
    // Deletes the machine row and then every station row of that machine.
    std::function<void(int machineID)> DeleteMachine;
};

// What the station editor is opened with and what it gives back.
struct TStationEditorRequest {
    QString currentIPAddress;
    int machineID = 0;
    int machineType = 0;
    QString stationID;
};
struct TStationEditorResult {
    QString stationID; // read back; not empty when something was saved
    bool timedOut = false;
};

struct TControlStates {
    // The controls of OperatorControlNames() and the idle timer.
    bool operatorControls = false;
    bool logoffAllVisible = false;
    QString logonMenuText;
    QString logonStatusText;
};

class TMainWindowRules {
public:
    TOperatorServices Operator;
    TStationRowServices Stations;
    // Empty: opening the editor shows nothing yet.
    std::function<TStationEditorResult(const TStationEditorRequest&)> StationEditor;

    // What the commands drive on the controller and the window.
    std::function<void(bool enable)> EnablePeriodicWork;
    // The computer information step, which refreshes both grids too.
    std::function<void()> RefreshComputerInformation;
    std::function<void()> RefreshGrids;
    std::function<void()> SetControlStates;
    std::function<void(bool open)> MainConnection;
    // The IP check's timer, restarted when the editor timed out.
    std::function<void()> RestartIPCheck;

    // Component names enabled only while an operator is logged on (the idle timer too).
    static const QStringList& OperatorControlNames();

    bool LoggedOn() const;
    bool Administrator() const;
    TControlStates ControlStates() const;
    // The idle timer runs only while an operator is logged on and the periodic work runs.
    bool IdleTimerRuns(bool periodicWorkEnabled) const;

    // File > Logon: logs the operator off, or runs the logon window and checks the right to use
    // this program.
    void Logon();
    // Minimize, inactivity, the station editor's time-out: logs the operator off if one is
    // logged on and sets the control states; true when somebody was logged off.
    bool LogOffOperator();

    // File > Change Password: the logged-on operator changes their own password; the periodic
    // work waits meanwhile. Nothing without an operator.
    void ChangePassword();

    static QString NotAuthorized_str();
    // Whether Exit stops the server: always for the server's own window; for a window attached
    // to a separately running service only when GUIStopService says so.
    static bool ExitStopsServer(bool attachedToService, bool guiStopService);
    // The question for a server that stops, or the one for a window that closes alone.
    static QString ExitQuestion_str(bool serverStops);
    // Asks the Exit question; true on OK.
    static bool ConfirmExit(bool serverStops);

    static QString NetworkEncodersOnly_str();
    // Rows of machine type 0 (computers running this server) are not edited or deleted here;
    // false (after the message) for those.
    static bool SystemRowAllowed(int machineType);
    // The address given to the station editor: EditIPAddress up to the first ",", trimmed.
    static QString EditorIPAddress_str(const QString& editIPAddressText);

    void OpenStationEditor(const QString& editIPAddressText, int machineID, int machineType,
                           const QString& stationID);
    // Ask "Delete Record?", delete, trace; then close the connection and refresh in every case.
    // True when the row was deleted.
    bool DeleteLocalStation(const QString& stationID, int machineID);
    bool DeleteSystemMachine(int machineID, int machineType);

private:
    static bool ConfirmDelete();
    void AfterDelete();
    void Call(const std::function<void()>& f) const {
        if (f)
            f();
    }
    void PeriodicWork(bool enable) const {
        if (EnablePeriodicWork)
            EnablePeriodicWork(enable);
    }
    void Connection(bool open) const {
        if (MainConnection)
            MainConnection(open);
    }
};
