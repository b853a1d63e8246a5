// A running server seen from outside: `vrq_admin status` over the service copy's status socket,
// and the metrics endpoint scraped with a real HTTP client, while stations work.
#include "IniFile.h"
#include "ServiceCopyFixture.h"
#include "fixtures/FreePort.h"
#include "unitRFIDKeys.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// rc stays -1 unless the program ended normally with an exit code.
struct TRun {
    int rc = -1;
    QString out, err;
};

// Runs a program to its end (bounded) with the environment given.
TRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                int timeoutMs = 30000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    TRun r;
    // On timeout the program is killed and given 5 s more to go. The result then keeps rc -1,
    // holds no output, and has "(did not end)" as its error text.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = QStringLiteral("(did not end)");
        return r;
    }
    // A crash also gives rc -1, but its output is still read, so a failing check can show it.
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err += QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Built from VRQ_BIN_DIR. With the variable unset, the path is just "/vrq_admin".
QString AdminProgram() {
    return qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/vrq_admin");
}

// One metrics scrape as sample name (with its labels) -> value; empty when curl got nothing.
struct TScrape {
    // This stays -1 when curl did not finish within 20 s.
    int curlRc = -1;
    QString httpCode;
    QMap<QString, double> samples;
};

// -s silences progress and -m 10 caps curl at 10 s. -w adds a newline and the HTTP status after
// the body, so the last output line is always the code. For example, the output "vorqen_up
// 1\n\n200" gives httpCode "200" and samples {"vorqen_up": 1}. When no HTTP answer came, curl
// reports "000" there.
TScrape Scrape(quint16 port, const QString& path = QStringLiteral("/metrics"),
               const QStringList& extra = {}) {
    TScrape s;
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    QProcess p;
    p.start(curl,
            extra + QStringList{QStringLiteral("-s"), QStringLiteral("-m"), QStringLiteral("10"),
                                QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                                QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return s;
    }
    s.curlRc = p.exitCode();
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    s.httpCode = lines.isEmpty() ? QString() : lines.takeLast();
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // The split is at the last space, so a label value that holds spaces stays part of the
        // name. A line with no space (index -1) or one that starts with its value (index 0) is
        // dropped by the check below.
        const qsizetype space = line.lastIndexOf(u' ');
        bool ok = false;
        const double value = line.mid(space + 1).toDouble(&ok);
        if (space > 0 && ok)
            s.samples.insert(line.left(space), value);
    }
    return s;
}

// A station that works in a thread of its own until told to stop, counting its requests.
class TBusyStation {
public:
    // The thread is started at once and runs Run on this object. The destructor therefore stops it
    // and waits for it before the members go away.
    TBusyStation(quint16 port, QByteArray request) : m_port(port), m_request(std::move(request)) {
        m_thread.reset(QThread::create([this] { Run(); }));
        m_thread->start();
    }
    ~TBusyStation() {
        Stop();
        m_thread->wait(60000);
    }
    // Only sets the flag. A request already in flight still finishes, or waits its 5 s, before the
    // loop sees the flag.
    void Stop() { m_stop = true; }
    // Waits up to 60 s, the same bound Run puts on itself.
    void Join() { m_thread->wait(60000); }
    int Answered() const { return m_answered; }
    int Unanswered() const { return m_unanswered; }

private:
    // All requests go over one connection. A reply with a non-empty strResult counts as answered.
    // An empty one, from no reply within 5000 ms, counts as unanswered.
    void Run() {
        TLoopbackStation s(m_port);
        // Bounded whatever the test does: at most this many requests or this long.
        const QDeadlineTimer deadline(60000);
        for (int i = 0; i < 200000 && !m_stop && !deadline.hasExpired(); ++i) {
            if (ReplyField(s.Request(m_request, 5000), "strResult").isEmpty())
                ++m_unanswered;
            else
                ++m_answered;
        }
    }
    quint16 m_port;
    QByteArray m_request;
    std::unique_ptr<QThread> m_thread;
    // The worker writes these atomics while the test thread reads them through Stop, Answered and
    // Unanswered.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_unanswered{0};
};

