/*
 * The request server's main window: it builds the Status and Settings tabs, the menus, the timers
 * and the notification-area icon in code. Each translatable object is registered with its
 * untranslated text, so RetranslateUi can reset every label when the language changes. Buttons and
 * menu actions go through Guarded wrappers to the operator commands (m_commands) or to the window
 * rules (m_rules), and wireRules gives the rules their callbacks into this window. FormCreate
 * creates the TVRQMain for the first instance only. Until then, every handler that uses m_vrqMain
 * checks it for null. Closing always passes through Exit and closeEvent, which runs the close
 * sequence once.
 */
#include "formMain.h"

#include "UlmexMsgBox.h"
#include "formClientStationEdit.h"
#include "formLanguage.h"
#include "formUlmexAbout.h"
#include "unitAuthorization.h"
#include "unitClientStationEditor.h"
#include "unitLanguage.h"
#include "unitServerState.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitStationGridModel.h"
#include "unitTrace.h"
#include "unitVRQMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSessionManager>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Looks the text up in the "Resource" translation context, the same context used by the
// QT_TRANSLATE_NOOP markers below.
QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}

// Sets the object name and returns the object, so a widget can be named where it is created.
// SetControlStates and editIPAddress later find widgets by these names with findChild.
template <class T> T* named(T* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Creates a TUlmexETimer owned by parent, with the given name and interval. It starts at once only
// when enabled is set.
QTimer* timer(QObject* parent, const char* name, int ms, bool enabled) {
    auto* t = named(new TUlmexETimer(parent), name);
    t->setInterval(ms);
    if (enabled)
        t->start();
    return t;
}

// Grid columns: source texts of the headers.
// Columns of sgrdAllClientMachines the commands read.
constexpr int kColStationID = 0;
// Column indexes of the type and machine ID fields in the rows of the all-machines grid. Changing
// the header order in TStationGridModel needs these changed too.
constexpr int kColType = 4;
constexpr int kColMachineID = 5;
} // namespace

// The idle logoff timer is given its 120-second snooze and kept stopped. UpdateIdleTimer decides
// later whether it runs. build creates the widgets that wireRules and every later handler rely on.
TfrmMain::TfrmMain(IMessageHandler* handler, QWidget* parent)
    : TfrmBase(parent), m_handler(handler) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window);
    UlmexETimer1->SetSnoozeSecs(120);
    UlmexETimer1->stop();
    build();
    wireRules();
}

TfrmMain::~TfrmMain() = default;

// Records the object and its untranslated source text, then returns the object so the call can
// wrap its construction. Widgets are created with empty text, and RetranslateUi fills them in.
template <class T> T* TfrmMain::Text(T* object, const char* source) {
    m_texts.append({object, source});
    return object;
}

QStringList TfrmMain::ThisStationHeaders() {
    return TStationGridModel::Headers(TStationGridKind::ThisStation);
}

QStringList TfrmMain::AllClientMachinesHeaders() {
    return TStationGridModel::Headers(TStationGridKind::AllClientMachines);
}

// The column count follows the header list of each grid kind. Calling this again after a language
// change relabels the columns and resizes them.
void TfrmMain::SetGridHeaders() {
    const QStringList thisStation = ThisStationHeaders();
    m_sgrdThisStation->setColumnCount(int(thisStation.size()));
    m_sgrdThisStation->setHorizontalHeaderLabels(thisStation);
    const QStringList all = AllClientMachinesHeaders();
    m_sgrdAllClientMachines->setColumnCount(int(all.size()));
    m_sgrdAllClientMachines->setHorizontalHeaderLabels(all);
    // Columns are at least as wide as their header in the current language.
    for (QTableWidget* g : {m_sgrdThisStation, m_sgrdAllClientMachines}) {
        QHeaderView* h = g->horizontalHeader();
        for (int c = 0; c < g->columnCount(); ++c)
            h->resizeSection(c, qMax(h->defaultSectionSize(), h->sectionSizeHint(c)));
    }
}

