#pragma once
// The data fixes of the version update on the main and log databases, and the lock name look-up
// the lock interface parser uses while it reads the lock log.

#include "FbConnection.h"
#include "unitDataSet.h"
#include "unitLPIClass.h"

#include <memory>

class TDBUtilsIB;

// The update's datasets on one connection (Database1 for the main database).
class TdmDBUpdateV2 {
public:
    explicit TdmDBUpdateV2(TFbConnection& db) : m_db(db) {}

    // The lock log in pages of pageSize rows after key lastID, in key order: the log of a large
    // site does not fit in memory at once.
    std::unique_ptr<TCachedDataSet> qryLockLogs(int lastID, int pageSize);
    std::unique_ptr<TCachedDataSet> qryIntMethod();
    std::unique_ptr<TCachedDataSet> qryAllUsers();
    // Users whose strPassword_New still holds the column default "0".
    std::unique_ptr<TCachedDataSet> qryOldPws();

private:
    TFbConnection& m_db;
};

// A lock's name (numbers up to 32767, Lock.strLockName) or another device's (above,
// NON_LOCK_DEVICE.strName) from the database; empty when not found. Names are remembered for
// the life of the look-up.
TGeneralLockIntInfo::TNameLookup LockIntInfo_DatabaseLookup(TFbConnection& db);

// The steps' data fixes; false when a fix failed (its error is shown).
// Every lock log row: IDXINTERROGATEMETHOD 1 (hand-held) when flag 6 of its raw text is set,
// else 2 (remote).
bool DBUpdateFix_InterrogateMethod(TDBUtilsIB& utils);
// Users rows still on the older password form get the current form.
bool DBUpdateFix_OldPasswords(TDBUtilsIB& utils);
// Every machine's preferred address starts as its last seen address.
bool DBUpdateFix_PreferredIPAddr(TDBUtilsIB& utils);
// Keeps the newest TxLogSequence row of each transaction.
bool DBUpdateFix_DuplicateSequenceRows(TDBUtilsIB& utils);
