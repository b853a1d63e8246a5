/*
 * Wraps the Firebird client API for the rest of the program. A connection attaches a database
 * through a master interface chosen once per process, and transactions start on it with a
 * parameter block cached per isolation level and wait mode. SQL runs through prepare, an input
 * message built from named parameters, and execution into a TRowSet of upper-cased field names and
 * QVariant values. Every engine FbException goes through one rethrow that formats the status text,
 * keeps its error codes in an EFbError and counts it. A lost connection releases its handles and
 * is marked lost, so the next transaction reattaches and prepared statements re-prepare by
 * comparing a generation number.
 */
#include "FbConnection.h"

#include "FbStatus.h"
#include "MachineFolders.h"
#include "OperationCounters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <firebird/Interface.h>

using namespace Firebird;

// Tried with dlopen before the standard client library; when it is found and usable, its name is
// what DatabaseClientLibrary_str reports.
const char* const kAlternativeClientLibrary = "libUlmexDB_Client.so";

namespace {

using MasterEntry = IMaster* (*)();

// Pairs the library name reported to callers with the entry point that yields the master
// interface.
struct TClientLibrary {
    QString name;
    MasterEntry entry;
};

// The site may provide its own client library; the first look decides for the whole run.
const TClientLibrary& clientLibrary() {
    // A function-local static, so the choice runs once even with several threads, and every later
    // call sees the same library. The alternative is used only if it both loads and exports
    // fb_get_master_interface. A library that loads without that symbol is closed again and the
    // linked-in function is taken. A successful handle is never closed.
    static const TClientLibrary chosen = [] {
        if (void* h = dlopen(kAlternativeClientLibrary, RTLD_NOW | RTLD_LOCAL)) {
            if (auto entry = reinterpret_cast<MasterEntry>(dlsym(h, "fb_get_master_interface")))
                return TClientLibrary{QString::fromLatin1(kAlternativeClientLibrary), entry};
            dlclose(h);
        }
        return TClientLibrary{QStringLiteral("libfbclient.so"), &fb_get_master_interface};
    }();
    return chosen;
}

IMaster* master() {
    // Also cached once, so every interface used in this file comes from the library picked on the
    // first call.
    static IMaster* const m = clientLibrary().entry();
    return m;
}

} // namespace

IMaster* FbMaster() { return master(); }

