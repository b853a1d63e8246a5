// vrq_admin status: what the running service says about itself over its status socket.
#include "StatusVerb.h"

#include "AdminTable.h"
#include "ServiceStatus.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <utility>

namespace {

// The document comes from another process: nothing in it reaches the terminal as a control.
QString cell(const QJsonValue& v) {
    // Numbers are shown as whole numbers, with any fraction cut off by the qint64 cast. toString
    // gives empty text for a value that is neither a number nor a string, such as null, a bool or
    // an object. Control characters become '?', so "a\nb" shows as "a?b".
    QString text = v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    return text;
}

// ISO 8601 as the service sends it, shown in this computer's local time.
QString localTime(const QJsonValue& v) {
    // A value that does not parse as ISO 8601 is shown as its raw, cleaned text instead.
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : cell(v);
}

// Whole days, then hh:mm:ss of the remainder: 90061 s gives "1 d 01:01:01", and 3599 s gives
// "00:59:59".
QString duration(qint64 secs) {
    const qint64 days = secs / 86400;
    const QString clock = QStringLiteral("%1:%2:%3")
                              .arg(secs / 3600 % 24, 2, 10, QLatin1Char('0'))
                              .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(secs % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(clock) : clock;
}

void printForPeople(const QJsonObject& doc, QTextStream& out) {
    // Labels are padded to 24 characters so the values line up; the longest label, "Serial numbers
    // issued:", has 22.
    const auto field = [&out](const char* name, const QString& value) {
        out << QString::fromLatin1(name).leftJustified(24) << value << '\n';
    };
    field("State:", cell(doc[QStringLiteral("state")]));
    field("Version:", cell(doc[QStringLiteral("version")]) + QStringLiteral(" (") +
                          cell(doc[QStringLiteral("role")]) + QStringLiteral(", pid ") +
                          cell(doc[QStringLiteral("pid")]) + u')');
    // uptimeSeconds is read as a number, so a missing value gives 0 and "00:00:00".
    field("Started:", localTime(doc[QStringLiteral("startedAt")]) + QStringLiteral(" (up ") +
                          duration(qint64(doc[QStringLiteral("uptimeSeconds")].toDouble())) + u')');
    field("Station port:", cell(doc[QStringLiteral("stationPort")]));

    // A missing connections value, or one that is not an array, reads as an empty array: the count
    // is 0 and no table is printed.
    const QJsonArray connections = doc[QStringLiteral("connections")].toArray();
    out << '\n';
    field("Connections:", QString::number(connections.size()));
    if (!connections.isEmpty()) {
        QList<QStringList> rows;
        for (const QJsonValue& v : connections) {
            const QJsonObject c = v.toObject();
            rows << QStringList{cell(c[QStringLiteral("id")]),
                                cell(c[QStringLiteral("stationId")]),
                                cell(c[QStringLiteral("peer")]),
                                cell(c[QStringLiteral("type")]),
                                localTime(c[QStringLiteral("connectedAt")]),
                                cell(c[QStringLiteral("lastAction")]),
                                localTime(c[QStringLiteral("lastActionAt")])};
        }
        PrintTable(out, true,
                   {QStringLiteral("ID"), QStringLiteral("STATION"), QStringLiteral("PEER"),
                    QStringLiteral("TYPE"), QStringLiteral("CONNECTED"),
                    QStringLiteral("LAST ACTION"), QStringLiteral("AT")},
                   rows);
    }

    // Requests: the kinds asked for since start.
    QList<QStringList> requests;
    // requests maps each action name to its count and failures. Actions with a count of 0 or none
    // at all are left out here but kept in the script output.
    const QJsonObject counts = doc[QStringLiteral("requests")].toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const QJsonObject r = it.value().toObject();
        if (r[QStringLiteral("count")].toDouble() > 0)
            requests << QStringList{cell(it.key()), cell(r[QStringLiteral("count")]),
                                    cell(r[QStringLiteral("failures")])};
    }
    out << '\n';
    // When filtering leaves nothing, "none" is printed instead of a table with only a header.
    if (requests.isEmpty())
        field("Requests:", QStringLiteral("none"));
    else
        PrintTable(
            out, true,
            {QStringLiteral("ACTION"), QStringLiteral("REQUESTS"), QStringLiteral("FAILURES")},
            requests);

    out << '\n';
    field("Serial numbers issued:", cell(doc[QStringLiteral("serialNumbersIssued")]));
    // Each card operation row holds a kind, a result and its count.
    const QJsonArray cards = doc[QStringLiteral("cardOperations")].toArray();
    if (cards.isEmpty()) {
        field("Card operations:", QStringLiteral("none"));
    } else {
        QList<QStringList> rows;
        for (const QJsonValue& v : cards) {
            const QJsonObject c = v.toObject();
            rows << QStringList{cell(c[QStringLiteral("kind")]), cell(c[QStringLiteral("result")]),
                                cell(c[QStringLiteral("count")])};
        }
        PrintTable(
            out, true,
            {QStringLiteral("CARD OPERATION"), QStringLiteral("RESULT"), QStringLiteral("COUNT")},
            rows);
    }
    field("Database errors:", cell(doc[QStringLiteral("databaseErrors")]));
}

// One record a line, its kind first: state, version, role, pid, started, uptime, port, then
// connection, request, serials, card and dberrors lines.
void printForScripts(const QJsonObject& doc, QTextStream& out) {
    // Record names on the left, JSON keys on the right. Every line opens with its record name, so
    // a script can select lines by their first field.
    static const std::pair<const char*, const char*> fields[] = {
        {"state", "state"},     {"version", "version"},   {"role", "role"},
        {"pid", "pid"},         {"started", "startedAt"}, {"uptime", "uptimeSeconds"},
        {"port", "stationPort"}};
    QList<QStringList> rows;
    for (const auto& [record, key] : fields)
        rows << QStringList{QString::fromLatin1(record), cell(doc[QLatin1String(key)])};
    // Connection fields come in the same order as the columns of the people view.
    for (const QJsonValue& v : doc[QStringLiteral("connections")].toArray()) {
        const QJsonObject c = v.toObject();
        QStringList row{QStringLiteral("connection")};
        for (const char* key :
             {"id", "stationId", "peer", "type", "connectedAt", "lastAction", "lastActionAt"})
            row << cell(c[QLatin1String(key)]);
        rows << row;
    }
    const QJsonObject counts = doc[QStringLiteral("requests")].toObject();
    // Every request kind is listed here, including those with a count of 0.
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const QJsonObject r = it.value().toObject();
        rows << QStringList{QStringLiteral("request"), cell(it.key()),
                            cell(r[QStringLiteral("count")]), cell(r[QStringLiteral("failures")])};
    }
    rows << QStringList{QStringLiteral("serials"),
                        cell(doc[QStringLiteral("serialNumbersIssued")])};
    for (const QJsonValue& v : doc[QStringLiteral("cardOperations")].toArray()) {
        const QJsonObject c = v.toObject();
        rows << QStringList{QStringLiteral("card"), cell(c[QStringLiteral("kind")]),
                            cell(c[QStringLiteral("result")]), cell(c[QStringLiteral("count")])};
    }
    rows << QStringList{QStringLiteral("dberrors"), cell(doc[QStringLiteral("databaseErrors")])};
    // Printed without a header, in the non-terminal form; rows of different kinds have different
    // numbers of fields.
    PrintTable(out, false, {}, rows);
}

