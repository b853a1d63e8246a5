/*
 * Takes one snapshot of the running server with ServerStatus_get, then renders that same snapshot
 * in two forms: StatusDocument builds a JSON object and MetricsText writes the metrics text
 * exposition. The snapshot holds the server's state, identity, uptime, listening port, open
 * connections and request counters. Both renderers walk StationProtocol::CountedRequestNames() and
 * index counters.requests by that position, so the counter array must hold at least one entry per
 * counted name. The renderers read only the snapshot, never the server. The helpers in the
 * anonymous namespace turn stamps, request indexes, card results and nanoseconds into text.
 */
#include "unitServerStatus.h"

#include "unitStationProtocol.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

// A stamp of zero or below means no time was recorded and yields an empty string. Converting to a
// fixed offset equal to the local one makes the ISO text carry that offset explicitly.
QString isoTime(int64_t msSinceEpoch) {
    if (msSinceEpoch <= 0)
        return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

// The index -1, used for a beacon answer, and any index past the list give an empty string, so a
// connection that has made no request shows an empty action.
QString requestName(int kind) {
    const QByteArrayList& names = StationProtocol::CountedRequestNames();
    return kind >= 0 && kind < names.size() ? QString::fromLatin1(names[kind]) : QString();
}

// A result code not counted on its own is flagged as other and shown as "other"; any other code is
// written in decimal, so a finished operation reads "0".
QByteArray cardResult(const OpCounters::TCardCount& c) {
    return c.other ? QByteArray("other") : QByteArray::number(c.code);
}

// Nanoseconds become seconds with up to 12 significant digits; for example 2500000 ns gives
// "0.0025".
QByteArray seconds(uint64_t ns) {
    return QByteArray::number(double(ns) / 1e9, 'g', 12);
}

} // namespace

// The state tests run in order. A stamped close reports "stopping" even while the socket still
// listens. A missing or idle listener comes next. Only a listening socket is told apart as deaf or
// listening.
TServerStatus ServerStatus_get(const TVRQMain& vrq) {
    TServerStatus s;
    const TServerWSocket* listener = vrq.ServerWSocket();
    if (vrq.CloseStamped())
        s.state = QStringLiteral("stopping");
    else if (!listener || !listener->isListening())
        s.state = QStringLiteral("not listening");
    else
        s.state = vrq.IsDeaf() ? QStringLiteral("partially deaf") : QStringLiteral("listening");
    s.version = QStringLiteral(VRQ_VERSION);
    s.role = vrq.Role() == TRunMode::Service ? QStringLiteral("service") : QStringLiteral("server");
    s.pid = QCoreApplication::applicationPid();
    s.startedAt = vrq.Startup().startedAt;
    if (s.startedAt.isValid())
        s.uptimeSecs = std::max<int64_t>(0, s.startedAt.secsTo(QDateTime::currentDateTime()));
    // The port is 0 whenever nothing listens, which agrees with the "not listening" state.
    s.stationPort = listener && listener->isListening() ? listener->serverPort() : 0;
    s.connections = vrq.ConnectionStatus();
    s.counters = OpCounters::Snapshot();
    return s;
}

QJsonObject StatusDocument(const TServerStatus& s) {
    QJsonObject doc;
    doc.insert(QStringLiteral("state"), s.state);
    doc.insert(QStringLiteral("version"), s.version);
    doc.insert(QStringLiteral("role"), s.role);
    doc.insert(QStringLiteral("pid"), s.pid);
    // An invalid start time gives an empty string rather than a time.
    doc.insert(QStringLiteral("startedAt"),
               s.startedAt.isValid() ? isoTime(s.startedAt.toMSecsSinceEpoch()) : QString());
    doc.insert(QStringLiteral("uptimeSeconds"), qint64(s.uptimeSecs));
    doc.insert(QStringLiteral("stationPort"), s.stationPort);
    QJsonArray rows;
    for (const TConnectionStatus& c : s.connections) {
        QJsonObject row;
        row.insert(QStringLiteral("id"), c.identity);
        row.insert(QStringLiteral("stationId"), QString::fromLatin1(c.stationID));
        row.insert(QStringLiteral("peer"), c.peer);
        // The type is converted only when not null; a null type stays a null QString.
        row.insert(QStringLiteral("type"), c.type.isNull() ? QString() : QString(c.type));
        row.insert(QStringLiteral("connectedAt"), isoTime(c.connectedAtMs));
        row.insert(QStringLiteral("lastAction"), requestName(c.lastRequest));
        // The time of the last action is written only when a request was counted (lastRequest >=
        // 0). A fresh connection therefore shows both its action and its time as empty.
        row.insert(QStringLiteral("lastActionAt"),
                   c.lastRequest >= 0 ? isoTime(c.lastRequestMs) : QString());
        rows.append(row);
    }
    doc.insert(QStringLiteral("connections"), rows);
    QJsonObject requests;
    const QByteArrayList& names = StationProtocol::CountedRequestNames();
    // Every counted name gets an entry, zeros included, so the keys of "requests" never change
    // between calls.
    for (int k = 0; k < names.size(); ++k) {
        const OpCounters::TRequestCounts& r = s.counters.requests[size_t(k)];
        requests.insert(QString::fromLatin1(names[k]),
                        QJsonObject{{QStringLiteral("count"), qint64(r.count)},
                                    {QStringLiteral("failures"), qint64(r.failures)}});
    }
    doc.insert(QStringLiteral("requests"), requests);
    doc.insert(QStringLiteral("serialNumbersIssued"), qint64(s.counters.serialNumbers));
    QJsonArray cards;
    // Cards appear only as the snapshot lists them, one object per kind and result pair.
    for (const OpCounters::TCardCount& c : s.counters.cards)
        cards.append(
            QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(CardKindName(c.kind))},
                        {QStringLiteral("result"), QString::fromLatin1(cardResult(c))},
                        {QStringLiteral("count"), qint64(c.count)}});
    doc.insert(QStringLiteral("cardOperations"), cards);
    doc.insert(QStringLiteral("databaseErrors"), qint64(s.counters.databaseErrors));
    return doc;
}