void TfrmMain::build() {
    auto* root = new QVBoxLayout(this);
    m_menu = named(new QMenuBar(this), "MainMenu1");
    root->setMenuBar(m_menu);
    // Menus and actions start with empty text. Their titles come from the Text registry on every
    // RetranslateUi.
    QMenu* file = Text(m_menu->addMenu(QString()), QT_TRANSLATE_NOOP("Resource", "&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    m_mnuFileLogon = Text(file->addAction(QString()), QT_TRANSLATE_NOOP("Resource", "&Logon"));
    m_mnuFileLogon->setObjectName(QStringLiteral("mnuFileLogon"));
    m_mnuFileLogon->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    QAction* minimize =
        Text(file->addAction(QString()), QT_TRANSLATE_NOOP("Resource", "&Minimize"));
    minimize->setObjectName(QStringLiteral("mnuFileMinimize"));
    minimize->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    m_mnuFileChangePassword = named(
        Text(file->addAction(QString()), QT_TRANSLATE_NOOP("Resource", "Change &Password...")),
        "mnuFileChangePassword");
    file->addSeparator();
    m_mnuSwitchLanguage =
        Text(file->addAction(QString()), QT_TRANSLATE_NOOP("Resource", "Switch Language"));
    m_mnuSwitchLanguage->setObjectName(QStringLiteral("mnuSwitchLanguage"));
    m_mnuSwitchLanguage->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    m_mnuFileExit = Text(file->addAction(QString()), QT_TRANSLATE_NOOP("Resource", "E&xit"));
    m_mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));
    // Alt+F4 is bound to Exit, so pressing it asks the same question as the menu.
    m_mnuFileExit->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    QMenu* help = Text(m_menu->addMenu(QString()), QT_TRANSLATE_NOOP("Resource", "&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction* about = Text(help->addAction(QString()), QT_TRANSLATE_NOOP("Resource", "&About..."));
    about->setObjectName(QStringLiteral("mnuHelpAbout"));

    m_stxtLogon = named(new QLabel, "stxtLogon");
    m_stxtLogon->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    auto* header = new QHBoxLayout;
    header->addWidget(m_stxtLogon);
    header->addStretch();
    auto* socketState = named(new QLabel, "lblSocket_State");
    header->addWidget(socketState);
    header->addSpacing(12);
    header->addWidget(Text(new QLabel, QT_TRANSLATE_NOOP("Resource", "Started: ")));
    header->addWidget(named(new QLabel, "lblStarted"));
    root->addLayout(header);

    m_pcTaskInfo = named(new QTabWidget, "pcTaskInfo");
    root->addWidget(m_pcTaskInfo);

    // Status page.
    auto* status = named(new QWidget, "tsStatus");
    auto* sl = new QGridLayout(status);
    auto* dbFlag = named(new QLabel, "lblDBFlag");
    sl->addWidget(dbFlag, 0, 0, 1, 2);
    m_clientListBox = named(new QListWidget, "ClientListBox");
    sl->addWidget(m_clientListBox, 1, 0, 4, 1);
    auto* disconnect = named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Disconnect")),
                             "DisconnectButton");
    auto* disconnectAll =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "DisconnectAll")),
              "DisconnectAllButton");
    sl->addWidget(disconnect, 1, 1);
    sl->addWidget(disconnectAll, 2, 1);
    auto* logonCheck =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Logon Check")), "btnLogonCheck");
    auto* logoffAll =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Log Off All")), "btnLogoffAll");
    sl->addWidget(logonCheck, 3, 1);
    sl->addWidget(logoffAll, 4, 1, Qt::AlignTop);
    // Kept hidden. It still exists for findChild, and clicking it changes the server's flag
    // holder.
    auto* chkDBFlag = named(new QCheckBox(QStringLiteral("DBFlag")), "chkDBFlag");
    chkDBFlag->setVisible(false);
    sl->addWidget(chkDBFlag, 5, 1);
    auto* autoCheck =
        named(Text(new QCheckBox, QT_TRANSLATE_NOOP("Resource", "Automatic Logon Check")),
              "chkAutoLogonCheck");
    sl->addWidget(autoCheck, 5, 0);

    auto* g3 = named(Text(new QGroupBox, QT_TRANSLATE_NOOP("Resource", "Computer Information")),
                     "GroupBox3");
    auto* gl3 = new QGridLayout(g3);
    // Rows 0 to 4 of the information box. IP Address is row 1, which is why the "..." button sits
    // at row 1, column 2. After the loop, row is 5 and holds the Refresh button.
    const struct {
        const char* label;
        const char* edit;
    } edits[] = {{QT_TRANSLATE_NOOP("Resource", "Computer Name:"), "EditComputerName"},
                 {QT_TRANSLATE_NOOP("Resource", "IP Address:"), "EditIPAddress"},
                 {QT_TRANSLATE_NOOP("Resource", "Machine ID:"), "EditMachineID"},
                 {QT_TRANSLATE_NOOP("Resource", "Listening Port:"), "EditPort"},
                 {QT_TRANSLATE_NOOP("Resource", "IPC Port:"), "txtIPCPort"}};
    int row = 0;
    for (const auto& e : edits) {
        gl3->addWidget(Text(new QLabel, e.label), row, 0);
        auto* edit = named(new QLineEdit, e.edit);
        edit->setReadOnly(true);
        gl3->addWidget(edit, row, 1);
        ++row;
    }
    auto* selectIP = named(new QPushButton(QStringLiteral("...")), "btnSelectIP");
    selectIP->setFixedWidth(selectIP->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    gl3->addWidget(selectIP, 1, 2);
    auto* refreshInfo = named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Refresh")),
                              "BitBtnRefresh_ComputerInformation");
    gl3->addWidget(refreshInfo, row, 1);
    sl->addWidget(g3, 6, 0, 1, 2);
    // The page itself is registered with Text. RetranslateUi reaches it through the plain QWidget
    // branch and sets the tab label by the page's index.
    m_pcTaskInfo->addTab(Text(status, QT_TRANSLATE_NOOP("Resource", "Status")), QString());

    // Settings page.
    auto* settings = named(new QWidget, "tsSettings");
    auto* stl = new QVBoxLayout(settings);
    auto* g1 =
        named(Text(new QGroupBox,
                   QT_TRANSLATE_NOOP("Resource", "Station ID assignments for this computer")),
              "GroupBox1");
    auto* gl1 = new QGridLayout(g1);
    m_sgrdThisStation = named(new QTableWidget, "sgrdThisStation");
    gl1->addWidget(m_sgrdThisStation, 0, 0, 1, 3);
    auto* add = named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "&Add")), "BitBtnAdd");
    auto* edit = named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "&Edit")), "BitBtnEdit");
    auto* del =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "&Delete")), "BitBtnDelete");
    gl1->addWidget(add, 1, 0);
    gl1->addWidget(edit, 1, 1);
    gl1->addWidget(del, 1, 2);
    stl->addWidget(g1);
    auto* g2 = named(
        Text(new QGroupBox,
             QT_TRANSLATE_NOOP("Resource", "Station ID assignments for the entire Halvex System")),
        "GroupBox2");
    auto* gl2 = new QGridLayout(g2);
    m_sgrdAllClientMachines = named(new QTableWidget, "sgrdAllClientMachines");
    gl2->addWidget(m_sgrdAllClientMachines, 0, 0, 1, 4);
    auto* refresh =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Refresh")), "BitBtnRefresh");
    auto* systemEdit =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Edit")), "btnSystemEdit");
    auto* systemAdd =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Add")), "btnSystemAdd");
    auto* systemDelete =
        named(Text(new QPushButton, QT_TRANSLATE_NOOP("Resource", "Delete")), "btnSystemDelete");
    gl2->addWidget(refresh, 1, 0);
    gl2->addWidget(systemEdit, 1, 1);
    gl2->addWidget(systemAdd, 1, 2);
    gl2->addWidget(systemDelete, 1, 3);
    stl->addWidget(g2);
    m_pcTaskInfo->addTab(Text(settings, QT_TRANSLATE_NOOP("Resource", "Settings")), QString());
    // Read-only grids with one selectable row. SelectedRow and the edit and delete handlers depend
    // on that single selection.
    for (QTableWidget* g : {m_sgrdThisStation, m_sgrdAllClientMachines}) {
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->verticalHeader()->setVisible(false);
        g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 8);
        g->horizontalHeader()->setVisible(false);
        g->horizontalHeader()->setStretchLastSection(true);
        // A selected row would turn every header bold; headers keep the grid's font.
        g->horizontalHeader()->setHighlightSections(false);
    }

    // Only the hide timer is kept in a member. The other timers are found by their object names.
    // The logon check timer is the only one started here.
    timer(this, "UlmexETimer_IPCheck", 30600, false);
    timer(this, "UlmexETimer_LogonCheck", 3600500, true);
    m_hideApp = timer(this, "UlmexETimer_HideApp", 1000, false);
    // Single-shot, so onHideAppTimer runs once each time the timer is started.
    m_hideApp->setSingleShot(true);
    timer(this, "UlmexETimer_ListenCheck", 10123, false);
    connect(m_hideApp, &QTimer::timeout, this,
            Guarded("TfrmMain.UlmexETimer_HideAppTimer:", [this] { onHideAppTimer(); }));

    m_tray = named(new QSystemTrayIcon(this), "kbTrayIcon1");
    m_tray->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    connect(m_tray, &QSystemTrayIcon::activated, this,
            Guarded("TfrmMain.kbTrayIcon1Click:", [this](QSystemTrayIcon::ActivationReason r) {
                // Only a click or a double click restores the window. Other activations, such as a
                // context request, are ignored.
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                    ShowFromTray();
            }));

    connect(disconnect, &QPushButton::clicked, this,
            Guarded("TfrmMain.BitBtnDisconnectClick:", [this] {
                // Does nothing when no client is selected in the list.
                if (m_clientListBox->currentItem())
                    m_commands.Disconnect(m_clientListBox->currentItem()->text());
            }));
    connect(disconnectAll, &QPushButton::clicked, this,
            Guarded("TfrmMain.BitBtnDisconnectAllClick:", [this] { m_commands.DisconnectAll(); }));
    connect(logonCheck, &QPushButton::clicked, this,
            Guarded("TfrmMain.BitBtnLogonCheckClick:", [this] { m_commands.LogonCheck(); }));
    connect(logoffAll, &QPushButton::clicked, this,
            Guarded("TfrmMain.BitBtnLogOffAllClick:", [this] { m_commands.LogOffAll(); }));
    connect(autoCheck, &QCheckBox::clicked, this,
            Guarded("TfrmMain.chkAutoLogonCheckClick:",
                    [this](bool checked) { m_commands.AutoLogonCheck(checked); }));
    // Both Refresh buttons, on the Status tab and on the Settings tab, run the same
    // computer-information refresh.
    for (QPushButton* b : {refreshInfo, refresh})
        connect(b, &QPushButton::clicked, this, Guarded("TfrmMain.BitBtnRefreshClick:", [this] {
                    m_commands.RefreshComputerInformation();
                }));
    connect(add, &QPushButton::clicked, this,
            Guarded("TfrmMain.BitBtnAddClick:", [this] { AddLocalStation(); }));
    connect(edit, &QPushButton::clicked, this,
            Guarded("TfrmMain.BitBtnEditClick:", [this] { EditLocalStation(); }));
    connect(del, &QPushButton::clicked, this,
            Guarded("TfrmMain.BitBtnDeleteClick:", [this] { DeleteLocalStation(); }));
    connect(systemAdd, &QPushButton::clicked, this,
            Guarded("TfrmMain.btnSystemAddClick:", [this] { AddSystemStation(); }));
    connect(systemEdit, &QPushButton::clicked, this,
            Guarded("TfrmMain.btnSystemEditClick:", [this] { EditSystemStation(); }));
    connect(systemDelete, &QPushButton::clicked, this,
            Guarded("TfrmMain.btnSystemDeleteClick:", [this] { DeleteSystemMachine(); }));
    // The label is not refreshed here: it shows the holder at the next refresh.
    connect(chkDBFlag, &QCheckBox::clicked, this, [](bool checked) {
        // Sets the server state's holder to the sentinel or to null. This is the only effect of
        // the hidden box.
        ServerState().flagHolder = checked ? DBFlag::ServerSentinel : nullptr;
    });
    connect(file, &QMenu::aboutToShow, this,
            [this] { m_mnuFileLogon->setEnabled(!(m_vrqMain && m_vrqMain->IsDeaf())); });
    connect(m_mnuFileLogon, &QAction::triggered, this,
            Guarded("TfrmMain.mnuFileLogonClick:", [this] { Logon(); }));
    connect(minimize, &QAction::triggered, this,
            Guarded("TfrmMain.mnuFileMinimizeClick:", [this] { Minimize(); }));
    connect(m_mnuSwitchLanguage, &QAction::triggered, this,
            Guarded("TfrmMain.mnuSwitchLanguageClick:", [this] { SwitchLanguage(); }));
    connect(m_mnuFileExit, &QAction::triggered, this,
            Guarded("TfrmMain.mnuFileExitClick:", [this] { Exit(); }));
    connect(m_mnuFileChangePassword, &QAction::triggered, this,
            Guarded("TfrmMain.mnuFileChangePasswordClick:", [this] { ChangePassword(); }));
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session ends: the window closes in order without asking.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { m_closeAllowed = true; });
#endif
    connect(about, &QAction::triggered, this,
            Guarded("TfrmMain.mnuHelpAboutClick:", [this] { About(); }));
    // Lets code outside the window ask for the window to be restored through the same start-up
    // check as a tray click.
    connect(this, &TfrmMain::ActivateRequested, this,
            Guarded("TfrmMain.ShowFromTray:", [this] { ShowFromTray(); }));

    // Sets every registered text, the grid headers, the title and the control states once before
    // the first show.
    RetranslateUi();
    resize(660, 540);
}

