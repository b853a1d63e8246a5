/*
 * Writes one logged operation into the transaction-log database as up to four rows (general, key
 * making, sequence, action). All four share one log number and are committed in one transaction.
 * ReserveNumbers takes a block of numbers from the NEXTLOGID procedure and keeps the next free one
 * in m_nextID. Reset clears the four buffers and stamps the time and the user. ObjWrite takes a
 * number, opens the four tables at it, edits or appends each buffer whose idxTxLogID is not
 * negative, posts the rows and commits with retries. g_TxLog gives the process's single writer
 * over the transaction-log data module.
 */
#include "untTransLog.h"

#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "unitAuthorization.h"
#include "unitDataSet.h"
#include "unitTrace.h"

#include <QThread>
#include <memory>

namespace {

// The number of tries for each dataset EDIT, APPEND and POST call.
constexpr int kTries = 5;
// With kCommitPauseMs between tries, this allows ten pauses of 100 ms (about one second) before
// the eleventh failure is rethrown.
constexpr int kCommitAttempts = 11;
constexpr int kCommitPauseMs = 100;

void report(const QString& heading, const QString& text) {
    UlmexMsgBox(QString(), heading, text, false, 0, UlmexMB_ICONERROR);
}

// Each dataset selects the rows of one table at the :TxLogID parameter, keyed on idxTxLogID.
// ObjWrite sets that parameter before opening it.
std::unique_ptr<TCachedDataSet> table(TFbConnection& db, const char* name, const char* table) {
    auto ds = std::make_unique<TCachedDataSet>(
        db, QLatin1String(name),
        QStringLiteral("SELECT * FROM ") + QLatin1String(table) +
            QStringLiteral(" WHERE idxTxLogID = :TxLogID"),
        QLatin1String(table), QStringList{QStringLiteral("idxTxLogID")});
    return ds;
}

// Edit the found row (id > 0) or append one; the buffer's number becomes n on append.
void editOrAppend(TCachedDataSet& ds, int& bufferID, int n) {
    // Editing needs both a buffer that already has a number and a row found at n. Otherwise a row
    // is appended and the buffer takes n, so after a write the buffer holds the number it was
    // stored under.
    if (bufferID > 0 && !ds.IsEmpty()) {
        DataSetMethod_Retry_b(QStringLiteral("EDIT"), ds, kTries, false);
    } else {
        DataSetMethod_Retry_b(QStringLiteral("APPEND"), ds, kTries, false);
        bufferID = n;
    }
    // Set on both paths; when editing, it rewrites the same key.
    ds.SetFieldValue(QStringLiteral("idxTxLogID"), bufferID);
}

void post(TCachedDataSet& ds) {
    DataSetMethod_Retry_b(QStringLiteral("POST"), ds, kTries, false);
}

// Dates are passed as the TDateTime's raw value, and ValueToDateField converts them into the
// field.
QVariant dateValue(TDateTime dt) {
    return QVariant(dt.value);
}

} // namespace

void TTxLogAction::Set(int index, int code) {
    if (index >= 1 && index <= 8)
        m_codes[size_t(index - 1)] = code;
}

int TTxLogAction::Get(int index) const {
    return index >= 1 && index <= 8 ? m_codes[size_t(index - 1)] : 0;
}

TTxLog::TTxLog(TdmTransLog& dm, int userID) : m_dm(dm), m_userID(userID) {}

QString TTxLog::tag() const {
    // Without a set tag, every trace line of one ObjWrite call carries the month, day, hour and
    // minute at which that call started.
    return TraceTag.isEmpty() ? FormatDateTime(QStringLiteral("mmddhhnn"), TDateTime::Now())
                              : TraceTag;
}

