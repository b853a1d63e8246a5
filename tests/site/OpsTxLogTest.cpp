// The transaction-log writer on a real log database: number reservation, the lagging-number
// repair, what ObjWrite writes, its refusals, commit retries and rollback.
#include "OpsFixture.h"
#include "unitDataSet.h"
#include "unitTrace.h"

#include <QFile>

namespace {

class TxLogTest : public OpsSiteTest {
protected:
    void SetGenerator(int value) {
        const TConnectionGuard open(logDm.dbTransLog);
        logDm.dbTransLog.Exec(QStringLiteral("SET GENERATOR GEN_TXLOGID TO %1").arg(value));
    }
    int Generator() {
        return int(LogQuery(QStringLiteral("SELECT GEN_ID(GEN_TXLOGID, 0) AS G FROM RDB$DATABASE"))
                       .Int(0, QStringLiteral("G")));
    }
    void InsertGeneral(int id) {
        const TConnectionGuard open(logDm.dbTransLog);
        logDm.dbTransLog.Exec(
            QStringLiteral("INSERT INTO TxLogGeneral (idxTxLogID) VALUES (%1)").arg(id));
    }
    int Rows(const char* table) {
        return int(LogQuery(QStringLiteral("SELECT COUNT(*) AS N FROM ") + QLatin1String(table))
                       .Int(0, QStringLiteral("N")));
    }
};

// With the generator set to 100, reserving one number leaves NextTxLogID at 101. A fresh TTxLog
// asked for 0 numbers still reports success but reserves nothing, so its NextTxLogID keeps the
// unset value -1.
TEST_F(TxLogTest, ReserveTakesTheNumberAfterNextLogID) {
    SetGenerator(100); // NEXTLOGID(1) answers 100
    ASSERT_TRUE(txLog->ReserveNumbers(1));
    EXPECT_EQ(txLog->NextTxLogID(), 101);
    // Nothing reserved for a count of 0.
    TTxLog other(logDm);
    EXPECT_TRUE(other.ReserveNumbers(0));
    EXPECT_EQ(other.NextTxLogID(), -1);
}

// This case holds a row whose id (150) is above the reserved number (101). The writer asks again
// so that its next number clears that row. The generator ends at 151, which is 101 plus the 50
// taken by the second call, and NextTxLogID is 151.
TEST_F(TxLogTest, LaggingNumberMovesPastTheLargestRowWithAWarning) {
    const QString debugDir = dir.path() + QStringLiteral("/debug");
    QDir().mkpath(debugDir);
    // Points the debug folder into the test's temporary directory so the warning file that
    // DebugMessageFileName names can be read back below.
    qputenv("HALVEX_DEBUG_FOLDER", QFile::encodeName(debugDir));
    SetGenerator(100);
    InsertGeneral(150);
    ASSERT_TRUE(txLog->ReserveNumbers(1));
    EXPECT_EQ(txLog->NextTxLogID(), 151);
    EXPECT_EQ(Generator(), 101 + 50); // the second NEXTLOGID call took 50
    QFile f(DebugMessageFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << S(f.fileName());
    // The warning line is matched byte for byte, leading spaces included.
    EXPECT_TRUE(f.readAll().contains("        WARNING!!! Next TxLogID=101 and MAX ID in DB=150"));
    qunsetenv("HALVEX_DEBUG_FOLDER");
}

TEST_F(TxLogTest, GeneralOnlyWritesOneRowWithItsFields) {
    SetGenerator(100);
    ASSERT_TRUE(txLog->ReserveNumbers(2));
    ASSERT_TRUE(txLog->Reset());
    // After Reset, only records given an idxTxLogID are written: the other three tables stay empty
    // below. The value 0 is replaced by the reserved number, so after the write it equals
    // NextTxLogID() - 1, here 101.
    txLog->oGeneral.idxTxLogID = 0;
    txLog->oGeneral.strTargetCode = QStringLiteral("U");
    txLog->oGeneral.idxTargetID = 9;
    txLog->oGeneral.idxUserID = 3;
    ASSERT_TRUE(txLog->ObjWrite());
    EXPECT_EQ(txLog->oGeneral.idxTxLogID, txLog->NextTxLogID() - 1);
    const TRowSet g = LogQuery(QStringLiteral("SELECT * FROM TxLogGeneral"));
    ASSERT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.Int(0, QStringLiteral("idxTxLogID")), 101);
    // idxTxStatusID and idxRqstSystemID come out as 1 without being set here. datCreated is taken
    // from the fixture clock.
    EXPECT_EQ(g.Int(0, QStringLiteral("idxTxStatusID")), 1);
    EXPECT_EQ(g.Int(0, QStringLiteral("idxRqstSystemID")), 1);
    EXPECT_EQ(TDateTime::FromQDateTime(g.DateTime(0, QStringLiteral("datCreated"))).value,
              clock.value);
    EXPECT_EQ(Rows("TxLogKeyMaking") + Rows("TxLogSequence") + Rows("TxLogAction"), 0);
    // The second new transaction takes the next reserved number.
    ASSERT_TRUE(txLog->Reset());
    txLog->oGeneral.idxTxLogID = 0;
    txLog->oAction.idxTxLogID = 0;
    // Set(2, 7) lands in bytTxActionID2. Set(9, 1) is expected to leave no trace in the row.
    txLog->oAction.Set(2, 7);
    txLog->oAction.Set(9, 1); // ignored
    ASSERT_TRUE(txLog->ObjWrite());
    const TRowSet a = LogQuery(QStringLiteral("SELECT * FROM TxLogAction"));
    ASSERT_EQ(a.RowCount(), 1);
    // 102 shows that the second reserved number is used up by the second write, not the first
    // number reused.
    EXPECT_EQ(a.Int(0, QStringLiteral("idxTxLogID")), 102);
    EXPECT_EQ(a.Int(0, QStringLiteral("bytTxActionID2")), 7);
    EXPECT_TRUE(boxes.texts.isEmpty()) << S(boxes.All());
}

// With no ReserveNumbers call, ObjWrite refuses with the "Next Tx Log ID NOT set!" box and inserts
// nothing.
TEST_F(TxLogTest, WithoutReservedNumberNothingIsWritten) {
    ASSERT_TRUE(txLog->Reset());
    txLog->oGeneral.idxTxLogID = 0;
    EXPECT_FALSE(txLog->ObjWrite());
    EXPECT_TRUE(boxes.Contains(QStringLiteral("Error - Tx Write 1|Next Tx Log ID NOT set!")))
        << S(boxes.All());
    EXPECT_EQ(Rows("TxLogGeneral"), 0);
}

// BeforeCommit throws a lock conflict on attempts 1 and 2, and attempt 3 commits. Between attempts
// the writer calls Pause with 100 ms, so two pauses are recorded.
TEST_F(TxLogTest, CommitRetriedAfterLockConflicts) {
    SetGenerator(100);
    ASSERT_TRUE(txLog->ReserveNumbers(1));
    ASSERT_TRUE(txLog->Reset());
    txLog->oGeneral.idxTxLogID = 0;
    QList<int> pauses;
    int attempts = 0;
    // Pause and BeforeCommit are hooks on the writer. The Pause replacement records the wait
    // instead of sleeping. BeforeCommit receives the 1-based attempt number before each commit.
    txLog->Pause = [&](int ms) { pauses << ms; };
    txLog->BeforeCommit = [&](int attempt) {
        attempts = attempt;
        if (attempt <= 2)
            throw EFbError(QStringLiteral("lock conflict"), {335544336, 335544451});
    };
    EXPECT_TRUE(txLog->ObjWrite());
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(pauses, (QList<int>{100, 100}));
    EXPECT_EQ(Rows("TxLogGeneral"), 1);
}

// Every attempt throws, so the writer stops after the eleventh attempt. It shows the error with
// TxLogID 101 and rolls back both the General and Sequence rows.
TEST_F(TxLogTest, FailedWriteRollsBackEveryRecord) {
    SetGenerator(100);
    ASSERT_TRUE(txLog->ReserveNumbers(1));
    ASSERT_TRUE(txLog->Reset());
    txLog->oGeneral.idxTxLogID = 0;
    txLog->oSequence.idxTxLogID = 0;
    int attempts = 0;
    // A no-op pause keeps the eleven failed attempts from waiting.
    txLog->Pause = [](int) {};
    txLog->BeforeCommit = [&](int attempt) {
        attempts = attempt;
        throw EFbError(QStringLiteral("lock conflict"), {335544336});
    };
    EXPECT_FALSE(txLog->ObjWrite());
    EXPECT_EQ(attempts, 11);
    EXPECT_TRUE(boxes.Contains(QStringLiteral("Error - Tx Write 2: Line2600: TxLogID 101")))
        << S(boxes.All());
    EXPECT_EQ(Rows("TxLogGeneral") + Rows("TxLogSequence"), 0);
    // The connection is free for the next transaction.
    txLog->BeforeCommit = nullptr;
    ASSERT_TRUE(txLog->Reset());
    txLog->oGeneral.idxTxLogID = 101;
    EXPECT_TRUE(txLog->ObjWrite());
    EXPECT_EQ(Rows("TxLogGeneral"), 1);
}

} // namespace
