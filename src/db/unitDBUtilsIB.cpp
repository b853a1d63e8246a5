/*
 * Turns field definitions into Firebird DDL and runs schema checks and changes against one
 * connection. Every statement passes through exec or select, which turn double quotes into single
 * ones and offer the text to the optional hook first. The check methods query the RDB$ system
 * tables. Most change methods check first and return true when the object already exists, so an
 * update can run them again. Failures are caught, logged and shown through report, and come back
 * as false. Field definitions queued in m_pending are consumed by the next CreateTable_b.
 */
#include "unitDBUtilsIB.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitTrace.h"

#include <QCoreApplication>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Wraps a value in single quotes, as the fill UPDATE needs for text columns.
QString quoted(const QString& name) {
    return u'\'' + name + u'\'';
}

} // namespace

// Maps a field type to its column type. Size is the length for CHAR and VARCHAR, and the precision
// for DECIMAL and NUMERIC, whose scale is the digits after the point: ftNumeric, 15, 2 gives
// "NUMERIC (15,2)". An unknown type gives an empty string.
QString FieldTypeSql(int fieldType, int size, int scale) {
    switch (fieldType) {
    case ftChar:
        return QStringLiteral("CHAR(%1)").arg(size);
    case ftDate:
        return QStringLiteral("DATE");
    case ftDecimal:
        return QStringLiteral("DECIMAL (%1,%2)").arg(size).arg(scale);
    case ftDouble:
        return QStringLiteral("DOUBLE PRECISION");
    case ftFloat:
        return QStringLiteral("FLOAT");
    case ftInteger:
        return QStringLiteral("INTEGER");
    case ftNumeric:
        return QStringLiteral("NUMERIC (%1,%2)").arg(size).arg(scale);
    case ftSmallInt:
        return QStringLiteral("SMALLINT");
    case ftTime:
        return QStringLiteral("TIME");
    case ftTimeStamp:
        return QStringLiteral("TIMESTAMP");
    case ftVarChar:
        return QStringLiteral("VARCHAR(%1)").arg(size);
    default:
        return QString();
    }
}

// These are the types whose literals need quotes: text, date and time values.
bool FieldTypeQuoted(int fieldType) {
    return fieldType == ftChar || fieldType == ftDate || fieldType == ftTime ||
           fieldType == ftTimeStamp || fieldType == ftVarChar;
}

QString FieldDefaultSql(int fieldType, const QString& defaultValue, const QString& nullRule) {
    // A null default, or an empty one for a numeric type where '' would not be a number, leaves
    // only the null rule. Example: ftInteger, "0", "NOT NULL" gives "DEFAULT 0 NOT NULL";
    // ftVarChar, "", "" gives "DEFAULT ''" once trimmed.
    if (defaultValue.isNull() || (!FieldTypeQuoted(fieldType) && defaultValue.isEmpty()))
        return nullRule;
    const QString form = FieldTypeQuoted(fieldType) ? QStringLiteral("DEFAULT '%1' %2")
                                                    : QStringLiteral("DEFAULT %1 %2");
    return form.arg(defaultValue, nullRule).trimmed();
}

QString TFieldInfo::Sql() const {
    // Example: strName, ftVarChar size 30, default "x" and null rule "NOT NULL" give "strName
    // VARCHAR(30) DEFAULT 'x' NOT NULL". With no default and no rule, the text ends after the
    // type.
    QString s = Name + u' ' + FieldTypeSql(FieldType, Size, Scale);
    const QString tail = FieldDefaultSql(FieldType, DefaultValue, NullRule);
    if (!tail.isEmpty())
        s += u' ' + tail;
    return s;
}

// Unknown actions fall back to NO ACTION.
QString ReferentialActionSql(TReferentialAction action) {
    switch (action) {
    case raCascade:
        return QStringLiteral("CASCADE");
    case raSetDefault:
        return QStringLiteral("SET DEFAULT");
    case raSetNull:
        return QStringLiteral("SET NULL");
    case raNoAction:
    default:
        return QStringLiteral("NO ACTION");
    }
}

// --- execution ---

