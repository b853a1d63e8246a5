#pragma once
// What a running server tells about itself: the document of `vrq_admin status` (the status
// socket) and the Prometheus text of the metrics endpoint, both from one snapshot.

#include "OperationCounters.h"
#include "unitVRQMain.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

struct TServerStatus {
    QString state; // listening, partially deaf, not listening, stopping
    QString version;
    QString role; // service, server
    qint64 pid = 0;
    QDateTime startedAt;
    int64_t uptimeSecs = 0;
    int stationPort = 0;
    QList<TConnectionStatus> connections;
    OpCounters::TSnapshot counters;
};

// The snapshot, taken in the main thread.
TServerStatus ServerStatus_get(const TVRQMain& vrq);

// One JSON object:
//   state, version, role, pid, startedAt (ISO 8601 with offset), uptimeSeconds, stationPort,
//   connections: [{id, stationId, peer, type, connectedAt, lastAction, lastActionAt}],
//   requests: {ACTION: {count, failures}} for every counted kind,
//   serialNumbersIssued, cardOperations: [{kind, result, count}], databaseErrors.
// Absent values are empty strings.
QJsonObject StatusDocument(const TServerStatus& status);

// The Prometheus text exposition (format 0.0.4).
QByteArray MetricsText(const TServerStatus& status);
inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";
