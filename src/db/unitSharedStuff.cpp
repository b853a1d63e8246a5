/*
 * Attaches a site's databases at start-up. AppInit merges the link and physical paths from the INI
 * into the shared attach state, and DatabasesAttached_b runs DBConnectCheckLoop for the main/log
 * pair and, depending on the mode and the property configuration, the messenger pair.
 * SiteDatabases_Open turns each locally mounted file name into a server-side database name through
 * HalvexInterbaseDatabasePath, which probes and caches the server type and prefix. While a
 * TFailureCollector is alive, noteFailure keeps the first failure reason for AppInitFailure_str,
 * and exit codes are written to g_intAppInitReturnCode. The version tables are then read and
 * compared with the required minimums, and the splash dialog runs AppInit from a timer once it is
 * shown.
 */
#include "unitSharedStuff.h"

#include "IniFile.h"
#include "MappedDrives.h"
#include "UlmexMsgBox.h"
#include "formVersions.h"
#include "unitPropertyConfigSettings.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

// Stays 0 on success; the connect loop and AppInit set a distinct value for each way start-up
// stops, and AppInit writes 10 only when nothing was set before.
int g_intAppInitReturnCode = 0;
// Called by AppInit with the parsed debug flag, but only if something has assigned it.
std::function<void(bool)> DebugModeChanged;

namespace {

// Looks the text up in the "Resource" translation context; Qt returns the source text when there
// is no translation.
QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// Example, untranslated: where "X" and text "boom" give "X: An error occurred: \r\nboom\r\n".
QString errorOccurred(const QString& where, const QString& text) {
    return res("%s: An error occurred: ").replace(QStringLiteral("%s"), where) +
           QStringLiteral("\r\n") + text + QStringLiteral("\r\n");
}

void reportError(const QString& text) {
    MsgCatalogBox(0, 0, {QString(), QString(), text});
}

// Paths keep "/" inside; "\" and "//" forms are accepted as well.
QString slashed(QString p) {
    // Windows-style names from a site's halvex.ini ("\\SRV\Share\...") work as well.
    return p.trimmed().replace(u'\\', u'/');
}

// An empty path stays empty, so "no folder set" is not turned into "/"; "C:/db" becomes "C:/db/".
QString withTrailingSlash(const QString& p) {
    if (p.isEmpty())
        return p;
    return p.endsWith(u'/') || p.endsWith(u'\\') ? p : p + u'/';
}

const char* const kMainFile = "halvexdatav2.GDB";
const char* const kLogFile = "halvexlogv2.GDB";
const char* const kMsgrFile = "halvexmsgrV2.GDB";
const char* const kMsgrLogFile = "HalvexMsgrLogV2.GDB";
const char* const kInfoFile = "NetworkInfo.INI";

QString g_appInitFailure;
// Gates noteFailure, so failures outside AppInit are not recorded.
bool g_appInitRunning = false;

// The first reason found while AppInit runs is kept: later steps (the prompt after a missing
// file) only follow from it.
void noteFailure(const QString& why) {
    if (g_appInitRunning && g_appInitFailure.isEmpty())
        g_appInitFailure = why.simplified();
}

// Clears the previous reason and enables recording for AppInit's scope; the destructor switches
// recording off even if AppInit throws.
struct TFailureCollector {
    TFailureCollector() {
        g_appInitFailure.clear();
        g_appInitRunning = true;
    }
    ~TFailureCollector() { g_appInitRunning = false; }
    TFailureCollector(const TFailureCollector&) = delete;
    TFailureCollector& operator=(const TFailureCollector&) = delete;
};

} // namespace

QString AppInitFailure_str() {
    return g_appInitFailure;
}

// Function-local static built on first use, so every function here sees the same state.
TAttachState& g_Attach() {
    static TAttachState s;
    return s;
}