QByteArray MetricsText(const TServerStatus& s) {
    QByteArray out;
    // header writes the HELP and TYPE lines that open each metric family.
    const auto header = [&out](const char* name, const char* type, const char* help) {
        out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    };
    const QByteArrayList& names = StationProtocol::CountedRequestNames();
    // perAction writes one sample per counted name, labelled by action, with the value picked from
    // that name's counters by the lambda it is given.
    const auto perAction = [&](const char* name, const char* help, auto value) {
        header(name, "counter", help);
        for (int k = 0; k < names.size(); ++k)
            out += QByteArray(name) + "{action=\"" + names[k] + "\"} " +
                   QByteArray::number(qulonglong(value(s.counters.requests[size_t(k)]))) + '\n';
    };

    header("vorqen_up", "gauge", "1 while the server answers.");
    // The value is always 1, because this text only exists while the server answers.
    out += "vorqen_up 1\n";
    perAction("vorqen_requests_total", "Station requests handled since start, by action.",
              [](const OpCounters::TRequestCounts& r) { return r.count; });
    perAction("vorqen_request_failures_total",
              "Station requests that failed (a Failure reply, or no reply after an error), by "
              "action.",
              [](const OpCounters::TRequestCounts& r) { return r.failures; });
    header("vorqen_request_seconds", "histogram",
           "Time from a request's dispatch to its reply, by action.");
    for (int k = 0; k < names.size(); ++k) {
        const OpCounters::TRequestCounts& r = s.counters.requests[size_t(k)];
        const QByteArray label = "action=\"" + names[k] + '"';
        uint64_t cumulative = 0;
        for (int b = 0; b < OpCounters::kBuckets; ++b) {
            cumulative += r.buckets[size_t(b)];
            const QByteArray le = b < int(OpCounters::kBucketBoundsNs.size())
                                      ? seconds(uint64_t(OpCounters::kBucketBoundsNs[size_t(b)]))
                                      : QByteArray("+Inf");
            out += "vorqen_request_seconds_bucket{" + label + ",le=\"" + le + "\"} " +
                   QByteArray::number(qulonglong(cumulative)) + '\n';
        }
        out += "vorqen_request_seconds_sum{" + label + "} " + seconds(r.sumNs) + '\n';
        // The count is the final cumulative sum of the buckets, not r.count, so it always equals
        // the last bucket line.
        out += "vorqen_request_seconds_count{" + label + "} " +
               QByteArray::number(qulonglong(cumulative)) + '\n';
    }
    header("vorqen_stations_connected", "gauge", "Station connections open now.");
    // The gauge is the number of connections in the snapshot.
    out += "vorqen_stations_connected " + QByteArray::number(s.connections.size()) + '\n';
    header("vorqen_serial_numbers_total", "counter", "Serial numbers issued since start.");
    out += "vorqen_serial_numbers_total " +
           QByteArray::number(qulonglong(s.counters.serialNumbers)) + '\n';
    header("vorqen_card_operations_total", "counter",
           "Card reads, writes and prints since start, by result code (0 done).");
    // One sample is written per card entry, labelled by kind and result; codes without a count of
    // their own get the result "other".
    for (const OpCounters::TCardCount& c : s.counters.cards)
        out += QByteArray("vorqen_card_operations_total{kind=\"") + CardKindName(c.kind) +
               "\",result=\"" + cardResult(c) + "\"} " + QByteArray::number(qulonglong(c.count)) +
               '\n';
    header("vorqen_database_errors_total", "counter",
           "Errors the database engine returned since start.");
    out += "vorqen_database_errors_total " +
           QByteArray::number(qulonglong(s.counters.databaseErrors)) + '\n';
    return out;
}
