/*
 * Keeps the process-wide work folder and the halvex.ini routines built on it, plus the sinks
 * through which this layer logs and shows messages. g_appPath is guarded by g_pathMutex, and each
 * INI routine reads it first: while it is empty they return a default or a failure text without
 * touching a file. InitAppPath must run before any of them does anything useful. The sinks are
 * atomics, so they can be installed at start while other threads already log.
 */
#include "unitSharedSettings.h"

#include "DateTime.h"
#include "Errors.h"
#include "NamedMutex.h"
#include "unitUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <sys/stat.h>

namespace {
QMutex g_pathMutex;
QString g_appPath;
// Null until the debug log installs itself; lines sent before that are dropped.
std::atomic<TDebugLogSink> g_sink{nullptr};
std::atomic<TMessageBoxSink> g_boxSink{nullptr};

const QString kProcessStarted = QStringLiteral("Process_Started");
const QString kWindowHandles = QStringLiteral("WindowHandles");
} // namespace

void SetDebugLogSink(TDebugLogSink sink) {
    // Atomic store: a thread logging at the same moment sees either the old sink or the new one.
    g_sink = sink;
}

void PlatformDebugLog(const QString& message) {
    if (const TDebugLogSink s = g_sink.load())
        s(QString(), message, {});
}

void PlatformDebugLog(const QString& reason, const QString& text, const QStringList& values) {
    if (const TDebugLogSink s = g_sink.load())
        s(reason, text, values);
}

void SetMessageBoxSink(TMessageBoxSink sink) {
    g_boxSink = sink;
}

// Without a box sink the text is kept as a debug line, which is itself dropped when no log sink is
// set either.
void PlatformMessageBox(const QString& text) {
    if (const TMessageBoxSink s = g_boxSink.load())
        s(text);
    else
        PlatformDebugLog(text);
}

QString g_strAppPath() {
    const QMutexLocker lock(&g_pathMutex);
    return g_appPath;
}

void SetAppPath(const QString& folder) {
    QString f = QDir::fromNativeSeparators(folder);
    // "/srv/h" becomes "/srv/h/"; an empty folder stays empty, so the unset state is kept.
    if (!f.isEmpty() && !f.endsWith(u'/'))
        f += u'/';
    const QMutexLocker lock(&g_pathMutex);
    g_appPath = f;
}

void InitAppPath(const QString& programFile) {
    // The environment variable wins over both other rules; its folder is created and made absolute
    // against the current directory.
    const QString env = qEnvironmentVariable("HALVEX_WORK_FOLDER");
    if (!env.isEmpty()) {
        QDir().mkpath(env);
        SetAppPath(QFileInfo(env).absoluteFilePath());
    } else if (InstalledProgram_b(programFile)) {
        // Installed programs share one site: the service, the GUI copies and the tools of every
        // operator in group halvex, so what one writes the others may change.
        ::umask(0007);
        SetAppPath(QStringLiteral("/var/lib/halvex"));
    } else {
        SetAppPath(QFileInfo(programFile).absolutePath());
    }
}

// For /opt/x/bin/prog this looks for /opt/x/bin/../lib/halvex/firebird-root/firebird.conf.
bool InstalledProgram_b(const QString& programFile) {
    return QFileInfo::exists(QFileInfo(programFile).absolutePath() +
                             QStringLiteral("/../lib/halvex/firebird-root/firebird.conf"));
}

QString HalvexIniPath() {
    const QString p = g_strAppPath();
    // Empty while no work folder is set, so callers never build a relative "halvex.ini".
    return p.isEmpty() ? QString() : p + QLatin1String(INI_FILE_NAME);
}

TIniFile HalvexIni() {
    return TIniFile(HalvexIniPath());
}

// Writes a stamp (text, or the current time when text is blank) or clears it, then reads it back
// to verify. Up to three attempts, one second apart; success means the key exists and is empty
// when clearing or non-empty when setting. The result starts with the attempt count, as "(2)
// Success: ", or "(3) " with the last failure.
QString ProcessStarted_Set_str(const QString& identity, bool bClear, const QString& text) {
    QString failure;
    int attempt = 0;
    for (attempt = 1; attempt <= 3; ++attempt) {
        if (attempt > 1)
            QThread::msleep(1000);
        try {
            if (g_strAppPath().isEmpty()) {
                failure = QStringLiteral("Unknown: g_strAppPath not set.");
                // Also retried: a work folder set by another thread within the next two seconds
                // still gets the stamp.
                continue;
            }
            TIniFile ini = HalvexIni();
            QString value;
            if (!bClear) {
                value = text.trimmed();
                if (value.isEmpty())
                    value = FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn:ss"), TDateTime::Now());
            }
            if (!ini.WriteString(kProcessStarted, identity, value)) {
                failure = QStringLiteral("Write Unknown: ") + ini.LastError();
                continue;
            }
            bool found = false;
            const QString back = ini.ReadString(kProcessStarted, identity, QString());
            // KeyExists separates a key that was written empty from one the write never created.
            found = ini.KeyExists(kProcessStarted, identity);
            if (!found) {
                failure = QStringLiteral("Read Unknown: key missing after write");
                continue;
            }
            if (bClear == back.isEmpty())
                return QStringLiteral("(%1) Success: ").arg(attempt);
            failure = QStringLiteral("Failure: ");
        } catch (const std::exception& e) {
            failure = QStringLiteral("Unknown: ") + ExceptionText(e);
        }
    }
    // After three failed attempts attempt is 4, so the text reports 3.
    return QStringLiteral("(%1) ").arg(attempt - 1) + failure;
}

