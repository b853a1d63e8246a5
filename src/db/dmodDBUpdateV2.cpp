/*
 * Supplies the data fixes that steps of the version update run, and the datasets they edit. The
 * interrogate-method fix reads LockLogs a page at a time in key order. It parses each row's raw
 * text with a lock-info parser whose name look-up reads Lock or NON_LOCK_DEVICE and caches what it
 * finds, then stores 1 or 2 in the row. The password fix rewrites the Users rows whose new-form
 * column still holds "0". The other two fixes hand a column copy and a single DELETE to
 * TDBUtilsIB.
 */
#include "dmodDBUpdateV2.h"

#include "Errors.h"
#include "unitDBUtilsIB.h"
#include "unitPasswordForms.h"

#include <QHash>
#include <climits>

namespace {

// Rows read per page of the lock log, so that one dataset holds at most this many rows.
constexpr int kLockLogPage = 500;
// Beyond this many distinct numbers a look-up is no longer remembered.
constexpr int kMaxRememberedNames = 100000;

} // namespace

// The page size is formatted into the statement text, while the last key is bound as a parameter;
// idxLockLogID is given as the key column for the edits the fix posts.
std::unique_ptr<TCachedDataSet> TdmDBUpdateV2::qryLockLogs(int lastID, int pageSize) {
    auto ds = std::make_unique<TCachedDataSet>(
        m_db, QStringLiteral("qryLockLogs"),
        QStringLiteral("SELECT FIRST %1 * From LockLogs WHERE idxLockLogID > :LASTID ORDER BY "
                       "idxLockLogID")
            .arg(pageSize),
        QStringLiteral("LockLogs"), QStringList{QStringLiteral("idxLockLogID")});
    ds->SetParam(QStringLiteral("LASTID"), lastID);
    return ds;
}

std::unique_ptr<TCachedDataSet> TdmDBUpdateV2::qryIntMethod() {
    return std::make_unique<TCachedDataSet>(
        m_db, QStringLiteral("qryIntMethod"), QStringLiteral("SELECT * From LockInterrogateMethod"),
        QStringLiteral("LockInterrogateMethod"), QStringList{QStringLiteral("idxID")});
}

std::unique_ptr<TCachedDataSet> TdmDBUpdateV2::qryAllUsers() {
    return std::make_unique<TCachedDataSet>(
        m_db, QStringLiteral("qryAllUsers"), QStringLiteral("SELECT * FROM Users"),
        QStringLiteral("Users"), QStringList{QStringLiteral("idxUserID")});
}

std::unique_ptr<TCachedDataSet> TdmDBUpdateV2::qryOldPws() {
    return std::make_unique<TCachedDataSet>(
        m_db, QStringLiteral("qryOldPws"),
        QStringLiteral("SELECT * FROM Users WHERE strPassword_New = '0'"), QStringLiteral("Users"),
        QStringList{QStringLiteral("idxUserID")});
}

// The cache sits behind a shared_ptr, so every copy of the returned function shares one map. db is
// captured by reference and must outlive the look-up.
TGeneralLockIntInfo::TNameLookup LockIntInfo_DatabaseLookup(TFbConnection& db) {
    auto names = std::make_shared<QHash<int, QString>>();
    return [&db, names](int number) -> QString {
        const auto found = names->constFind(number);
        if (found != names->constEnd())
            return *found;
        QString name;
        try {
            if (number <= 32767) {
                name = db.Query(QStringLiteral("SELECT * FROM Lock WHERE idxLockID = :idxLockID"),
                                {{QStringLiteral("idxLockID"), number}})
                           .Str(0, QStringLiteral("strLockName"));
            } else {
                name = db.Query(QStringLiteral("SELECT n.idxDeviceID, n.idxDeviceType, n.strName, "
                                               "t.strDesc FROM NON_LOCK_DEVICE n LEFT JOIN "
                                               "DEVICETYPE t ON t.idxDeviceType = n.idxDeviceType "
                                               "WHERE n.idxDeviceID = :DeviceID"),
                                {{QStringLiteral("DeviceID"), number}})
                           .Str(0, QStringLiteral("strName"));
            }
        } catch (const EUlmex&) {
            // A failed query returns before the insert below, so the same number is queried again
            // on its next call.
            return QString(); // a database without these tables knows no names
        }
        // Once 100000 numbers are stored, new names are still returned but no longer remembered.
        if (names->size() < kMaxRememberedNames)
            names->insert(number, name);
        return name;
    };
}

