#pragma once
// The schema of a site's databases, written once as the steps of the version update: every
// table, column, default, key, index, generator, procedure and lookup row comes from a step of
// its section, so the update builds a site from empty files and brings an old one forward. The
// seed rows of a new site (its configuration row and administrator) are added afterwards.

#include "FbConnection.h"
#include "unitDBUtilsIB.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDBUtilsIB;

struct TSiteOptions {
    int lngVRQPort = 6669;
    int lngPropNum = 1;
    QString strPropName = QStringLiteral("Demo Property");
    QString adminUserID; // empty: no administrator
    QString adminPassword;
};

// The versions the update raises the sections to.
inline constexpr double kSiteVersionSYS = 7.6;
inline constexpr double kSiteVersionDSN = 6.7;
inline constexpr double kSiteVersionDAT = 6.3;
inline constexpr double kSiteVersionLOG = 1.2;
inline constexpr double kSiteVersionMSG = 1.8;
// The messenger log database has no section of its own; a new one gets this version.
inline constexpr double kSiteVersionMLG = 1.0;

enum class TDBSection { SYS, DSN, DAT, LOG, MSG };

// A data fix of a step: runs on the section's database; false when it failed (its error shown).
using TDataFix = bool (*)(TDBUtilsIB& utils);

struct TSchemaStep {
    enum TKind { CreateTable, AddColumns, PrimaryKey, Index, Rows, Generator, Procedure, DataFix };
    double version = 0;
    TKind kind = CreateTable;
    QString table;
    QList<TFieldInfo> fields; // CreateTable, AddColumns
    // AddColumns: fill the new columns of existing rows with their default (or fillValue when the
    // column has none).
    bool fill = false;
    QString fillValue;
    QString name;    // Index, Generator, Procedure
    // PrimaryKey, Index: the key fields; Rows: the column list; DataFix: the columns it fills,
    // so that the repair pass refills them when it has to add them again.
    QString columns;
    bool unique = false;
    QString sql;      // Procedure: the CREATE statement
    QStringList rows; // Rows: SQL literal tuples, the key value first
    TDataFix fix = nullptr;
};

struct TSchemaSection {
    TDBSection section;
    QString name;         // "SYS"
    QString versionTable; // "Version_SYS"
    double target = 0;
    QList<TSchemaStep> steps; // in the order of their versions
};

// The five sections in the order the update runs them.
const QList<TSchemaSection>& SchemaSections();
const TSchemaSection& SchemaSection(TDBSection section);

// The rows a first start needs beyond the lookup rows: configuration row 1, its settings, and
// the administrator when one is asked for. Throws EFbError.
void SeedMainDatabase(TFbConnection& db, const TSiteOptions& options);
// The stored form of a password (strPassword_New).
QString PasswordStoredForm(const QString& password);