bool TTxLog::Reset() {
    try {
        // The Now seam lets a test fix the time. datCreated and datOccurred get the same instant.
        const TDateTime now = Now ? Now() : TDateTime::Now();
        oGeneral = TTxLogGeneral{};
        oGeneral.datCreated = now;
        oGeneral.datOccurred = now;
        // A writer built with user 0 takes whoever is logged on at each Reset, not at
        // construction.
        oGeneral.idxUserID = m_userID != 0 ? m_userID : g_Logon().CurrentUserID;
        oKeyMaking = TTxLogKeyMaking{};
        oSequence = TTxLogSequence{};
        oAction = TTxLogAction{};
        // All four buffers now have idxTxLogID -1, which ObjWrite skips. A caller sets a buffer's
        // number to 0 (new record) or to an existing number to have that buffer written.
        oAction.idxTxLogID = -1;
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("Error - Tx Obj Initialize"), ExceptionText(e));
        return false;
    }
}

bool TTxLog::ReserveNumbers(int count) {
    // With nothing to reserve, m_nextID keeps its value.
    if (count <= 0)
        return true;
    try {
        const TConnectionGuard open(m_dm.dbTransLog);
        // Set to -1 first, so a failure below leaves no usable reservation and ObjWrite refuses
        // new records.
        m_nextID = -1;
        const TRowSet r =
            m_dm.dbTransLog.Query(QStringLiteral("EXECUTE PROCEDURE NEXTLOGID(:INTINCREMENT)"),
                                  {{QStringLiteral("INTINCREMENT"), count}});
        if (r.IsEmpty())
            throw EUlmex(QStringLiteral("NEXTLOGID returned nothing"));
        // Example: with count 5 and INTNEXTID 105, next becomes 102.
        int next = int(r.Int(0, QStringLiteral("INTNEXTID"))) + 2 - count;
        // qryTxLogID_Max: a number that lags behind the table is moved past its largest row.
        const TRowSet m = m_dm.dbTransLog.Query(
            QStringLiteral("SELECT MAX(idxTxLogID) AS MaxTxLogID FROM TxLogGeneral"));
        if (!m.IsEmpty() && !m.Value(0, QStringLiteral("MaxTxLogID")).isNull()) {
            const int maximum = int(m.Int(0, QStringLiteral("MaxTxLogID")));
            // Example: next is 102 but the table already holds 110. The procedure is advanced by
            // 110 - 102 + 5 = 13 and next becomes 111, so later writes do not land on existing
            // rows.
            if (maximum >= next) {
                DebugLog(QStringLiteral("        WARNING!!! Next TxLogID=") +
                         QString::number(next) + QStringLiteral(" and MAX ID in DB=") +
                         QString::number(maximum));
                m_dm.dbTransLog.Query(QStringLiteral("EXECUTE PROCEDURE NEXTLOGID(:INTINCREMENT)"),
                                      {{QStringLiteral("INTINCREMENT"), maximum - next + count}});
                next = maximum + 1;
            }
        }
        m_nextID = next;
        return true;
    } catch (const std::exception& e) {
        report(QStringLiteral("Error - Get Next Tx Log ID"), ExceptionText(e));
        return false;
    }
}