// Looks in the locally mounted folder; dbkZeth needs the main, log and info files, and any other
// kind needs the messenger and info files. The first missing file is recorded and, if asked,
// reported, and the check stops there.
bool DatabaseFilesCheck_b(const QString& linkPath, TDBKind kind, bool report) {
    const QString folder = withTrailingSlash(slashed(LocalMountPath(slashed(linkPath))));
    const QStringList files = kind == dbkZeth
                                  ? QStringList{QLatin1String(kMainFile), QLatin1String(kLogFile),
                                                QLatin1String(kInfoFile)}
                                  : QStringList{QLatin1String(kMsgrFile), QLatin1String(kInfoFile)};
    for (const QString& f : files) {
        if (!QFileInfo::exists(folder + f)) {
            noteFailure(folder + f + QStringLiteral(" does not exist"));
            if (report)
                UlmexMsgBox(
                    QString(),
                    res("%1:s does not exist!").replace(QStringLiteral("%1:s"), folder + f) +
                        QStringLiteral("\r\n"),
                    QString(), false, 0, UlmexMB_ICONERROR);
            return false;
        }
    }
    return true;
}

// With useCache and a filled cache, returns the cached prefix plus the file name at once.
// Otherwise it walks up from the file's folder to the one holding the info file, takes the server
// from a UNC base or this computer's name, and reads the physical path from the info file unless
// an override is given. It then builds the prefix, probing the server type if none is known yet.
QString HalvexInterbaseDatabasePath(TFbConnection* connection, const QString& fileName,
                                    TDBKind kind, const QString& physicalOverride, bool useCache) {
    TAttachState& st = g_Attach();
    // A reference into the per-kind slot, so assignments below update the shared state.
    QString& cache = st.ServerPathCache[kind];
    const QString full = slashed(fileName);
    const int cut = full.lastIndexOf(u'/');
    const QString file = full.mid(cut + 1);
    // When there is no slash, cut is -1, so the folder is empty and the whole name is the file.
    QString folder = full.left(cut < 0 ? 0 : cut);
    if (useCache && !cache.isEmpty())
        return cache + file;
    try {
        QString error;
        QString prefix;
        try {
            // The files are read where this computer mounts them; the share's own name only
            // serves for the server name.
            folder = slashed(LocalMountPath(slashed(folder)));
            // A bare "/" is kept so the walk below still has a root.
            while (folder.size() > 1 && folder.endsWith(u'/'))
                folder.chop(1);
            QString base = folder;
            QString subPath;
            if (physicalOverride.trimmed().isEmpty()) {
                QString probe = folder;
                // Example: folder "//srv/share/a/b" with the info file in "//srv/share/a" gives
                // base "//srv/share/a" and subPath "/b".
                for (;;) {
                    if (QFileInfo::exists(probe + u'/' + QLatin1String(kInfoFile))) {
                        base = probe;
                        break;
                    }
                    const int up = probe.lastIndexOf(u'/');
                    // A UNC path stops at its share; a local path at the root.
                    if (up <= 0 ||
                        (probe.startsWith(QStringLiteral("//")) && probe.indexOf(u'/', 2) == up &&
                         up == probe.lastIndexOf(u'/'))) {
                        throw EUlmex(
                            res("%1:s does not exist!")
                                .replace(QStringLiteral("%1:s"), QLatin1String(kInfoFile)));
                    }
                    // Removed components are prepended, so subPath keeps their original order.
                    subPath = probe.mid(up) + subPath;
                    probe = probe.left(up);
                }
            }
            QString server;
            const QString mappedBase = slashed(ExpandMappedPath(base));
            if (mappedBase.startsWith(QStringLiteral("//"))) {
                const int next = mappedBase.indexOf(u'/', 2);
                // next == 2 means "///...", a UNC path with an empty server name.
                if (next < 0 || next == 2)
                    throw EUlmex(res("Error") + u' ' + mappedBase + QStringLiteral(" is invalid"));
                server = mappedBase.mid(2, next - 2);
            } else {
                // A base that is not UNC is taken as a disk on this computer.
                server = ComputerName_str();
            }
            QString physical = physicalOverride.trimmed();
            if (physical.isEmpty())
                physical = TIniFile(base + u'/' + QLatin1String(kInfoFile))
                               .ReadString(QStringLiteral("PathInfo"),
                                           QStringLiteral("PhysicalPath"), QString())
                               .trimmed();
            if (physical.isEmpty())
                throw EUlmex(QStringLiteral("PathInfo/PhysicalPath not set"));
            // The server side keeps the separator style of its own physical path.
            const bool windowsServer =
                physical.contains(u'\\') || (physical.size() >= 2 && physical[1] == u':');
            const QChar sep = windowsServer ? u'\\' : u'/';
            // Trailing separators are removed, but a lone "/" is kept.
            while (physical.endsWith(u'\\') || (physical.endsWith(u'/') && physical.size() > 1))
                physical.chop(1);
            QString sub = subPath;
            sub.replace(u'/', sep);
            if (st.ServerType == 0 && !connection)
                throw EUlmex(QStringLiteral("Server Type not set/SQLConnection=nil"));
            if (st.ServerType == 0 && file.isEmpty())
                throw EUlmex(QStringLiteral("Server Type not set/strFilename=\"\""));
            const bool thisComputer =
                server.compare(ComputerName_str(), Qt::CaseInsensitive) == 0 ||
                server == QStringLiteral("localhost") || server == QStringLiteral("127.0.0.1");
            // Example: server "srv", physical "D:\Data", sub "\b", type 1 gives "srv:D:\Data\b\".
            auto nameFor = [&](int type) {
                // Type 2 opens the file in-process; it only fits a server that is this computer.
                if (type == 2)
                    return physical + sub + sep;
                // A database server on this computer is reached over loopback.
                return (thisComputer ? QStringLiteral("127.0.0.1") : server) + u':' + physical +
                       sub + sep;
            };
            if (st.ServerType == 0) {
                // Type 1 is tried first. The first type that opens is kept in the shared state, so
                // later calls skip the probe.
                for (int type : {1, 2}) {
                    if (type == 2 && !thisComputer)
                        continue;
                    st.ServerType = type;
                    try {
                        // Each probe only opens and closes; the caller sets the real database name
                        // afterwards.
                        connection->Close();
                        connection->SetDatabase(nameFor(type) + file);
                        connection->Open();
                        connection->Close();
                        break;
                    } catch (const std::exception& e) {
                        DebugLog(QStringLiteral("Server type %1 probe: ").arg(type) +
                                 ExceptionText(e));
                        // Reset so that if both types fail, the check below throws.
                        st.ServerType = 0;
                    }
                }
            }
            if (st.ServerType == 0)
                throw EUlmex(QStringLiteral("Cannot determine WinX/98 server type"));
            prefix = nameFor(st.ServerType);
        } catch (const EUlmex&) {
            throw;
        } catch (const std::exception& e) {
            throw EUlmex(errorOccurred(
                QStringLiteral("unitSharedStuff.HalvexInterbaseDatabasePath"), ExceptionText(e)));
        }
        // The cache is filled only after success, and the outer catch empties it on any failure,
        // so the next call resolves again.
        if (useCache)
            cache = prefix;
        return prefix + file;
    } catch (...) {
        if (useCache)
            cache.clear();
        throw;
    }
}

