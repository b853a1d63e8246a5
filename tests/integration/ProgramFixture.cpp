/*
 * Runs a real Halvex_VRQ against a site that vrq_initdb creates in a temporary work folder, and
 * gives tests loopback stations to talk to it. The constructor picks a free port, runs vrq_initdb
 * and points halvex.ini's LinkPath at the site; Ok() is true only once that has succeeded. Every
 * program started here gets Environment(), which sends its work, run, runtime and temporary
 * folders into the work folder, where IniValue and DebugText read them back. Started processes and
 * the encoder simulator are owned here and stopped by StopAll, which the destructor runs before it
 * removes a server-held site.
 */
#include "ProgramFixture.h"

#include "IniFile.h"
#include "MachineFolders.h"
#include "fixtures/FreePort.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>

QString TProgramFixture::BinDir() const {
    return qEnvironmentVariable("VRQ_BIN_DIR");
}

TProgramFixture::TProgramFixture(const TSiteLocation& location) {
    // The port is chosen first because vrq_initdb is given it through --port.
    m_port = FreeLoopbackPort();
    // Without a directory the site sits in the work folder's "site" subfolder, so it goes when the
    // temporary folder goes.
    m_sitePath =
        location.directory.isEmpty() ? m_work.filePath(QStringLiteral("site")) : location.directory;
    QStringList args{QStringLiteral("--site"), m_sitePath, QStringLiteral("--port"),
                     QString::number(m_port)};
    if (!location.server.isEmpty()) {
        args << QStringLiteral("--server") << location.server;
        // Only a site named together with a server is removed by the destructor.
        m_removeSite = true;
    }
    QProcess init;
    // vrq_initdb gets the same environment as the later programs, so it writes into the same work
    // folder.
    init.setProcessEnvironment(Environment());
    init.start(BinDir() + QStringLiteral("/vrq_initdb"), args);
    // A timeout after two minutes, a crash or a non-zero exit leaves m_ok false, and m_error holds
    // vrq_initdb's stderr.
    if (!init.waitForFinished(120000) || init.exitStatus() != QProcess::NormalExit ||
        init.exitCode() != 0) {
        m_error = QStringLiteral("vrq_initdb failed: ") +
                  QString::fromLocal8Bit(init.readAllStandardError());
        return;
    }
    TIniFile ini(m_work.filePath(QStringLiteral("halvex.ini")));
    ini.WriteString(QStringLiteral("Database"), QStringLiteral("LinkPath"), SitePath() + u'/');
    m_ok = true;
}

TProgramFixture::~TProgramFixture() {
    // Processes are stopped first, so the site folder is removed only once nothing started here is
    // still running.
    StopAll();
    if (m_removeSite)
        QDir(m_sitePath).removeRecursively();
}

void TProgramFixture::SetEnvironment(const QString& name, const QString& value) {
    m_extraEnv.insert(name, value);
}

QProcessEnvironment TProgramFixture::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HALVEX_WORK_FOLDER"), m_work.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.path());
    // Machine-wide mutexes of its own, but the embedded engine's lock folder of this computer.
    env.insert(QStringLiteral("HALVEX_RUN_FOLDER"), m_work.path());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), EmbeddedLockFolder());
    env.insert(QStringLiteral("TMPDIR"), m_work.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VRQ_UNATTENDED"), QStringLiteral("1"));
    // Inserted last, so values given to SetEnvironment override the defaults above; because the
    // environment is rebuilt at each start, they reach only programs started later.
    env.insert(m_extraEnv);
    return env;
}

QProcess& TProgramFixture::Start(const QStringList& args, const QString& programFile) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(Environment());
    // Merged channels let a test read the program's stderr log lines through readAll on the
    // returned process.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(programFile.isEmpty() ? BinDir() + QStringLiteral("/Halvex_VRQ") : programFile, args);
    // A failed start is not reported; the process is stored and returned anyway, in the NotRunning
    // state.
    p->waitForStarted(10000);
    // Each process is held through a unique_ptr, so the returned reference stays valid when the
    // vector grows.
    m_processes.push_back(std::move(p));
    return *m_processes.back();
}

