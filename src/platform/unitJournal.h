#pragma once
// Debug lines as entries of the journal (systemd's native protocol), for a service whose stderr
// the service manager connected to the journal. With unitServiceNotify the only unit that speaks
// to libsystemd: nothing else includes its headers.

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// How much a line matters, as the journal's PRIORITY (syslog levels): `journalctl -p err` shows
// the errors alone, `-p warning` adds the refused connections.
enum class TLogPriority : int { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// What a line is about, as far as the thread writing it knows: the station connection, the
// station once it has said who it is, the request's action. An empty part is unknown.
struct TLogContext {
    QString connection;
    QString station;
    QString action;
};

struct TJournalEntry {
    TLogPriority priority = TLogPriority::Info;
    QString message;
    TLogContext context;
    QString identifier; // SYSLOG_IDENTIFIER: the program's name
};

// Whether a JOURNAL_STREAM value ("<device>:<inode>", both decimal) names this device and inode.
bool JournalStreamNames(const QByteArray& value, dev_t device, ino_t inode);
// Whether JOURNAL_STREAM names this process's stderr. The variable alone is not enough: it is
// inherited by children whose stderr went elsewhere (a pipe to a test, a file).
bool StderrIsJournalStream();
// Sends one entry: PRIORITY, MESSAGE, SYSLOG_IDENTIFIER and VORQEN_CONNECTION, VORQEN_STATION,
// VORQEN_ACTION where known. False when the journal did not take it.
bool JournalSend(const TJournalEntry& entry);