// Returns the chosen file's folder with a trailing slash, or empty when unattended, cancelled, or
// on an exception.
QString LinkPath_Find_str(QWidget* parent, const QString& title, const QString& proposedFile) {
    try {
        if (UnattendedMode_b())
            return {};
        const QString chosen = QFileDialog::getOpenFileName(
            parent, title, proposedFile, res("Database files") + QStringLiteral(" (*.gdb *.GDB)"));
        if (chosen.isEmpty())
            return {};
        return withTrailingSlash(QFileInfo(chosen).absolutePath());
    } catch (const std::exception& e) {
        reportError(
            errorOccurred(QStringLiteral("unitSharedStuff.LinkPath_Find_str"), ExceptionText(e)));
        return {};
    }
}

// Loops for at most 100 rounds. An empty linkPath leads to dialogs and a file picker; a non-empty
// one is checked for files and then opened. Opening ends the loop whether or not it succeeds, and
// only success returns true. When files are missing, messenger mode 0 stops with code 13; every
// other case sets 14 and clears the path, so the next round prompts again.
bool DBConnectCheckLoop(TDBKind kind, QString& linkPath, TFbConnection& first,
                        TFbConnection* second, int msgrMode) {
    DebugLogStart(QStringLiteral("DBConnectCheckLoop begin"));
    const QString kindName = kind == dbkZeth ? QStringLiteral("Zeth") : QStringLiteral("MSGR");
    bool ok = false;
    try {
        for (int round = 0; round < 100; ++round) {
            if (linkPath.trimmed().isEmpty()) {
                noteFailure(
                    QStringLiteral("no database folder is set ([Database] ") +
                    (kind == dbkZeth ? QStringLiteral("LinkPath") : QStringLiteral("MsgLinkPath")) +
                    QStringLiteral(" in ") + HalvexIniPath() + u')');
                // Outside mode 2, messenger first asks whether to keep searching; declining sets
                // 12.
                if (kind == dbkMSGR && msgrMode != 2 &&
                    UlmexMsgBox(QString(),
                                kindName +
                                    QStringLiteral(":DatabasesAttached_b:Database link path=\"\".  "
                                                   "Would you like to continue to search for the "
                                                   "Messenger link path?"),
                                QString(), false, 0, UlmexMB_IconQuestion, Ulmex_DefaultButton1,
                                UlmexMB_OKCancel) != 1) {
                    g_intAppInitReturnCode = 12;
                    break;
                }
                const QString prompt =
                    (kind == dbkZeth ? res("A link to has not been defined to access LAN based "
                                           "tables. Please find "
                                           "and select the LAN based tables.")
                                     : res("A link to has not been defined to the Messenger "
                                           "database. Please find "
                                           "and select the Messenger database.")) +
                    QStringLiteral(" (") + kindName + u')';
                if (UlmexMsgBox(QString(), prompt, QString(), false, 0, UlmexMB_IconQuestion,
                                Ulmex_DefaultButton1, UlmexMB_OKCancel) != 1) {
                    g_intAppInitReturnCode = kind == dbkZeth ? 14 : 13;
                    break;
                }
                const QString found =
                    LinkPath_Find_str(nullptr,
                                      kind == dbkZeth ? res("Find Halvex LAN Database")
                                                      : res("Find Halvex Messenger Database"),
                                      QLatin1String(kind == dbkZeth ? kMainFile : kMsgrFile));
                // A cancelled picker ends the loop without changing the return code.
                if (found.isEmpty())
                    break;
                // Kept as this computer sees it: a share's name is not a path here; the
                // database name still gets the server side from the mount.
                linkPath = withTrailingSlash(found);
            }
            // Missing files are always reported for the main databases, but for messenger only in
            // modes 1 and 2.
            const bool report = kind == dbkZeth || msgrMode == 1 || msgrMode == 2;
            if (DatabaseFilesCheck_b(linkPath, kind, report)) {
                QString opening;
                try {
                    const TAttachState& st = g_Attach();
                    // Passes useCache true, so the resolved server prefix is reused by later opens
                    // of this kind.
                    SiteDatabases_Open(kind, linkPath,
                                       kind == dbkZeth ? st.PhysicalPath : st.MsgPhysicalPath,
                                       first, second, true, &opening);
                    ok = true;
                } catch (const std::exception& e) {
                    noteFailure(opening + QStringLiteral(" cannot be opened: ") + ExceptionText(e));
                    if (kind == dbkZeth)
                        DebugLog(QStringLiteral("DBConnectCheckLoop 3 exception"));
                    reportError(errorOccurred(QStringLiteral("unitSharedStuff.DatabasesAttached_b"),
                                              ExceptionText(e)));
                }
                // An open failure is reported once and not retried with another path.
                break;
            }
            if (kind == dbkMSGR && msgrMode == 0) {
                g_intAppInitReturnCode = 13;
                break;
            }
            g_intAppInitReturnCode = 14;
            // Cleared so the next round goes through the prompts.
            linkPath.clear();
        }
    } catch (const std::exception& e) {
        DebugLog(ExceptionText(e));
        noteFailure(ExceptionText(e));
        g_intAppInitReturnCode = 98;
        ok = false;
    }
    DebugLogEnd(QStringLiteral("DBConnectCheckLoop"));
    return ok;
}

