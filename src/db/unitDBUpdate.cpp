/*
 * Brings each database section of one property up to its schema target. DBVersionUpdate first
 * reads every section's stored version through a TSectionRun and collects the sections that are
 * behind or whose schema is not whole. It then asks for confirmation, refuses while another
 * process holds the application mutex, and runs the pending sections in order, stopping at the
 * first failure. A TSectionRun applies the steps newer than the stored version, then runs a repair
 * pass that recreates any missing table, column, default, key, index, generator, procedure or
 * lookup row, and finally writes the target version. Every statement goes through TDBUtilsIB,
 * which offers it to the shared statement hook first.
 */
#include "unitDBUpdate.h"

#include "Errors.h"
#include "NamedMutex.h"
#include "UlmexMsgBox.h"
#include "dbSchema.h"
#include "unitDBUtilsIB.h"
#include "unitTrace.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kAppMutexName = QStringLiteral("Global\\MUTEX_NAME_VRQ_APPLICATION");

// The hook is a function-local static, so it exists before any TSectionRun reads it.
// DBUpdate_StatementHook_Set replaces it, and each TSectionRun copies the current hook into its
// TDBUtilsIB when it is built.
std::function<bool(const QString&)>& statementHook() {
    static std::function<bool(const QString&)> hook;
    return hook;
}

// One table's final shape: the fields of its creation and of every later column step.
struct TTableShape {
    QString name;
    QList<TFieldInfo> fields;
    QString fillValueFor(const QString& field) const {
        const auto it = fill.constFind(field.toUpper());
        return it == fill.constEnd() ? QString() : *it;
    }
    QHash<QString, QString> fill; // upper-case field -> value existing rows get
};

// Folds the section's CreateTable and AddColumns steps into one shape per table, matching names
// without regard to case and keeping the steps' order. A field gets a fill value only when its
// step fills: its own default if it has one, else the step's fillValue. Example: a table created
// with intID and later given strPwd with fill and fillValue '1' yields fields intID and strPwd and
// the fill map {STRPWD: '1'}.
QList<TTableShape> tableShapes(const TSchemaSection& section) {
    QList<TTableShape> shapes;
    for (const TSchemaStep& step : section.steps) {
        if (step.kind != TSchemaStep::CreateTable && step.kind != TSchemaStep::AddColumns)
            continue;
        TTableShape* shape = nullptr;
        for (TTableShape& s : shapes)
            if (s.name.compare(step.table, Qt::CaseInsensitive) == 0)
                shape = &s;
        if (!shape) {
            shapes.append({step.table, {}, {}});
            shape = &shapes.last();
        }
        for (const TFieldInfo& f : step.fields) {
            shape->fields.append(f);
            if (step.fill)
                shape->fill.insert(f.Name.toUpper(),
                                   f.DefaultValue.isNull() ? step.fillValue : f.DefaultValue);
        }
    }
    return shapes;
}

// Joins the primary-key fields in schema order, e.g. "intA, intB". The result is empty when no
// field is a key, which tells callers to add no key.
QString keyFields(const QList<TFieldInfo>& fields) {
    QStringList keys;
    for (const TFieldInfo& f : fields)
        if (f.PrimaryKey)
            keys.append(f.Name);
    return keys.join(QStringLiteral(", "));
}

// Which columns a database has and whether each carries a default.
class TSchemaSnapshot {
public:
    // One catalog query covers all user tables. Names are trimmed because the catalog pads them,
    // and they are stored as the database holds them; the lookups below reach them by upper-casing
    // their arguments.
    explicit TSchemaSnapshot(TFbConnection& db) {
        const TRowSet r = db.Query(QStringLiteral(
            "SELECT TRIM(RDB$RELATION_NAME) AS strTable, TRIM(RDB$FIELD_NAME) AS strField, CASE "
            "WHEN RDB$DEFAULT_SOURCE IS NULL THEN 0 ELSE 1 END AS intDefault FROM "
            "RDB$RELATION_FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"));
        for (int i = 0; i < r.RowCount(); ++i)
            m_fields[r.Str(i, QStringLiteral("strTable"))].insert(
                r.Str(i, QStringLiteral("strField")), r.Int(i, QStringLiteral("intDefault")) != 0);
    }
    bool HasTable(const QString& t) const { return m_fields.contains(t.toUpper()); }
    bool HasField(const QString& t, const QString& f) const {
        return m_fields.value(t.toUpper()).contains(f.toUpper());
    }
    // A column missing from the snapshot counts as having no default.
    bool HasDefault(const QString& t, const QString& f) const {
        return m_fields.value(t.toUpper()).value(f.toUpper(), false);
    }

private:
    QHash<QString, QHash<QString, bool>> m_fields;
};