void TDBUtilsIB::exec(const QString& statement) {
    // Double quotes become single, so callers may write literals with either. The hook sees the
    // rewritten text, and a refusal throws EUlmex before the database is reached.
    QString sql = statement;
    sql.replace(u'"', u'\'');
    if (m_hook && !m_hook(sql))
        throw EUlmex(QStringLiteral("Statement refused: ") + sql);
    // "Commit" is a marker, not SQL passed on to the database.
    if (sql.trimmed().compare(QStringLiteral("Commit"), Qt::CaseInsensitive) == 0) {
        // Every other statement commits by itself; only an explicit transaction is left open.
        if (m_db.InTransaction())
            m_db.CommitExplicit();
        return;
    }
    m_db.Exec(sql);
}

TRowSet TDBUtilsIB::select(const QString& statement) {
    // The whole statement is upper-cased, literals included, so names passed in any case match the
    // upper-case names the catalog keeps for unquoted identifiers. The hook sees this upper-cased
    // text.
    QString sql = statement.toUpper();
    sql.replace(u'"', u'\'');
    if (m_hook && !m_hook(sql))
        throw EUlmex(QStringLiteral("Statement refused: ") + sql);
    return m_db.Query(sql);
}

void TDBUtilsIB::report(const QString& operation, const QString& table, const TContext& context,
                        const QString& error) {
    // Example text: "Error TDBUtilsIB.AddField", then "Table Name = tblX", then the context such
    // as "Field Name = strPwd", then the database message, each on its own line.
    QString text = QCoreApplication::translate("Resource", "Error") +
                   QStringLiteral(" TDBUtilsIB.%1 ").arg(operation) + kCrLf +
                   QStringLiteral("Table Name = ") + table;
    if (!context.label.isEmpty())
        text += kCrLf + context.label + context.value;
    text += kCrLf + error;
    DebugLog(text);
    MsgCatalogBox(0, 0, {QString(), QString(), text});
}

// --- checks ---