// The main/log pair variant, with messenger mode 0.
bool DBConnectCheckLoop(TDBKind kind, QString& linkPath, TFbConnection& main, TFbConnection& log) {
    return DBConnectCheckLoop(kind, linkPath, main, &log, 0);
}

namespace {
// Messenger databases belong to a property whose configuration names messenger as its EMS.
bool usesMessenger(TFbConnection& main) {
    // A failed query is logged and treated as not using messenger.
    try {
        const TRowSet r = main.Query(QStringLiteral("Select * from PROPERTYCONFIG"));
        for (int i = 0; i < r.RowCount(); ++i)
            if (r.Int(i, QStringLiteral("IDXEMSID")) == 3)
                return true;
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("PROPERTYCONFIG: ") + ExceptionText(e));
    }
    return false;
}
} // namespace

// Returns true only when the main pair opened, the version check is clean, and messenger either
// succeeded or was not required.
bool DatabasesAttached_b(TFbConnection& main, TFbConnection& log, TFbConnection* msg,
                         TFbConnection* msgLog, int msgrMode) {
    DebugLogStart(QStringLiteral("DatabasesAttached_b"));
    TAttachState& st = g_Attach();
    // Normalised with a trailing slash, so the comparison below also counts an added slash as a
    // change and stores it.
    QString link = withTrailingSlash(st.LinkPath.trimmed());
    QString msgLink = withTrailingSlash(st.MsgLinkPath.trimmed());
    const bool ok = DBConnectCheckLoop(dbkZeth, link, main, &log, msgrMode);
    bool result = false;
    if (ok) {
        if (link != st.LinkPath) {
            DebugLog(QStringLiteral("Zeth link path changed to ") + link);
            st.LinkPath = link;
        }
        bool msgrOk = true;
        // Example: mode 0 with an empty MsgLinkPath never attaches messenger; mode 1 on a
        // messenger property does, and prompts if the path is empty.
        const bool wanted =
            msgrMode == 2 || (usesMessenger(main) && (msgrMode != 0 || !msgLink.isEmpty()));
        if (wanted && msg) {
            if (DBConnectCheckLoop(dbkMSGR, msgLink, *msg, msgLog, msgrMode)) {
                if (msgLink != st.MsgLinkPath)
                    DebugLog(QStringLiteral("Msgr link path changed to ") + msgLink);
                st.MsgLinkPath = msgLink;
            } else {
                // Only mode 2 needs them; otherwise the property goes on without messenger.
                msgrOk = msgrMode != 2;
                // Nulled so the version read and check skip the messenger databases.
                msg = nullptr;
                msgLog = nullptr;
            }
        } else {
            msg = nullptr;
            msgLog = nullptr;
        }
        VersionDatabase_SetAll_b(main, log, msg, msgLog);
        const QString problems = VersionDatabase_Check_str(msg != nullptr, msgLog != nullptr);
        // Version problems set code 11 and show the versions window, and the result stays false.
        if (!problems.isEmpty()) {
            ShowVersionsWindow(QString(), false, false, msg != nullptr);
            DebugLog(QStringLiteral("Version check: ") + problems);
            noteFailure(QStringLiteral("database versions: ") + problems);
            g_intAppInitReturnCode = 11;
        } else {
            result = msgrOk;
        }
    }
    DebugLogEnd(QStringLiteral("DatabasesAttached_b"));
    return result;
}

