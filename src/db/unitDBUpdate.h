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
};

struct TDBUpdateOutcome {
    QString error;        // empty when every step succeeded (or nothing needed doing)
    bool updated = false; // some section was brought forward
};

// Asked the confirmation text before anything changes; false leaves the databases alone.
using TDBUpdateConfirm = std::function<bool(const QString& text)>;

// Reads the versions from the connections, runs the sections that are behind, writes the new
// versions. propertyName empty means the default property ("DEFAULT" in the confirmation).
TDBUpdateOutcome DBVersionUpdate(const QString& propertyName, const TPropertyConnections& c,
                                 const TDBUpdateConfirm& confirm);