namespace {

using Status = TFbStatus;

// Converts an engine exception into EFbError and never returns, which lets callers use it as the
// last statement of a catch block in a function that returns a value.
[[noreturn]] void rethrow(const FbException& e, const QString& context = {}) {
    char buf[1024] = {};
    master()->getUtilInterface()->formatStatus(buf, sizeof buf - 1, e.getStatus());
    std::vector<intptr_t> codes;
    const intptr_t* v = e.getStatus()->getErrors();
    // Walks the status vector as kind/value pairs until the terminating zero or 64 slots, keeping
    // only engine error codes; a string argument of kind 3 takes three slots. Example: {1,
    // deadlock, 2, ptr, 1, conflict, 0} yields the codes {deadlock, conflict}.
    for (int i = 0; v && v[i] != 0 && i < 64;) {
        const intptr_t kind = v[i];
        if (kind == 1) // isc_arg_gds
            codes.push_back(v[i + 1]);
        i += kind == 3 ? 3 : 2; // isc_arg_cstring carries a length and a pointer
    }
    QString text = QString::fromLocal8Bit(buf).trimmed();
    // A deadlock or lock conflict gets this marker appended to the message text; IsLockConflict
    // tests the kept codes, not this text.
    if (std::find(codes.begin(), codes.end(), isc_deadlock) != codes.end() ||
        std::find(codes.begin(), codes.end(), isc_lock_conflict) != codes.end())
        text += QStringLiteral(" ( 3260 )");
    // The context leads the message: Open and Create pass the database path.
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    OpCounters::CountDatabaseError();
    throw EFbError(text, std::move(codes));
}

// ":Name" placeholders become "?" outside quotes; the names in order.
QByteArray bindNames(const QString& sql, QStringList* names) {
    QString out;
    out.reserve(sql.size());
    QChar quote;
    // Scans character by character. Once a quote opens, everything up to the same quote character
    // is copied unchanged, so ':x' inside a literal or quoted identifier is not a parameter. A
    // doubled quote closes and reopens at once, which keeps escaped quotes working. Example: "a =
    // :Id and b = ':x'" becomes "a = ? and b = ':x'" with names [Id].
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        // A colon starts a name only when a letter or underscore follows, so "::" or ": 5" pass
        // through. The name runs over letters, digits and underscores, and i jumps to its last
        // character. A name used twice appears twice in the list, with one '?' each.
        if (c == u':' && i + 1 < sql.size() && (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            int j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_'))
                ++j;
            names->append(sql.mid(i + 1, j - i - 1));
            out += u'?';
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out.toUtf8();
}

// Firebird dates count days from this day, and ISC_TIME counts tenths of a millisecond since
// midnight.
const QDate kMjdEpoch(1858, 11, 17);

// Example: 12:00:00.500 on the epoch day gives date 0 and time 43,200,500 ms × 10 = 432,005,000.
// The date and time fields of dt are stored as they are, with no zone conversion.
ISC_TIMESTAMP toTimestamp(const QDateTime& dt) {
    ISC_TIMESTAMP ts;
    ts.timestamp_date = ISC_DATE(kMjdEpoch.daysTo(dt.date()));
    ts.timestamp_time = ISC_TIME(qint64(dt.time().msecsSinceStartOfDay()) * 10);
    return ts;
}

QDateTime fromTimestamp(ISC_DATE d, ISC_TIME t) {
    // Inverse of toTimestamp; the division by 10 drops the sub-millisecond part.
    return QDateTime(kMjdEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(int(t / 10)));
}

// Input message built from the values themselves; the engine converts to the column types.
struct InputMessage {
    // Owns the metadata reference and releases it in the destructor, so a message abandoned by a
    // throw does not keep it. meta stays null when the statement has no parameters, and execute
    // passes that on as "no input".
    IMessageMetadata* meta = nullptr;
    std::vector<unsigned char> buffer;
    ~InputMessage() {
        if (meta)
            meta->release();
    }
};

// Works in two passes. The first declares each placeholder's type, from its value, to a metadata
// builder. The second fills a buffer laid out by the resulting metadata. Each declared type has 1
// added, the nullable flag, so any parameter can be NULL.
void buildInput(const QStringList& names, const TParams& params, InputMessage& msg) {
    if (names.isEmpty())
        return;
    Status st;
    IMetadataBuilder* b = master()->getMetadataBuilder(&st, unsigned(names.size()));
    std::vector<QVariant> values;
    for (int i = 0; i < names.size(); ++i) {
        QVariant v;
        bool found = false;
        // Parameter names match case-insensitively, and the first match in params wins. A
        // placeholder with no matching entry throws before anything is sent.
        for (const auto& [n, value] : params)
            if (n.compare(names[i], Qt::CaseInsensitive) == 0) {
                v = value;
                found = true;
                break;
            }
        if (!found)
            throw EUlmex(QStringLiteral("Parameter ") + names[i] + QStringLiteral(" not set"));
        values.push_back(v);
        const int type = v.typeId();
        // An invalid or null value still needs a declared type, so a one-byte varchar is used;
        // only its null indicator is set later.
        if (!v.isValid() || v.isNull()) {
            b->setType(&st, unsigned(i), SQL_VARYING + 1);
            b->setLength(&st, unsigned(i), 1);
        } else if (type == QMetaType::Int || type == QMetaType::LongLong ||
                   type == QMetaType::Bool || type == QMetaType::UInt || type == QMetaType::Short) {
            b->setType(&st, unsigned(i), SQL_INT64 + 1);
            b->setLength(&st, unsigned(i), 8);
            b->setScale(&st, unsigned(i), 0);
        } else if (type == QMetaType::Double || type == QMetaType::Float) {
            b->setType(&st, unsigned(i), SQL_DOUBLE + 1);
            b->setLength(&st, unsigned(i), 8);
        } else if (type == QMetaType::QDateTime || type == QMetaType::QDate) {
            b->setType(&st, unsigned(i), SQL_TIMESTAMP + 1);
            b->setLength(&st, unsigned(i), sizeof(ISC_TIMESTAMP));
        } else {
            // Any other value goes as Latin-1 text, or as raw bytes for a QByteArray. It is
            // declared with its own length, at least 1 even for an empty string, and character set
            // 0.
            const QByteArray bytes =
                type == QMetaType::QByteArray ? v.toByteArray() : v.toString().toLatin1();
            b->setType(&st, unsigned(i), SQL_VARYING + 1);
            b->setLength(&st, unsigned(i), unsigned(std::max<qsizetype>(1, bytes.size())));
            b->setCharSet(&st, unsigned(i), 0);
        }
    }
    // Offsets are known only now; the buffer is zeroed to the message length the metadata reports.
    msg.meta = b->getMetadata(&st);
    b->release();
    msg.buffer.assign(msg.meta->getMessageLength(&st), 0);
    unsigned char* buf = msg.buffer.data();
    for (int i = 0; i < names.size(); ++i) {
        const QVariant& v = values[size_t(i)];
        const unsigned off = msg.meta->getOffset(&st, unsigned(i));
        const unsigned nullOff = msg.meta->getNullOffset(&st, unsigned(i));
        // The null indicator is -1 for NULL and 0 otherwise; a null value's data area is left
        // zero.
        if (!v.isValid() || v.isNull()) {
            *reinterpret_cast<short*>(buf + nullOff) = -1;
            continue;
        }
        *reinterpret_cast<short*>(buf + nullOff) = 0;
        // Switches on the declared type with the nullable bit cleared, so each value is written in
        // the form the first pass declared.
        switch (msg.meta->getType(&st, unsigned(i)) & ~1u) {
        case SQL_INT64: {
            // Bool true is stored as -1, the same value readColumn returns for a boolean column.
            const int64_t n =
                v.typeId() == QMetaType::Bool ? (v.toBool() ? -1 : 0) : v.toLongLong();
            std::memcpy(buf + off, &n, 8);
            break;
        }
        case SQL_DOUBLE: {
            const double d = v.toDouble();
            std::memcpy(buf + off, &d, 8);
            break;
        }
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP ts = toTimestamp(
                v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime());
            std::memcpy(buf + off, &ts, sizeof ts);
            break;
        }
        // Varchar layout is a 16-bit length followed by the bytes. They are derived from the value
        // exactly as in the first pass, so the length matches the declared size.
        default: {
            const QByteArray bytes =
                v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toLatin1();
            const uint16_t len = uint16_t(bytes.size());
            std::memcpy(buf + off, &len, 2);
            std::memcpy(buf + off + 2, bytes.constData(), len);
            break;
        }
        }
    }
}

// Reads column i of the row in buf; NULL gives an invalid QVariant. Integers come back as
// qlonglong, or as double when the scale is negative. Text becomes a Latin-1 QString, dates and
// times become QDateTime or QTime, booleans become -1 or 0, and unlisted types give an invalid
// QVariant.
QVariant readColumn(IMessageMetadata* meta, unsigned i, const unsigned char* buf) {
    Status st;
    if (*reinterpret_cast<const short*>(buf + meta->getNullOffset(&st, i)) == -1)
        return QVariant();
    const unsigned char* p = buf + meta->getOffset(&st, i);
    const int scale = meta->getScale(&st, i);
    // A scaled integer holds a fixed-point value: 12345 with scale -2 becomes 12345 / 10^2 =
    // 123.45 as a double.
    auto scaled = [scale](int64_t n) -> QVariant {
        if (scale >= 0)
            return QVariant::fromValue<qlonglong>(n);
        return QVariant(double(n) / std::pow(10.0, -scale));
    };
    switch (meta->getType(&st, i) & ~1u) {
    case SQL_SHORT: {
        int16_t n;
        std::memcpy(&n, p, 2);
        return scaled(n);
    }
    case SQL_LONG: {
        int32_t n;
        std::memcpy(&n, p, 4);
        return scaled(n);
    }
    case SQL_INT64: {
        int64_t n;
        std::memcpy(&n, p, 8);
        return scaled(n);
    }
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return QVariant(double(f));
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double d;
        std::memcpy(&d, p, 8);
        return QVariant(d);
    }
    // Fixed-length CHAR arrives padded with spaces to its declared length, and the padding is
    // stripped: 'AB' in CHAR(5) reads as "AB".
    case SQL_TEXT: {
        QByteArray b(reinterpret_cast<const char*>(p), int(meta->getLength(&st, i)));
        while (b.endsWith(' '))
            b.chop(1);
        return QVariant(QString::fromLatin1(b));
    }
    case SQL_VARYING: {
        uint16_t len;
        std::memcpy(&len, p, 2);
        return QVariant(QString::fromLatin1(reinterpret_cast<const char*>(p + 2), len));
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        return QVariant(fromTimestamp(ts.timestamp_date, ts.timestamp_time));
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, sizeof d);
        // A DATE column becomes a QDateTime at midnight of that day.
        return QVariant(fromTimestamp(d, 0));
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, sizeof t);
        return QVariant(QTime::fromMSecsSinceStartOfDay(int(t / 10)));
    }
    case SQL_BOOLEAN:
        return QVariant(qlonglong(*p ? -1 : 0));
    default:
        return QVariant();
    }
}

