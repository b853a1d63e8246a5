/*
 * Drives the engine's services manager for backup, restore and validation. The constructor
 * attaches to the service manager on the embedded engine or on a server, and the destructor
 * detaches. Each action first builds a start block with TSpb and starts the service. It then polls
 * with query() until the engine reports no more work. Backup and Validate share drain(), which
 * pulls the service's output; Restore runs its own loop, because it must also answer the engine's
 * requests for input. Every query carries timeoutItem(), so each poll returns within
 * kQueryWaitSeconds and the idle counters can measure silence.
 */
#include "FbServices.h"

#include "FbConnection.h"
#include "FbStatus.h"

#include <QByteArray>
#include <firebird/Interface.h>
#include <vector>

using namespace Firebird;

namespace {

using Status = TFbStatus;

// Parameter blocks from the client's builder; the builder is disposed even when a step throws.
class TSpb {
public:
    // The builder is made with no initial buffer, so the caller fills it through operator-> and
    // reads it back with Bytes(); the status object here only covers this one call.
    explicit TSpb(unsigned kind) {
        Status st;
        m_b = FbMaster()->getUtilInterface()->getXpbBuilder(&st, kind, nullptr, 0);
    }
    ~TSpb() { m_b->dispose(); }
    TSpb(const TSpb&) = delete;
    TSpb& operator=(const TSpb&) = delete;
    IXpbBuilder* operator->() { return m_b; }
    // Copies the builder's buffer into a QByteArray, so the result stays usable after the TSpb and
    // its builder are gone.
    QByteArray Bytes() {
        Status st;
        return QByteArray(reinterpret_cast<const char*>(m_b->getBuffer(&st)),
                          int(m_b->getBufferLength(&st)));
    }

private:
    IXpbBuilder* m_b;
};

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// Little-endian 16-bit length as the engine writes it in replies: bytes 0x10, 0x02 give 0x0210 =
// 528.
int vax16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
int vax32(const unsigned char* p) {
    return int(p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24));
}

// Every query waits at most this long for the engine (seconds) before it asks again.
constexpr int kQueryWaitSeconds = 1;
// The longest a service may sit without output or a request for input.
constexpr int kIdleLimitSeconds = 600;
// Size of each reply buffer. drain() and Restore() walk at most this many bytes per query.
constexpr int kReplySize = 32 * 1024;

// Builds the send item: the tag, a 2-byte little-endian length of 4, then kQueryWaitSeconds as 4
// little-endian bytes, so 1 becomes 01 00 00 00.
QByteArray timeoutItem() {
    QByteArray b;
    b.append(char(isc_info_svc_timeout));
    b.append(char(4)).append(char(0));
    const int v = kQueryWaitSeconds;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

} // namespace

// The result starts as no server and the whole name as the path, which is what embedded names
// keep. "host:/data/x.fdb" splits at the first colon into "host" and "/data/x.fdb".
void TFbServices::SplitDatabaseName(const QString& name, QString& server, QString& path) {
    server.clear();
    path = name;
    if (IsEmbeddedDatabaseName(name))
        return;
    if (name.startsWith(QStringLiteral("inet://"), Qt::CaseInsensitive)) {
        // inet://host:port//abs/path
        const int cut = name.indexOf(u'/', 7);
        server = name.left(cut < 0 ? name.size() : cut);
        path = cut < 0 ? QString() : name.mid(cut + 1);
        return;
    }
    const int colon = name.indexOf(u':');
    server = name.left(colon);
    path = name.mid(colon + 1);
}

TFbServices::TFbServices(const QString& server) {
    const QByteArray name = server.isEmpty()
                                ? QByteArray("service_mgr")
                                : (server.startsWith(QStringLiteral("inet://"), Qt::CaseInsensitive)
                                       ? server + QStringLiteral("/service_mgr")
                                       : server + QStringLiteral(":service_mgr"))
                                      .toLocal8Bit();
    Status st;
    IProvider* prov = FbMaster()->getDispatcher();
    try {
        TSpb spb(IXpbBuilder::SPB_ATTACH);
        // The credentials are those of TFbConnection, converted to Latin-1 for the parameter
        // block.
        spb->insertString(&st, isc_spb_user_name, TFbConnection::UserName().toLatin1().constData());
        spb->insertString(&st, isc_spb_password, TFbConnection::Password().toLatin1().constData());
        const QByteArray b = spb.Bytes();
        // The provider is released on both the success and the error path, because only the
        // attached IService is kept.
        m_svc = prov->attachServiceManager(&st, name.constData(), unsigned(b.size()), bytes(b));
        prov->release();
    } catch (const FbException& e) {
        prov->release();
        // The service name is passed along so the error says which server could not be reached.
        FbRethrow(e, QString::fromLocal8Bit(name));
    }
}