// Missing keys read as empty strings, and all values are trimmed.
TSiteIniPaths SiteIniPaths_Read(const TIniFile& ini) {
    auto read = [&](const char* key) {
        return ini.ReadString(QStringLiteral("Database"), QLatin1String(key), QString()).trimmed();
    };
    return {read("LinkPath"), read("MsgLinkPath"), read("PhysicalPath"), read("MsgPhysicalPath")};
}

void SiteDatabases_Open(TDBKind kind, const QString& linkPath, const QString& physical,
                        TFbConnection& first, TFbConnection* second, bool useCache,
                        QString* opening) {
    QString name;
    const QString folder = withTrailingSlash(slashed(linkPath));
    // Closed first because the database name changes below.
    first.Close();
    name = folder + QLatin1String(kind == dbkZeth ? kMainFile : kMsgrFile);
    // Holds the name being attempted, so the caller can say which file failed.
    if (opening)
        *opening = name;
    first.SetDatabase(HalvexInterbaseDatabasePath(&first, name, kind, physical, useCache));
    first.Open();
    if (second) {
        second->Close();
        name = folder + QLatin1String(kind == dbkZeth ? kLogFile : kMsgrLogFile);
        if (opening)
            *opening = name;
        second->SetDatabase(
            HalvexInterbaseDatabasePath(second, name, kind, physical, useCache && kind == dbkZeth));
        second->Open();
    }
}

