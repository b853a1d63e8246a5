#pragma once
// The version update of one property's databases: the schema steps of every section and the
// data fixes, gated by the versions the databases carry.

#include "FbConnection.h"

#include <QString>
#include <functional>

// The connections of one property; the messenger ones are null when it has none.
struct TPropertyConnections {
    TFbConnection* main = nullptr;
    TFbConnection* log = nullptr;
    TFbConnection* msg = nullptr;
    TFbConnection* msgLog = nullptr;
    // The files were just made and hold no tables yet (vrq_initdb): the messenger section runs
    // from nothing, and no running server can hold them.
    bool newDatabases = false;
};

struct TDBUpdateOutcome {
    QString error;         // empty when every step succeeded (or nothing needed doing)
    bool updated = false;  // some section was brought forward
    bool needed = false;   // some section was behind or missing part of its schema
    bool declined = false; // the confirmation was answered no
};

// Asked the confirmation text before anything changes; false leaves the databases alone.
using TDBUpdateConfirm = std::function<bool(const QString& text)>;

// Reads the versions from the connections, runs the sections that are behind, writes the new
// versions. propertyName empty means the default property ("DEFAULT" in the confirmation).
// Every section also makes sure each table, column, default and key of its schema exists, so a
// site whose versions are current but whose schema is not whole counts as behind.
TDBUpdateOutcome DBVersionUpdate(const QString& propertyName, const TPropertyConnections& c,
                                 const TDBUpdateConfirm& confirm);

// A section's version as the update compares it: two decimals, times 100, fraction dropped.
int DBUpdateVersionGate(double version);

// Sees every schema statement of the update before it runs; returning false fails it as if the
// database had refused it. For tests; an empty function removes it.
void DBUpdate_StatementHook_Set(std::function<bool(const QString& sql)> hook);

// The text shown when a server program holds the databases, and the check behind it: another
// process on this computer holds the machine-wide application mutex of Halvex_VRQ.
QString DBUpdate_ServerRunningText();
bool DBUpdate_ServerRunning_b();