bool ProcessStarted_Cleared_b(const QString& identity) {
    return HalvexIni().ReadString(kProcessStarted, identity, QString()).isEmpty();
}

QString ProcessStarted_Get_str(const QString& identity) {
    return HalvexIni().ReadString(kProcessStarted, identity, QString());
}

QString WindowsHandle_INIFile_Store_str(const QString& identity, qint64 handle) {
    if (g_strAppPath().isEmpty())
        return QStringLiteral("WindowsHandle_INIFile: g_strAppPath not set.");
    TIniFile ini = HalvexIni();
    // Empty text on success; otherwise the INI file's own error.
    if (!ini.WriteString(kWindowHandles, identity, QString::number(handle)))
        return ini.LastError();
    return {};
}

qint64 WindowsHandle_INIFile_Load(const QString& identity, QString* error) {
    if (g_strAppPath().isEmpty()) {
        if (error)
            *error = QStringLiteral("WindowsHandle_INIFile: g_strAppPath not set.");
        return 0;
    }
    bool ok = false;
    const qint64 h =
        HalvexIni().ReadString(kWindowHandles, identity, QStringLiteral("0")).toLongLong(&ok);
    // A missing key reads "0" and a value that is not a number also gives 0; error is written only
    // when no work folder is set.
    return ok ? h : 0;
}

// Creates the named mutex and records its name under [Mutexes] independently: the name is recorded
// even when creation failed, and handle stays null then. errorText joins whichever of the two
// steps failed.
TMutexCreateResult Mutex_CreateAndRecord(const QString& identity, const QString& mutexName,
                                         bool /*initialOwner: a lock file is always owned*/) {
    TMutexCreateResult r;
    QStringList errors;
    auto m = std::make_unique<TNamedMutex>(mutexName);
    r.lastError = m->LastError();
    if (m->IsValid())
        r.handle = std::move(m);
    else
        errors << QStringLiteral("Mutex create failed: error %1").arg(r.lastError);
    if (g_strAppPath().isEmpty()) {
        errors << QStringLiteral("Mutex_INIFile: g_strAppPath not set.");
    } else {
        TIniFile ini = HalvexIni();
        if (!ini.WriteString(QStringLiteral("Mutexes"), identity, mutexName))
            errors << ini.LastError();
    }
    r.errorText = errors.join(QStringLiteral("\r\n"));
    return r;
}

bool GUIStopService_b() {
    try {
        if (g_strAppPath().isEmpty())
            throw EUlmex(QStringLiteral("GUIStopService: g_strAppPath not set."));
        // A missing key reads "True", so the warning stays on until turned off.
        const QString v = HalvexIni().ReadString(
            QStringLiteral("Misc"), QStringLiteral("GUIStopService"), QStringLiteral("True"));
        return StrToBool_b(v);
    } catch (const std::exception& e) {
        PlatformDebugLog(QStringLiteral("GUIStopService: ") + ExceptionText(e));
        // Any failure, including no work folder, also falls back to true, with a debug line.
        return true;
    }
}

int INIReadInteger_int(const QString& section, const QString& key, int def, bool writeBack) {
    if (g_strAppPath().isEmpty())
        return def;
    TIniFile ini = HalvexIni();
    const int v = ini.ReadInteger(section, key, def);
    // A missing key also reads def, so writeBack puts the default into the file where an operator
    // can see and change it.
    if (writeBack && v == def)
        ini.WriteInteger(section, key, def);
    return v;
}

int64_t INIReadInt64_int64(const QString& section, const QString& key, int64_t def, int64_t min,
                           int64_t max) {
    if (g_strAppPath().isEmpty())
        return def;
    // min and max are handed to ReadInt64, which decides what an out-of-range value becomes.
    return HalvexIni().ReadInt64(section, key, def, min, max);
}

int64_t MinFreeSpace_int64() {
    // Only a minimum of 0 is given, so a negative setting is kept out while the maximum stays
    // INT64_MAX.
    return INIReadInt64_int64(QStringLiteral("GenericFiles"), QStringLiteral("MinFreeSpace"),
                              kDefaultMinFreeSpace, 0);
}

QString INIReadString_str(const QString& section, const QString& key, const QString& def,
                          bool writeBack) {
    if (g_strAppPath().isEmpty())
        return def;
    TIniFile ini = HalvexIni();
    const QString v = ini.ReadString(section, key, def);
    if (writeBack && v == def)
        ini.WriteString(section, key, def);
    return v;
}

bool INIWriteString_b(const QString& section, const QString& key, const QString& value) {
    // False without a work folder, the same as a failed write.
    if (g_strAppPath().isEmpty())
        return false;
    TIniFile ini = HalvexIni();
    return ini.WriteString(section, key, value);
}