// Callbacks the rules object calls back into this window. Each one that uses m_vrqMain checks it
// first, because m_vrqMain exists only after FormCreate on the first instance.
void TfrmMain::wireRules() {
    m_rules.EnablePeriodicWork = [this](bool enable) {
        if (m_vrqMain)
            m_vrqMain->EnablePeriodicWork(enable);
    };
    m_rules.RefreshComputerInformation = [this] {
        if (m_vrqMain)
            m_vrqMain->RefreshComputerInformation();
    };
    m_rules.RefreshGrids = [this] {
        if (RefreshBrowseLists)
            RefreshBrowseLists();
    };
    m_rules.SetControlStates = [this] { SetControlStates(); };
    m_rules.RestartIPCheck = [this] { RestartIPCheck(); };
    // Without both data modules the editor is not opened, and the default result is returned. A
    // station ID is returned only when the dialog was accepted. timedOut reports that the dialog
    // closed after idling.
    m_rules.StationEditor = [this](const TStationEditorRequest& r) {
        TStationEditorResult result;
        TDataModules& dm = DataModules();
        if (!dm.dmClientMachineInfo || !dm.dmSystem)
            return result;
        const QString database = dm.dmSystem->Database1.Database();
        // The configurator gets the operator's logon; it runs detached, never on this thread.
        auto launch = [database, timeAddress = TimeStationAddress](const QString& stationID) {
            TConfiguratorLogon logon;
            logon.strUserID = g_Logon().CurrentUserStrID;
            logon.strPassword = g_Logon().CurrentPassword;
            // A language ID of zero or less is left out of the logon.
            if (g_LangID() > 0)
                logon.strLangID = QString::number(g_LangID());
            logon.strTimeAddress = timeAddress ? timeAddress() : QString();
            logon.strDatabasePath = database;
            QuilConfigurator_Start(logon, stationID);
        };
        const TStationEditOutcome outcome =
            ClientStationEdit_Open(this, *dm.dmClientMachineInfo, r.currentIPAddress, r.machineID,
                                   r.stationID, r.machineType, launch);
        if (outcome.accepted)
            result.stationID = outcome.strStationID;
        result.timedOut = outcome.idleClosed;
        return result;
    };
}

