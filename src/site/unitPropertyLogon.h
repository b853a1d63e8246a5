#pragma once
// The logon window's property part without widgets: the property list, the switch to the
// chosen property's databases and the rollback when the window closes without a logon; and the
// administrator check that guards the version update of a property nobody is logged on to.

#include "unitMultiDBList.h"

#include <QString>
#include <QStringList>

class TFbConnection;
class TdmSystem;

// The connections a property switch attaches; null: the process's data modules.
struct TPropertyLogonConnections {
    TFbConnection* main = nullptr;
    TFbConnection* log = nullptr;
};
TPropertyLogonConnections& g_PropertyLogonConnections();

class TPropertyLogon {
public:
    explicit TPropertyLogon(TMultiDBList& list);

    // Reads the mode from halvex.ini; true when both the program and the file ask for it.
    bool ReadMode();
    bool MultiDBMode() const { return m_multiDBMode; }
    // Reloads the list; the lines and the line to select.
    QStringList Reload(int& selected);
    // The error of the entry on that line (empty when usable or no such line).
    QString LineError(int line) const;
    TMultiDBItem* ItemAt(int line) const;

    // OK: the refusal text (shown under "YOU CANNOT LOG ON USING THE SELECTED DATABASE"), or
    // empty when the chosen property's databases are now attached.
    QString Switch(int line, bool& attachFailed);
    // Close without a logon: the previous databases back; the error texts, empty when none.
    QString Rollback();

private:
    TMultiDBList& m_list;
    bool m_multiDBMode = false;
    bool m_remembered = false;
    QString m_linkPath, m_msgLinkPath, m_cache[2];
};

// The user ID and password of an administrator of the property (its main database open or
// openable through sys), checked by the logon rules without logging on. Empty when they are
// one; otherwise the logon's refusal text.
QString AdministratorCheck_str(TdmSystem& sys, const QString& userID, const QString& password);