// Classifies a column the same way readColumn converts it, so a scaled integer reports Float,
// since its value arrives as a double.
TFieldKind fieldKind(IMessageMetadata* meta, unsigned i) {
    Status st;
    switch (meta->getType(&st, i) & ~1u) {
    case SQL_TEXT:
    case SQL_VARYING:
        return TFieldKind::Text;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return meta->getScale(&st, i) < 0 ? TFieldKind::Float : TFieldKind::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TFieldKind::Float;
    case SQL_TIMESTAMP:
        return TFieldKind::TimeStamp;
    case SQL_TYPE_DATE:
        return TFieldKind::Date;
    case SQL_TYPE_TIME:
        return TFieldKind::Time;
    default:
        return TFieldKind::Other;
    }
}

// Runs a prepared statement in tra; the rows of a select, the output row of a statement that
// returns one, else none. Throws FbException.
TRowSet execute(IStatement* stmt, ITransaction* tra, InputMessage& in, int* affected) {
    // Statement type 1 or 12 with output columns opens a cursor and fetches every row into memory.
    // Anything else is executed once, with an output buffer only when there are columns.
    Status st;
    IMessageMetadata* outMeta = stmt->getOutputMetadata(&st);
    const unsigned cols = outMeta->getCount(&st);
    const unsigned type = stmt->getType(&st);
    TRowSet result;
    if (cols > 0 && (type == 1 || type == 12)) { // select, select for update
        IResultSet* rs =
            stmt->openCursor(&st, tra, in.meta, in.meta ? in.buffer.data() : nullptr, outMeta, 0);
        QStringList fields;
        QVector<TFieldKind> kinds;
        for (unsigned c = 0; c < cols; ++c) {
            // Aliases are trimmed and upper-cased, so TRowSet::FieldIndex, which upper-cases the
            // name asked for, finds them.
            fields << QString::fromLatin1(outMeta->getAlias(&st, c)).trimmed().toUpper();
            kinds << fieldKind(outMeta, c);
        }
        std::vector<unsigned char> buf(outMeta->getMessageLength(&st));
        QVector<QVector<QVariant>> rows;
        // One buffer is reused for every fetch; readColumn copies each value out before the next
        // fetch overwrites it.
        while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            QVector<QVariant> row;
            row.reserve(int(cols));
            for (unsigned c = 0; c < cols; ++c)
                row.append(readColumn(outMeta, c, buf.data()));
            rows.append(std::move(row));
        }
        rs->close(&st);
        result = TRowSet(fields, std::move(rows), std::move(kinds));
    } else {
        std::vector<unsigned char> outBuf(cols > 0 ? outMeta->getMessageLength(&st) : 0);
        stmt->execute(&st, tra, in.meta, in.meta ? in.buffer.data() : nullptr,
                      cols > 0 ? outMeta : nullptr, cols > 0 ? outBuf.data() : nullptr);
        // The affected-row count is written only on this branch, so for a select the caller's
        // value is left as it was.
        if (affected)
            *affected = int(stmt->getAffectedRecords(&st));
        if (cols > 0) { // execute procedure with outputs
            QStringList fields;
            QVector<QVariant> row;
            QVector<TFieldKind> kinds;
            for (unsigned c = 0; c < cols; ++c) {
                fields << QString::fromLatin1(outMeta->getAlias(&st, c)).trimmed().toUpper();
                row.append(readColumn(outMeta, c, outBuf.data()));
                kinds << fieldKind(outMeta, c);
            }
            // A procedure's output values become a one-row result.
            result = TRowSet(fields, {row}, std::move(kinds));
        }
    }
    outMeta->release();
    return result;
}