// The order of the casts matters. QMenu, QAbstractButton, QLabel and QGroupBox are all QWidgets,
// so the plain QWidget branch comes last and catches only the tab pages. QAction is not a widget
// and is tested first. A null object fails every cast and is skipped.
void TfrmMain::RetranslateUi() {
    for (const TTextEntry& t : m_texts) {
        QObject* o = t.object.data();
        const QString text = res(t.source);
        if (auto* a = qobject_cast<QAction*>(o))
            a->setText(text);
        else if (auto* m = qobject_cast<QMenu*>(o))
            m->setTitle(text);
        else if (auto* b = qobject_cast<QAbstractButton*>(o))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(o))
            l->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(o))
            g->setTitle(text);
        else if (auto* page = qobject_cast<QWidget*>(o)) {
            const int i = m_pcTaskInfo->indexOf(page);
            if (i >= 0)
                m_pcTaskInfo->setTabText(i, text);
        }
    }
    // The TVRQMain supplies the caption and its own labels once it exists. Before that, a fixed
    // title is used.
    SetGridHeaders();
    if (m_vrqMain) {
        setWindowTitle(m_vrqMain->Caption_str());
        m_vrqMain->RetranslateLabels();
    } else {
        setWindowTitle(res(QT_TRANSLATE_NOOP("Resource", "Vorqen")));
    }
    // Comes after the loop because the control states overwrite the Logon menu text and the logon
    // status label with state-dependent text.
    SetControlStates();
}

