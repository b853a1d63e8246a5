/*
 * Implements the data modules. TdmSystem owns the main connection and hands out serial numbers and
 * client-table keys. Each one comes from a single UPDATE ... RETURNING in its own short
 * transaction, retried while other programs hold the row locked. TdmUser, TdmClientMachineInfo and
 * TdmKeyPrintLayout borrow that connection through a reference to TdmSystem and build named
 * editable datasets or read-only row sets on it. CreateDataModules must run before any module is
 * used, and it builds dmSystem before the modules that refer to it.
 */
#include "dmodSystem.h"

#include "UlmexMsgBox.h"
#include "unitTrace.h"

#include <QElapsedTimer>
#include <QThread>
#include <optional>

namespace {
// Lock conflicts with other programs are waited out; each try is one short transaction.
constexpr int kConflictTries = 200;

// The second limit on conflict retries: once 120 s have passed since the first try, the next
// conflict is rethrown even if fewer than 200 tries were made.
constexpr qint64 kConflictGiveUpMs = 120000;

// The next-key row for a new name could not be appended.
struct TNextKeyAppendFailed {
    // Holds the database error text for the log. It is not an EFbError, so it passes through
    // retryOnConflict and the outer allocation loop to UpdateNextKeyValue_int.
    QString text;
};

// Runs fn again after each lock conflict and rethrows every other EFbError at once. The first nine
// retries sleep 1 ms and later ones 10 ms, so 200 tries wait about 9 + 190 × 10 = 1909 ms in all.
// The return type is whatever fn returns.
template <class Fn> auto retryOnConflict(Fn&& fn) {
    QElapsedTimer elapsed;
    elapsed.start();
    for (int attempt = 1;; ++attempt) {
        try {
            return fn();
        } catch (const EFbError& e) {
            if (!e.IsLockConflict() || attempt >= kConflictTries ||
                elapsed.elapsed() > kConflictGiveUpMs)
                throw;
            QThread::msleep(attempt < 10 ? 1 : 10);
        }
    }
}
} // namespace

// Prepares the statement on every call; the overload below lets a caller reuse one prepared
// statement.
int64_t TdmSystem::NextSerialNumber(TFbConnection& db) {
    TFbPreparedStatement update(db, kSerialNumberUpdate);
    return NextSerialNumber(db, update);
}

// The guard holds db open across every try. std::nullopt from a try means the row exists but the
// update returned no value. That case is retried up to 200 times, 1 ms apart, then EUlmex is
// thrown.
int64_t TdmSystem::NextSerialNumber(TFbConnection& db, TFbPreparedStatement& update) {
    const TConnectionGuard open(db);
    for (int attempt = 1;; ++attempt) {
        const std::optional<int64_t> n = retryOnConflict([&]() -> std::optional<int64_t> {
            TFbTransaction t(db);
            const TRowSet r = t.Run(update);
            if (!r.IsEmpty() && !r.Value(0, QStringLiteral("LNGSERIALNUM")).isNull()) {
                t.Commit();
                // The stored value is one past the number handed out. With lngSerialNum 5 and
                // lngMax 10, 6 is stored and 5 returned. With 11 against lngMax 10, the CASE
                // stores 2 and 1 is returned.
                return r.Int(0, QStringLiteral("LNGSERIALNUM")) - 1;
            }
            // Under concurrent writers the update can meet no row version of its own; only a
            // table without the row means "none".
            if (t.Query(QStringLiteral("SELECT 1 FROM SerialNum WHERE idxID = 1")).IsEmpty())
                return int64_t(0);
            return std::nullopt;
        });
        if (n)
            return *n;
        if (attempt >= kConflictTries)
            throw EUlmex(QStringLiteral("SerialNum could not be updated"));
        QThread::msleep(1);
    }
}

// An empty database name shows the message and returns 0 without a query. The name is upper-cased
// to match UPPER(strTableName), so the look-up ignores case. Every failure also returns 0, the
// same value as a row at its limit.
int TdmSystem::UpdateNextKeyValue_int(TFbConnection& db, const QString& tableName) {
    if (db.Database().isEmpty()) {
        UlmexMsgBox(QStringLiteral("Datasource Error"), QString(),
                    QStringLiteral("NextKeyDataSource must point to a Table!"));
        return 0;
    }
    try {
        return nextKeyValue(db, tableName.toUpper());
    } catch (const TNextKeyAppendFailed& e) {
        DebugLog(QStringLiteral("UpdateNextKeyValue_int: ") + e.text);
        UlmexMsgBox(QStringLiteral("Datasource Error"), QString(),
                    QStringLiteral("Cannot find next id!"));
        return 0;
    } catch (const std::exception& e) {
        // Any other std::exception, such as a lock conflict that outlasted the retries, is
        // reported and gives 0.
        ErrorOccurred_Report(QStringLiteral(".UpdateNextKeyValue_int"), ExceptionText(e));
        return 0;
    }
}