class StatusTest : public ServiceCopyFixture {
protected:
    // The metrics address and the contactless settings are written to halvex.ini before the base
    // SetUp runs. The status socket's log line is awaited after it, so each test begins with the
    // status socket listening.
    void SetUp() override {
        // The chosen port is kept for every Scrape in the tests.
        metricsPort = FreeLoopbackPort();
        TIniFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
        ini.WriteString(QStringLiteral("Metrics"), QStringLiteral("Listen"),
                        QStringLiteral("127.0.0.1:%1").arg(metricsPort));
        // Contactless stations work on the simulated reader and its card file.
        SetCard(true);
        ini.WriteString(QStringLiteral("Contactless"), QStringLiteral("Backend"),
                        QStringLiteral("sim"));
        ini.WriteString(QStringLiteral("Contactless"), QStringLiteral("SimCardFile"), CardFile());
        ServiceCopyFixture::SetUp();
        ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Status socket listening on")))
            << site.DebugText().toStdString();
    }
    QString StatusPath() const { return site.WorkPath() + QStringLiteral("/vrq-status"); }
    QString CardFile() const { return site.WorkPath() + QStringLiteral("/cards.json"); }
    // Rewrites the whole card file. The file holds either one reader at port 0 with a card on it,
    // or an empty reader list.
    void SetCard(bool onTheReader) {
        QFile f(CardFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(onTheReader ? R"({"readers":[{"port":0,"card":{"type":2,"serial":"04A1B2C3"}}]})"
                            : R"({"readers":[]})");
    }
    TRun Admin(const QStringList& args) {
        return RunProgram(AdminProgram(), args, site.Environment());
    }
    // Runs `vrq_admin status --json`. A non-zero exit records a failure but the output is still
    // parsed. Output that is not a JSON object yields an empty object.
    QJsonObject StatusJson() {
        const TRun r = Admin({QStringLiteral("status"), QStringLiteral("--json")});
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        return QJsonDocument::fromJson(r.out.toUtf8()).object();
    }
    // Reads requests.<action>.<what>, and any missing level gives -1. For example,
    // {"requests":{"LINK":{"count":5,"failures":0}}} gives 5 for Count(doc, "LINK") and 0 with
    // "failures". An action not listed gives -1.
    static qint64 Count(const QJsonObject& doc, const char* action, const char* what = "count") {
        return qint64(doc[QStringLiteral("requests")]
                          .toObject()[QLatin1String(action)]
                          .toObject()[QLatin1String(what)]
                          .toDouble(-1));
    }
    quint16 metricsPort = 0;
};

TEST_F(StatusTest, StatusAndJson_ShowConnectedStationsAndCountTheirRequests) {
    // Three connections, and so the three rows checked in the connection list below.
    TLoopbackStation desk(site.Port()), keys(site.Port()), other(site.Port());
    // The desk says its station ID and marks its logon connection.
    desk.Send("strAction=THREADTYPESET\r\nstrData=L");
    // Sent on at once, the next request could share its read (and go unread, as any bytes after
    // a frame's end): it waits until the type is set.
    const auto logonConnections = [&] {
        return ReplyField(keys.Request("strAction=THREADTYPECOUNT\r\nstrData=L"), "strRecv");
    };
    // This poll does not fail on its own when the time runs out. The counts checked afterwards
    // catch a THREADTYPESET that never took effect.
    for (QDeadlineTimer deadline(10000); logonConnections() != "1" && !deadline.hasExpired();)
        QThread::msleep(50);
    // The numbers here (5 LINK, 3 DATETIMEREQUEST, 2 NEXTSERIALNUM, plus the two DBFLAGREQUEST)
    // are the counts the status is expected to show below.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(ReplyField(desk.Request("strAction=LINK\r\nstrStationID=FD1"), "strResult"),
                  "Success");
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(keys.Request("strAction=DATETIMEREQUEST").isEmpty());
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(ReplyField(keys.Request("strAction=NEXTSERIALNUM"), "strResult"), "Success");
    // The flag goes to the first: the second's request fails.
    ASSERT_EQ(ReplyField(other.Request("strAction=DBFLAGREQUEST"), "strResult"), "Success");
    ASSERT_EQ(ReplyField(keys.Request("strAction=DBFLAGREQUEST"), "strResult"), "Failure");
    // An action nobody knows gets no reply: the status shows when it was handled.
    other.Send("strAction=FROB");
    QJsonObject doc;
    // FROB has no reply to wait for, so the status is polled until it shows under OTHER. A missing
    // OTHER reads -1 and keeps the loop going. The other requests were answered already, so their
    // counts are final.
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(100)) {
        doc = StatusJson();
        if (Count(doc, "OTHER") > 0)
            break;
    }
    EXPECT_EQ(doc[QStringLiteral("state")].toString(), QStringLiteral("listening"));
    EXPECT_EQ(doc[QStringLiteral("role")].toString(), QStringLiteral("service"));
    EXPECT_EQ(doc[QStringLiteral("stationPort")].toInt(), site.Port());
    EXPECT_FALSE(doc[QStringLiteral("version")].toString().isEmpty());
    EXPECT_GE(doc[QStringLiteral("uptimeSeconds")].toDouble(), 0);
    EXPECT_EQ(Count(doc, "LINK"), 5);
    EXPECT_EQ(Count(doc, "THREADTYPESET"), 1);
    EXPECT_EQ(Count(doc, "DATETIMEREQUEST"), 3);
    EXPECT_EQ(Count(doc, "NEXTSERIALNUM"), 2);
    // Two flag requests: the success on other and the failure on keys.
    EXPECT_EQ(Count(doc, "DBFLAGREQUEST"), 2);
    EXPECT_EQ(Count(doc, "DBFLAGREQUEST", "failures"), 1);
    EXPECT_EQ(Count(doc, "LINK", "failures"), 0);
    EXPECT_EQ(Count(doc, "OTHER"), 1);
    EXPECT_EQ(doc[QStringLiteral("serialNumbersIssued")].toInt(), 2);

    const QJsonArray rows = doc[QStringLiteral("connections")].toArray();
    ASSERT_EQ(rows.size(), 3);
    QJsonObject deskRow;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        // Eight characters, the same length as the eight hex digits the piped form shows for each
        // id.
        EXPECT_EQ(row[QStringLiteral("id")].toString().size(), 8);
        EXPECT_EQ(row[QStringLiteral("peer")].toString(), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(row[QStringLiteral("connectedAt")].toString().isEmpty());
        if (row[QStringLiteral("stationId")].toString() == QStringLiteral("FD1"))
            deskRow = row;
    }
    ASSERT_FALSE(deskRow.isEmpty()) << QJsonDocument(rows).toJson().toStdString();
    EXPECT_EQ(deskRow[QStringLiteral("type")].toString(), QStringLiteral("L"));
    EXPECT_EQ(deskRow[QStringLiteral("lastAction")].toString(), QStringLiteral("LINK"));
    const QDateTime last =
        QDateTime::fromString(deskRow[QStringLiteral("lastActionAt")].toString(), Qt::ISODate);
    ASSERT_TRUE(last.isValid());
    // lastActionAt must parse as an ISO date and lie within 60 s of now, on either side.
    EXPECT_LE(std::abs(last.secsTo(QDateTime::currentDateTime())), 60);

    // Into a pipe: a record a line, its kind first, TAB-separated, no header.
    const TRun piped = Admin({QStringLiteral("status")});
    ASSERT_EQ(piped.rc, 0) << piped.err.toStdString();
    // Empty lines are skipped, so a trailing newline adds no record.
    const QStringList lines = piped.out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(QStringLiteral("state\tlistening"))) << piped.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("request\tLINK\t5\t0")));
    EXPECT_TRUE(lines.contains(QStringLiteral("request\tDBFLAGREQUEST\t2\t1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("serials\t2")));
    // Exactly one connection record per open connection.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^connection\\t"))).size(), 3);
    const QStringList deskLine =
        lines.filter(QRegularExpression(QStringLiteral("^connection\\t[0-9A-F]{8}\\tFD1\\t")));
    ASSERT_EQ(deskLine.size(), 1) << piped.out.toStdString();
    EXPECT_EQ(deskLine.first().split(u'\t').mid(3, 2),
              (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("L")}));

    // On a terminal: headers and aligned columns.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // Without script(1) only the terminal part is skipped. The JSON and pipe checks above have
    // already run.
    if (script.isEmpty())
        GTEST_SKIP() << "no script(1) to give vrq_admin a terminal";
    // script's -q keeps its own messages out, -e passes on vrq_admin's exit code, and -c runs the
    // command. /dev/null receives the typescript. On the terminal, lines end in "\r\n", which is
    // why the output is split on that.
    const TRun tty = RunProgram(script,
                                {QStringLiteral("-qec"), AdminProgram() + QStringLiteral(" status"),
                                 QStringLiteral("/dev/null")},
                                site.Environment());
    ASSERT_EQ(tty.rc, 0) << tty.err.toStdString();
    const QStringList shown = tty.out.split(QStringLiteral("\r\n"));
    const QStringList header =
        shown.filter(QRegularExpression(QStringLiteral("^ID +STATION +PEER")));
    ASSERT_EQ(header.size(), 1) << tty.out.toStdString();
    // Aligned columns mean the desk row's peer address starts at the same offset as the PEER
    // header.
    const qsizetype peerColumn = header.first().indexOf(QStringLiteral("PEER"));
    const QStringList deskShown =
        shown.filter(QRegularExpression(QStringLiteral("^[0-9A-F]{8} +FD1 ")));
    ASSERT_EQ(deskShown.size(), 1) << tty.out.toStdString();
    EXPECT_EQ(deskShown.first().indexOf(QStringLiteral("127.0.0.1")), peerColumn);
    EXPECT_EQ(shown.filter(QRegularExpression(QStringLiteral("^LINK +5 +0$"))).size(), 1)
        << tty.out.toStdString();
}

TEST_F(StatusTest, Metrics_ScrapedWhileStationsWork_CountEveryRequest) {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is missing (scripts/packages.txt installs it)";
    // Scrapes must not start before the metrics endpoint has logged that it listens.
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Metrics listening on")));
    {
        // The block ends these two connections before the busy stations start, so during the
        // scrapes the connected count can be exactly the four below. Their DBFLAGREQUEST and
        // NEXTSERIALNUM requests give the fixed counts checked at the end.
        TLoopbackStation holder(site.Port()), loser(site.Port());
        ASSERT_EQ(ReplyField(holder.Request("strAction=DBFLAGREQUEST"), "strResult"), "Success");
        ASSERT_EQ(ReplyField(loser.Request("strAction=DBFLAGREQUEST"), "strResult"), "Failure");
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(ReplyField(loser.Request("strAction=NEXTSERIALNUM"), "strResult"), "Success");
    }
    // Indexes 0 to 2 send LINK and index 3 sends DATETIMEREQUEST. The sums after Join rely on this
    // order.
    std::vector<std::unique_ptr<TBusyStation>> stations;
    for (int i = 0; i < 3; ++i)
        stations.push_back(std::make_unique<TBusyStation>(site.Port(), "strAction=LINK"));
    stations.push_back(std::make_unique<TBusyStation>(site.Port(), "strAction=DATETIMEREQUEST"));

    // Scrapes while they work: the counters only grow, the four stations are there.
    double lastLinks = 0;
    int duringWork = 0;
    // Over five scrapes taken while the stations run, the LINK counter must never decrease.
    for (int i = 0; i < 5; ++i) {
        const TScrape s = Scrape(metricsPort);
        ASSERT_EQ(s.httpCode, QStringLiteral("200")) << "curl exit " << s.curlRc;
        EXPECT_EQ(s.samples.value(QStringLiteral("vorqen_up")), 1);
        const double links =
            s.samples.value(QStringLiteral("vorqen_requests_total{action=\"LINK\"}"));
        EXPECT_GE(links, lastLinks);
        lastLinks = links;
        // Counts the scrapes that saw all four busy stations connected at once.
        if (s.samples.value(QStringLiteral("vorqen_stations_connected")) == 4)
            ++duringWork;
    }
    EXPECT_GT(duringWork, 0);
    int links = 0;
    int times = 0;
    // Every station is stopped and joined before its counts are read. The final scrape therefore
    // comes after the last answered request.
    for (auto& s : stations) {
        s->Stop();
        s->Join();
        EXPECT_EQ(s->Unanswered(), 0);
    }
    for (size_t i = 0; i < stations.size(); ++i)
        (i < 3 ? links : times) += stations[i]->Answered();
    ASSERT_GT(links, 0);

    const TScrape s = Scrape(metricsPort);
    ASSERT_EQ(s.httpCode, QStringLiteral("200"));
    const auto value = [&](const QString& name) {
        EXPECT_TRUE(s.samples.contains(name)) << name.toStdString();
        return s.samples.value(name);
    };
    // Exact equality: only the busy stations sent LINK, so each answered request must be counted
    // once.
    EXPECT_EQ(value(QStringLiteral("vorqen_requests_total{action=\"LINK\"}")), links);
    EXPECT_EQ(value(QStringLiteral("vorqen_requests_total{action=\"DATETIMEREQUEST\"}")), times);
    EXPECT_EQ(value(QStringLiteral("vorqen_requests_total{action=\"DBFLAGREQUEST\"}")), 2);
    EXPECT_EQ(value(QStringLiteral("vorqen_request_failures_total{action=\"DBFLAGREQUEST\"}")), 1);
    EXPECT_EQ(value(QStringLiteral("vorqen_request_failures_total{action=\"LINK\"}")), 0);
    EXPECT_EQ(value(QStringLiteral("vorqen_requests_total{action=\"NEXTSERIALNUM\"}")), 5);
    EXPECT_EQ(value(QStringLiteral("vorqen_serial_numbers_total")), 5);
    // For these two only presence is checked, through the EXPECT inside value.
    value(QStringLiteral("vorqen_database_errors_total"));
    value(QStringLiteral("vorqen_stations_connected"));
    // The histogram: cumulative buckets ending in +Inf = count = the requests.
    const QString label = QStringLiteral("action=\"LINK\"");
    double previous = 0;
    int buckets = 0;
    // QMap keys are sorted as text, not by bound, so this loop only counts the LINK buckets. The
    // ordered check below walks the bounds in a list of its own.
    for (auto it = s.samples.cbegin(); it != s.samples.cend(); ++it)
        if (it.key().startsWith(QStringLiteral("vorqen_request_seconds_bucket{") + label)) {
            ++buckets;
            EXPECT_GE(it.value(), 0);
        }
    // Sixteen finite bounds plus +Inf.
    EXPECT_EQ(buckets, 17);
    // Walked in ascending bound order, each cumulative bucket must be at least the one before.
    // After the loop, previous holds the +Inf bucket, which must equal the LINK count.
    for (const char* le : {"0.0005", "0.001", "0.0025", "0.005", "0.01", "0.025", "0.05", "0.1",
                           "0.25", "0.5", "1", "2.5", "5", "10", "30", "60", "+Inf"}) {
        const double n = value(QStringLiteral("vorqen_request_seconds_bucket{%1,le=\"%2\"}")
                                   .arg(label, QLatin1String(le)));
        EXPECT_GE(n, previous) << le;
        previous = n;
    }
    EXPECT_EQ(previous, links);
    EXPECT_EQ(value(QStringLiteral("vorqen_request_seconds_count{") + label + u'}'), links);
    EXPECT_GT(value(QStringLiteral("vorqen_request_seconds_sum{") + label + u'}'), 0);

    // Only GET /metrics is served.
    const struct {
        const char* path;
        QStringList curlArgs;
    } others[] = {{"/", {}},
                  {"/metrics/x", {}},
                  {"/metricsx", {}},
                  {"/metrics", {QStringLiteral("-X"), QStringLiteral("POST")}},
                  {"/metrics", {QStringLiteral("-X"), QStringLiteral("DELETE")}}};
    for (const auto& o : others) {
        SCOPED_TRACE(o.path);
        EXPECT_EQ(Scrape(metricsPort, QLatin1String(o.path), o.curlArgs).httpCode,
                  QStringLiteral("404"));
    }
    // The service must still run after the refused requests.
    EXPECT_EQ(service->state(), QProcess::Running);
}

// Card reads and writes on the contactless reader, counted by their result code: done, no card,
// refused data.
TEST_F(StatusTest, CardOperations_CountedByKindAndResult) {
    TRFIDKeyMaterial keys;
    QString error;
    // The site's key material is needed to build card data the server accepts.
    ASSERT_TRUE(RFIDKeys_Read_b(site.SitePath(), keys, &error)) << error.toStdString();
    const QByteArray comLink =
        "strAction=COMLINK\r\nintComPort=1\r\nintBaudRate=0\r\nbUSB=0\r\nintInterfaceType=3";
    const QByteArray read =
        "strAction=DEVICETRANSACTION\r\nintInterfaceType=3\r\nbytCommand=3\r\nintDelay=10";
    const QByteArray write =
        "strAction=DEVICETRANSACTION\r\nintInterfaceType=3\r\nbytCommand=4\r\nintDelay=10\r\n"
        "strVariableInfo=01^0102030405AA\r\nstrData=";
    // The scrambled bytes become upper-case hex, which is then reversed character by character
    // before it goes into strData.
    QByteArray key = RFIDScramble(QByteArray::fromHex("1102030405060708090A0B0C0D0E0F1011"), keys)
                         .toHex()
                         .toUpper();
    std::reverse(key.begin(), key.end());

    TLoopbackStation st(site.Port());
    // Two COMLINK requests in all, the count checked at the end.
    ASSERT_EQ(ReplyField(st.Request(comLink), "strResult"), "Success");
    // This write is accepted and counted as write/0. The same data behind the prefix "200" is
    // refused and counted as write/-1.
    ASSERT_EQ(ReplyField(st.Request(write + "300" + key), "strResult"), "Success");
    // Data that is no key card's is refused before the reader is touched.
    ASSERT_EQ(ReplyField(st.Request(write + "200" + key), "strResult"), "Failure");
    ASSERT_EQ(ReplyField(st.Request(comLink), "strResult"), "Success");
    ASSERT_EQ(ReplyField(st.Request(read), "strResult"), "Success");
    // With the card gone, the next read still gets a reply whose strRecv is compared byte for
    // byte. It is counted as read/2.
    SetCard(false);
    const QByteArray none = st.Request(read);
    ASSERT_EQ(ReplyField(none, "strRecv"), QByteArray("\x02"
                                                      "3A00100100000036002\x03"));

    // Each entry is keyed "kind/result". For example {"kind":"write","result":"-1","count":1}
    // becomes "write/-1" -> 1.
    QMap<QString, qint64> counted;
    const QJsonObject doc = StatusJson();
    for (const QJsonValue& v : doc[QStringLiteral("cardOperations")].toArray()) {
        const QJsonObject c = v.toObject();
        counted.insert(c[QStringLiteral("kind")].toString() + u'/' +
                           c[QStringLiteral("result")].toString(),
                       qint64(c[QStringLiteral("count")].toDouble()));
    }
    const QMap<QString, qint64> expected{{QStringLiteral("write/0"), 1},
                                         {QStringLiteral("write/-1"), 1},
                                         {QStringLiteral("read/0"), 1},
                                         {QStringLiteral("read/2"), 1}};
    EXPECT_EQ(counted, expected) << QJsonDocument(doc).toJson().toStdString();
    EXPECT_EQ(Count(doc, "DEVICETRANSACTION"), 4);
    // Two failures: the refused write and the read without a card.
    EXPECT_EQ(Count(doc, "DEVICETRANSACTION", "failures"), 2);
    EXPECT_EQ(Count(doc, "COMLINK"), 2);

    // The JSON checks above stand without curl. Only the metrics half is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is missing (scripts/packages.txt installs it)";
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Metrics listening on")));
    const TScrape s = Scrape(metricsPort);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QStringList kindResult = it.key().split(u'/');
        const QString name =
            QStringLiteral("vorqen_card_operations_total{kind=\"%1\",result=\"%2\"}")
                .arg(kindResult[0], kindResult[1]);
        // A missing counter reads -1, so it can never match an expected count.
        EXPECT_EQ(s.samples.value(name, -1), it.value()) << name.toStdString();
    }
}

