#pragma once
// Trace file (when switched on for this executable) and the monthly debug message file; the
// service copy also echoes every debug line to the journal or to stderr.

#include "unitJournal.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <source_location>

// Fixes the executable base name, run tag, trace folder and Trace switch. Called once at start
// (before anything is logged); args are the command-line arguments (for /CALLER_ULMEX).
void TraceInit(const QString& programFile, const QStringList& args);

// Priorities matter to the journal only (the files hold every line alike). A plain line is Info,
// a Start/End bracket Debug. A line that reports a failure says so through the overloads taking a
// priority: Error for a failed request, a caught failure, a database error or a failed start;
// Warning for a refused or closed station connection. An unattended message box takes the
// priority of its icon.
void DebugLog(const QString& message);
void DebugLog(TLogPriority priority, const QString& message);
// A line about input from outside the program (a station, a local peer, a setting). `text` holds
// %1, %2, ... where `values` go; each value is cut to kDebugLogValueBytes and its control
// characters are shown as \xNN. The call site and `reason` name the line: lines of one name are
// written at most once a second, and the next one written says how many were left out, so a
// flood costs a line a second whatever each of its lines holds.
inline constexpr qsizetype kDebugLogValueBytes = 512;
void DebugLog(const QString& reason, const QString& text, const QStringList& values = {},
              std::source_location where = std::source_location::current());
void DebugLog(TLogPriority priority, const QString& reason, const QString& text,
              const QStringList& values = {},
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
void DebugLogMessage(const QString& tag, const QString& message,
                     TLogPriority priority = TLogPriority::Info);
// The service copy echoes every debug line: as a journal entry of its own (its priority and this
// thread's TLogContext as fields) when JOURNAL_STREAM names this process's stderr, else to
// stderr; never to both. A line the journal does not take goes to stderr. Whether stderr is the
// journal's stream is looked at here, once.
void SetDebugLogEcho(bool on);
// Echoed lines go to writer as journal entries whatever stderr is (tests); nullptr: back to the
// journal when stderr is its stream.
using TJournalWriter = bool (*)(const TJournalEntry& entry);
void SetDebugLogJournalWriter(TJournalWriter writer);

// Sets this thread's log context for the scope's life and gives the one before back at its end.
// A station connection's worker names its connection for the whole thread, and the station and
// action around each request.
class TLogContextScope {
public:
    explicit TLogContextScope(TLogContext context);
    ~TLogContextScope();
    TLogContextScope(const TLogContextScope&) = delete;
    TLogContextScope& operator=(const TLogContextScope&) = delete;

private:
    TLogContext m_outer;
};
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