bool TTxLog::ObjWrite() {
    const QString t = tag();
    TraceLine(t + QStringLiteral("        Entering TTxLog.ObjWrite"));
    int n = 0;
    // A non-zero general number means an existing record. A positive number is reused; a negative
    // one (general row not written) takes the key-making buffer's number.
    if (oGeneral.idxTxLogID != 0) {
        n = oGeneral.idxTxLogID >= 1 ? oGeneral.idxTxLogID : oKeyMaking.idxTxLogID;
    } else {
        // A new record needs a reservation; without one, nothing is written and false is returned.
        if (m_nextID <= 0) {
            report(QStringLiteral("Error - Tx Write 1"), QStringLiteral("Next Tx Log ID NOT set!"));
            TraceLine(t + QStringLiteral("        Leaving TTxLog.ObjWrite"));
            return false;
        }
        // Each new record uses up one number of the block.
        n = m_nextID++;
    }
    // Holds the last step reached. Both error reports quote it to locate the failure.
    int line = 10;
    bool ok = false;
    try {
        const TConnectionGuard open(m_dm.dbTransLog);
        TFbConnection& db = m_dm.dbTransLog;
        line = 50;
        const auto general = table(db, "qryTxLogGeneral", "TxLogGeneral");
        const auto keyMaking = table(db, "qryTxLogKeyMaking", "TxLogKeyMaking");
        const auto sequence = table(db, "qryTxLogSequence", "TxLogSequence");
        const auto action = table(db, "qryTxLogAction", "TxLogAction");
        // All four tables are opened at n before the transaction, so editOrAppend can tell an
        // existing row from a missing one.
        for (TCachedDataSet* ds : {general.get(), keyMaking.get(), sequence.get(), action.get()}) {
            ds->Close();
            ds->SetParam(QStringLiteral("TxLogID"), n);
            ds->Open();
        }
        try {
            line = 99;
            // Transaction 18 at read committed; the same descriptor is used for the commit and the
            // rollback.
            m_dm.StartTransaction(TTransactionDesc{18, TIsolationLevel::ReadCommitted});
            TraceLine(t + QStringLiteral("          StartTransaction"));
            // Buffers with a negative number are skipped, so a write can touch any subset of the
            // four tables.
            if (oGeneral.idxTxLogID >= 0) {
                line = 200;
                TraceLine(t + QStringLiteral("          oGeneral.TxLogID=") +
                          QString::number(oGeneral.idxTxLogID));
                line = 300;
                editOrAppend(*general, oGeneral.idxTxLogID, n);
                line = 400;
                TCachedDataSet& g = *general;
                g.SetFieldValue(QStringLiteral("idxParentTxLogID"), oGeneral.idxParentTxLogID);
                g.SetFieldValue(QStringLiteral("idxTransAuthID"), oGeneral.idxTransAuthID);
                g.SetFieldValue(QStringLiteral("strTargetCode"), oGeneral.strTargetCode);
                g.SetFieldValue(QStringLiteral("idxTargetID"), oGeneral.idxTargetID);
                ValueToDateField(g, QStringLiteral("datCreated"), dateValue(oGeneral.datCreated));
                g.SetFieldValue(QStringLiteral("idxUserID"), oGeneral.idxUserID);
                g.SetFieldValue(QStringLiteral("idxTxStatusID"), oGeneral.idxTxStatusID);
                // Texts are cut to fixed lengths before storing: 75 characters here, and 8 and 17
                // in the key-making row.
                g.SetFieldValue(QStringLiteral("strTxErrors"), oGeneral.strTxErrors.left(75));
                g.SetFieldValue(QStringLiteral("idxRqstSystemID"), oGeneral.idxRqstSystemID);
                ValueToDateField(g, QStringLiteral("datOccurred"), dateValue(oGeneral.datOccurred));
                line = 600;
                post(g);
                line = 700;
            }
            if (oKeyMaking.idxTxLogID >= 0) {
                line = 800;
                TraceLine(t + QStringLiteral("          oKeyMaking.TxLogID=") +
                          QString::number(oKeyMaking.idxTxLogID));
                line = 900;
                editOrAppend(*keyMaking, oKeyMaking.idxTxLogID, n);
                line = 1000;
                TCachedDataSet& k = *keyMaking;
                k.SetFieldValue(QStringLiteral("intNumOfKeys"), oKeyMaking.intNumOfKeys);
                k.SetFieldValue(QStringLiteral("intKeyMakeStatus"), oKeyMaking.intKeyMakeStatus);
                k.SetFieldValue(QStringLiteral("lngDeviceFlags"), oKeyMaking.lngDeviceFlags);
                k.SetFieldValue(QStringLiteral("strAppVersion"), oKeyMaking.strAppVersion.left(8));
                k.SetFieldValue(QStringLiteral("intKeyMedia"), oKeyMaking.intKeyMedia);
                k.SetFieldValue(QStringLiteral("intFirstDupIDNum"), oKeyMaking.intFirstDupIDNum);
                k.SetFieldValue(QStringLiteral("idxAddlDataTypeID"), oKeyMaking.idxAddlDataTypeID);
                ValueToDateField(k, QStringLiteral("datExpire"), dateValue(oKeyMaking.datExpire));
                k.SetFieldValue(QStringLiteral("strKeyBytes"), oKeyMaking.strKeyBytes.left(17));
                line = 1200;
                post(k);
                line = 1300;
            }
            if (oSequence.idxTxLogID >= 0) {
                line = 1400;
                TCachedDataSet& s = *sequence;
                // The sequence row is always replaced: any row at n is deleted and a new one
                // appended. The buffer takes n whatever number it held before.
                if (!s.IsEmpty())
                    s.Delete();
                line = 1500;
                DataSetMethod_Retry_b(QStringLiteral("APPEND"), s, kTries, false);
                line = 1600;
                oSequence.idxTxLogID = n;
                s.SetFieldValue(QStringLiteral("idxTxLogID"), n);
                s.SetFieldValue(QStringLiteral("lngSeqOrder"), oSequence.lngSeqOrder);
                ValueToDateField(s, QStringLiteral("datNewKeyOrCheckout"),
                                 dateValue(oSequence.datNewKeyOrCheckout));
                line = 1800;
                post(s);
                line = 1900;
            }
            if (oAction.idxTxLogID >= 0) {
                line = 2000;
                TraceLine(t + QStringLiteral("          oAction.TxLogID=") +
                          QString::number(oAction.idxTxLogID));
                line = 2100;
                editOrAppend(*action, oAction.idxTxLogID, n);
                line = 2200;
                // Fields bytTxActionID1 to bytTxActionID8 take the codes; codes never set are
                // written as 0.
                for (int i = 1; i <= 8; ++i)
                    action->SetFieldValue(QStringLiteral("bytTxActionID") + QString::number(i),
                                          oAction.Get(i));
                line = 2400;
                post(*action);
                line = 2500;
            }
            line = 2600;
            TraceLine(t + QStringLiteral("          Commit Transaction"));
            // While ProgramTerminating_b is true, the commit loop is skipped and the write still
            // reports success.
            if (!ProgramTerminating_b()) {
                for (int attempt = 1;; ++attempt) {
                    try {
                        // The hook runs inside the try, so a hook that throws counts as a failed
                        // commit try.
                        if (BeforeCommit)
                            BeforeCommit(attempt);
                        m_dm.Commit(TTransactionDesc{18, TIsolationLevel::ReadCommitted});
                        break;
                    } catch (const std::exception&) {
                        // The eleventh failure goes on to the rollback handler below; earlier
                        // failures pause and retry.
                        if (attempt >= kCommitAttempts)
                            throw;
                        if (Pause)
                            Pause(kCommitPauseMs);
                        else
                            QThread::msleep(kCommitPauseMs);
                    }
                }
            }
            line = 2700;
            ok = true;
            line = 2800;
        } catch (const std::exception& e) {
            TraceLine(t + QStringLiteral("          Rollback Transaction"));
            try {
                // Rolls back only when a transaction is open. A failing rollback is swallowed so
                // that the original error is the one reported.
                if (db.InTransaction())
                    m_dm.Rollback(TTransactionDesc{18, TIsolationLevel::ReadCommitted});
            } catch (const std::exception&) {
            }
            // Example heading: "Error - Tx Write 2: Line300: TxLogID 102".
            report(QStringLiteral("Error - Tx Write 2: Line") + QString::number(line) +
                       QStringLiteral(": TxLogID ") + QString::number(n),
                   ExceptionText(e));
            ok = false;
        }
        // Reached after success and after a handled write failure. An exception while opening the
        // connection or the tables skips this and goes to the outer handler.
        for (TCachedDataSet* ds : {general.get(), keyMaking.get(), sequence.get(), action.get()})
            DataSetClose_b(*ds, false);
    } catch (const std::exception& e) {
        report(QStringLiteral("Error - Tx Write 2: Line") + QString::number(line) +
                   QStringLiteral(": TxLogID ") + QString::number(n),
               ExceptionText(e));
        ok = false;
    }
    TraceLine(t + QStringLiteral("        Leaving TTxLog.ObjWrite"));
    return ok;
}

TTxLog& g_TxLog() {
    // Checked on every call, so a call made before the data module exists throws instead of
    // binding.
    TdmTransLog* const dm = DataModules().dmTransLog.get();
    if (!dm)
        throw EUlmex(QStringLiteral("Tx Object not assigned!"));
    // Bound to the module present at the first successful call; every later call returns that same
    // writer.
    static TTxLog log(*dm);
    return log;
}