class TStatus : public TAdminVerb {
public:
    TStatus()
        : TAdminVerb({QStringLiteral("status"), QString(), QStringLiteral("[--json]"), 0, 0}) {}
    QStringList Options() const override { return {QStringLiteral("json")}; }
    bool NeedsSite() const override { return false; }
    int Execute(TAdminSite&, const QStringList&, const TAdminOptions& o,
                TAdminStreams& io) override {
        // Any result other than Ok, whatever the reason, exits 3 with the fetcher's error text.
        QJsonObject doc;
        QString error;
        if (FetchServiceStatus(StatusSocketPath(), &doc, &error) != TStatusFetch::Ok) {
            io.err << "vrq_admin: no service answers: " << error << '\n';
            return aeUnreachable;
        }
        // --json takes precedence over the terminal check: the document goes out as one compact
        // line, without cell's cleaning.
        if (o.json)
            io.out << QJsonDocument(doc).toJson(QJsonDocument::Compact) << '\n';
        else if (io.terminal)
            printForPeople(doc, io.out);
        else
            printForScripts(doc, io.out);
        return aeDone;
    }
};

} // namespace

// Supplies the status verb for the dispatch table; it needs no site, so no database is attached
// for it.
std::unique_ptr<TAdminVerb> MakeStatusVerb() {
    return std::make_unique<TStatus>();
}