// lngMaxID null or 0 means no limit. Otherwise the update only runs while the new value stays at
// or below lngMaxID + 1. With lngMaxID 10 and idxNextID 11, the new value 12 fails that test,
// nothing is returned, and the read below answers 0.
int TdmSystem::nextKeyValue(TFbConnection& db, const QString& name) {
    const TConnectionGuard open(db);
    for (int attempt = 1;; ++attempt) {
        const std::optional<int> n = retryOnConflict([&]() -> std::optional<int> {
            TFbTransaction t(db);
            // One atomic UPDATE ... RETURNING instead of editing a row read beforehand: two
            // programs that read the same idxNextID would both hand out that key.
            const TRowSet r = t.Query(
                QStringLiteral("UPDATE NextIDClient SET idxNextID = COALESCE(idxNextID, 0) + 1 "
                               "WHERE UPPER(strTableName) = :N AND (COALESCE(lngMaxID, 0) <= 0 OR "
                               "COALESCE(idxNextID, 0) + 1 <= lngMaxID + 1) RETURNING idxNextID"),
                {{QStringLiteral("N"), name}});
            // A matching row with a null result is treated like no update and falls through to the
            // read.
            if (!r.IsEmpty() && !r.Value(0, QStringLiteral("IDXNEXTID")).isNull()) {
                t.Commit();
                return int(r.Int(0, QStringLiteral("IDXNEXTID")));
            }
            // Read in the same transaction to tell a row at its limit from one a concurrent writer
            // changed.
            const TRowSet row = t.Query(
                QStringLiteral(
                    "SELECT idxNextID, lngMaxID FROM NextIDClient WHERE UPPER(strTableName) = :N"),
                {{QStringLiteral("N"), name}});
            if (!row.IsEmpty()) {
                const int64_t max = row.Int(0, QStringLiteral("LNGMAXID"));
                if (max > 0 && row.Int(0, QStringLiteral("IDXNEXTID")) + 1 > max + 1)
                    return 0;        // at its limit: refuse rather than hand out 1 again
                return std::nullopt; // a concurrent writer got in between; try again
            }
            // A missing row is created with idxNextID 1 and lngMaxID 0, so the first key of a new
            // name is 1 and it has no limit. The name is stored as passed, upper-cased by the
            // caller.
            try {
                t.Exec(QStringLiteral("INSERT INTO NextIDClient (strTableName, idxNextID, "
                                      "lngMaxID) VALUES (:N, 1, 0)"),
                       {{QStringLiteral("N"), name}});
                t.Commit();
            } catch (const EFbError& e) {
                if (e.IsLockConflict())
                    throw; // retried like the update
                // Any other insert error leaves the retry loops as TNextKeyAppendFailed.
                throw TNextKeyAppendFailed{QString::fromUtf8(e.what())};
            }
            return 1;
        });
        if (n)
            return *n;
        if (attempt >= kConflictTries)
            throw EUlmex(QStringLiteral("NextIDClient could not be updated"));
        QThread::msleep(1);
    }
}

// Uses the same split as the update's look-up: numbers up to 32767 read Lock, higher ones
// NON_LOCK_DEVICE. Here nothing is cached and query errors reach the caller.
QString TdmSystem::LockOrDeviceName(int number) {
    const TConnectionGuard open(Database1);
    if (number <= 32767) {
        const TRowSet r =
            Database1.Query(QStringLiteral("SELECT * FROM Lock WHERE idxLockID = :idxLockID"),
                            {{QStringLiteral("idxLockID"), number}});
        return r.Str(0, QStringLiteral("strLockName"));
    }
    const TRowSet r = Database1.Query(
        QStringLiteral(
            "SELECT n.idxDeviceID, n.idxDeviceType, n.strName, t.strDesc FROM NON_LOCK_DEVICE n "
            "LEFT JOIN DEVICETYPE t ON t.idxDeviceType = n.idxDeviceType WHERE n.idxDeviceID = "
            ":DeviceID"),
        {{QStringLiteral("DeviceID"), number}});
    return r.Str(0, QStringLiteral("strName"));
}

