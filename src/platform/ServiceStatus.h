#pragma once
// The status socket of the service copy: `vrq_admin status` connects, the service writes one JSON
// document (an object) and closes. Nothing else crosses it; the service reads nothing from the
// peer. Both ends bound what they spend: the service its connections and the time a slow reader
// may hold one, the tool the bytes it takes and the time it waits.

#include <QJsonObject>
#include <QString>

// <machine-wide run folder>/vrq-status.
QString StatusSocketPath();

// The most the tool reads: a document of every connection the server can hold fits well.
inline constexpr qsizetype kMaxStatusBytes = 32 * 1024 * 1024;
// The longest the tool waits for the whole document, and the longest the service lets a peer
// take to read it.
inline constexpr int kStatusWaitMs = 5000;

enum class TStatusFetch {
    Ok,
    NoSocket,  // nothing at the path
    Refused,   // no listener behind it, the socket's mode refused us, or the listener is no
               // process of the service's (not root, this user or the run folder's owner)
    TimedOut,  // no whole answer in time
    NoAnswer,  // closed without a document (a peer the service does not admit gets this)
    BadAnswer, // not a JSON object, or too long
};

// Connects to the socket at path and reads the document; error says what went wrong in words.
TStatusFetch FetchServiceStatus(const QString& path, QJsonObject* doc, QString* error,
                                int waitMs = kStatusWaitMs);