QString TProgramFixture::DebugText() const {
    // The log file name carries the current year and month as yyyyMM, so the file read changes
    // when the month turns.
    QFile f(m_work.filePath(QStringLiteral("DebugLogMessage_") +
                            QDate::currentDate().toString(QStringLiteral("yyyyMM")) +
                            QStringLiteral(".txt")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

bool TProgramFixture::WaitForDebugLine(const QString& text, int timeoutMs) const {
    // The whole file is read again every 50 ms; the last check after the deadline catches text
    // written during the final sleep.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (DebugText().contains(text))
            return true;
        QThread::msleep(50);
    }
    return DebugText().contains(text);
}

QString TProgramFixture::IniValue(const QString& section, const QString& key) const {
    // "<missing>" tells an absent key apart from an empty value.
    return TIniFile(m_work.filePath(QStringLiteral("halvex.ini")))
        .ReadString(section, key, QStringLiteral("<missing>"));
}

QString TProgramFixture::StartEncoderSim(int comPort, const QStringList& args) {
    if (m_sim) {
        m_sim->kill();
        m_sim->waitForFinished(5000);
    }
    m_sim = std::make_unique<QProcess>();
    m_sim->start(BinDir() + QStringLiteral("/vrq_encoder_sim"), args);
    // The simulator's first output line is its device path; if nothing comes within 10 s,
    // halvex.ini is left as it was and the result is empty.
    if (!m_sim->waitForReadyRead(10000))
        return {};
    const QString device = QString::fromLocal8Bit(m_sim->readLine()).trimmed();
    // For example, comPort 3 writes the key COM3 under [ComPorts].
    TIniFile(m_work.filePath(QStringLiteral("halvex.ini")))
        .WriteString(QStringLiteral("ComPorts"), QStringLiteral("COM%1").arg(comPort), device);
    return device;
}

qint64 TProgramFixture::EncoderSimPid() const {
    return m_sim && m_sim->state() == QProcess::Running ? m_sim->processId() : 0;
}

void TProgramFixture::StopAll() {
    for (auto& p : m_processes) {
        if (p->state() == QProcess::NotRunning)
            continue;
        ::kill(pid_t(p->processId()), SIGTERM);
        if (!p->waitForFinished(15000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    if (m_sim) {
        m_sim->kill();
        m_sim->waitForFinished(5000);
    }
}

QByteArray ReadGreeting(quint16 port, int timeoutMs) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(timeoutMs))
        return {};
    QByteArray got;
    const QDeadlineTimer deadline(timeoutMs);
    // The loop body runs at most once: after the first data it waits up to 200 ms more for one
    // more chunk and stops. The wait is kept at 1 ms or more.
    while (!deadline.hasExpired() &&
           s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
        got += s.readAll();
        if (s.waitForReadyRead(200))
            got += s.readAll();
        break;
    }
    return got;
}

TLoopbackStation::TLoopbackStation(quint16 port) : m_s(std::make_unique<QTcpSocket>()) {
    m_s->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!m_s->waitForConnected(5000))
        return;
    // Each send leaves at once, as a station's request does: Nagle would hold a frame back
    // until the last one is acknowledged and send them in one segment.
    m_s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The greeting is discarded, so the first Receive returns only the reply.
    if (m_s->waitForReadyRead(5000))
        m_s->readAll(); // the greeting
}

QByteArray TLoopbackStation::Request(const QByteArray& body, int timeoutMs) {
    Send(body);
    return Receive(timeoutMs);
}

QByteArray TLoopbackStation::Receive(int timeoutMs) {
    QByteArray reply;
    // The timeout applies to each wait, not to the whole reply; reading stops when the data so far
    // ends in ETX.
    while (!reply.endsWith('\x03') && m_s->waitForReadyRead(timeoutMs))
        reply += m_s->readAll();
    return reply;
}

void TLoopbackStation::Send(const QByteArray& body) {
    m_s->write("\x02" + body + "\x03");
    m_s->waitForBytesWritten(2000);
}

void TLoopbackStation::SendRaw(const QByteArray& bytes) {
    m_s->write(bytes);
    // Writes until the buffer is empty, because a large raw payload needs several writes; it stops
    // early if a 2 s wait fails.
    while (m_s->bytesToWrite() > 0 && m_s->waitForBytesWritten(2000)) {
    }
}

void TLoopbackStation::Abort() {
    m_s->abort();
}

QByteArray ReplyField(const QByteArray& reply, const QByteArray& name) {
    const qsizetype stx = reply.indexOf('\x02');
    const qsizetype etx = reply.lastIndexOf('\x03');
    // The body is taken between the first STX and the last ETX, or the whole reply if there is no
    // such pair. For example, "\x02strResult=Success\r\n\x03" with the name strResult gives
    // "Success"; a missing field gives the same empty result as an empty value.
    const QByteArray body = stx >= 0 && etx > stx ? reply.mid(stx + 1, etx - stx - 1) : reply;
    for (const QByteArray& line : body.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        // The '=' in the prefix keeps "strRecv" from matching a line such as "strRecvX=".
        if (l.startsWith(name + '='))
            return l.mid(name.size() + 1);
    }
    return {};
}