// A local user outside the service's user and group cannot read the status: the socket's mode
// stops the connect, and with the mode opened the credential check closes the connection
// before a byte is written. Needs root, to run the peer as another user.
TEST_F(StatusTest, PeerOutsideTheGroup_RefusedByModeAndByCredentials) {
    const TNobodyPeer nobody;
    // Missing() returns the reason the peer cannot be set up, and the test is skipped when it is
    // non-empty.
    if (const QString why = nobody.Missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(StatusPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The socket must be a socket, readable and writable by owner and group only.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    // The work folder is private to root; let others reach the socket inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(site.WorkPath()).constData(), 0711), 0);
    // Each program runs through setpriv, with the argument list built by TNobodyPeer::Arguments.
    const auto asNobody = [&](const QString& program, const QStringList& args) {
        return RunProgram(nobody.setpriv, TNobodyPeer::Arguments(program, args),
                          site.Environment());
    };
    // socat's -u copies one way only, from the socket to stdout, and -t2 stops it 2 s after end of
    // input. Any status text would therefore show up in out.
    const QStringList socatArgs{QStringLiteral("-t2"), QStringLiteral("-u"),
                                QStringLiteral("UNIX-CONNECT:") + StatusPath(),
                                QStringLiteral("-")};
    const TRun byMode = asNobody(nobody.socat, socatArgs);
    EXPECT_TRUE(byMode.err.contains(QStringLiteral("Permission denied")))
        << byMode.err.toStdString();
    EXPECT_TRUE(byMode.out.isEmpty());
    // vrq_admin exits 3 when it gets no status. The test without a service expects the same code.
    EXPECT_EQ(asNobody(AdminProgram(), {QStringLiteral("status")}).rc, 3);

    // With the mode opened, connect succeeds, so any refusal from here on comes from the
    // credential check.
    ASSERT_EQ(::chmod(QFile::encodeName(StatusPath()).constData(), 0666), 0);
    const TRun byCredentials = asNobody(nobody.socat, socatArgs);
    EXPECT_TRUE(byCredentials.out.isEmpty()) << byCredentials.out.toStdString();
    // The log must name the refused peer's uid.
    EXPECT_TRUE(site.WaitForDebugLine(
        QStringLiteral("Status socket: connection of uid 65534 refused"), 5000));
    const TRun admin = asNobody(AdminProgram(), {QStringLiteral("status")});
    EXPECT_EQ(admin.rc, 3) << admin.err.toStdString();
    EXPECT_TRUE(admin.out.isEmpty());
    // The service goes on, and its own users still read it.
    EXPECT_EQ(service->state(), QProcess::Running);
    // The test's own user still gets the status.
    EXPECT_EQ(Admin({QStringLiteral("status")}).rc, 0);
}

// [Metrics] on the windowed server: who Allowed admits, and Listen values that keep the
// endpoint off (each said in the debug log with its key and value) while stations are served.
TEST(MetricsSettings, AllowedAdmitsOrRefuses_BadListenKeepsMetricsOff) {
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is missing (scripts/packages.txt installs it)";
    // One fixture is restarted once per row, so its debug log builds up across the rows.
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    const quint16 port = FreeLoopbackPort();
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(port);
    enum class TExpect { Served, Refused, Off };
    const struct {
        const char* name;
        QString listen;
        QString allowed;
        TExpect expect;
        QString logged;
    } rows[] = {
        {"no list admits everyone", listen, {}, TExpect::Served, {}},
        {"loopback in the list",
         listen,
         QStringLiteral("10.0.0.0/8, 127.0.0.0/8, ::1"),
         TExpect::Served,
         {}},
        {"loopback not in the list", listen, QStringLiteral("192.0.2.0/24"), TExpect::Refused,
         QStringLiteral("Metrics: connection of 127.0.0.1 refused (not in [Metrics] Allowed)")},
        {"a list without one address admits nobody", listen, QStringLiteral("loopback"),
         TExpect::Refused,
         QStringLiteral("[Metrics] Allowed=loopback holds no valid address: no peer is admitted")},
        {"a port alone",
         QString::number(port),
         {},
         TExpect::Off,
         QStringLiteral("[Metrics] Listen=%1 is not ADDRESS:PORT").arg(port)},
        {"a host name",
         QStringLiteral("localhost:%1").arg(port),
         {},
         TExpect::Off,
         QStringLiteral("[Metrics] Listen=localhost:%1 is not ADDRESS:PORT").arg(port)},
        {"a port out of range",
         QStringLiteral("127.0.0.1:65536"),
         {},
         TExpect::Off,
         QStringLiteral("[Metrics] Listen=127.0.0.1:65536 is not ADDRESS:PORT")},
        {"IPv6 without brackets",
         QStringLiteral("::1:%1").arg(port),
         {},
         TExpect::Off,
         QStringLiteral("[Metrics] Listen=::1:%1 is not ADDRESS:PORT").arg(port)},
    };
    // The log is never cleared between starts. Waiting for at least this many "After Listening"
    // lines, or "Metrics listening on" lines, makes sure this start's line is seen and not an
    // earlier one's.
    int starts = 0;
    int listening = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both keys are written on every row. Allowed is written empty when the row has no list.
        TIniFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
        ini.WriteString(QStringLiteral("Metrics"), QStringLiteral("Listen"), row.listen);
        ini.WriteString(QStringLiteral("Metrics"), QStringLiteral("Allowed"), row.allowed);
        site.Start({QStringLiteral("/MAXIMIZE")});
        ++starts;
        bool up = false;
        for (QDeadlineTimer deadline(30000); !up && !deadline.hasExpired(); QThread::msleep(50))
            up = site.DebugText().count(QStringLiteral("After Listening")) >= starts;
        ASSERT_TRUE(up) << site.DebugText().right(3000).toStdString();
        // The endpoint opens after the station listener; a refused peer must meet it.
        if (row.expect != TExpect::Off) {
            // Rows marked Off never open the endpoint, so only the other rows add to this count.
            ++listening;
            bool open = false;
            for (QDeadlineTimer deadline(30000); !open && !deadline.hasExpired();
                 QThread::msleep(50))
                open = site.DebugText().count(QStringLiteral("Metrics listening on")) >= listening;
            ASSERT_TRUE(open) << site.DebugText().right(3000).toStdString();
        }
        const TScrape s = Scrape(port);
        switch (row.expect) {
        case TExpect::Served:
            EXPECT_EQ(s.httpCode, QStringLiteral("200"));
            EXPECT_EQ(s.samples.value(QStringLiteral("vorqen_up")), 1);
            break;
        case TExpect::Refused:
        case TExpect::Off:
            // No HTTP answer at all: closed before a byte was read, or nothing listens.
            EXPECT_EQ(s.httpCode, QStringLiteral("000"));
            EXPECT_TRUE(s.samples.isEmpty());
            break;
        }
        if (!row.logged.isEmpty()) {
            EXPECT_TRUE(site.WaitForDebugLine(row.logged, 5000))
                << site.DebugText().right(3000).toStdString();
        }
        // Whatever the metrics settings, stations must still be served.
        TLoopbackStation station(site.Port());
        EXPECT_EQ(ReplyField(station.Request("strAction=LINK", 5000), "strResult"), "Success");
        // Everything is stopped before the next row rewrites the ini and starts again.
        site.StopAll();
    }
}

// Without a service that answers, vrq_admin status exits 3 and says why, within its wait.
TEST(StatusWithoutService, NoServiceAnswers_ExitsThree) {
    const QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    // The socket path lies in a fresh temporary folder. The environment below points both folders
    // at it.
    const QByteArray name = QFile::encodeName(run.filePath(QStringLiteral("vrq-status")));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so the zeroed sun_path keeps a terminating zero after the copied name.
    ASSERT_LT(name.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // What stands at the path in each case: nothing, a socket file nobody listens on (a service
    // that died), a listener that never answers, one that closes at once.
    enum class TBehind { Nothing, DeadSocket, Silent, Closes };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HALVEX_RUN_FOLDER"), run.path());
    env.insert(QStringLiteral("HALVEX_WORK_FOLDER"), run.path());
    const struct {
        const char* name;
        TBehind behind;
        const char* said;
    } rows[] = {
        {"no socket", TBehind::Nothing, "no service listens"},
        {"a socket nobody listens on", TBehind::DeadSocket, "Connection refused"},
        {"a listener that never answers", TBehind::Silent, "no whole answer"},
        {"a listener that closes at once", TBehind::Closes, "closed without an answer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::unlink(name.constData());
        int fd = -1;
        std::unique_ptr<QThread> closer;
        if (row.behind != TBehind::Nothing) {
            // DeadSocket binds without listen, so connect is refused. Silent listens but never
            // accepts, so the connect succeeds and no answer comes. Closes also listens, and has a
            // thread to accept.
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            if (row.behind != TBehind::DeadSocket) {
                ASSERT_EQ(::listen(fd, 4), 0);
            }
        }
        if (row.behind == TBehind::Closes) {
            // Waits up to 20 s for a connection, accepts it and closes it at once. fd is captured
            // by value.
            closer.reset(QThread::create([fd] {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 20000) == 1)
                    ::close(::accept(fd, nullptr, nullptr));
            }));
            closer->start();
        }
        const TRun r = RunProgram(AdminProgram(), {QStringLiteral("status")}, env);
        EXPECT_EQ(r.rc, 3) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(row.said))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // The closer is waited for before fd is closed, so its poll never runs on a closed
        // descriptor.
        if (closer)
            closer->wait(30000);
        if (fd >= 0)
            ::close(fd);
    }
}

} // namespace