// Only desc's isolation level is used; Commit and Rollback ignore desc and end the one explicit
// transaction.
void TdmSystem::StartTransaction(const TTransactionDesc& desc) {
    if (Database1.InTransaction())
        throw EUlmex(QStringLiteral(
            "Database1 already in transaction - cannot initiate another transaction"));
    Database1.StartExplicit(desc.IsolationLevel);
}

void TdmSystem::Commit(const TTransactionDesc&) {
    Database1.CommitExplicit();
}
void TdmSystem::Rollback(const TTransactionDesc&) {
    Database1.RollbackExplicit();
}

std::unique_ptr<TCachedDataSet> TdmSystem::qrySerialNum() {
    return std::make_unique<TCachedDataSet>(
        Database1, QStringLiteral("qrySerialNum"),
        QStringLiteral("SELECT * FROM SerialNum WHERE idxID = 1"), QStringLiteral("SerialNum"),
        QStringList{QStringLiteral("idxID")});
}

std::unique_ptr<TCachedDataSet> TdmSystem::qryNextIDClient() {
    return std::make_unique<TCachedDataSet>(
        Database1, QStringLiteral("qryNextIDClient"), QStringLiteral("SELECT * FROM NextIDClient"),
        QStringLiteral("NextIDClient"), QStringList{QStringLiteral("strTableName")});
}

// desc is ignored; the log database always gets read committed.
void TdmTransLog::StartTransaction(const TTransactionDesc&) {
    if (dbTransLog.InTransaction())
        throw EUlmex(QStringLiteral(
            "DatabaseLog already in transaction - cannot initiate another transaction"));
    dbTransLog.StartExplicit(TIsolationLevel::ReadCommitted);
}

void TdmTransLog::Commit(const TTransactionDesc&) {
    dbTransLog.CommitExplicit();
}
void TdmTransLog::Rollback(const TTransactionDesc&) {
    dbTransLog.RollbackExplicit();
}

namespace {
// where is appended to the fixed SELECT text, and values go in only through the named params.
// Every dataset built here has idxUserID as its key column.
std::unique_ptr<TCachedDataSet> usersDataSet(TFbConnection& db, const char* name,
                                             const QString& where, const TParams& params) {
    auto ds = std::make_unique<TCachedDataSet>(
        db, QLatin1String(name), QStringLiteral("SELECT * FROM Users WHERE ") + where,
        QStringLiteral("Users"), QStringList{QStringLiteral("idxUserID")});
    for (const auto& p : params)
        ds->SetParam(p.first, p.second);
    return ds;
}
} // namespace

std::unique_ptr<TCachedDataSet> TdmUser::qryUserInfo(int UserID) {
    return usersDataSet(Database1(), "qryUserInfo", QStringLiteral("idxUserID = :UserID"),
                        {{QStringLiteral("UserID"), UserID}});
}

std::unique_ptr<TCachedDataSet> TdmUser::qryUserByUserID(const QString& strUserID) {
    return usersDataSet(Database1(), "qryUserByUserID", QStringLiteral("strUserID = :strUserID"),
                        {{QStringLiteral("strUserID"), strUserID}});
}

// Matches the stored new-form password exactly, so the caller must pass it in that stored form.
std::unique_ptr<TCachedDataSet> TdmUser::qryUserLogon(const QString& strUserID,
                                                      const QString& strPassword_New) {
    return usersDataSet(
        Database1(), "qryUserLogon",
        QStringLiteral("strUserID = :strUserID AND strPassword_New = :strPassword_New"),
        {{QStringLiteral("strUserID"), strUserID},
         {QStringLiteral("strPassword_New"), strPassword_New}});
}

std::unique_ptr<TCachedDataSet>
TdmUser::qryUserPassword_Interface(const QString& strPassword_Interface) {
    return usersDataSet(Database1(), "qryUserPassword_Interface",
                        QStringLiteral("strPassword_Interface = :strPassword_Interface"),
                        {{QStringLiteral("strPassword_Interface"), strPassword_Interface}});
}

std::unique_ptr<TCachedDataSet> TdmUser::qryUserEdit(int idxUserID) {
    return usersDataSet(Database1(), "qryUserEdit", QStringLiteral("idxUserID = :idxUserID"),
                        {{QStringLiteral("idxUserID"), idxUserID}});
}

