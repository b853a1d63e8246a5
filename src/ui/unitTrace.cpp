/*
 * Writes two logs: a per-executable trace file, only while its [Trace] switch is on, and a monthly
 * debug message file, optionally echoing each debug line to the journal or stderr. TraceInit must
 * run first; it fills the shared settings that every later line reads as a copy under their mutex.
 * Each DebugLog line goes through TraceLine and DebugLogMessage; the overloads taking a reason
 * first pass a once-a-second bound per call site and fill %1..%9 with escaped, cut values. Every
 * file append first checks a free-space floor, looked at again per folder at most once a second.
 */
#include "unitTrace.h"

#include "AppInfo.h"
#include "DateTime.h"
#include "Errors.h"
#include "unitSharedSettings.h"
#include "unitUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <atomic>
#include <chrono>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Defaults in effect before TraceInit; with folder empty, TraceFileName is empty and appendLine
// writes nothing.
struct TraceSettings {
    QString baseName = QStringLiteral("Halvex_VRQ");
    QString programFile;
    QString runTag = QStringLiteral("App");
    QString folder; // with trailing "/"
    bool switchOn = false;
};

QMutex g_settingsMutex;
TraceSettings g_settings;
QMutex g_traceLock;
// Indentation in spaces, shared by all threads: DebugLogStart adds 3 and DebugLogEnd takes 3 away,
// never below 0.
std::atomic<int> g_indent{0};

// Returns a copy, so callers use the strings without holding the mutex.
TraceSettings settings() {
    const QMutexLocker lock(&g_settingsMutex);
    return g_settings;
}

// The month stamp in both file names starts a new file each month.
QString yyyymm() {
    return FormatDateTime(QStringLiteral("yyyymm"), TDateTime::Now());
}

QString stamp() {
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), TDateTime::Now());
}

// ---- Bounds in front of every output ----------------------------------------------------

std::atomic<int64_t (*)()> g_clock{nullptr};

// The steady clock does not jump with wall-clock changes, so the one-second bounds hold.
int64_t nowMs() {
    if (const auto clock = g_clock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Goes straight to descriptor 2; a short or failed write is ignored.
void writeStderr(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    [[maybe_unused]] const auto n = ::write(2, bytes.constData(), size_t(bytes.size()));
}

// ---- The echo: the journal or stderr -----------------------------------------------------

std::atomic<bool> g_echo{false};
// Where echoed lines go as entries; nullptr: stderr.
std::atomic<TJournalWriter> g_journal{nullptr};
std::atomic<TJournalWriter> g_journalForTests{nullptr};
thread_local TLogContext t_context;

// Precedence: the test writer, then JournalSend when stderr is the journal's stream, else nullptr
// for plain stderr. StderrIsJournalStream is only asked when echo or the test writer is set.
void chooseJournal() {
    const TJournalWriter forTests = g_journalForTests.load();
    g_journal = forTests ? forTests : StderrIsJournalStream() ? &JournalSend : nullptr;
}

// False when there is no writer or it refuses the entry; callers then fall back to stderr.
bool toJournal(TLogPriority priority, const QString& message) {
    const TJournalWriter writer = g_journal.load();
    return writer && writer(TJournalEntry{priority, message, t_context, settings().baseName});
}

// A line about the log files themselves, said whether or not lines are echoed.
void sayOutside(TLogPriority priority, const QString& line) {
    if (!toJournal(priority, line))
        writeStderr(line);
}

void echo(TLogPriority priority, const QString& tag, const QString& message) {
    if (g_journal.load()) {
        // The files' blank separator lines (the banner's) make empty entries in the journal.
        if (message.trimmed().isEmpty())
            return;
        // An entry may hold line breaks; the usual tag "0" says nothing there.
        QString text = tag == u'0' ? message : tag + u' ' + message;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (toJournal(priority, text))
            return;
    }
    // One stderr line per debug line: continuation lines of a message are folded in.
    QString line = tag + u' ' + message;
    // Example: tag "0" and message "a\r\nb" give the stderr line "0 a | b".
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" | ")).replace(u'\n', u' ');
    writeStderr(line);
}