// On a language change, the language installed in the dictionary becomes g_LangID and every text
// is reset. On a title change, the tray tooltip follows the title. m_tray is checked because it is
// created partway through build.
void TfrmMain::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        // The dictionary's language is the program's language from now on.
        g_LangID() = CurrentLangID();
        RetranslateUi();
    } else if (e->type() == QEvent::WindowTitleChange && m_tray) {
        m_tray->setToolTip(windowTitle());
    }
    TfrmBase::changeEvent(e);
}

// A second instance returns before the tray icon is shown and before TVRQMain is created, so
// m_vrqMain stays null for that window's lifetime.
void TfrmMain::FormCreate(bool firstInstance, const QStringList& /*args*/) {
    DebugLogStart(QStringLiteral("TfrmMain.FormCreate"));
    if (!firstInstance) {
        DebugLogEnd(QStringLiteral("TfrmMain.FormCreate"));
        return;
    }
    m_tray->show();
    m_pcTaskInfo->setCurrentIndex(0);
    m_vrqMain = new TVRQMain(
        this,
        [this] {
            if (RefreshBrowseLists)
                RefreshBrowseLists();
        },
        m_handler);
    m_vrqMain->OperatorLoggedOn = [this] { return m_rules.LoggedOn(); };
    m_vrqMain->LogOffOperator = [this] { m_rules.LogOffOperator(); };
    m_vrqMain->ApplyLanguage = [this](int langID) { ApplyLanguageAtStart(langID); };
    connect(m_vrqMain, &TVRQMain::PeriodicWorkChanged, this, &TfrmMain::UpdateIdleTimer);
    // The local command targets capture the TVRQMain pointer by value and call it directly. The
    // grid refresh goes through RefreshBrowseLists, which may be unset.
    TVRQMain* vrq = m_vrqMain;
    TOperatorTargets& local = m_commands.Local;
    local.CloseConnection = [vrq](const QString& id) { vrq->CloseConnection(id); };
    local.CloseAllConnections = [vrq] { vrq->CloseAllConnections(); };
    local.LogonCheck = [vrq] { vrq->LogonCheck(); };
    local.LogoffAllStations = [vrq] { vrq->LogoffAllStations(); };
    local.RefreshComputerInformation = [vrq] { vrq->RefreshComputerInformation(); };
    local.RefreshGrids = [this] {
        if (RefreshBrowseLists)
            RefreshBrowseLists();
    };
    local.CloseVRQ = [vrq](bool terminate) { vrq->CloseVRQ(terminate); };
    m_tray->setToolTip(windowTitle());
    SetControlStates();
    DebugLogEnd(QStringLiteral("TfrmMain.FormCreate"));
}