// Order: start failure collection, read and write back the INI, set the debug flag, attach, write
// back changed paths, read the configuration, then close main.
bool AppInit(TFbConnection& main, TFbConnection& log, bool skipConfigRead, const QStringList& args,
             TFbConnection* msg, TFbConnection* msgLog, int msgrMode) {
    DebugLogStart(QStringLiteral("AppInit"));
    const TFailureCollector collector;
    TAttachState& st = g_Attach();
    const QString iniPath = HalvexIniPath();
    TIniFile ini(iniPath);
    if (!QFileInfo::exists(iniPath)) {
        UlmexMsgBox(QString(),
                    QStringLiteral("Warning\r\nINI file not found. Default values will be used."),
                    QString());
    }
    const TSiteIniPaths fromIni = SiteIniPaths_Read(ini);
    // In MultiDBMode, paths already in the state win; otherwise the INI value replaces them.
    auto take = [&](QString& value, const QString& inIni) {
        if (value.isEmpty() || !st.MultiDBMode)
            value = inIni;
    };
    take(st.LinkPath, fromIni.LinkPath);
    take(st.MsgLinkPath, fromIni.MsgLinkPath);
    take(st.PhysicalPath, fromIni.PhysicalPath);
    take(st.MsgPhysicalPath, fromIni.MsgPhysicalPath);
    const QString langID =
        ini.ReadString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("-1"));
    // A key is written when its value is non-empty and either the INI has none, MultiDBMode is
    // off, or, when forced, a non-empty earlier path was changed by the attach.
    auto writeBack = [&](bool force, const QString& linkBefore, const QString& msgBefore) {
        if (!QFileInfo::exists(iniPath))
            UlmexMsgBox(QString(),
                        QStringLiteral("Warning\r\nINI file not found. One will be created."),
                        QString());
        auto writeLink = [&](const char* key, const QString& value, const QString& before) {
            const QString inFile =
                ini.ReadString(QStringLiteral("Database"), QLatin1String(key), QString());
            if (!value.isEmpty() && (inFile.isEmpty() || !st.MultiDBMode ||
                                     (force && !before.isEmpty() && before != value)))
                ini.WriteString(QStringLiteral("Database"), QLatin1String(key), value);
        };
        writeLink("LinkPath", st.LinkPath, linkBefore);
        writeLink("MsgLinkPath", st.MsgLinkPath, msgBefore);
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), langID);
    };
    // This first pass also writes LangID, which is stored as "-1" when the INI lacks it.
    writeBack(false, QString(), QString());
    // Snapshots taken before attaching, so the forced write-back can see whether the connect loop
    // changed the paths.
    const QString linkBefore = st.LinkPath;
    const QString msgBefore = st.MsgLinkPath;
    // Matched as a whole argument and case-sensitively.
    st.DebugMode = args.contains(QStringLiteral("\\ULMEXDEBUG"));
    if (DebugModeChanged)
        DebugModeChanged(st.DebugMode);

    bool ok = DatabasesAttached_b(main, log, msg, msgLog, msgrMode);
    if (ok) {
        writeBack(true, linkBefore, msgBefore);
    } else {
        UlmexMsgBox(QStringLiteral("Error - AppInit"),
                    QStringLiteral("Databases Attached Failed!\r\nProgram Halted"), QString(),
                    false, 0, UlmexMB_ICONERROR);
        if (g_intAppInitReturnCode == 0)
            g_intAppInitReturnCode = 10;
    }
    if (ok && !skipConfigRead) {
        ok = GlobalPropertyConfig_Get(main) && GlobalRFID_LayoutInfo_Get(main);
        if (!ok)
            noteFailure(main.Database() +
                        QStringLiteral(": the configuration record cannot be read"));
    }
    // On success, reasons from earlier steps are cleared; on failure, the first recorded reason
    // wins over this generic one.
    if (ok)
        g_appInitFailure.clear();
    else
        noteFailure(QStringLiteral("the databases cannot be attached"));
    // The main connection is opened around each operation; nothing stays attached meanwhile.
    main.Close();
    DebugLogEnd(QStringLiteral("AppInit"));
    return ok;
}

