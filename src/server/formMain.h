#pragma once
// The server's only permanent window. Component names are the controller's handles on it; the
// rules behind the commands live in TMainWindowRules.

#include "formBase.h"
#include "unitMainWindowRules.h"
#include "unitOperatorCommands.h"

#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>

class QAction;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QCheckBox;
class QGroupBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class TVRQMain;
class IMessageHandler;

class TfrmMain : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmMain(IMessageHandler* handler = nullptr, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Runs the creation steps: instance check result, tray icon, controller and its start-up.
    void FormCreate(bool firstInstance, const QStringList& args);
    TVRQMain* VRQMain() const { return m_vrqMain; }
    TMainWindowRules& Rules() { return m_rules; }
    // The station commands of the buttons: carried out here, or sent to the service copy.
    TOperatorCommands& Commands() { return m_commands; }

    // Station grids (filled by RefreshBrowseLists).
    QTableWidget* ThisStationGrid() const { return m_sgrdThisStation; }
    QTableWidget* AllClientMachinesGrid() const { return m_sgrdAllClientMachines; }
    std::function<void()> RefreshBrowseLists;
    // The time station's address, remembered by RefreshBrowseLists (the configurator gets it).
    std::function<QString()> TimeStationAddress;
    // Header texts of the two grids in the current language.
    static QStringList ThisStationHeaders();
    static QStringList AllClientMachinesHeaders();
    // Sets the header cells of both grids again.
    void SetGridHeaders();

    // The commands.
    void Logon();
    // Logs the operator off and hides the window to the notification icon; on a desktop
    // without a notification area it minimises to the task bar instead, or nothing could
    // bring it back.
    void Minimize();
    std::function<bool()> TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    void ShowFromTray();
    // The Exit command: asks, then CloseVRQ(false) on OK.
    void Exit();
    // File > Change Password.
    void ChangePassword();
    // The close sequence without a question (termination signal): the window is otherwise
    // closed only through Exit.
    void CloseInOrder();
    void About();
    void SwitchLanguage();
    void DeleteLocalStation();
    void DeleteSystemMachine();
    void AddLocalStation();
    void EditLocalStation();
    void AddSystemStation();
    void EditSystemStation();
    void SetControlStates();

    // Applies LangID at start: hides mnuSwitchLanguage when no translation is installed.
    void ApplyLanguageAtStart(int langID);
    // The language dialog; returns the chosen LangID or false. Replaceable for tests.
    std::function<bool(int& langID)> LanguageDialog;
    // Where the IP check is restarted after the station editor timed out.
    void RestartIPCheck();

    // The idle timer's handler (operator inactivity log-off).
    void UlmexETimer1Timer() override;
    // Escape does not close the server.
    void reject() override {}

Q_SIGNALS:
    void ActivateRequested();
    // The close sequence has run; the program body ends its loop.
    void FormClosed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void build();
    void wireRules();
    void onHideAppTimer();
    void UpdateIdleTimer();
    void RetranslateUi();
    // Remembers a widget's, action's or page's source text so that a language change sets it
    // again.
    template <class T> T* Text(T* object, const char* source);
    int SelectedRow(QTableWidget* grid) const;
    QString Cell(QTableWidget* grid, int row, int column) const;

    struct TTextEntry {
        QPointer<QObject> object;
        const char* source;
    };
    QList<TTextEntry> m_texts;
    TMainWindowRules m_rules;
    TOperatorCommands m_commands;
    IMessageHandler* m_handler;
    TVRQMain* m_vrqMain = nullptr;
    QMenuBar* m_menu = nullptr;
    QAction* m_mnuFileLogon = nullptr;
    QAction* m_mnuFileExit = nullptr;
    QAction* m_mnuFileChangePassword = nullptr;
    QAction* m_mnuSwitchLanguage = nullptr;
    QLabel* m_stxtLogon = nullptr;
    QListWidget* m_clientListBox = nullptr;
    QTabWidget* m_pcTaskInfo = nullptr;
    QTableWidget* m_sgrdThisStation = nullptr;
    QTableWidget* m_sgrdAllClientMachines = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_hideApp = nullptr;
    bool m_noTrayNoted = false;
    bool m_closed = false;
    // Set by Exit's OK, a termination signal and the end of the desktop session.
    bool m_closeAllowed = false;
    bool m_exitQueued = false;
    bool m_activatePending = false;
};