// Builds the WHERE test that identifies a lookup row by its first column. Example: columns "intID,
// strName" and row "3, 'Admin'" give "intID = 3". The row text is spliced into SQL as written, so
// its first value must already be an SQL literal.
QString rowKeyCondition(const TSchemaStep& step, const QString& row) {
    const QString keyColumn = step.columns.section(u',', 0, 0).trimmed();
    const QString keyValue = row.section(u',', 0, 0).trimmed();
    return keyColumn + QStringLiteral(" = ") + keyValue;
}

// Runs one section's steps, its repair pass, and writes its version.
class TSectionRun {
public:
    TSectionRun(const TSchemaSection& section, TFbConnection& db)
        : m_section(section), m_utils(db) {
        m_utils.SetStatementHook(statementHook());
    }

    // A database without the version table reads as 0, so every step runs. The stored float is
    // rounded to four decimals before the gate compares it.
    double Version() {
        if (!m_utils.Connection().TableExists(m_section.versionTable))
            return 0;
        const TRowSet r =
            m_utils.Connection().Query(QStringLiteral("Select * From ") + m_section.versionTable);
        return std::round(r.Double(0, QStringLiteral("sngVersion"), 0) * 10000) / 10000;
    }

    // Example: stored 7.50 and target 7.60 give gates 750 and 760, so the section is behind. When
    // the gates are equal, the section is behind only if SchemaWhole finds something missing.
    bool Behind(double version) {
        return DBUpdateVersionGate(version) < DBUpdateVersionGate(m_section.target) ||
               !SchemaWhole();
    }

    // Every table, column, default, key, index, generator, procedure and lookup row exists.
    bool SchemaWhole() {
        // Tables, columns and defaults are checked against this one snapshot. Keys, indices,
        // generators, procedures and rows are queried one by one. DataFix steps have no check
        // here.
        const TSchemaSnapshot snap(m_utils.Connection());
        for (const TTableShape& shape : tableShapes(m_section)) {
            if (!snap.HasTable(shape.name))
                return false;
            for (const TFieldInfo& f : shape.fields) {
                if (!snap.HasField(shape.name, f.Name))
                    return false;
                if (!f.DefaultValue.isNull() && !snap.HasDefault(shape.name, f.Name))
                    return false;
            }
            if (!keyFields(shape.fields).isEmpty() && !m_utils.PrimaryKeyExists_b(shape.name))
                return false;
        }
        for (const TSchemaStep& step : m_section.steps) {
            switch (step.kind) {
            case TSchemaStep::PrimaryKey:
                if (!m_utils.PrimaryKeyExists_b(step.table))
                    return false;
                break;
            case TSchemaStep::Index:
                if (!m_utils.IndexOnFieldsExists_b(step.table, step.columns, step.unique))
                    return false;
                break;
            case TSchemaStep::Generator:
                if (!m_utils.GeneratorExists_b(step.name))
                    return false;
                break;
            case TSchemaStep::Procedure:
                if (!m_utils.ProcedureExists_b(step.name))
                    return false;
                break;
            // Each lookup row must be present by its key; the first absent row makes the schema
            // incomplete.
            case TSchemaStep::Rows:
                for (const QString& row : step.rows)
                    if (m_utils.Connection()
                            .Query(QStringLiteral("SELECT 1 FROM %1 WHERE %2")
                                       .arg(step.table, rowKeyCondition(step, row)))
                            .IsEmpty())
                        return false;
                break;
            default:
                break;
            }
        }
        return true;
    }

    // False at the first step that fails; the version is then left as it was.
    bool Run(double version) {
        // Steps at or below the stored gate are skipped. Example: a stored 7.50 gives gate 750, so
        // a step of 7.50 is skipped and one of 7.51 runs.
        const int gate = DBUpdateVersionGate(version);
        for (const TSchemaStep& step : m_section.steps) {
            if (gate >= DBUpdateVersionGate(step.version))
                continue;
            if (!runStep(step)) {
                DebugLog(
                    QStringLiteral("DBVersionUpdate: %1 step %2 (%3) failed")
                        .arg(m_section.name, QString::number(step.version, 'f', 2), step.table));
                return false;
            }
        }
        // The repair pass runs even when no step was due, so a database already at its version
        // still gets its missing parts recreated.
        if (!repair())
            return false;
        // A database already at the target is not rewritten, so a repair-only run leaves the
        // version row untouched.
        if (gate >= DBUpdateVersionGate(m_section.target))
            return true;
        return writeVersion();
    }

private:
    bool runStep(const TSchemaStep& step) {
        switch (step.kind) {
        case TSchemaStep::CreateTable:
            // The empty shape means that when the table already exists, the columns it lacks are
            // added without any fill.
            return ensureTable(step.table, step.fields, {});
        case TSchemaStep::AddColumns:
            for (const TFieldInfo& f : step.fields) {
                // The fill value is the field's own default when it has one, else the step's. A
                // null value turns filling off even when the step asks for it.
                const QString value = f.DefaultValue.isNull() ? step.fillValue : f.DefaultValue;
                if (!m_utils.AddField(step.table, f, step.fill && !value.isNull(), value))
                    return false;
            }
            return true;
        default:
            return ensureObject(step);
        }
    }