TRowSet run(IAttachment* att, ITransaction* tra, const QString& sql, const TParams& params,
            int* affected) {
    // Runs one SQL text in the given transaction: prepare, build the input, execute, then free the
    // statement on the engine.
    if (!att)
        throw EUlmex(QStringLiteral("Database not connected"));
    QStringList names;
    // Without parameters the text goes as it is (procedure bodies use ":name" themselves).
    const QByteArray text = params.isEmpty() ? sql.toUtf8() : bindNames(sql, &names);
    Status st;
    IStatement* stmt = nullptr;
    try {
        stmt =
            att->prepare(&st, tra, 0, text.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        InputMessage in;
        buildInput(names, params, in);
        TRowSet result = execute(stmt, tra, in, affected);
        stmt->free(&st);
        return result;
    } catch (const FbException& e) {
        // After a failed prepare or execute only the local handle is released, and the error goes
        // on as EFbError without context.
        if (stmt)
            stmt->release();
        rethrow(e);
    }
}

// The transaction parameter block of an isolation level and wait mode, built once.
const QByteArray& tpb(TIsolationLevel isolation, bool wait) {
    // Read committed is paired with record versions; repeatable read maps to the concurrency tag.
    // Every block is read-write. With wait, a lock holder is waited for at most 30 seconds.
    auto build = [](TIsolationLevel isolation, bool wait) {
        Status st;
        IXpbBuilder* b =
            master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
        if (isolation == TIsolationLevel::RepeatableRead) {
            b->insertTag(&st, isc_tpb_concurrency);
        } else {
            b->insertTag(&st, isc_tpb_read_committed);
            b->insertTag(&st, isc_tpb_rec_version);
        }
        if (wait) {
            b->insertTag(&st, isc_tpb_wait);
            // Wait for a lock holder, but not for ever: an abandoned holder must not hang a
            // station.
            b->insertInt(&st, isc_tpb_lock_timeout, 30);
        } else {
            b->insertTag(&st, isc_tpb_nowait);
        }
        b->insertTag(&st, isc_tpb_write);
        const QByteArray out(reinterpret_cast<const char*>(b->getBuffer(&st)),
                             int(b->getBufferLength(&st)));
        b->dispose();
        return out;
    };
    // The four blocks are built on the first call into a static table indexed by isolation and
    // wait, so the returned reference stays valid for the whole process.
    static const QByteArray blocks[2][2] = {
        {build(TIsolationLevel::ReadCommitted, false), build(TIsolationLevel::ReadCommitted, true)},
        {build(TIsolationLevel::RepeatableRead, false),
         build(TIsolationLevel::RepeatableRead, true)}};
    return blocks[isolation == TIsolationLevel::RepeatableRead ? 1 : 0][wait ? 1 : 0];
}

// Builds the attach or create parameters: credentials from UserName and Password, dialect 3 and
// character set NONE, so text bytes pass unconverted. The page size goes in only when creating.
QByteArray dpb(bool create, int pageSize) {
    Status st;
    IXpbBuilder* b = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    b->insertString(&st, isc_dpb_user_name, TFbConnection::UserName().toLatin1().constData());
    b->insertString(&st, isc_dpb_password, TFbConnection::Password().toLatin1().constData());
    b->insertInt(&st, isc_dpb_sql_dialect, 3);
    b->insertString(&st, isc_dpb_lc_ctype, "NONE");
    if (create)
        b->insertInt(&st, isc_dpb_page_size, pageSize);
    const QByteArray out(reinterpret_cast<const char*>(b->getBuffer(&st)),
                         int(b->getBufferLength(&st)));
    b->dispose();
    return out;
}

} // namespace