// The first `bytes` bytes of text in UTF-8, cut at a character boundary, and how long it was.
QString cutToBytes(const QString& text, qsizetype bytes) {
    // Each UTF-16 unit gives at most 3 UTF-8 bytes, so for a bound of 512 any text of up to 170
    // units is returned without converting.
    if (text.size() * 3 <= bytes)
        return text;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= bytes)
        return text;
    qsizetype end = bytes;
    // Backs up over continuation bytes (10xxxxxx) so the cut falls before a lead byte. Example:
    // bound 5 and "aaaa€" (7 bytes): utf8[5] continues the €, so end becomes 4 and the result is
    // "aaaa… (7 bytes)".
    while (end > 0 && (uchar(utf8[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.constData(), end) + QStringLiteral("\u2026 (") +
           QString::number(utf8.size()) + QStringLiteral(" bytes)");
}

// A value from outside: control characters shown as \xNN (a value never breaks a line or
// fakes one), cut to its bound.
QString outsideValue(const QString& value) {
    // shown is built only when a control character is found; otherwise text keeps pointing at
    // value and nothing is copied.
    QString shown;
    const QString* text = &value;
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            shown.reserve(value.size() + 8);
            for (const QChar d : value) {
                if (d.unicode() < 0x20 || d.unicode() == 0x7F)
                    shown +=
                        QStringLiteral("\\x%1").arg(uint(d.unicode()), 2, 16, QLatin1Char('0'));
                else
                    shown += d;
                // Each unit is at least one byte, so four times the bound in units is more than
                // the cut can keep.
                if (shown.size() > kDebugLogValueBytes * 4)
                    break; // the rest is cut anyway
            }
            text = &shown;
            break;
        }
    }
    return cutToBytes(*text, kDebugLogValueBytes);
}