// ---- Versions ---------------------------------------------------------------------------

void SetServerRequiredVersions() {
    SetRequiredVersions(3.6, 3.6, 1.0, 4.5);
}

void SetRequiredVersions(double dat, double dsn, double log, double sys) {
    TDatabaseVersions& v = g_DatabaseVersions();
    v.DAT.Minimum = dat;
    v.DSN.Minimum = dsn;
    v.LOG.Minimum = log;
    v.SYS.Minimum = sys;
    // The archive minimum follows the log minimum.
    v.ARCH.Minimum = log;
    // With 0 every messenger property would count as needing an update.
    v.MSG.Minimum = kMinimumMessengerVersion;
    v.MLG.Minimum = kMinimumMessengerVersion;
    SetVersionCheck(&VersionDatabase_Check_str);
}

// Returns -1 for an empty table, a null value or a failed query; otherwise the value is rounded to
// four decimals, so 3.5999999 becomes 3.6.
double VersionDatabaseGet_single(TFbConnection& db, const QString& table) {
    try {
        const TRowSet r = db.Query(QStringLiteral("Select * From ") + table);
        if (r.IsEmpty() || r.Value(0, QStringLiteral("sngVersion")).isNull())
            return -1;
        return std::round(r.Double(0, QStringLiteral("sngVersion")) * 10000.0) / 10000.0;
    } catch (const std::exception& e) {
        MsgCatalogBox(0, 0,
                      {QString(), QString(),
                       errorOccurred(QStringLiteral("formVersions.VersionDatabaseGet_single"),
                                     ExceptionText(e))});
        return -1;
    }
}

bool VersionDatabase_SetAll_b(TFbConnection& main, TFbConnection& log, TFbConnection* msg,
                              TFbConnection* msgLog) {
    TDatabaseVersions& v = g_DatabaseVersions();
    v.DSN.Actual = VersionDatabaseGet_single(main, QStringLiteral("Version_DSN"));
    v.DAT.Actual = VersionDatabaseGet_single(main, QStringLiteral("Version_DAT"));
    v.SYS.Actual = VersionDatabaseGet_single(main, QStringLiteral("Version_SYS"));
    v.LOG.Actual = VersionDatabaseGet_single(log, QStringLiteral("Version_LOG"));
    // Without a messenger connection the version is -1, which the check reports as invalid only
    // when that row is included.
    v.MSG.Actual = msg ? VersionDatabaseGet_single(*msg, QStringLiteral("Version_MSG")) : -1;
    v.MLG.Actual = msgLog ? VersionDatabaseGet_single(*msgLog, QStringLiteral("Version_MLG")) : -1;
    // Always -1 here, so the check skips the archive row.
    v.ARCH.Actual = -1;
    return true;
}