    // The table with all of these fields and its key; missing columns of an existing table are
    // added (filled where the schema says so) and missing defaults set.
    bool ensureTable(const QString& table, const QList<TFieldInfo>& fields,
                     const TTableShape& shape) {
        const QString keys = keyFields(fields);
        // A new table is built from queued definitions, which CreateTable_b consumes in one CREATE
        // TABLE.
        if (!m_utils.TableExists_b(table)) {
            for (const TFieldInfo& f : fields)
                m_utils.AddFieldDef(f);
            if (!m_utils.CreateTable_b(table))
                return false;
        } else {
            // For an existing table the snapshot decides each field: add it if it is absent, else
            // set its default if the schema has one and the column lacks it.
            const TSchemaSnapshot snap(m_utils.Connection());
            for (const TFieldInfo& f : fields) {
                if (!snap.HasField(table, f.Name)) {
                    const QString value = shape.fillValueFor(f.Name);
                    if (!m_utils.AddField(table, f, !value.isNull(), value))
                        return false;
                    // Recorded as TABLE.FIELD in upper case, so repair can rerun the data fix that
                    // filled this column.
                    m_readded.insert(table.toUpper() + u'.' + f.Name.toUpper());
                } else if (!f.DefaultValue.isNull() && !snap.HasDefault(table, f.Name)) {
                    if (!m_utils.SetFieldDefault_b(table, f))
                        return false;
                }
            }
        }
        // AddPrimaryKey_b returns true when any key already exists, so a table that has a key
        // keeps it.
        return keys.isEmpty() || m_utils.AddPrimaryKey_b(table, keys);
    }