// Each operator control name is looked up first as a QAction and then as a QWidget, because menu
// actions are not widgets. A name with no matching child is skipped.
void TfrmMain::SetControlStates() {
    const TControlStates s = m_rules.ControlStates();
    for (const QString& name : TMainWindowRules::OperatorControlNames()) {
        if (auto* a = findChild<QAction*>(name))
            a->setEnabled(s.operatorControls);
        else if (auto* w = findChild<QWidget*>(name))
            w->setEnabled(s.operatorControls);
    }
    if (QWidget* w = findChild<QWidget*>(QStringLiteral("btnLogoffAll")))
        w->setVisible(s.logoffAllVisible);
    m_mnuFileChangePassword->setEnabled(s.operatorControls);
    m_mnuFileLogon->setText(s.logonMenuText);
    m_stxtLogon->setText(s.logonStatusText);
    UpdateIdleTimer();
}

// With no TVRQMain, the rules are told that periodic work is enabled. The countdown is reset only
// when the timer is not already running, so repeated calls do not extend it. When the rules say
// the timer should not run, it stops.
void TfrmMain::UpdateIdleTimer() {
    const bool runs = m_rules.IdleTimerRuns(!m_vrqMain || m_vrqMain->PeriodicWorkEnabled());
    if (runs && !UlmexETimer1->isActive()) {
        UlmexETimer1->SetSnoozeSecs(120);
        UlmexETimer1->Reset();
        UlmexETimer1->start();
    } else if (!runs) {
        UlmexETimer1->stop();
    }
}

// Runs on every tick but acts only once the snooze has expired. Stopping first makes the logoff
// happen once. The log line is written only when LogOffOperator reports a logoff.
void TfrmMain::UlmexETimer1Timer() {
    if (!UlmexETimer1->Expired())
        return;
    UlmexETimer1->stop();
    if (m_rules.LogOffOperator())
        DebugLog(QStringLiteral("Operator logged off after 120 seconds without input"));
}

void TfrmMain::showEvent(QShowEvent* e) {
    TfrmBase::showEvent(e);
    if (m_vrqMain)
        m_vrqMain->FormShow();
}

