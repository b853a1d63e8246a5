// Renders each window of the program, as an operator would see it, to DIR/<name>.png.
// Later windows add a row to kWindows.

#include "UlmexMsgBox.h"
#include "formBase.h"
#include "formLogon.h"
#include "formMain.h"
#include "formMultiDBList.h"
#include "formPasswordChange.h"
#include "formUlmexAbout.h"
#include "formUlmexMsg.h"
#include "formVersions.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitStationScreenshots.h"
#include "unitVRQMain.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProcess>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <memory>

namespace {

using TMake = std::function<std::unique_ptr<QWidget>()>;

// The return value of MsgCatalogCompose_b is not checked, so the box is always set up from
// whatever args holds; the frmUlmexMsg_empty row passes -999999 through this same path.
std::unique_ptr<QWidget> CatalogueBox(int number, const QStringList& fields) {
    auto form = std::make_unique<TfrmUlmexMsg>();
    TUlmexMsgArgs args;
    MsgCatalogCompose_b(number, 0, fields, args);
    form->SetUp(args);
    return form;
}

// The DAT pair is the only one whose two values differ, which matches the message text passed to
// the window.
std::unique_ptr<QWidget> Versions() {
    TDatabaseVersions v;
    v.DSN = {3.6, 3.6};
    v.DAT = {3.6, 3.5};
    v.LOG = {1.0, 1.0};
    v.SYS = {4.5, 4.5};
    return std::make_unique<TfrmVersions>(
        v, QString(),
        QStringLiteral("Version 3.50 of DAT database is less than the required 3.60\r\n"), true,
        false, false);
}

// Two properties made by vrq_initdb and a folder without databases, listed in the halvex.ini of
// a temporary work folder that uses the multi-database mode.
QString MultiDBWork() {
    // Both statics live for the whole run. The immediately called lambda runs once, so vrq_initdb
    // is started at most once even though three rows of kWindows call this function. The temporary
    // folder is removed when the program ends.
    static QTemporaryDir dir;
    static const bool made = [] {
        // vrq_initdb is expected in this program's own folder. Each site gets up to 60 seconds. A
        // timeout or a nonzero exit makes made false, and every later call then returns an empty
        // path.
        FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
        const QString initdb =
            QCoreApplication::applicationDirPath() + QStringLiteral("/vrq_initdb");
        const struct {
            const char* folder;
            const char* number;
            const char* name;
        } sites[] = {{"harbour", "1", "Harbour Hotel"}, {"lodge", "2", "Hill Lodge"}};
        for (const auto& s : sites) {
            QProcess p;
            p.start(initdb, {QStringLiteral("--site"), dir.path() + u'/' + QLatin1String(s.folder),
                             QStringLiteral("--property-number"), QLatin1String(s.number),
                             QStringLiteral("--property-name"), QLatin1String(s.name)});
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                return false;
        }
        QFile ini(dir.path() + QStringLiteral("/halvex.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        // The INI uses CRLF line ends, and each LINKPATH ends with a slash. The third entry,
        // "moved", is listed but never created.
        ini.write(("[Database]\r\nUSE_MULTI_DB=Yes\r\nLINKPATH=" + dir.path() +
                   "/harbour/\r\nLINKPATH1=" + dir.path() + "/lodge/\r\nLINKPATH2=" + dir.path() +
                   "/moved/\r\n")
                      .toUtf8());
        return true;
    }();
    // These settings are applied on every call, not only inside the once-only block, because other
    // rows (MainWindowLoggedOn) point SetAppPath at another folder between calls.
    SetAppPath(dir.path());
    SetServerRequiredVersions();
    g_Attach().MultiDBMode = true;
    g_Attach().LinkPath = dir.path() + QStringLiteral("/harbour/");
    return made ? dir.path() : QString();
}

std::unique_ptr<QWidget> MultiDBList(bool messenger) {
    const QString work = MultiDBWork();
    auto form = std::make_unique<TfrmMultiDBList>(nullptr, work + QStringLiteral("/halvex.ini"));
    form->rbMSGRDatabase->setChecked(messenger);
    form->SelectNumber(messenger ? 0 : 2);
    return form;
}

std::unique_ptr<QWidget> LogonMultiDB() {
    // Called only for its settings; the path it returns is not needed. The logon window is then
    // built with the multi-database mode already on.
    MultiDBWork();
    return std::make_unique<TfrmLogon>(nullptr, QStringLiteral("ADMIN"), 1);
}

// The main window with the administrator logged on, two connections and a few stations; its
// settings go to a temporary work folder.
std::unique_ptr<QWidget> MainWindowLoggedOn(int page) {
    // One work folder is shared by both frmMain rows; each call gets a fresh TfrmMain.
    static QTemporaryDir work;
    SetAppPath(work.path());
    auto form = std::make_unique<TfrmMain>();
    // The operator and housekeeping hooks below are replaced with fixed answers after FormCreate
    // and before any of the refresh calls that follow it run.
    form->FormCreate(true, {});
    TfrmMain* f = form.get();
    TOperatorServices& op = f->Rules().Operator;
    op.CurrentUserID = [] { return 1; };
    op.IsAdministrator = [] { return true; };
    op.LoggedOnName = [] { return QStringLiteral("Site Administrator"); };
    TVRQMain* vrq = f->VRQMain();
    vrq->LocalAddresses = [] { return QStringList{QStringLiteral("192.168.10.20")}; };
    vrq->Housekeeping.MachineID_Get = [](const QString&) { return 3; };
    // The current address is fixed, no preferred address is given, and the hook reports success.
    vrq->Housekeeping.ReadIPAddresses = [](int, QString* current, QString* preferred) {
        *current = QStringLiteral("192.168.10.20");
        preferred->clear();
        return true;
    };
    // Replaces the grid refresh with fixed rows: 2 rows of 5 cells for this station and 4 rows of
    // 6 cells for all machines. The captured f stays valid because the form owns this hook.
    f->RefreshBrowseLists = [f] {
        const QList<QStringList> local = {{"ST01", "1", "9600", "9600", ""},
                                          {"ST02", "2", "9600", "9600", "ACR120"}};
        const QList<QStringList> all = {{"NE01", "ENC-LOBBY", "1", "192.168.10.41", "1", "12"},
                                        {"ST01", "FRONTDESK", "1", "192.168.10.20", "0", "3"},
                                        {"ST02", "FRONTDESK", "2", "192.168.10.20", "0", "3"},
                                        {"TIME", "FRONTDESK", "100", "192.168.10.20", "0", "3"}};
        f->SetGridHeaders();
        for (const auto& [grid, rows] :
             {std::pair{f->ThisStationGrid(), local}, std::pair{f->AllClientMachinesGrid(), all}}) {
            // The row count is set before the cells are filled, and each cell gets a new item
            // owned by the grid.
            grid->setRowCount(int(rows.size()));
            for (int r = 0; r < rows.size(); ++r)
                for (int c = 0; c < rows[r].size(); ++c)
                    grid->setItem(r, c, new QTableWidgetItem(rows[r][c]));
            grid->horizontalHeader()->setVisible(true);
        }
    };
    vrq->RefreshComputerInformation();
    f->findChild<QLineEdit*>(QStringLiteral("EditPort"))->setText(QStringLiteral("6669"));
    f->findChild<QLineEdit*>(QStringLiteral("txtIPCPort"))->setText(QStringLiteral("13264"));
    f->findChild<QListWidget*>(QStringLiteral("ClientListBox"))
        ->addItems({QStringLiteral("7F3A0C10L"), QStringLiteral("7F3A0D48")});
    vrq->ShowListening();
    f->findChild<QLabel*>(QStringLiteral("lblStarted"))
        ->setText(QStringLiteral("12/12/2026 08:15:02"));
    vrq->RefreshDBFlagLabel();
    // Called after every value above is set, so the control states reflect them. Then the tab
    // given by page is chosen: 0 for the status row, 1 for the settings row.
    f->SetControlStates();
    f->findChild<QTabWidget*>(QStringLiteral("pcTaskInfo"))->setCurrentIndex(page);
    return form;
}

// The password window in one of its modes (the rules outlive every window of the run).
std::unique_ptr<QWidget> PasswordChange(int mode) {
    // The form is given r, so these rules are kept in statics, one per mode. mode indexes the
    // array directly and must be 0, 1 or 2, as the three frmPasswordChange rows pass.
    static TPasswordChange rules[3];
    TPasswordChange& r = rules[mode];
    r.Mode = mode;
    r.strUserID = QStringLiteral("ANNA");
    auto form = std::make_unique<TfrmPasswordChange>(nullptr, r);
    // Only the change mode shows an error text in the picture.
    if (mode == pcmChange)
        form->lblError->setText(QStringLiteral(
            "Your password must contain at least 2 alpha characetrs and at least 2 numeric "
            "characetrs."));
    return form;
}

// Rendered in this order, each make called once. The name becomes the PNG file name. Because the
// rows share state (the work folders, the app path), changing their order can change what a window
// shows.
const struct {
    const char* name;
    TMake make;
} kWindows[] = {
    {"frmUlmexMsg_184",
     [] {
         return CatalogueBox(
             184, {QStringLiteral("3"), QStringLiteral("ENCODER"), QStringLiteral("ENCODER")});
     }},
    {"frmUlmexMsg_198",
     [] {
         return CatalogueBox(
             198, {QStringLiteral("ST01"), QStringLiteral("ENCODER"), QStringLiteral("ENCODER")});
     }},
    {"frmUlmexMsg_161", [] { return CatalogueBox(161, {QStringLiteral("ST01")}); }},
    {"frmUlmexMsg_0",
     [] {
         // Number 0 takes its title and texts from the fields themselves, unlike the other
         // catalogue numbers here.
         return CatalogueBox(0, {QString(), QStringLiteral("Error - Com Open"),
                                 QStringLiteral("Invalid Port Number!")});
     }},
    {"frmUlmexMsg_89250", [] { return CatalogueBox(89250, {}); }},
    {"frmUlmexMsg_empty", [] { return CatalogueBox(-999999, {}); }},
    {"frmBase", [] { return std::make_unique<TfrmBase>(); }},
    {"frmBaseDialog", [] { return std::make_unique<TfrmBaseDialog>(); }},
    {"frmBaseDialogTimeOut", [] { return std::make_unique<TfrmBaseDialogTimeOut>(); }},
    {"frmBaseEdit", [] { return std::make_unique<TfrmBaseEdit>(); }},
    {"frmVersions", [] { return Versions(); }},
    {"frmMain_status", [] { return MainWindowLoggedOn(0); }},
    {"frmMain_settings", [] { return MainWindowLoggedOn(1); }},
    {"frmUlmexAbout",
     [] {
         return std::make_unique<TfrmUlmexAbout>(QString(), QStringLiteral("Halvex_VRQSVC.EXE"));
     }},
    {"frmLogon", [] { return std::make_unique<TfrmLogon>(nullptr, QStringLiteral("ADMIN"), 1); }},
    {"frmLogon_multidb", [] { return LogonMultiDB(); }},
    {"frmMultiDBList", [] { return MultiDBList(false); }},
    {"frmMultiDBList_messenger", [] { return MultiDBList(true); }},
    {"frmPasswordChange_0", [] { return PasswordChange(pcmFirstPassword); }},
    {"frmPasswordChange_1", [] { return PasswordChange(pcmExpired); }},
    {"frmPasswordChange_2", [] { return PasswordChange(pcmChange); }},
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvex Vorqen"));
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: vrq_screenshots DIR\n";
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        err << "cannot create " << dir << "\n";
        return 1;
    }
    int failures = 0;
    // For each window: show it, let the event loop lay it out and paint it before grab, then save
    // the picture. A failed save is counted and the loop goes on; the window is destroyed at the
    // end of each pass.
    for (const auto& w : kWindows) {
        std::unique_ptr<QWidget> window = w.make();
        window->show();
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(QLatin1String(w.name) + QStringLiteral(".png"));
        if (!window->grab().save(file)) {
            err << "cannot write " << file << "\n";
            ++failures;
        }
        window->hide();
    }
    // The station windows follow, with the same steps; their names are already QStrings.
    for (const TStationScreenshot& w : StationScreenshots()) {
        std::unique_ptr<QWidget> window = w.make();
        window->show();
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(w.name + QStringLiteral(".png"));
        if (!window->grab().save(file)) {
            err << "cannot write " << file << "\n";
            ++failures;
        }
        window->hide();
    }
    // One failed picture is enough to make the exit code 1, even though all the other files are
    // written.
    return failures == 0 ? 0 : 1;
}
