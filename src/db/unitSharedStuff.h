#pragma once
// Finding the site's databases and attaching them at start-up.

#include "FbConnection.h"

#include <QDialog>
#include <QString>
#include <functional>

class QWidget;
class QTimer;

extern int g_intAppInitReturnCode;
// Told when AppInit reads "\ULMEXDEBUG" (the device layer shows its debug boxes then).
extern std::function<void(bool)> DebugModeChanged;

struct TAttachState {
    QString LinkPath, MsgLinkPath, PhysicalPath, MsgPhysicalPath;
    QString ServerPathCache[2]; // main kind, messenger kind
    int ServerType = 0;         // 0 unknown, 1 through a server, 2 embedded on this computer
    bool MultiDBMode = false;
    bool DebugMode = false; // "\ULMEXDEBUG"
};
TAttachState& g_Attach();

enum TDBKind { dbkZeth = 0, dbkMSGR = 1 };

class TIniFile;
// The site as halvex.ini's [Database] names it: the folders and, where the database server sees
// them under another name, that name. Every program of the site reads it through this.
struct TSiteIniPaths {
    QString LinkPath, MsgLinkPath, PhysicalPath, MsgPhysicalPath;
};
TSiteIniPaths SiteIniPaths_Read(const TIniFile& ini);
// Opens one kind's databases in the folder (kind Zeth: main and log; kind MSGR: messenger and its
// log); throws with the reason. `opening` names the file being opened when it throws.
void SiteDatabases_Open(TDBKind kind, const QString& linkPath, const QString& physical,
                        TFbConnection& first, TFbConnection* second, bool useCache,
                        QString* opening = nullptr);

// The whole start-up attachment; false with g_intAppInitReturnCode holding the reason. The
// messenger connections are given only by the property switch of the logon window (mode 1).
bool AppInit(TFbConnection& main, TFbConnection& log, bool skipConfigRead, const QStringList& args,
             TFbConnection* msg = nullptr, TFbConnection* msgLog = nullptr, int msgrMode = 0);
// Why the last AppInit failed, on one line that names the file where there is one; empty after
// a success. What a copy without an operator reports before it ends.
QString AppInitFailure_str();
bool DatabasesAttached_b(TFbConnection& main, TFbConnection& log, TFbConnection* msg = nullptr,
                         TFbConnection* msgLog = nullptr, int msgrMode = 0);
// One kind's databases: kind Zeth opens first = main, second = log; kind MSGR first = messenger,
// second = messenger log (may be null).
bool DBConnectCheckLoop(TDBKind kind, QString& linkPath, TFbConnection& first,
                        TFbConnection* second, int msgrMode);
bool DBConnectCheckLoop(TDBKind kind, QString& linkPath, TFbConnection& main, TFbConnection& log);
// The first missing file of the kind, reported when asked; true when nothing is missing.
bool DatabaseFilesCheck_b(const QString& linkPath, TDBKind kind, bool report);
// The name under which the database server opens the file; throws EUlmex with the text.
QString HalvexInterbaseDatabasePath(TFbConnection* connection, const QString& fileName,
                                    TDBKind kind, const QString& physicalOverride, bool useCache);
QString LinkPath_Find_str(QWidget* parent, const QString& title, const QString& proposedFile);

// Database versions: the required minima and the check of the attached databases.
double VersionDatabaseGet_single(TFbConnection& db, const QString& table);
// The messenger versions are read only from the connections given (-1 otherwise).
bool VersionDatabase_SetAll_b(TFbConnection& main, TFbConnection& log, TFbConnection* msg = nullptr,
                              TFbConnection* msgLog = nullptr);
QString VersionDatabase_Check_str(bool checkMSG, bool checkMLG);
// Also sets the messenger minima (kMinimumMessengerVersion for MSG and MLG).
void SetRequiredVersions(double dat, double dsn, double log, double sys);
// The minima this program needs (DAT 3.6, DSN 3.6, LOG 1.0, SYS 4.5): every program of the site
// checks against the same ones.
void SetServerRequiredVersions();
inline constexpr double kMinimumMessengerVersion = 1.0;

// The start-up dialog: runs AppInit on its first timer tick; accepted on success.
class TfrmSplash : public QDialog {
    Q_OBJECT
public:
    TfrmSplash(TFbConnection& main, TFbConnection& log, QStringList args,
               QWidget* parent = nullptr);
    bool LogonStep = true;
    // The dialog's work: attach and load (AppInit); a failure is shown and gives false. The
    // service copy, which shows no dialog, runs it directly instead of after the paint timer.
    static bool RunSteps(TFbConnection& main, TFbConnection& log, const QStringList& args);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void tick();

    TFbConnection& m_main;
    TFbConnection& m_log;
    QStringList m_args;
    QTimer* m_timer;
};