// Minimises the window after start-up unless the start-up settings ask to keep it shown. With no
// TVRQMain nothing happens.
void TfrmMain::onHideAppTimer() {
    m_hideApp->stop();
    if (m_vrqMain && !m_vrqMain->Startup().keepWindow)
        Minimize();
}

void TfrmMain::Logon() {
    m_rules.Logon();
}

// The operator is logged off even when the window is already hidden. Hiding to the tray is chosen
// only when a TrayAvailable hook exists and returns true.
void TfrmMain::Minimize() {
    m_rules.LogOffOperator();
    if (!isVisible())
        return;
    if (TrayAvailable && TrayAvailable()) {
        // A hidden top-level window leaves the task bar; the notification icon stays.
        hide();
        return;
    }
    // The missing notification area is logged once per window.
    if (!m_noTrayNoted) {
        m_noTrayNoted = true;
        DebugLog(QStringLiteral("No notification area: the window minimises to the task bar"));
    }
    showMinimized();
}

void TfrmMain::ShowFromTray() {
    // Until the start-up sequence has finished the window stays as it is: showing it would
    // open the listener before the databases are attached. It shows itself afterwards.
    if (!m_vrqMain || !m_vrqMain->Startup().startupFinished) {
        DebugLog(QStringLiteral("Show request before start-up finished: ignored"));
        return;
    }
    show();
    // Clears only the minimised bit, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

// Periodic work is paused while the question is open and resumed if the user cancels. stopService
// is read once and used both for the question and for the confirmed exit. m_closeAllowed is set
// before closing, so closeEvent accepts the close.
void TfrmMain::Exit() {
    if (m_vrqMain)
        m_vrqMain->EnablePeriodicWork(false);
    const bool stopService = GUIStopService_b();
    if (TMainWindowRules::ConfirmExit(
            TMainWindowRules::ExitStopsServer(m_commands.Remote(), stopService))) {
        m_closeAllowed = true;
        if (m_vrqMain)
            m_commands.ExitConfirmed(stopService);
        else
            close();
    } else if (m_vrqMain) {
        m_vrqMain->EnablePeriodicWork(true);
    }
}

void TfrmMain::ChangePassword() {
    m_rules.ChangePassword();
}

// Allows the close without asking. With a TVRQMain, its CloseVRQ drives the shutdown; without one,
// the window closes directly.
void TfrmMain::CloseInOrder() {
    m_closeAllowed = true;
    if (m_vrqMain)
        m_vrqMain->CloseVRQ(false);
    else
        close();
}

void TfrmMain::About() {
    ShowAboutWindow(QString(), QStringLiteral("Halvex_VRQSVC.EXE"));
}

// The ID is stored even when no translations exist, in which case the Switch Language menu is
// hidden for good. The texts are reset only when the ID differs from the current one and applying
// it succeeds.
void TfrmMain::ApplyLanguageAtStart(int langID) {
    g_LangID() = langID;
    if (!TranslationsAvailable_b()) {
        m_mnuSwitchLanguage->setVisible(false);
        return;
    }
    if (langID != CurrentLangID() && ApplyLanguage_b(langID))
        RetranslateUi();
}

// The LanguageDialog hook replaces the built-in chooser when set. Cancelling changes nothing. The
// result of ApplyLanguage_b is not checked: g_LangID takes the chosen ID either way.
void TfrmMain::SwitchLanguage() {
    int langID = g_LangID();
    const bool chosen = LanguageDialog ? LanguageDialog(langID) : ChooseLanguage_b(this, langID);
    if (!chosen)
        return;
    ApplyLanguage_b(langID);
    g_LangID() = langID;
    // The change event is posted; the texts are set now so the window never shows a mix.
    RetranslateUi();
    // halvex.ini written back as the attachment writes it, with the new LangID.
    const TAttachState& attach = g_Attach();
    TIniFile ini = HalvexIni();
    // LinkPath is written only when the attachment has one and either the ini file has none yet or
    // the attachment is not in multi-database mode.
    if (!attach.LinkPath.isEmpty() &&
        (ini.ReadString(QStringLiteral("Database"), QStringLiteral("LinkPath"), QString())
             .isEmpty() ||
         !attach.MultiDBMode))
        ini.WriteString(QStringLiteral("Database"), QStringLiteral("LinkPath"), attach.LinkPath);
    LangID_Store(langID);
    SetControlStates();
}

// Returns -1 when nothing is selected or when the selection points past the current row count.
int TfrmMain::SelectedRow(QTableWidget* grid) const {
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= grid->rowCount())
        return -1;
    return rows.first().row();
}