bool TDBUtilsIB::TableExists_b(const QString& table) {
    try {
        // A table counts as existing once it has at least one column row in RDB$Relation_Fields.
        return !select(QStringLiteral("SELECT RDB$Relation_Name FROM RDB$Relation_Fields WHERE "
                                      "RDB$Relation_Name='%1';")
                           .arg(table))
                    .IsEmpty();
    } catch (const std::exception& e) {
        report(QStringLiteral("TableExists_b"), table, {}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::FieldExists_b(const QString& table, const QString& field) {
    try {
        return !select(QStringLiteral("SELECT RDB$Field_Name FROM RDB$Relation_Fields WHERE "
                                      "RDB$Relation_Name='%1' AND RDB$Field_Name='%2' ;")
                           .arg(table, field))
                    .IsEmpty();
    } catch (const std::exception& e) {
        report(QStringLiteral("FieldExists_b"), table, {QStringLiteral("Field Name = "), field},
               ExceptionText(e));
        return false;
    }
}

// The catalog pads names, so the constraint name is trimmed before it is handed back; a null
// pointer skips it.
bool TDBUtilsIB::PrimaryKeyExists_b(const QString& table, QString* constraintName) {
    try {
        const TRowSet r =
            select(QStringLiteral("SELECT RDB$CONSTRAINT_NAME as strName FROM "
                                  "RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = '%1' AND "
                                  "RDB$CONSTRAINT_TYPE = 'PRIMARY KEY';")
                       .arg(table));
        if (r.IsEmpty())
            return false;
        if (constraintName)
            *constraintName = r.Str(0, QStringLiteral("strName")).trimmed();
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("PrimaryKeyExists_b"), table, {}, ExceptionText(e));
        return false;
    }
}

// The constraint is looked up by name within the table, whatever its kind.
bool TDBUtilsIB::ConstraintExists_b(const QString& table, const QString& name) {
    try {
        return !select(QStringLiteral("SELECT RDB$CONSTRAINT_NAME FROM RDB$RELATION_CONSTRAINTS "
                                      "WHERE RDB$RELATION_NAME = '%1' AND RDB$CONSTRAINT_NAME = "
                                      "'%2';")
                           .arg(table, name))
                    .IsEmpty();
    } catch (const std::exception& e) {
        report(QStringLiteral("ConstraintExists_b"), table,
               {QStringLiteral("Constraint Name = "), name}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::GeneratorExists_b(const QString& name) {
    try {
        return !select(QStringLiteral("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE "
                                      "RDB$GENERATOR_NAME = '%1';")
                           .arg(name))
                    .IsEmpty();
    } catch (const std::exception& e) {
        report(QStringLiteral("GeneratorExists_b"), QString(),
               {QStringLiteral("Generator Name = "), name}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::ProcedureExists_b(const QString& name) {
    try {
        return !select(QStringLiteral("SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES WHERE "
                                      "RDB$PROCEDURE_NAME = '%1';")
                           .arg(name))
                    .IsEmpty();
    } catch (const std::exception& e) {
        report(QStringLiteral("ProcedureExists_b"), QString(),
               {QStringLiteral("Procedure Name = "), name}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::IndexOnFieldsExists_b(const QString& table, const QString& fields, bool unique) {
    try {
        // Segments come ordered by index and position, so the rows of one index are adjacent. Each
        // group is compared when the next name starts, and the last group after the loop. A match
        // needs the same fields in the same order and the same uniqueness: wanted "intA, intB"
        // matches an index on INTA, INTB but not one on INTB, INTA.
        const TRowSet r = select(
            QStringLiteral("SELECT I.RDB$INDEX_NAME AS strName, I.RDB$UNIQUE_FLAG AS intUnique, "
                           "S.RDB$FIELD_NAME AS strField FROM RDB$INDICES I JOIN "
                           "RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE "
                           "I.RDB$RELATION_NAME = '%1' ORDER BY I.RDB$INDEX_NAME, "
                           "S.RDB$FIELD_POSITION;")
                .arg(table));
        QStringList wanted;
        // Wanted names are upper-cased so they compare with the catalog's names.
        for (const QString& f : fields.split(u','))
            wanted.append(f.trimmed().toUpper());
        QString current;
        QStringList segments;
        bool currentUnique = false;
        const auto matches = [&] { return segments == wanted && currentUnique == unique; };
        for (int i = 0; i < r.RowCount(); ++i) {
            const QString name = r.Str(i, QStringLiteral("strName")).trimmed();
            if (name != current) {
                if (!current.isEmpty() && matches())
                    return true;
                current = name;
                segments.clear();
                currentUnique = r.Int(i, QStringLiteral("intUnique")) != 0;
            }
            segments.append(r.Str(i, QStringLiteral("strField")).trimmed());
        }
        return !current.isEmpty() && matches();
    } catch (const std::exception& e) {
        report(QStringLiteral("IndexOnFieldsExists_b"), table,
               {QStringLiteral("Field Names = "), fields}, ExceptionText(e));
        return false;
    }
}

// --- changes ---

bool TDBUtilsIB::AddField(const QString& table, const QString& field, const QString& nullRule,
                          int scale, int size, bool fill, int fieldType, const QString& fillValue,
                          const QString& defaultValue) {
    // A missing table fails. An existing column returns true untouched, so it is neither altered
    // nor filled again.
    if (!TableExists_b(table))
        return false;
    if (FieldExists_b(table, field))
        return true;
    TFieldInfo f;
    f.Name = field;
    f.NullRule = nullRule;
    f.Scale = scale;
    f.Size = size;
    f.FieldType = fieldType;
    f.DefaultValue = defaultValue;
    try {
        exec(QStringLiteral("ALTER TABLE %1 ADD %2;").arg(table, f.Sql()));
        // The column is committed first, so it exists for the UPDATE that fills it.
        exec(QStringLiteral("Commit"));
        if (fill) {
            // Fill values for CHAR, VARCHAR and TIMESTAMP columns are quoted here; other values go
            // in as written.
            const bool q =
                fieldType == ftChar || fieldType == ftTimeStamp || fieldType == ftVarChar;
            exec(QStringLiteral("UPDATE %1 SET %2 = %3 ;")
                     .arg(table, field, q ? quoted(fillValue) : fillValue));
        }
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("AddField"), table, {QStringLiteral("Field Name = "), field},
               ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::CreateTable_b(const QString& table) {
    // The queued definitions are taken out first, so the queue is empty afterwards whether the
    // create succeeds or not. An empty queue or an existing table returns false.
    const QList<TFieldInfo> fields = std::exchange(m_pending, {});
    if (fields.isEmpty() || TableExists_b(table))
        return false;
    QStringList lines;
    for (const TFieldInfo& f : fields)
        lines.append(f.Sql());
    try {
        // Example: "CREATE TABLE tblX (" then "intID INTEGER NOT NULL," then "strName
        // VARCHAR(30));", with CRLF after the opening bracket and after each comma.
        exec(QStringLiteral("CREATE TABLE %1 (\r\n").arg(table) +
             lines.join(QStringLiteral(",\r\n")) + QStringLiteral(");"));
        exec(QStringLiteral("Commit"));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("CreateTable_b"), table, {}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::AddPrimaryKey_b(const QString& table, const QString& fields) {
    // Any existing primary key counts as done; its columns are not compared.
    if (PrimaryKeyExists_b(table))
        return true;
    try {
        exec(QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (%2);").arg(table, fields));
        exec(QStringLiteral("Commit"));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("AddPrimaryKey_b"), table, {QStringLiteral("Field Names = "), fields},
               ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::AddPrimaryKeyFromDefs_b(const QString& table) {
    QStringList keys;
    // Keys come from the queued definitions, which stay queued. With no key fields, or a key
    // already there, nothing runs and the result is true.
    for (const TFieldInfo& f : m_pending)
        if (f.PrimaryKey)
            keys.append(f.Name);
    if (keys.isEmpty() || PrimaryKeyExists_b(table))
        return true;
    const QString fields = keys.join(QStringLiteral(", "));
    try {
        exec(QStringLiteral("ALTER TABLE %1 ADD PRIMARY KEY (%2);").arg(table, fields));
        exec(QStringLiteral("Commit"));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("AddPrimaryKeyFromDefs_b"), table,
               {QStringLiteral("Field Names = "), fields}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::AddForeignKey_b(const QString& table, const QString& fields,
                                 TReferentialAction deleteAction, TReferentialAction updateAction,
                                 const QString& name, const QString& refTable,
                                 const QString& refFields) {
    // The constraint is found by name only.
    if (ConstraintExists_b(table, name))
        return true;
    try {
        // Example: raCascade and raNoAction give " ON DELETE CASCADE ON UPDATE NO ACTION",
        // appended after the referenced fields.
        const QString actions =
            QStringLiteral(" ON DELETE %1").arg(ReferentialActionSql(deleteAction)) +
            QStringLiteral(" ON UPDATE %1").arg(ReferentialActionSql(updateAction));
        exec(QStringLiteral(
                 "ALTER TABLE %1 ADD CONSTRAINT %2 FOREIGN KEY (%3) REFERENCES %4 (%5)%6;")
                 .arg(table, name, fields, refTable, refFields, actions));
        exec(QStringLiteral("Commit"));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("AddForeignKey_b"), table,
               {QStringLiteral("Constraint Name = "), name}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::AddIndex_b(const QString& table, const QString& name, bool unique, bool descending,
                            const QString& fields) {
    // A rerun (or a site whose index came from a constraint) already has it.
    if (IndexOnFieldsExists_b(table, fields, unique))
        return true;
    try {
        // Example: unique and descending give "CREATE UNIQUE DESCENDING INDEX name ON table
        // (fields);".
        const QString kind =
            QString(unique ? QStringLiteral("UNIQUE ") : QString()) +
            (descending ? QStringLiteral("DESCENDING ") : QStringLiteral("ASCENDING "));
        exec(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4);").arg(kind, name, table, fields));
        exec(QStringLiteral("Commit"));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("AddIndex_b"), table, {QStringLiteral("Index Name = "), name},
               ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::DropField_b(const QString& table, const QString& field) {
    // An absent column counts as already dropped.
    if (!FieldExists_b(table, field))
        return true;
    try {
        exec(QStringLiteral("ALTER TABLE %1 DROP %2 ;").arg(table, field));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("DropField_b"), table, {QStringLiteral("Field Name = "), field},
               ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::DropTable_b(const QString& table) {
    try {
        // There is no existence check: for an absent table the database returns an error, which is
        // reported and gives false.
        exec(QStringLiteral("DROP TABLE %1 ;").arg(table));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("DropTable_b"), table, {}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::RenameField_b(const QString& table, const QString& oldName,
                               const QString& newName) {
    try {
        exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TO %3 ;").arg(table, oldName, newName));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("RenameField_b"), table, {QStringLiteral("Field Name = "), oldName},
               ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::CopyColumn_b(const QString& table, const QString& target, const QString& source) {
    try {
        // source is an SQL expression, such as another column's name, copied into every row.
        exec(QStringLiteral("UPDATE %1 SET %2 = %3 ;").arg(table, target, source));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("CopyColumn_b"), table, {QStringLiteral("Field Name = "), target},
               ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::SetColumnValue_b(const QString& table, const QString& field,
                                  const QString& value) {
    try {
        // value is spliced in as SQL, so a text value must arrive with its quotes.
        exec(QStringLiteral("UPDATE %1 SET %2 = %3 ;").arg(table, field, value));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("SetColumnValue_b"), table, {QStringLiteral("Field Name = "), field},
               ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::SetFieldDefault_b(const QString& table, const TFieldInfo& field) {
    // No default in the definition, or one that FieldDefaultSql turns into nothing, leaves the
    // column as it is and succeeds.
    if (field.DefaultValue.isNull())
        return true;
    // An empty null rule keeps only the DEFAULT part, e.g. "DEFAULT 0" for an integer.
    const QString clause = FieldDefaultSql(field.FieldType, field.DefaultValue, QString());
    if (clause.isEmpty())
        return true;
    try {
        exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET %3 ;")
                 .arg(table, field.Name, clause));
        exec(QStringLiteral("Commit"));
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("SetFieldDefault_b"), table,
               {QStringLiteral("Field Name = "), field.Name}, ExceptionText(e));
        return false;
    }
}

// Runs a caller's statement; operation and table only label a failure report.
bool TDBUtilsIB::Execute_b(const QString& sql, const QString& operation, const QString& table) {
    try {
        exec(sql);
        return true;
    } catch (const std::exception& e) {
        report(operation, table, {}, ExceptionText(e));
        return false;
    }
}

bool TDBUtilsIB::ChangeFieldType_b(const QString& table, const QString& field,
                                   const TFieldInfo& newDefinition) {
    // A missing source column fails before anything changes.
    if (!FieldExists_b(table, field))
        return false;
    const QString scratch = QStringLiteral("Pellworth");
    TFieldInfo def = newDefinition;
    def.Name = scratch;
    // Four steps run in order: add a scratch column with the new type, copy the old values into
    // it, drop the old column, then rename the scratch column to the old name. Each step reports
    // its own failure, and the chain stops at the first one.
    return AddField(table, def, false, QString()) && CopyColumn_b(table, scratch, field) &&
           DropField_b(table, field) && RenameField_b(table, scratch, field);
}

// --- indices ---

QStringList TDBUtilsIB::IndexNames() {
    QStringList names;
    try {
        // Only user indices are listed, those whose system flag is 0 or null.
        const TRowSet r = select(QStringList{
            QStringLiteral("SELECT RDB$INDEX_NAME"), QStringLiteral("FROM RDB$INDICES"),
            QStringLiteral("WHERE ((RDB$SYSTEM_FLAG = 0) or (RDB$SYSTEM_FLAG IS NULL))")}
                                     .join(u' '));
        for (int i = 0; i < r.RowCount(); ++i)
            names.append(r.Str(i, QStringLiteral("RDB$INDEX_NAME")).trimmed());
    } catch (const std::exception& e) {
        // A failed query is reported, and whatever names were read before it are returned.
        report(QStringLiteral("IndexNames"), QString(), {}, ExceptionText(e));
    }
    return names;
}

bool TDBUtilsIB::setIndexState_b(const QString& operation, const QStringList& names, bool active) {
    // An empty list means every user index.
    const QStringList all = names.isEmpty() ? IndexNames() : names;
    // The loop stops at the first index the database refuses; the ones before it keep their new
    // state.
    for (const QString& name : all) {
        try {
            exec(QStringLiteral("ALTER INDEX %1 %2;")
                     .arg(name, active ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE")));
        } catch (const std::exception& e) {
            report(operation, QString(), {QStringLiteral("Index Name = "), name}, ExceptionText(e));
            return false;
        }
    }
    return true;
}

bool TDBUtilsIB::ActivateAllIndices_b(const QStringList& names) {
    return setIndexState_b(QStringLiteral("ActivateAllIndices_b"), names, true);
}

bool TDBUtilsIB::DeactivateAllIndices_b(const QStringList& names) {
    return setIndexState_b(QStringLiteral("DeactivateAllIndices_b"), names, false);
}

bool TDBUtilsIB::RebuildIndex_b(const QString& name) {
    // Setting an index inactive and then active again makes Firebird rebuild it.
    return setIndexState_b(QStringLiteral("RebuildIndex_b"), {name}, false) &&
           setIndexState_b(QStringLiteral("RebuildIndex_b"), {name}, true);
}

bool TDBUtilsIB::RebuildAllIndices_b() {
    // The loop stops at the first index that fails to rebuild.
    for (const QString& name : IndexNames())
        if (!RebuildIndex_b(name))
            return false;
    return true;
}
