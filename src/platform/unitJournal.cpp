/*
 * Sends debug lines to the journal through libsystemd's native protocol. StderrIsJournalStream
 * decides whether to use it at all by matching JOURNAL_STREAM against stderr's device and inode.
 * JournalSend then builds one field per known value and sends them together as a single entry.
 */
#include "unitJournal.h"

#include <QList>
#include <QtGlobal>
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

bool JournalStreamNames(const QByteArray& value, dev_t device, ino_t inode) {
    // For example "8:12345" gives two parts; "8:12:3" or a value without a colon gives another
    // count and is refused.
    const QList<QByteArray> parts = value.split(':');
    if (parts.size() != 2)
        return false;
    bool devOk = false;
    bool inoOk = false;
    const qulonglong dev = parts[0].toULongLong(&devOk, 10);
    const qulonglong ino = parts[1].toULongLong(&inoOk, 10);
    // An empty or non-decimal part fails its conversion, so both numbers must parse and match.
    return devOk && inoOk && dev == qulonglong(device) && ino == qulonglong(inode);
}

bool StderrIsJournalStream() {
    const QByteArray value = qgetenv("JOURNAL_STREAM");
    if (value.isEmpty())
        return false;
    struct stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return JournalStreamNames(value, st.st_dev, st.st_ino);
}

bool JournalSend(const TJournalEntry& entry) {
    // The protocol takes any bytes in a value (one with a line break travels with its length).
    QByteArray fields[6];
    int n = 0;
    fields[n++] = "PRIORITY=" + QByteArray::number(int(entry.priority));
    fields[n++] = "MESSAGE=" + entry.message.toUtf8();
    if (!entry.identifier.isEmpty())
        fields[n++] = "SYSLOG_IDENTIFIER=" + entry.identifier.toUtf8();
    if (!entry.context.connection.isEmpty())
        fields[n++] = "VORQEN_CONNECTION=" + entry.context.connection.toUtf8();
    if (!entry.context.station.isEmpty())
        fields[n++] = "VORQEN_STATION=" + entry.context.station.toUtf8();
    if (!entry.context.action.isEmpty())
        fields[n++] = "VORQEN_ACTION=" + entry.context.action.toUtf8();
    // Each iovec points into fields, which outlive the send call because they live until the
    // function returns.
    struct iovec iov[6];
    for (int i = 0; i < n; ++i) {
        iov[i].iov_base = fields[i].data();
        iov[i].iov_len = size_t(fields[i].size());
    }
    return sd_journal_sendv(iov, n) >= 0;
}