    bool ensureObject(const TSchemaStep& step) {
        switch (step.kind) {
        case TSchemaStep::PrimaryKey:
            return m_utils.AddPrimaryKey_b(step.table, step.columns);
        case TSchemaStep::Index:
            return m_utils.AddIndex_b(step.table, step.name, step.unique, false, step.columns);
        case TSchemaStep::Generator:
            // Generators and procedures are created only when absent, so a rerun does not fail on
            // an existing one.
            return m_utils.GeneratorExists_b(step.name) ||
                   m_utils.Execute_b(QStringLiteral("CREATE GENERATOR %1;").arg(step.name),
                                     QStringLiteral("CreateGenerator"), step.name);
        case TSchemaStep::Procedure:
            return m_utils.ProcedureExists_b(step.name) ||
                   m_utils.Execute_b(step.sql, QStringLiteral("CreateProcedure"), step.name);
        case TSchemaStep::Rows:
            for (const QString& row : step.rows) {
                // Each row is inserted only if no row with its key exists, through a SELECT from
                // the one-row RDB$DATABASE. Example: table tblX, columns "intID, strName" and row
                // "3, 'Admin'" give INSERT INTO tblX (intID, strName) SELECT 3, 'Admin' FROM
                // RDB$DATABASE WHERE NOT EXISTS (SELECT 1 FROM tblX WHERE intID = 3).
                const QString sql =
                    QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM RDB$DATABASE WHERE NOT "
                                   "EXISTS (SELECT 1 FROM %1 WHERE %4);")
                        .arg(step.table, step.columns, row, rowKeyCondition(step, row));
                if (!m_utils.Execute_b(sql, QStringLiteral("InsertRows"), step.table))
                    return false;
            }
            return true;
        case TSchemaStep::DataFix:
            // A DataFix step without a function counts as failed.
            return step.fix && step.fix(m_utils);
        default:
            return true;
        }
    }

    // Whatever the version says, every table, column, default and key of the section exists
    // afterwards: a site whose schema was written by hand is made whole here.
    bool repair() {
        // Entries written by ensureTable during the step pass are dropped, so only the columns the
        // repair itself adds trigger a refill.
        m_readded.clear();
        // Tables come first, so the keys, indices and rows ensured next have their columns.
        for (const TTableShape& shape : tableShapes(m_section))
            if (!ensureTable(shape.name, shape.fields, shape))
                return false;
        for (const TSchemaStep& step : m_section.steps) {
            if (step.kind == TSchemaStep::CreateTable || step.kind == TSchemaStep::AddColumns ||
                step.kind == TSchemaStep::DataFix)
                continue;
            // A key that is missing whatever the version first gets the fix that makes its
            // rows unique (duplicate sequence rows).
            if (step.kind == TSchemaStep::PrimaryKey && !m_utils.PrimaryKeyExists_b(step.table))
                for (const TSchemaStep& f : m_section.steps)
                    if (f.kind == TSchemaStep::DataFix && f.version == step.version &&
                        f.table.compare(step.table, Qt::CaseInsensitive) == 0 && !ensureObject(f))
                        return false;
            if (!ensureObject(step))
                return false;
        }
        // A column added again here holds only its default: the fix that filled it when it was
        // first added fills it again (a password column of '0' would lock everybody out).
        for (const TSchemaStep& f : m_section.steps) {
            // A DataFix names the columns it fills in its columns text; a fix without such a list
            // never reruns here.
            if (f.kind != TSchemaStep::DataFix || f.columns.isEmpty())
                continue;
            const QStringList fills = f.columns.split(u',', Qt::SkipEmptyParts);
            const bool readded = std::any_of(fills.begin(), fills.end(), [&](const QString& c) {
                return m_readded.contains(f.table.toUpper() + u'.' + c.trimmed().toUpper());
            });
            if (readded && !ensureObject(f))
                return false;
        }
        return true;
    }

    bool writeVersion() {
        // The target is written with two decimals, e.g. 7.6 becomes 7.60.
        const QString v = QString::number(m_section.target, 'f', 2);
        const QString& t = m_section.versionTable;
        // Old rows are deleted and one row is inserted, each statement committed on its own, so on
        // success the table holds a single version row.
        return m_utils.Execute_b(QStringLiteral("DELETE FROM %1 ;").arg(t),
                                 QStringLiteral("VersionWrite"), t) &&
               m_utils.Execute_b(
                   QStringLiteral("INSERT INTO %1 (sngVersion) VALUES (%2);").arg(t, v),
                   QStringLiteral("VersionWrite"), t);
    }

    const TSchemaSection& m_section;
    TDBUtilsIB m_utils;
    QSet<QString> m_readded; // TABLE.FIELD added by the repair pass
};

// SYS, DSN and DAT live in the main database, while LOG and MSG have their own. A null result
// makes DBVersionUpdate skip the section.
TFbConnection* sectionConnection(TDBSection s, const TPropertyConnections& c) {
    switch (s) {
    case TDBSection::SYS:
    case TDBSection::DSN:
    case TDBSection::DAT:
        return c.main;
    case TDBSection::LOG:
        return c.log;
    case TDBSection::MSG:
        return c.msg;
    }
    return nullptr;
}

QString confirmationText(const QString& propertyName) {
    // A blank property name is shown as DEFAULT.
    const QString name =
        propertyName.trimmed().isEmpty() ? QStringLiteral("DEFAULT") : propertyName;
    return name + kCrLf + kCrLf +
           QCoreApplication::translate(
               "Resource",
               "The database needs to be updated. The other server programs of the lock system "
               "must not be running and all client programs must be logged off. Please back up "
               "the database files before you continue. This may take several minutes.") +
           kCrLf + kCrLf + QCoreApplication::translate("Resource", "Do you wish to continue?");
}

// The flock of this process on the mutex file shows in /proc/locks with our pid and the file's
// inode; any other holder is another program.
bool heldByThisProcess(const QString& lockFile) {
    // /proc/locks lists the lock file by its inode, not by its path.
    struct stat st {};
    if (::stat(QFile::encodeName(lockFile).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // At most 4 MiB of /proc/locks is read.
    const QByteArray text = locks.read(4 * 1024 * 1024);
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const QByteArray inode = QByteArray::number(quint64(st.st_ino));
    // A line looks like "1: FLOCK ADVISORY WRITE 1234 08:01:5678 0 EOF": the pid field is followed
    // by major:minor:inode, so pid 1234 and inode 5678 match here. The scan starts at the second
    // field, past the ordinal.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        for (qsizetype i = 1; i + 1 < f.size(); ++i)
            if (f[i] == pid && f[i + 1].endsWith(':' + inode))
                return true;
    }
    return false;
}

} // namespace