// text with %1..%9 replaced in one pass, so a value holding "%2" stays as it is.
QString fillIn(const QString& text, const QStringList& values) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Only %1..%9 are placeholders; %0, a lone % or a number without a value (%3 with two
        // values) is copied as written.
        if (c == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const qsizetype n = text[i + 1].unicode() - u'1';
            if (n < values.size()) {
                // The inserted value is not scanned again, which keeps a "%2" inside it literal.
                out += outsideValue(values[n]);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Lines of one call site and reason: when the last was written, and how many were left out.
struct TRateEntry {
    int64_t writtenMs = 0;
    int leftOut = 0;
};
QMutex g_rateMutex;
QHash<QString, TRateEntry> g_rate;
constexpr int64_t kRateMs = 1000;
// Bounds the memory of the rate table.
constexpr qsizetype kMostRateKeys = 4096;

// Whether a line of this name may be written now; leftOut: how many were not since the last.
bool rateAdmits(const QString& key, int* leftOut) {
    const int64_t now = nowMs();
    const QMutexLocker lock(&g_rateMutex);
    auto it = g_rate.find(key);
    if (it == g_rate.end()) {
        // Only keys idle for at least a second are dropped; if every key is recent, the new one is
        // still inserted.
        if (g_rate.size() >= kMostRateKeys) {
            // Reasons are texts of the code, so this only happens when one slipped in a value.
            g_rate.removeIf([now](const auto& e) { return now - e.value().writtenMs >= kRateMs; });
        }
        g_rate.insert(key, TRateEntry{now, 0});
        *leftOut = 0;
        return true;
    }
    // Example: lines of one key at 0, 300, 700 and 1200 ms: the first is written, the next two are
    // counted, and the one at 1200 is written with leftOut 2.
    if (now - it->writtenMs < kRateMs) {
        ++it->leftOut;
        return false;
    }
    *leftOut = it->leftOut;
    it->leftOut = 0;
    it->writtenMs = now;
    return true;
}

// The free-space floor of the log files, checked at most once a second per folder.
std::atomic<int64_t> g_floor{-1};
struct TFloorState {
    int64_t checkedMs = 0;
    bool checked = false;
    bool below = false;
};
QMutex g_floorMutex;
QHash<QString, TFloorState> g_floorStates;

bool roomFor(const QString& fileName) {
    const int64_t floor = g_floor.load();
    if (floor < 0)
        return true;
    // The folder keeps its trailing "/"; a name without "/" gives an empty folder.
    const QString folder = fileName.left(fileName.lastIndexOf(u'/') + 1);
    const int64_t now = nowMs();
    const QMutexLocker lock(&g_floorMutex);
    TFloorState& state = g_floorStates[folder];
    // A cached answer younger than a second is reused; SetDebugLogFloor clears checked to force a
    // new look.
    if (state.checked && now - state.checkedMs < kRateMs)
        return !state.below;
    struct statvfs fs {};
    // A failed statvfs counts as room, so logging goes on when free space cannot be read; f_bavail
    // times f_frsize is the space free to unprivileged users.
    const bool below = ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 &&
                       int64_t(fs.f_bavail) * int64_t(fs.f_frsize) < floor;
    // Said only on a change, so each stop and each resume is reported once; a folder first found
    // with room says nothing.
    if (below != state.below)
        sayOutside(below ? TLogPriority::Warning : TLogPriority::Info,
                   (below ? QStringLiteral("Debug log stopped: less than MinFreeSpace (")
                          : QStringLiteral("Debug log resumed: MinFreeSpace (")) +
                       QString::number(floor) +
                       (below ? QStringLiteral(" bytes) is free on ")
                              : QStringLiteral(" bytes) is free again on ")) +
                       folder);
    state = TFloorState{now, true, below};
    return !below;
}

bool appendLine(const QString& fileName, const QString& line) {
    if (fileName.isEmpty() || !roomFor(fileName))
        return false;
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // Lines are written in the local 8-bit encoding with CRLF endings.
    const QByteArray bytes = line.toLocal8Bit() + "\r\n";
    // The file is opened and closed per line, so no handle stays open between lines.
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    return ok;
}

// Handed to SetDebugLogSink by TraceInit: an empty reason takes the unbounded overload, any other
// the rate-bounded one.
void debugLogSink(const QString& reason, const QString& text, const QStringList& values) {
    if (reason.isEmpty())
        DebugLog(text);
    else
        DebugLog(reason, text, values);
}

QString res(const char* text) {
    return QCoreApplication::translate("Resource", text);
}

} // namespace

void TraceInit(const QString& programFile, const QStringList& args) {
    TraceSettings s;
    const QFileInfo fi(programFile);
    s.programFile = programFile;
    s.baseName = fi.completeBaseName().isEmpty() ? fi.fileName() : fi.completeBaseName();
    // Example: "HalvexSvc" ends in "SVC" (compared upper-cased), so the run tag is "Svc"; anything
    // else is "App".
    s.runTag = s.baseName.right(3).toUpper() == QStringLiteral("SVC") ? QStringLiteral("Svc")
                                                                      : QStringLiteral("App");
    QString folder = g_strAppPath();
    if (folder.isEmpty())
        folder = fi.absolutePath() + u'/';
    // A library loaded by another program traces beside its caller.
    const QString ext = fi.suffix();
    // Only a file with a suffix other than EXE looks for the caller; a program without a suffix
    // keeps its own folder.
    if (!ext.isEmpty() && ext.compare(QStringLiteral("EXE"), Qt::CaseInsensitive) != 0) {
        for (const QString& a : args) {
            if (a.startsWith(QStringLiteral("/CALLER_ULMEX="), Qt::CaseInsensitive)) {
                // mid(14) drops the "/CALLER_ULMEX=" prefix; the caller's folder keeps its
                // trailing "/", an argument without "/" is ignored, and the last matching argument
                // wins.
                QString caller = QDir::fromNativeSeparators(a.mid(14));
                caller = caller.left(caller.lastIndexOf(u'/') + 1);
                if (!caller.isEmpty())
                    folder = caller;
            }
        }
    }
    // The ini file is read from the folder before Trace/ is appended.
    const QString iniFolder = folder;
    if (QDir(folder + QStringLiteral("Trace")).exists())
        folder += QStringLiteral("Trace/");
    s.folder = folder;

    TIniFile ini(iniFolder + QLatin1String(INI_FILE_NAME));
    const QString value =
        ini.ReadString(QStringLiteral("Trace"), s.baseName, QStringLiteral("False"));
    // Writes the default back, so the key shows up in the ini file for an operator to switch on.
    if (value == QStringLiteral("False"))
        ini.WriteString(QStringLiteral("Trace"), s.baseName, value);
    // Fixed at start: later changes to the ini file take effect only at the next TraceInit.
    s.switchOn = StrToBool_b(value);
    {
        const QMutexLocker lock(&g_settingsMutex);
        g_settings = s;
    }
    SetDebugLogSink(&debugLogSink);
    SetDebugLogFloor(MinFreeSpace_int64());
}

QString TraceFileName() {
    const TraceSettings s = settings();
    if (s.folder.isEmpty())
        return {};
    // Inside a Trace/ folder the run tag is left out: .../Trace/<base>_Trace_<month>.txt,
    // otherwise .../<base>_Trace_<tag>_<month>.txt.
    if (s.folder.endsWith(QStringLiteral("Trace/")))
        return s.folder + s.baseName + QStringLiteral("_Trace_") + yyyymm() +
               QStringLiteral(".txt");
    return s.folder + s.baseName + QStringLiteral("_Trace_") + s.runTag + u'_' + yyyymm() +
           QStringLiteral(".txt");
}

QString DebugMessageFileName() {
    // The environment variable overrides the program folder; a missing trailing "/" is added
    // below.
    QString folder = qEnvironmentVariable("HALVEX_DEBUG_FOLDER");
    if (folder.isEmpty())
        folder = g_strAppPath();
    if (folder.isEmpty())
        return {};
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("DebugLogMessage_") + yyyymm() + QStringLiteral(".txt");
}

QString TraceRunTag() {
    return settings().runTag;
}
bool TraceSwitchOn() {
    return settings().switchOn;
}
int TraceIndent() {
    return g_indent.load();
}
void TraceResetIndent() {
    g_indent = 0;
}

void TraceLine(const QString& message) {
    const TraceSettings s = settings();
    if (!s.switchOn)
        return;
    const int indent = g_indent.load();
    const QString prefix = stamp() + u' ' + s.runTag + u' ';
    QString body = cutToBytes(message, kDebugLogLineBytes);
    // Continuation lines are indented by the prefix length plus the indentation, so they line up
    // under the first line's text.
    body.replace(QStringLiteral("\r\n"),
                 QStringLiteral("\r\n") + QString(prefix.size() + indent, u' '));
    const QString line = prefix + QString(indent, u' ') + body;
    const QString file = TraceFileName();
    // Serializes appends across threads so lines never interleave; after three failed attempts the
    // line is dropped.
    const QMutexLocker lock(&g_traceLock);
    for (int attempt = 0; attempt < 3; ++attempt)
        if (appendLine(file, line))
            return;
}

void SetDebugLogEcho(bool on) {
    g_echo = on;
    chooseJournal();
}

void SetDebugLogJournalWriter(TJournalWriter writer) {
    g_journalForTests = writer;
    chooseJournal();
}

// The outer context is moved out and given back by the destructor, so nested scopes restore in
// reverse order; a scope must end on the thread that made it.
TLogContextScope::TLogContextScope(TLogContext context) : m_outer(std::move(t_context)) {
    t_context = std::move(context);
}

TLogContextScope::~TLogContextScope() {
    t_context = std::move(m_outer);
}

void SetDebugLogFloor(int64_t bytes) {
    g_floor = bytes;
    // Looked at again with the next line; a stop already said stays said.
    const QMutexLocker lock(&g_floorMutex);
    // Only the cache is cleared; below is kept, so a stop already reported is not reported again
    // unless the state changes.
    for (TFloorState& state : g_floorStates)
        state.checked = false;
}

void SetDebugLogClock(int64_t (*nowMs)()) {
    g_clock = nowMs;
    const QMutexLocker lock(&g_rateMutex);
    // Timestamps of the previous clock would hold lines back or let them through wrongly under the
    // new one.
    g_rate.clear();
}

void DebugLogMessage(const QString& tag, const QString& message, TLogPriority priority) {
    // Cut once, so the file and the echo get the same text; a failed append is ignored.
    const QString bounded = cutToBytes(message, kDebugLogLineBytes);
    appendLine(DebugMessageFileName(), stamp() + u' ' + tag + u' ' + bounded);
    if (g_echo)
        echo(priority, tag, bounded);
}

void DebugLog(const QString& message) {
    DebugLog(TLogPriority::Info, message);
}

void DebugLog(TLogPriority priority, const QString& message) {
    TraceLine(message);
    // Plain lines are not rate-bounded: the trace file when switched on, then the debug file with
    // tag "0".
    DebugLogMessage(QStringLiteral("0"), message, priority);
}

void DebugLog(const QString& reason, const QString& text, const QStringList& values,
              std::source_location where) {
    DebugLog(TLogPriority::Info, reason, text, values, where);
}

void DebugLog(TLogPriority priority, const QString& reason, const QString& text,
              const QStringList& values, std::source_location where) {
    int leftOut = 0;
    // The key is file:line:reason, so one reason at two call sites is counted apart, while lines
    // differing only in their values share a key.
    if (!rateAdmits(QLatin1String(where.file_name()) + u':' + QString::number(where.line()) + u':' +
                        reason,
                    &leftOut))
        return;
    QString line = fillIn(text, values);
    if (leftOut > 0) {
        // At the end of the line's first part, where a reader of the log sees it.
        qsizetype end = line.indexOf(u'\r');
        if (end < 0)
            end = line.indexOf(u'\n');
        line.insert(end < 0 ? line.size() : end, QStringLiteral(" \u2026 (") +
                                                     QString::number(leftOut) +
                                                     QStringLiteral(" more)"));
    }
    DebugLog(priority, line);
}

void DebugLogStart(const QString& name) {
    // The Start line is written at the old indentation, then lines until the matching End are 3
    // spaces deeper.
    DebugLog(TLogPriority::Debug, name + QStringLiteral(" : Start"));
    g_indent += 3;
}

void DebugLogEnd(const QString& name) {
    int cur = g_indent.load();
    // The compare-exchange loop lowers by 3 but never below 0, even while other threads change the
    // value; the End line is then written at the same depth as its Start.
    while (!g_indent.compare_exchange_weak(cur, cur >= 3 ? cur - 3 : 0)) {
    }
    DebugLog(TLogPriority::Debug, name + QStringLiteral(" : End"));
}

QString DebugLogStartEnd(const QString& text) {
    // Case-insensitive, anywhere in the text, and START is checked first: "Start Load" logs and
    // returns "Load : Start".
    const int start = text.indexOf(QStringLiteral("START "), 0, Qt::CaseInsensitive);
    if (start >= 0) {
        const QString name = QString(text).remove(start, 6).trimmed();
        DebugLogStart(name);
        return name + QStringLiteral(" : Start");
    }
    const int end = text.indexOf(QStringLiteral("END "), 0, Qt::CaseInsensitive);
    if (end >= 0) {
        const QString name = QString(text).remove(end, 4).trimmed();
        DebugLogEnd(name);
        return name + QStringLiteral(" : End");
    }
    DebugLog(text);
    return text;
}

void ProgramBanner() {
    QString line;
    try {
        TAppInfo info;
        // Any std::exception from reading the program's properties gives the translated fallback
        // line instead.
        AppInfo(settings().programFile, info);
        const QString version = VersionText_str(info.FileVersion, true);
        const QString description = info.FileDescription.trimmed().isEmpty()
                                        ? QStringLiteral("Program description blank")
                                        : info.FileDescription;
        const QString versionPart =
            version.trimmed().isEmpty() ? QStringLiteral("v??.?? b? ") : version + u' ';
        line = QStringLiteral("*** ") + versionPart + description + QStringLiteral(" *** ");
    } catch (const std::exception&) {
        line = QStringLiteral("*** ") + res("Unable to retrieve program properties") +
               QStringLiteral(" *** ");
    }
    // The blank lines around the banner are written to the files; the journal echo skips them.
    DebugLog(QString());
    DebugLog(line);
    DebugLog(QString());
}