// Sets both password columns in one statement; returns 0 when no user has that idxUserID.
int TdmUser::qryUpdateUserPassword(int idxUserID, const QString& strPassword,
                                   const QString& strPassword_NEW) {
    return Database1().Exec(
        QStringLiteral(
            "UPDATE Users SET strPassword = :strPassword, strPassword_NEW = :strPassword_NEW "
            "WHERE idxUserID = :idxUserID"),
        {{QStringLiteral("strPassword"), strPassword},
         {QStringLiteral("strPassword_NEW"), strPassword_NEW},
         {QStringLiteral("idxUserID"), idxUserID}});
}

// The key pair idxUserID and strPassword identifies each history row for edits.
std::unique_ptr<TCachedDataSet> TdmUser::qryPWD_History(int idxUserID) {
    auto ds = std::make_unique<TCachedDataSet>(
        Database1(), QStringLiteral("qryPWD_History"),
        QStringLiteral(
            "SELECT * FROM PWD_History WHERE idxUserID = :idxUserID ORDER BY datAdded DESC"),
        QStringLiteral("PWD_History"),
        QStringList{QStringLiteral("idxUserID"), QStringLiteral("strPassword")});
    ds->SetParam(QStringLiteral("idxUserID"), idxUserID);
    return ds;
}

std::unique_ptr<TCachedDataSet> TdmUser::qryUserToUserGroup(int idxUserID) {
    auto ds = std::make_unique<TCachedDataSet>(
        Database1(), QStringLiteral("qryUserToUserGroup"),
        QStringLiteral("SELECT * FROM UserToUserGroup WHERE idxUserID = :idxUserID"),
        QStringLiteral("UserToUserGroup"),
        QStringList{QStringLiteral("idxUserID"), QStringLiteral("idxUserGroupID")});
    ds->SetParam(QStringLiteral("idxUserID"), idxUserID);
    return ds;
}

// The flag is folded to -1 or 0 on both sides. A caller passing 1 binds -1 and matches rows stored
// as 1 or -1; 0 matches 0 and null.
std::unique_ptr<TCachedDataSet> TdmUser::qryUserAuth(int idxUserID, int bUserGroupID) {
    // Any non-zero flag is "a group" in the table, whatever true value the writer used.
    auto ds = std::make_unique<TCachedDataSet>(
        Database1(), QStringLiteral("qryUserAuth"),
        QStringLiteral(
            "SELECT * FROM UserAuth WHERE idxUserID = :idxUserID AND "
            "(CASE WHEN COALESCE(bUserGroupID, 0) <> 0 THEN -1 ELSE 0 END) = :bUserGroupID"),
        QStringLiteral("UserAuth"),
        QStringList{QStringLiteral("idxUserID"), QStringLiteral("bUserGroupID"),
                    QStringLiteral("idxTransAuthID"), QStringLiteral("idxKeyGroupID")});
    ds->SetParam(QStringLiteral("idxUserID"), idxUserID);
    ds->SetParam(QStringLiteral("bUserGroupID"), bUserGroupID != 0 ? -1 : 0);
    return ds;
}

TRowSet TdmClientMachineInfo::qryClientMachine_ByName(const QString& strName) {
    return Database1().Query(QStringLiteral("SELECT * FROM ClientMachine WHERE strName = :strName"),
                             {{QStringLiteral("strName"), strName}});
}

TRowSet TdmClientMachineInfo::qryClientMachine_ByMachineID(int idxMachineID) {
    return Database1().Query(
        QStringLiteral("SELECT * FROM ClientMachine WHERE idxMachineID = :idxMachineID"),
        {{QStringLiteral("idxMachineID"), idxMachineID}});
}

// Only machines of type 1 are matched by address.
TRowSet TdmClientMachineInfo::qryClientMachine_ByIPAddress(const QString& strIPAddr) {
    return Database1().Query(
        QStringLiteral(
            "SELECT * FROM ClientMachine WHERE lngMachineType = 1 AND strIPAddr = :strIPAddr"),
        {{QStringLiteral("strIPAddr"), strIPAddr}});
}

// An inner join: machines without a station are left out.
TRowSet TdmClientMachineInfo::qryClientStation_All() {
    return Database1().Query(
        QStringLiteral("SELECT s.strStationID, m.strName, s.lngPort, m.strIPAddr, "
                       "m.lngMachineType, m.idxMachineID "
                       "FROM ClientMachine m JOIN ClientStation s ON s.idxMachineID = "
                       "m.idxMachineID ORDER BY s.strStationID"));
}