int DBUpdateVersionGate(double version) {
    // Example: 7.605 stays 7.605 after rounding, times 100 is 760.5, and the floor gives 760, so
    // any fraction below the second decimal is dropped.
    const double rounded = std::round(version * 10000) / 10000;
    // A FLOAT 7.6 reads as 7.5999999: the small lift keeps it at 760.
    return int(std::floor(rounded * 100 + 1e-6));
}

void DBUpdate_StatementHook_Set(std::function<bool(const QString& sql)> hook) {
    statementHook() = std::move(hook);
}

QString DBUpdate_ServerRunningText() {
    return QCoreApplication::translate("Resource", "Halvex_VRQ is running on this computer!") +
           kCrLf +
           QCoreApplication::translate("Resource", "It must be shutdown in order to continue.");
}

bool DBUpdate_ServerRunning_b() {
    // Opening the mutex shows whether it already existed. If this probe became the owner, or
    // failed for a reason other than the mutex existing, nobody holds it and no server counts as
    // running.
    const TNamedMutex probe(kAppMutexName);
    if (probe.IsOwner() || probe.LastError() != ERROR_ALREADY_EXISTS)
        return false;
    // The mutex can exist because this very process holds it; only a lock held by another process
    // means a server is running.
    return !heldByThisProcess(TNamedMutex::LockFilePath(kAppMutexName));
}

TDBUpdateOutcome DBVersionUpdate(const QString& propertyName, const TPropertyConnections& c,
                                 const TDBUpdateConfirm& confirm) {
    // Nothing is changed before the confirmation; this first pass only reads versions.
    DebugLogStart(QStringLiteral("DBVersionUpdate"));
    TDBUpdateOutcome out;
    struct TPending {
        const TSchemaSection* section;
        TFbConnection* db;
        double version;
    };
    QList<TPending> pending;
    // An exception while reading fails the whole update with its text, before anything has been
    // changed.
    try {
        for (const TSchemaSection& section : SchemaSections()) {
            TFbConnection* db = sectionConnection(section.section, c);
            if (!db)
                continue;
            // Each pass opens the connection through a guard that lasts for just that section.
            const TConnectionGuard open(*db);
            TSectionRun run(section, *db);
            const double version = run.Version();
            // A messenger database counts only once its own program has stamped a version.
            if (section.section == TDBSection::MSG && !c.newDatabases && version < 0.01)
                continue;
            DebugLog(QStringLiteral("DBVersionUpdate: %1 %2")
                         .arg(section.name, QString::number(version, 'f', 2)));
            if (run.Behind(version))
                pending.append({&section, db, version});
        }
    } catch (const std::exception& e) {
        out.error = ExceptionText(e);
        DebugLogEnd(QStringLiteral("DBVersionUpdate"));
        return out;
    }
    // When nothing is behind, the outcome stays all false with an empty error.
    if (pending.isEmpty()) {
        DebugLogEnd(QStringLiteral("DBVersionUpdate"));
        return out;
    }
    out.needed = true;
    // An empty confirm function skips the question and the update proceeds.
    if (confirm && !confirm(confirmationText(propertyName))) {
        out.declined = true;
        DebugLogEnd(QStringLiteral("DBVersionUpdate"));
        return out;
    }
    // New databases skip the mutex check. The error text is both shown and returned.
    if (!c.newDatabases && DBUpdate_ServerRunning_b()) {
        out.error = DBUpdate_ServerRunningText();
        MsgCatalogBox(0, 0, {QString(), QString(), out.error});
        DebugLogEnd(QStringLiteral("DBVersionUpdate"));
        return out;
    }
    for (const TPending& p : pending) {
        bool ok = false;
        try {
            const TConnectionGuard open(*p.db);
            TSectionRun run(*p.section, *p.db);
            // updated is set before Run, so it is true even when this section then fails.
            out.updated = true;
            ok = run.Run(p.version);
        } catch (const std::exception& e) {
            DebugLog(QStringLiteral("DBVersionUpdate: ") + ExceptionText(e));
        }
        // Either a false result or an exception stops the loop. Later sections stay as they were,
        // and the error names the failing section.
        if (!ok) {
            out.error = QStringLiteral("ERROR UPDATING %1 TABLES").arg(p.section->name);
            break;
        }
    }
    DebugLog(QStringLiteral("DBVersionUpdate: ") +
             (out.error.isEmpty() ? QStringLiteral("done") : out.error));
    DebugLogEnd(QStringLiteral("DBVersionUpdate"));
    return out;
}