bool DBUpdateFix_InterrogateMethod(TDBUtilsIB& utils) {
    TFbConnection& db = utils.Connection();
    TdmDBUpdateV2 dm(db);
    const TGeneralLockIntInfo::TNameLookup lookup = LockIntInfo_DatabaseLookup(db);
    // Starting at INT_MIN puts the first page at the smallest key, negative keys included.
    int lastID = INT_MIN;
    try {
        // Each page starts after the last key of the one before, so the loop ends with the log.
        for (;;) {
            const std::unique_ptr<TCachedDataSet> q = dm.qryLockLogs(lastID, kLockLogPage);
            q->Open();
            if (q->IsEmpty())
                break;
            for (q->First(); !q->Eof(); q->Next()) {
                lastID = q->FieldValue(QStringLiteral("idxLockLogID")).toInt();
                const QString raw = q->FieldValue(QStringLiteral("STRRAWDATA")).toString();
                // Blank raw text, text the parser rejects, or a clear flag 6 all leave 2. Only a
                // successful parse with flag 6 set gives 1.
                int method = 2;
                if (!raw.trimmed().isEmpty()) {
                    TGeneralLockIntInfo info(lookup);
                    info.ShowFaults = false;
                    if (info.Parse(raw) && info.Flag(6))
                        method = 1;
                }
                q->Edit();
                q->SetFieldValue(QStringLiteral("IDXINTERROGATEMETHOD"), method);
                q->Post();
            }
            // Each page is closed before the next query opens the page after lastID.
            q->Close();
        }
        return true;
    } catch (const std::exception& e) {
        // The error is reported under the fix's name and false tells the update that the step
        // failed.
        ErrorOccurred_Report(QStringLiteral("TdmDBUpdateV2.InterrogateMethod"), ExceptionText(e));
        return false;
    }
}

// Each user still holding "0" gets the older form decoded and encoded again in the current form.
bool DBUpdateFix_OldPasswords(TDBUtilsIB& utils) {
    TdmDBUpdateV2 dm(utils.Connection());
    try {
        const std::unique_ptr<TCachedDataSet> q = dm.qryOldPws();
        q->Open();
        for (q->First(); !q->Eof(); q->Next()) {
            const QString older = q->FieldValue(QStringLiteral("strPassword")).toString();
            q->Edit();
            q->SetFieldValue(QStringLiteral("strPassword_New"),
                             PasswordForm_Current(PasswordForm_OlderDecode(older)));
            q->Post();
        }
        q->Close();
        return true;
    } catch (const std::exception& e) {
        ErrorOccurred_Report(QStringLiteral("TdmDBUpdateV2.OldPasswords"), ExceptionText(e));
        return false;
    }
}

// Copies strIPAddr into strPreferredIPAddr on every ClientMachine row.
bool DBUpdateFix_PreferredIPAddr(TDBUtilsIB& utils) {
    return utils.CopyColumn_b(QStringLiteral("ClientMachine"), QStringLiteral("strPreferredIPAddr"),
                              QStringLiteral("strIPAddr"));
}

// A row is deleted when another row of the same idxTxLogID has a later date, or the same date and
// a larger RDB$DB_KEY. A null date counts as a fixed early timestamp, so any dated row outlives an
// undated one. Of two rows with equal dates, the one with the larger DB_KEY stays.
bool DBUpdateFix_DuplicateSequenceRows(TDBUtilsIB& utils) {
    // Newest: the later date; between equal dates the row stored last.
    return utils.Execute_b(
        QStringLiteral(
            "DELETE FROM TxLogSequence a WHERE EXISTS (SELECT 1 FROM TxLogSequence b WHERE "
            "b.idxTxLogID = a.idxTxLogID AND (COALESCE(b.datNewKeyOrCheckout, CAST('1899-12-30' AS "
            "TIMESTAMP)) > "
            "COALESCE(a.datNewKeyOrCheckout, CAST('1899-12-30' AS TIMESTAMP)) OR "
            "(COALESCE(b.datNewKeyOrCheckout, "
            "CAST('1899-12-30' AS TIMESTAMP)) = COALESCE(a.datNewKeyOrCheckout, CAST('1899-12-30' "
            "AS TIMESTAMP)) AND b.RDB$DB_KEY > "
            "a.RDB$DB_KEY)))"),
        QStringLiteral("DuplicateSequenceRows"), QStringLiteral("TxLogSequence"));
}