TRowSet TdmClientMachineInfo::qryClientStation_Local(int idxMachineID) {
    return Database1().Query(
        QStringLiteral(
            "SELECT * FROM ClientStation WHERE idxMachineID = :idxMachineID ORDER BY lngPort"),
        {{QStringLiteral("idxMachineID"), idxMachineID}});
}

TRowSet TdmClientMachineInfo::qryClientStation_ByStationID(const QString& strStationID,
                                                           int idxMachineID) {
    return Database1().Query(QStringLiteral("SELECT * FROM ClientStation WHERE strStationID = "
                                            ":strStationID AND idxMachineID = :idxMachineID"),
                             {{QStringLiteral("strStationID"), strStationID},
                              {QStringLiteral("idxMachineID"), idxMachineID}});
}

TRowSet TdmClientMachineInfo::qryEncoderMap(const QString& stationID) {
    return Database1().Query(
        QStringLiteral("SELECT m.*, s.strStationID, s.lngPort, s.lngEncoder_Baud, s.lngLPI_Baud, "
                       "s.lngInterfaceType, "
                       "s.idxKeyPrintLayoutID, s.strDeviceName, s.bUSB_Port FROM ClientStation s "
                       "JOIN ClientMachine m ON m.idxMachineID = s.idxMachineID WHERE "
                       "s.strStationID = :StationID"),
        {{QStringLiteral("StationID"), stationID}});
}

// Only the first row is read when a station ID matches several. Only lngInterfaceType passes a
// fallback argument, 1, to Int.
std::optional<TEncoderMapRow> TdmClientMachineInfo::EncoderMap(const QString& stationID) {
    const TConnectionGuard open(Database1());
    const TRowSet r = qryEncoderMap(stationID);
    if (r.IsEmpty())
        return std::nullopt;
    TEncoderMapRow row;
    row.strStationID = r.Str(0, QStringLiteral("strStationID"));
    row.strName = r.Str(0, QStringLiteral("strName"));
    row.strIPAddr = r.Str(0, QStringLiteral("strIPAddr"));
    row.lngMachineType = int(r.Int(0, QStringLiteral("lngMachineType")));
    row.lngInterfaceType = int(r.Int(0, QStringLiteral("lngInterfaceType"), 1));
    row.strDeviceName = r.Str(0, QStringLiteral("strDeviceName"));
    row.lngPort = int(r.Int(0, QStringLiteral("lngPort")));
    row.bUSB_Port = r.Flag(0, QStringLiteral("bUSB_Port"));
    row.lngEncoder_Baud = int(r.Int(0, QStringLiteral("lngEncoder_Baud")));
    row.lngLPI_Baud = int(r.Int(0, QStringLiteral("lngLPI_Baud")));
    row.idxKeyPrintLayoutID = int(r.Int(0, QStringLiteral("idxKeyPrintLayoutID")));
    return row;
}

TRowSet TdmKeyPrintLayout::qryKeyPrintLayoutEdit(int id) {
    return Database1().Query(
        QStringLiteral("SELECT * FROM KeyPrintLayout WHERE idxKeyPrintLayoutID = :ID"),
        {{QStringLiteral("ID"), id}});
}

// Field definitions come in idxFieldID order.
TRowSet TdmKeyPrintLayout::qryFieldDefEdit(int id) {
    return Database1().Query(
        QStringLiteral(
            "SELECT * FROM KeyPrintFieldDef WHERE idxKeyPrintLayoutID = :ID ORDER BY idxFieldID"),
        {{QStringLiteral("ID"), id}});
}

// A function-local static: built on the first call, with initialisation that C++ makes
// thread-safe, and kept until the program ends.
TDataModules& DataModules() {
    static TDataModules modules;
    return modules;
}

void CreateDataModules() {
    DatabaseClientLibrary_str(); // the client library is chosen once, before the first connection
    TDataModules& m = DataModules();
    // dmSystem comes first because the next three modules keep a reference to it.
    m.dmSystem = std::make_unique<TdmSystem>();
    m.dmClientMachineInfo = std::make_unique<TdmClientMachineInfo>(*m.dmSystem);
    m.dmUser = std::make_unique<TdmUser>(*m.dmSystem);
    m.dmKeyPrintLayout = std::make_unique<TdmKeyPrintLayout>(*m.dmSystem);
    m.dmTransLog = std::make_unique<TdmTransLog>();
    m.dmMsgrLog = std::make_unique<TdmMsgrLog>();
}