// Lets other files turn an FbException into EFbError with a context prefix.
void FbRethrow(const FbException& e, const QString& context) { rethrow(e, context); }

// Searches the codes kept by rethrow, which holds only engine error codes, not their arguments.
bool EFbError::HasCode(intptr_t code) const {
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

QString DatabaseClientLibrary_str() {
    return clientLibrary().name;
}

// Network failures, shutdowns and an invalid attachment handle all count as a lost connection;
// TFbTransaction::guarded uses this to abandon the attachment.
bool EFbError::IsConnectionLost() const {
    return HasCode(isc_network_error) || HasCode(isc_net_read_err) || HasCode(isc_net_write_err) ||
           HasCode(isc_lost_db_connection) || HasCode(isc_shutdown) || HasCode(isc_att_shutdown) ||
           HasCode(isc_bad_db_handle);
}

// Covers more codes than the marker in rethrow: update conflicts and lock timeouts count here as
// well.
bool EFbError::IsLockConflict() const {
    return HasCode(isc_deadlock) || HasCode(isc_update_conflict) || HasCode(isc_lock_conflict) ||
           HasCode(isc_lock_timeout);
}

TRowSet::TRowSet(QStringList fields, QVector<QVector<QVariant>> rows, QVector<TFieldKind> kinds)
    : m_fields(std::move(fields)), m_rows(std::move(rows)), m_kinds(std::move(kinds)) {}

// Returns -1 when the field is absent. The lookup ignores case only because both sides are
// upper-cased.
int TRowSet::FieldIndex(const QString& name) const {
    return int(m_fields.indexOf(name.toUpper()));
}

QVariant TRowSet::Value(int row, const QString& name) const {
    const int i = FieldIndex(name);
    // An unknown field or a row out of range gives an invalid QVariant, which the typed readers
    // below turn into their defaults.
    if (i < 0 || row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row][i];
}

// Converts through double and rounds, so both 7 and "2.5" work: 2.5 rounds away from zero to 3.
// NULL, empty text or non-numeric text returns def.
int64_t TRowSet::Int(int row, const QString& name, int64_t def) const {
    const QVariant v = Value(row, name);
    if (!v.isValid() || v.isNull() || v.toString().isEmpty())
        return def;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? int64_t(std::llround(d)) : def;
}

// NULL, or a value that does not convert to a number, returns def; an absent field gives an
// invalid QVariant, whose conversion fails.
double TRowSet::Double(int row, const QString& name, double def) const {
    const QVariant v = Value(row, name);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return (v.isNull() || !ok) ? def : d;
}

// An empty string counts as missing and also returns def.
QString TRowSet::Str(int row, const QString& name, const QString& def) const {
    const QVariant v = Value(row, name);
    return (v.isNull() || !v.isValid() || v.toString().isEmpty()) ? def : v.toString();
}

// Has no default: a missing field or NULL gives an invalid QDateTime.
QDateTime TRowSet::DateTime(int row, const QString& name) const {
    return Value(row, name).toDateTime();
}

TFbTransaction::TFbTransaction(TFbConnection& connection, TIsolationLevel isolation, bool wait)
    : m_connection(connection) {
    // A connection marked lost by Abandon is reattached here, which is how work resumes after a
    // network failure. One ended with Close stays closed and throws.
    if (!connection.Handle() && connection.Lost())
        connection.Open();
    if (!connection.Handle())
        throw EUlmex(QStringLiteral("Database not connected"));
    Status st;
    try {
        const QByteArray& params = tpb(isolation, wait);
        m_tra = connection.Handle()->startTransaction(
            &st, unsigned(params.size()), reinterpret_cast<const unsigned char*>(params.data()));
    } catch (const FbException& e) {
        // Goes through guarded, so a lost connection found while starting the transaction also
        // abandons the attachment.
        guarded([&] { rethrow(e); });
    }
}

// A lost attachment is released with its transaction so that the next one attaches again.
template <class Fn> auto TFbTransaction::guarded(Fn&& fn) -> decltype(fn()) {
    // Only EFbError is inspected, and the original exception is rethrown after the cleanup. Forget
    // comes first so the transaction handle is released before the attachment it belongs to.
    try {
        return fn();
    } catch (const EFbError& e) {
        if (e.IsConnectionLost()) {
            Forget();
            m_connection.Abandon();
        }
        throw;
    }
}

// Drops the handle without commit or rollback; it is used when the attachment is gone and the
// engine cannot be asked.
void TFbTransaction::Forget() {
    if (m_tra) {
        m_tra->release();
        m_tra = nullptr;
    }
}

// A transaction neither committed nor rolled back is rolled back here. Errors are swallowed, since
// the destructor must not throw.
TFbTransaction::~TFbTransaction() {
    try {
        Rollback();
    } catch (...) {
    }
}

void TFbTransaction::Commit() {
    if (!m_tra)
        return;
    Status st;
    try {
        // m_tra is cleared only on success. If the commit fails on a live connection, the handle
        // stays and the destructor can still roll back.
        m_tra->commit(&st);
        m_tra = nullptr;
    } catch (const FbException& e) {
        guarded([&] { rethrow(e); });
    }
}

void TFbTransaction::Rollback() {
    if (!m_tra)
        return;
    Status st;
    try {
        m_tra->rollback(&st);
        m_tra = nullptr;
    } catch (const FbException& e) {
        // A failed rollback still drops the handle, so the destructor's own Rollback finds nothing
        // to do.
        m_tra->release();
        m_tra = nullptr;
        rethrow(e);
    }
}

TRowSet TFbTransaction::Query(const QString& sql, const TParams& params) {
    // Uses the connection's current attachment, and all work goes through guarded.
    return guarded([&] { return run(m_connection.Handle(), m_tra, sql, params, nullptr); });
}

int TFbTransaction::Exec(const QString& sql, const TParams& params) {
    int n = 0;
    guarded([&] { run(m_connection.Handle(), m_tra, sql, params, &n); });
    return n;
}

TRowSet TFbTransaction::Run(TFbPreparedStatement& statement) {
    return guarded([&] { return statement.run(*this); });
}

// Stores the text only; preparing waits for the first run.
TFbPreparedStatement::TFbPreparedStatement(TFbConnection& connection, QString sql)
    : m_connection(connection), m_sql(std::move(sql)) {}

TFbPreparedStatement::~TFbPreparedStatement() {
    letGo();
}

void TFbPreparedStatement::letGo() {
    if (!m_stmt)
        return;
    // The member is cleared first, so the statement is given up only once, even if free throws.
    IStatement* stmt = std::exchange(m_stmt, nullptr);
    // On the attachment it was prepared on the engine frees it; otherwise only the handle goes.
    if (m_connection.Connected() && m_connection.Generation() == m_generation) {
        try {
            Status st;
            stmt->free(&st);
            return;
        } catch (const FbException&) {
        }
    }
    // Reached when the attachment has changed or free failed; only the local reference is dropped.
    stmt->release();
}

TRowSet TFbPreparedStatement::run(TFbTransaction& t) {
    IAttachment* att = m_connection.Handle();
    if (!att)
        throw EUlmex(QStringLiteral("Database not connected"));
    try {
        // Generation rises on each Open or Create, so a statement prepared on an earlier
        // attachment is dropped and prepared again on this one.
        if (m_stmt && m_generation != m_connection.Generation())
            letGo();
        if (!m_stmt) {
            Status st;
            const QByteArray text = m_sql.toUtf8();
            m_stmt = att->prepare(&st, t.Handle(), 0, text.constData(), 3,
                                  IStatement::PREPARE_PREFETCH_METADATA);
            m_generation = m_connection.Generation();
        }
        // Prepared statements always run without parameters.
        InputMessage none;
        return execute(m_stmt, t.Handle(), none, nullptr);
    } catch (const FbException& e) {
        rethrow(e);
    }
}

TFbConnection::~TFbConnection() {
    try {
        // Close rolls back any explicit transaction and detaches; errors are swallowed.
        Close();
    } catch (...) {
    }
}

QString TFbConnection::UserName() {
    // Taken from ISC_USER, falling back to a built-in name when that is unset or empty.
    const QString u = qEnvironmentVariable("ISC_USER");
    return u.isEmpty() ? QStringLiteral("sysdba") : u;
}

QString TFbConnection::Password() {
    // Same rule with ISC_PASSWORD and a built-in fallback.
    const QString p = qEnvironmentVariable("ISC_PASSWORD");
    return p.isEmpty() ? QStringLiteral("WMTRZE") : p;
}

void TFbConnection::Open() {
    // Does nothing when already attached, so a transaction constructor can call it freely.
    if (m_att)
        return;
    if (m_database.isEmpty())
        throw EUlmex(QStringLiteral("Database name not set"));
    // An embedded path is refused before attaching if the lock folder cannot be used.
    EmbeddedLockFolder_Check(m_database);
    Status st;
    IProvider* prov = master()->getDispatcher();
    try {
        const QByteArray params = dpb(false, 0);
        m_att =
            prov->attachDatabase(&st, m_database.toLocal8Bit().constData(), unsigned(params.size()),
                                 reinterpret_cast<const unsigned char*>(params.constData()));
        // The provider is released on both paths; only the attachment is kept.
        prov->release();
        // Clearing lost and bumping the generation tells prepared statements that their handles
        // belong to an older attachment.
        m_lost = false;
        ++m_generation;
    } catch (const FbException& e) {
        prov->release();
        rethrow(e, m_database);
    }
}

void TFbConnection::Create(int pageSize) {
    // Unlike Open, creating while attached is an error.
    if (m_att)
        throw EUlmex(QStringLiteral("Database already connected"));
    EmbeddedLockFolder_Check(m_database);
    Status st;
    IProvider* prov = master()->getDispatcher();
    try {
        const QByteArray params = dpb(true, pageSize);
        m_att =
            prov->createDatabase(&st, m_database.toLocal8Bit().constData(), unsigned(params.size()),
                                 reinterpret_cast<const unsigned char*>(params.constData()));
        prov->release();
        ++m_generation;
    } catch (const FbException& e) {
        prov->release();
        rethrow(e, m_database);
    }
}

void TFbConnection::Abandon() {
    // The explicit transaction is forgotten first, since its handle belongs to the attachment
    // released next; the object itself stays in m_explicit.
    if (m_explicit)
        m_explicit->Forget();
    if (m_att) {
        m_att->release();
        m_att = nullptr;
    }
    // Lost, unlike closed, lets the next TFbTransaction reattach on its own.
    m_lost = true;
}

void TFbConnection::Close() {
    // A closed connection is not reopened automatically. The explicit transaction is destroyed,
    // and so rolled back, before the detach.
    m_lost = false;
    m_explicit.reset();
    if (!m_att)
        return;
    Status st;
    try {
        m_att->detach(&st);
        m_att = nullptr;
    } catch (const FbException& e) {
        // A failed detach still drops the handle, so the connection ends up closed either way.
        m_att->release();
        m_att = nullptr;
        rethrow(e);
    }
}

void TFbConnection::StartExplicit(TIsolationLevel isolation) {
    // Only one explicit transaction at a time; while it exists, Query and Exec run inside it.
    if (InTransaction())
        throw EUlmex(QStringLiteral("Connection already in transaction"));
    m_explicit = std::make_unique<TFbTransaction>(*this, isolation);
}

bool TFbConnection::InTransaction() const {
    return m_explicit && m_explicit->Active();
}

void TFbConnection::CommitExplicit() {
    if (!m_explicit)
        return;
    // If Commit throws, m_explicit is kept and can still be rolled back.
    m_explicit->Commit();
    m_explicit.reset();
}

void TFbConnection::RollbackExplicit() {
    if (!m_explicit)
        return;
    // Moved out first, so the connection no longer holds an explicit transaction even if Rollback
    // throws.
    std::unique_ptr<TFbTransaction> t = std::move(m_explicit);
    t->Rollback();
}

TRowSet TFbConnection::Query(const QString& sql, const TParams& params) {
    if (TFbTransaction* e = Explicit())
        return e->Query(sql, params);
    // Without an explicit transaction each call gets its own, committed on success; on an
    // exception, t's destructor rolls it back.
    TFbTransaction t(*this);
    TRowSet r = t.Query(sql, params);
    t.Commit();
    return r;
}

int TFbConnection::Exec(const QString& sql, const TParams& params) {
    if (TFbTransaction* e = Explicit())
        return e->Exec(sql, params);
    TFbTransaction t(*this);
    const int n = t.Exec(sql, params);
    t.Commit();
    return n;
}

bool TFbConnection::TableExists(const QString& table) {
    // Names are upper-cased because unquoted identifiers are stored in upper case in the system
    // tables.
    return !Query(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :T"),
                  {{QStringLiteral("T"), table.toUpper()}})
                .IsEmpty();
}

bool TFbConnection::ColumnExists(const QString& table, const QString& column) {
    return !Query(
                QStringLiteral("select 1 from rdb$relation_fields where rdb$relation_name = :T and "
                               "rdb$field_name = :C"),
                {{QStringLiteral("T"), table.toUpper()}, {QStringLiteral("C"), column.toUpper()}})
                .IsEmpty();
}

void FirebirdEnvironment_Prepare(const QString& programDir) {
    // Each variable is set only when empty, so values already in the environment win.
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        QString root;
        for (const QString& candidate :
             {programDir + QStringLiteral("/../firebird-root"),
              programDir + QStringLiteral("/firebird-root"),
              programDir + QStringLiteral("/../lib/halvex/firebird-root")}) {
            // The first candidate folder holding firebird.conf becomes the root, as an absolute
            // path.
            if (QFileInfo::exists(candidate + QStringLiteral("/firebird.conf"))) {
                root = QDir(candidate).absolutePath();
                break;
            }
        }
        if (root.isEmpty()) {
            // An installed program without the build's root folder makes its own.
            const QString home = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
            // The fallback root is a per-user folder under the temp path. It gets a minimal
            // config, written over any earlier one, and symbolic links to an installed engine's
            // files. Links that already exist stay as they are.
            root = QDir::tempPath() + QStringLiteral("/vrq-firebird-root-") +
                   qEnvironmentVariable("USER");
            QDir().mkpath(root);
            QFile conf(root + QStringLiteral("/firebird.conf"));
            if (conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
                conf.write("ServerMode = SuperClassic\nProviders = Remote,Engine12,Loopback\n");
            for (const char* item :
                 {"plugins", "intl", "lib", "UDF", "firebird.msg", "plugins.conf"})
                QFile::link(home + u'/' + QLatin1String(item), root + u'/' + QLatin1String(item));
        }
        qputenv("FIREBIRD", root.toLocal8Bit());
    }
    // The engine reads the lock folder from the environment: every process must name the same.
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        qputenv("FIREBIRD_LOCK", EmbeddedLockFolder().toLocal8Bit());
}

bool IsEmbeddedDatabaseName(const QString& database) {
    // Examples: "/data/a.fdb" and "a.fdb" are embedded, while "host:/data/a.fdb", "\\server\a.fdb"
    // and "//server/a.fdb" are not. A leading slash is tested first, so an absolute path
    // containing a colon still counts as embedded.
    if (database.startsWith(u'/'))
        return true;
    return !database.contains(u':') && !database.startsWith(QStringLiteral("\\\\")) &&
           !database.startsWith(QStringLiteral("//"));
}

void EmbeddedLockFolder_Check(const QString& database) {
    // Remote names skip the check. For an embedded one, an unusable lock folder throws with the
    // reason before any attach or create.
    if (!IsEmbeddedDatabaseName(database))
        return;
    QString reason;
    if (!EmbeddedLockFolder_Usable(&reason))
        throw EUlmex(QStringLiteral("The embedded database engine cannot use its lock folder ") +
                     EmbeddedLockFolder() + QStringLiteral(" (") + reason + QStringLiteral("); ") +
                     database + QStringLiteral(" is not opened."));
}