// A failed detach falls back to release(), so the interface is still let go and no exception
// leaves the destructor.
TFbServices::~TFbServices() {
    if (!m_svc)
        return;
    try {
        Status st;
        m_svc->detach(&st);
    } catch (const FbException&) {
        m_svc->release();
    }
}

void TFbServices::Backup(const QString& path, const std::function<bool(const char*, int)>& sink) {
    Status st;
    try {
        {
            TSpb spb(IXpbBuilder::SPB_START);
            spb->insertTag(&st, isc_action_svc_backup);
            spb->insertString(&st, isc_spb_dbname, path.toLocal8Bit().constData());
            // With "stdout" as the backup file, the engine sends the backup as service output, so
            // the file is written by this process through sink.
            spb->insertString(&st, isc_spb_bkp_file, "stdout");
            const QByteArray b = spb.Bytes();
            m_svc->start(&st, unsigned(b.size()), bytes(b));
        }
    } catch (const FbException& e) {
        FbRethrow(e, QStringLiteral("Backup of ") + path);
    }
    // The engine hands the backup's bytes out as its output.
    drain([&](const char* data, int len) {
        // The EUlmex is not an FbException, so it passes through drain's handler and ends the
        // backup at once.
        if (!sink(data, len))
            throw EUlmex(QStringLiteral("Backup stopped: the file cannot be written"));
    });
}

void TFbServices::Restore(const QString& path, const std::function<int(char*, int)>& source,
                          bool replace) {
    Status st;
    try {
        {
            TSpb spb(IXpbBuilder::SPB_START);
            spb->insertTag(&st, isc_action_svc_restore);
            // With "stdin", the engine asks this process for the backup bytes through
            // isc_info_svc_stdin in query replies.
            spb->insertString(&st, isc_spb_bkp_file, "stdin");
            spb->insertString(&st, isc_spb_dbname, path.toLocal8Bit().constData());
            spb->insertInt(&st, isc_spb_options,
                           replace ? isc_spb_res_replace : isc_spb_res_create);
            const QByteArray b = spb.Bytes();
            m_svc->start(&st, unsigned(b.size()), bytes(b));
        }
        // Each query asks both how much input the engine wants and for one line of its output.
        const unsigned char receive[] = {isc_info_svc_stdin, isc_info_svc_line};
        std::vector<unsigned char> reply(kReplySize);
        std::vector<char> chunk;
        int requested = 0;
        int idle = 0;
        bool eof = false;
        for (;;) {
            // Every round sends the timeout item. It appends a data line only when the previous
            // reply asked for input.
            QByteArray send = timeoutItem();
            if (requested > 0) {
                // The engine asked for data: at most what it asked for and what a line holds.
                const int want = std::min(requested, 32000);
                chunk.resize(size_t(want));
                int n = 0;
                if (!eof) {
                    n = source(chunk.data(), want);
                    if (n < 0)
                        throw EUlmex(QStringLiteral("Restore stopped: the backup cannot be read"));
                    // After the source reports its end, each later request is answered with an
                    // empty line, which tells the engine the input has ended.
                    if (n == 0)
                        eof = true;
                }
                send.append(char(isc_info_svc_line));
                // The line length goes as 2 little-endian bytes. want is capped at 32000, so it
                // fits: 1000 is sent as E8 03.
                send.append(char(n & 0xff)).append(char((n >> 8) & 0xff));
                send.append(chunk.data(), n);
            }
            // The request sent here answers the requested count parsed from the previous reply;
            // requested is reset below, before this reply is read.
            m_svc->query(&st, unsigned(send.size()), bytes(send), sizeof receive, receive,
                         unsigned(reply.size()), reply.data());
            const unsigned char* p = reply.data();
            const unsigned char* const end = p + reply.size();
            bool more = false, active = false;
            requested = 0;
            while (p < end && *p != isc_info_end) {
                const unsigned char tag = *p++;
                if (tag == isc_info_svc_stdin) {
                    if (end - p < 4)
                        throw EUlmex(QStringLiteral("Restore: malformed reply of the engine"));
                    // A negative count is treated as no request.
                    requested = std::max(0, vax32(p));
                    p += 4;
                } else if (tag == isc_info_svc_line) {
                    if (end - p < 2)
                        throw EUlmex(QStringLiteral("Restore: malformed reply of the engine"));
                    const int len = vax16(p);
                    // The output text is skipped, not kept. The skip is clamped to the bytes left,
                    // so a length past the buffer only ends the walk.
                    p += 2 + std::min<long>(len, end - p - 2);
                    if (len > 0)
                        active = true;
                } else if (tag == isc_info_truncated || tag == isc_info_data_not_ready ||
                           tag == isc_info_svc_timeout) {
                    more = true;
                } else {
                    throw EUlmex(
                        QStringLiteral("Restore: unexpected reply %1 of the engine").arg(tag));
                }
            }
            // Any request or output counts as progress and resets the idle count.
            if (requested > 0 || active) {
                idle = 0;
                continue;
            }
            // No request, no output and no truncated, not-ready or timeout tag means the restore
            // has finished.
            if (!more)
                return;
            // With a 1-second wait and a 600-second limit, the 601st silent round in a row throws.
            if (++idle * kQueryWaitSeconds > kIdleLimitSeconds)
                throw EUlmex(QStringLiteral("Restore: the engine did nothing for %1 s")
                                 .arg(kIdleLimitSeconds));
        }
    } catch (const FbException& e) {
        FbRethrow(e, QStringLiteral("Restore of ") + path);
    }
}