// Produces one CRLF-terminated line per failing database; an empty string means every checked
// database passes.
QString VersionDatabase_Check_str(bool checkMSG, bool checkMLG) {
    QString out;
    try {
        const TDatabaseVersions& v = g_DatabaseVersions();
        struct Row {
            const TDatabaseVersion* ver;
            const char* invalid;
            const char* less;
            bool arch;
        };
        std::vector<Row> rows = {
            {&v.DSN, " of DSN database is invalid", " of DSN database is less than the required ",
             false},
            {&v.DAT, " of DAT database is invalid", " of DAT database is less than the required ",
             false},
            {&v.LOG, " of LOG database is invalid", " of LOG database is less than the required ",
             false},
            {&v.SYS, " of SYS database is invalid", " of SYS database is less than the required ",
             false},
            {&v.ARCH, " of one or more ARCHIVE databases are invalid",
             " of one ore more ARCHIVE databases are less than the required ", true},
        };
        if (checkMSG)
            rows.push_back({&v.MSG, " of MSG database is invalid",
                            " of MSG database is less than the required ", false});
        if (checkMLG)
            rows.push_back({&v.MLG, " of MSG LOG database is invalid",
                            " of MSG LOG database is less than the required ", false});
        for (const Row& r : rows) {
            // Archive rows count only when a value was read.
            if (r.arch && r.ver->Actual < 0)
                continue;
            // A Minimum that is not above 0 (including NaN) is invalid. Then an Actual below 1,
            // such as the -1 for unread, is invalid. Example: Minimum 3.6 with Actual 3.5 gives
            // the "less than" line, and Actual 0.5 gives the invalid line.
            if (!r.arch && !(r.ver->Minimum > 0))
                out += QStringLiteral("Minimum Version ") + VersionFormat_str(r.ver->Minimum) +
                       QLatin1String(r.invalid) + QStringLiteral("\r\n");
            else if (r.ver->Actual < 1)
                out += QStringLiteral("Version ") + VersionFormat_str(r.ver->Actual) +
                       QLatin1String(r.invalid) + QStringLiteral("\r\n");
            else if (r.ver->Actual < r.ver->Minimum)
                out += QStringLiteral("Version ") + VersionFormat_str(r.ver->Actual) +
                       QLatin1String(r.less) + VersionFormat_str(r.ver->Minimum) +
                       QStringLiteral("\r\n");
        }
    } catch (const std::exception& e) {
        const QString t = errorOccurred(QStringLiteral("formVersions.VersionDatabase_Check_str"),
                                        ExceptionText(e));
        out += t;
        MsgCatalogBox(0, 0, {QString(), QString(), t});
    }
    return out;
}

// ---- Start-up dialog ---------------------------------------------------------------------

TfrmSplash::TfrmSplash(TFbConnection& main, TFbConnection& log, QStringList args, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), m_main(main), m_log(log), m_args(std::move(args)),
      m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("frmSplash"));
    setStyleSheet(QStringLiteral("background: white;"));
    auto* l = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Halvex Vorqen"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size: 20pt; font-weight: bold; color: #1b3a6b;"));
    l->addWidget(label);
    resize(360, 160);
    // The first tick runs 250 ms after the dialog is shown.
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, &TfrmSplash::tick);
}

void TfrmSplash::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Started here, not in the constructor, so AppInit runs from the event loop after the dialog
    // appears.
    m_timer->start();
}

bool TfrmSplash::RunSteps(TFbConnection& main, TFbConnection& log, const QStringList& args) {
    try {
        // The logon step belongs to the users' logon window; the controller switches it off.
        return AppInit(main, log, false, args);
    } catch (const std::exception& e) {
        UlmexMsgBox(QString(), QStringLiteral("Splash Init Error\r\n") + ExceptionText(e),
                    QString(), false, 0, UlmexMB_ICONERROR);
        return false;
    }
}

void TfrmSplash::tick() {
    // Stopped first because AppInit's message boxes run nested event loops, and a running timer
    // would start AppInit again.
    m_timer->stop();
    if (RunSteps(m_main, m_log, m_args))
        accept();
    else
        reject();
}
