#pragma once
// Trace file (when switched on for this executable) and the monthly debug message file.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <source_location>

// Fixes the executable base name, run tag, trace folder and Trace switch. Called once at start
// (before anything is logged); args are the command-line arguments (for /CALLER_ULMEX).
void TraceInit(const QString& programFile, const QStringList& args);

void DebugLog(const QString& message);
// A line about input from outside the program (a station, a local peer, a setting). `text` holds
// %1, %2, ... where `values` go; each value is cut to kDebugLogValueBytes and its control
// characters are shown as \xNN. The call site and `reason` name the line: lines of one name are
// written at most once a second, and the next one written says how many were left out, so a
// flood costs a line a second whatever each of its lines holds.
inline constexpr qsizetype kDebugLogValueBytes = 512;
void DebugLog(const QString& reason, const QString& text, const QStringList& values = {},
              std::source_location where = std::source_location::current());
// Any line is cut to this many bytes (values from outside are cut long before).
inline constexpr qsizetype kDebugLogLineBytes = 16 * 1024;
// The log files stop while their file system has less than this many bytes free (negative: no
// floor); the stop and the resume are said once each on stderr. TraceInit sets it from
// [GenericFiles] MinFreeSpace.
void SetDebugLogFloor(int64_t bytes);
// The clock of the once-a-second bound, in milliseconds (nullptr: the steady clock).
void SetDebugLogClock(int64_t (*nowMs)());
void DebugLogStart(const QString& name);
void DebugLogEnd(const QString& name);
void DebugLogMessage(const QString& tag, const QString& message);
// The service copy also writes every debug line to stderr (the journal).
void SetDebugLogEcho(bool toStderr);
QString DebugLogStartEnd(const QString& text);
void ProgramBanner();

// One trace line with the current indentation (nothing when tracing is off).
void TraceLine(const QString& message);

// Inspection for tests and callers that show the state.
QString TraceFileName();
QString DebugMessageFileName();
QString TraceRunTag();
bool TraceSwitchOn();
int TraceIndent();
void TraceResetIndent();

// Writes DebugLogStart(name) now and DebugLogEnd(name) when it leaves scope.
class TTraceScope {
public:
    explicit TTraceScope(QString name) : m_name(std::move(name)) { DebugLogStart(m_name); }
    ~TTraceScope() { DebugLogEnd(m_name); }
    TTraceScope(const TTraceScope&) = delete;
    TTraceScope& operator=(const TTraceScope&) = delete;

private:
    QString m_name;
};