// A missing cell reads as empty text.
QString TfrmMain::Cell(QTableWidget* grid, int row, int column) const {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

void TfrmMain::RestartIPCheck() {
    if (m_vrqMain)
        m_vrqMain->RestartIPCheck();
}

namespace {
QString editIPAddress(const QWidget* form) {
    const auto* e = form->findChild<QLineEdit*>(QStringLiteral("EditIPAddress"));
    return e ? e->text() : QString();
}
} // namespace

// An empty station ID opens the editor for a new station. The machine type is 0, and the machine
// ID is the local one, or 0 without a TVRQMain.
void TfrmMain::AddLocalStation() {
    m_rules.OpenStationEditor(editIPAddress(this), m_vrqMain ? m_vrqMain->MachineID() : 0, 0,
                              QString());
}

void TfrmMain::EditLocalStation() {
    const int row = SelectedRow(m_sgrdThisStation);
    if (row < 0)
        return;
    m_rules.OpenStationEditor(editIPAddress(this), m_vrqMain ? m_vrqMain->MachineID() : 0, 0,
                              Cell(m_sgrdThisStation, row, kColStationID));
}

// A new system-wide entry uses machine ID 0 and machine type 1.
void TfrmMain::AddSystemStation() {
    m_rules.OpenStationEditor(editIPAddress(this), 0, 1, QString());
}

void TfrmMain::EditSystemStation() {
    const int row = SelectedRow(m_sgrdAllClientMachines);
    if (row < 0)
        return;
    // A cell that is not a number reads as type 0. Rows the rules do not allow are left alone.
    const int type = Cell(m_sgrdAllClientMachines, row, kColType).toInt();
    if (!TMainWindowRules::SystemRowAllowed(type))
        return;
    m_rules.OpenStationEditor(editIPAddress(this),
                              Cell(m_sgrdAllClientMachines, row, kColMachineID).toInt(), type,
                              Cell(m_sgrdAllClientMachines, row, kColStationID));
}

void TfrmMain::DeleteLocalStation() {
    const int row = SelectedRow(m_sgrdThisStation);
    if (row < 0)
        return;
    m_rules.DeleteLocalStation(Cell(m_sgrdThisStation, row, kColStationID),
                               m_vrqMain ? m_vrqMain->MachineID() : 0);
}

// Both numbers come from the selected row's cells. Text that is not a number becomes 0.
void TfrmMain::DeleteSystemMachine() {
    const int row = SelectedRow(m_sgrdAllClientMachines);
    if (row < 0)
        return;
    m_rules.DeleteSystemMachine(Cell(m_sgrdAllClientMachines, row, kColMachineID).toInt(),
                                Cell(m_sgrdAllClientMachines, row, kColType).toInt());
}

// There are three paths. A close that is not yet allowed is refused and turned into a queued Exit.
// The first allowed close runs the close sequence. Any later close is simply accepted.
void TfrmMain::closeEvent(QCloseEvent* e) {
    // The window is closed only through Exit: the frame's close and Alt+F4 ask Exit's question,
    // and do nothing while Exit is disabled (nobody logged on).
    if (!m_closed && !m_closeAllowed && !(m_vrqMain && m_vrqMain->CloseStamped())) {
        e->ignore();
        // Exit closes the window itself, which cannot happen inside this close.
        if (m_mnuFileExit->isEnabled() && !m_exitQueued) {
            m_exitQueued = true;
            QTimer::singleShot(0, this, Guarded("TfrmMain.FormCloseQuery:", [this] {
                                   m_exitQueued = false;
                                   if (m_mnuFileExit->isEnabled())
                                       Exit();
                               }));
        }
        return;
    }
    // The close sequence runs CloseVRQ's steps too, so the start stamp and the mutex are not
    // left behind.
    if (!m_closed) {
        // m_closed makes the close sequence run only once, even if another close arrives while
        // FormClose or processEvents is running.
        m_closed = true;
        if (m_vrqMain) {
            // The stamp step runs only when CloseVRQ has not already done it, so an ordered
            // shutdown and a direct close reach the same end state.
            if (!m_vrqMain->CloseStamped())
                m_vrqMain->CloseVRQ_Stamp(false);
            m_vrqMain->FormClose();
        }
        m_tray->hide();
        e->accept();
        // Pending events are handled before FormClosed is emitted.
        QCoreApplication::processEvents();
        Q_EMIT FormClosed();
        return;
    }
    e->accept();
}
