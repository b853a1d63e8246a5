#pragma once
// Schema utilities: existence checks and the schema changes of the version update, each run as a
// statement of its own on one connection. Every change commits by itself, so a step that fails
// later leaves the earlier changes in place and a rerun finds them through the checks.

#include "FbConnection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Column types of TFieldInfo and their SQL forms.
enum TFieldType {
    ftChar = 0,      // CHAR(size)
    ftDate = 1,      // DATE
    ftDecimal = 2,   // DECIMAL (precision,scale)
    ftDouble = 3,    // DOUBLE PRECISION
    ftFloat = 4,     // FLOAT
    ftInteger = 5,   // INTEGER
    ftNumeric = 6,   // NUMERIC (precision,scale)
    ftSmallInt = 7,  // SMALLINT
    ftTime = 8,      // TIME
    ftTimeStamp = 9, // TIMESTAMP
    ftVarChar = 10   // VARCHAR(size)
};

struct TFieldInfo {
    QString Name;
    // A null string: no default clause. An empty (not null) string on a text column: DEFAULT ''.
    QString DefaultValue;
    int FieldType = ftInteger;
    QString NullRule; // empty (nullable) or "NOT NULL"
    int Scale = 0;
    bool PrimaryKey = false;
    int Size = 0; // characters, or the precision of DECIMAL / NUMERIC

    // "NAME TYPE [DEFAULT ...] [NOT NULL]"
    QString Sql() const;
};

// The SQL type of a column ("VARCHAR(25)", "NUMERIC (9,2)").
QString FieldTypeSql(int fieldType, int size, int scale);
// Text, date and time types take their default in single quotes.
bool FieldTypeQuoted(int fieldType);
// "DEFAULT '%s' %s" / "DEFAULT %s %s", or just the null rule when there is no default.
QString FieldDefaultSql(int fieldType, const QString& defaultValue, const QString& nullRule);

// Referential actions of foreign keys.
enum TReferentialAction { raNoAction = 0, raCascade = 1, raSetDefault = 2, raSetNull = 3 };
QString ReferentialActionSql(TReferentialAction action);

class TBaseDBUtils {
public:
    virtual ~TBaseDBUtils() = default;
    virtual QStringList IndexNames() = 0;
    virtual bool ActivateAllIndices_b(const QStringList& names = {}) = 0;
    virtual void AddFieldDef(const TFieldInfo& field) = 0;
    virtual bool AddPrimaryKeyFromDefs_b(const QString& table) = 0;
    virtual bool AddPrimaryKey_b(const QString& table, const QString& fields) = 0;
    virtual bool CopyColumn_b(const QString& table, const QString& target,
                              const QString& source) = 0;
    virtual bool DeactivateAllIndices_b(const QStringList& names = {}) = 0;
    virtual bool DropField_b(const QString& table, const QString& field) = 0;
    virtual bool AddField(const QString& table, const QString& field, const QString& nullRule,
                          int scale, int size, bool fill, int fieldType, const QString& fillValue,
                          const QString& defaultValue) = 0;
    virtual bool RebuildIndex_b(const QString& name) = 0;
    virtual bool RebuildAllIndices_b() = 0;
    virtual bool RenameField_b(const QString& table, const QString& oldName,
                               const QString& newName) = 0;
    virtual bool ChangeFieldType_b(const QString& table, const QString& field,
                                   const TFieldInfo& newDefinition) = 0;
};

class TDBUtilsIB : public TBaseDBUtils {
public:
    // Sees every statement before it runs; returning false makes the statement fail as if the
    // database had refused it (tests use it to break a step).
    using TStatementHook = std::function<bool(const QString& sql)>;

    explicit TDBUtilsIB(TFbConnection& db) : m_db(db) {}

    void SetStatementHook(TStatementHook hook) { m_hook = std::move(hook); }
    TFbConnection& Connection() const { return m_db; }

    bool TableExists_b(const QString& table);
    bool FieldExists_b(const QString& table, const QString& field);
    // constraintName receives the primary key's constraint name when one exists.
    bool PrimaryKeyExists_b(const QString& table, QString* constraintName = nullptr);
    bool ConstraintExists_b(const QString& table, const QString& name);
    bool GeneratorExists_b(const QString& name);
    bool ProcedureExists_b(const QString& name);
    // An index of the table on exactly these fields (in this order) with this uniqueness.
    bool IndexOnFieldsExists_b(const QString& table, const QString& fields, bool unique);

    bool CreateTable_b(const QString& table);
    bool AddForeignKey_b(const QString& table, const QString& fields,
                         TReferentialAction deleteAction, TReferentialAction updateAction,
                         const QString& name, const QString& refTable, const QString& refFields);
    bool AddIndex_b(const QString& table, const QString& name, bool unique, bool descending,
                    const QString& fields);
    bool DropTable_b(const QString& table);
    bool SetColumnValue_b(const QString& table, const QString& field, const QString& value);
    // Gives an existing column the default of its definition.
    bool SetFieldDefault_b(const QString& table, const TFieldInfo& field);
    // Runs one statement of the update (a data fix, a generator, a procedure); false on error.
    bool Execute_b(const QString& sql, const QString& operation, const QString& table);

    QStringList IndexNames() override;
    bool ActivateAllIndices_b(const QStringList& names = {}) override;
    void AddFieldDef(const TFieldInfo& field) override { m_pending.append(field); }
    bool AddPrimaryKeyFromDefs_b(const QString& table) override;
    bool AddPrimaryKey_b(const QString& table, const QString& fields) override;
    bool CopyColumn_b(const QString& table, const QString& target, const QString& source) override;
    bool DeactivateAllIndices_b(const QStringList& names = {}) override;
    bool DropField_b(const QString& table, const QString& field) override;
    bool AddField(const QString& table, const QString& field, const QString& nullRule, int scale,
                  int size, bool fill, int fieldType, const QString& fillValue,
                  const QString& defaultValue) override;
    bool AddField(const QString& table, const TFieldInfo& f, bool fill, const QString& fillValue) {
        return AddField(table, f.Name, f.NullRule, f.Scale, f.Size, fill, f.FieldType, fillValue,
                        f.DefaultValue);
    }
    bool RebuildIndex_b(const QString& name) override;
    bool RebuildAllIndices_b() override;
    bool RenameField_b(const QString& table, const QString& oldName,
                       const QString& newName) override;
    bool ChangeFieldType_b(const QString& table, const QString& field,
                           const TFieldInfo& newDefinition) override;

    const QList<TFieldInfo>& PendingFieldDefs() const { return m_pending; }

private:
    struct TContext {
        QString label; // "Field Name = " and the like; empty for none
        QString value;
    };
    // Runs a statement that returns no rows; throws.
    void exec(const QString& sql);
    // Runs a system-table query (upper-cased); throws.
    TRowSet select(const QString& sql);
    void report(const QString& operation, const QString& table, const TContext& context,
                const QString& error);
    bool setIndexState_b(const QString& operation, const QStringList& names, bool active);

    TFbConnection& m_db;
    QList<TFieldInfo> m_pending;
    TStatementHook m_hook;
};