QString TFbServices::Validate(const QString& path) {
    Status st;
    try {
        TSpb spb(IXpbBuilder::SPB_START);
        spb->insertTag(&st, isc_action_svc_validate);
        spb->insertString(&st, isc_spb_dbname, path.toLocal8Bit().constData());
        const QByteArray b = spb.Bytes();
        m_svc->start(&st, unsigned(b.size()), bytes(b));
    } catch (const FbException& e) {
        FbRethrow(e, QStringLiteral("Validation of ") + path);
    }
    QByteArray text;
    drain([&](const char* data, int len) {
        // The size is checked before appending, so the last accepted chunk can take the report
        // somewhat past 1 MiB.
        if (text.size() < 1024 * 1024) // a report beyond this is cut
            text.append(data, len);
    });
    return QString::fromLocal8Bit(text);
}

void TFbServices::drain(const std::function<void(const char*, int)>& sink) {
    Status st;
    try {
        const QByteArray send = timeoutItem();
        // isc_info_svc_to_eof asks for as much output as fits in the reply buffer, rather than one
        // line at a time.
        const unsigned char receive[] = {isc_info_svc_to_eof};
        std::vector<unsigned char> reply(kReplySize);
        int idle = 0;
        for (;;) {
            m_svc->query(&st, unsigned(send.size()), bytes(send), sizeof receive, receive,
                         unsigned(reply.size()), reply.data());
            const unsigned char* p = reply.data();
            const unsigned char* const end = p + reply.size();
            bool more = false, got = false;
            while (p < end && *p != isc_info_end) {
                const unsigned char tag = *p++;
                if (tag == isc_info_svc_to_eof) {
                    if (end - p < 2)
                        throw EUlmex(QStringLiteral("Malformed reply of the engine"));
                    const int len = vax16(p);
                    p += 2;
                    // Output is handed to sink only when its whole length lies inside the reply. A
                    // length that runs past the buffer throws.
                    if (len > end - p)
                        throw EUlmex(QStringLiteral("Malformed reply of the engine"));
                    if (len > 0) {
                        got = true;
                        sink(reinterpret_cast<const char*>(p), len);
                    }
                    p += len;
                } else if (tag == isc_info_truncated || tag == isc_info_data_not_ready ||
                           tag == isc_info_svc_timeout) {
                    more = true;
                } else {
                    throw EUlmex(QStringLiteral("Unexpected reply %1 of the engine").arg(tag));
                }
            }
            if (got) {
                idle = 0;
                continue;
            }
            if (!more)
                return; // an empty reply: the service has ended
            // Timeout and not-ready replies with no data count as idle rounds. The 601st in a row
            // throws, as in Restore.
            if (++idle * kQueryWaitSeconds > kIdleLimitSeconds)
                throw EUlmex(
                    QStringLiteral("The engine sent nothing for %1 s").arg(kIdleLimitSeconds));
        }
    } catch (const FbException& e) {
        // Errors from the engine are rethrown without extra context, because each caller adds its
        // own before drain starts.
        FbRethrow(e);
    }
}
