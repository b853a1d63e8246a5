#pragma once
// TTxLog, the writer of the transaction log (halvexlogv2.GDB): numbers reserved in blocks from
// NEXTLOGID, up to four records per logged operation written in one database transaction.
// Calling order: ReserveNumbers, Reset, fill the buffers (oGeneral.idxTxLogID = 0 for a new
// record), ObjWrite, Reset.

#include "DateTime.h"

#include <QString>
#include <array>
#include <functional>

class TdmTransLog;

struct TTxLogGeneral {
    int idxTxLogID = -1;
    int idxParentTxLogID = 0;
    int idxTransAuthID = 0;
    QString strTargetCode;
    int idxTargetID = 0;
    TDateTime datCreated;
    int idxUserID = 0;
    int idxTxStatusID = 1;
    QString strTxErrors;
    int idxRqstSystemID = 1;
    TDateTime datOccurred;
};

struct TTxLogKeyMaking {
    int idxTxLogID = -1;
    int intNumOfKeys = 0;
    int intKeyMakeStatus = 0;
    int lngDeviceFlags = 0;
    QString strAppVersion = QStringLiteral("UNKNOWN");
    int intKeyMedia = 0;
    int intFirstDupIDNum = 0;
    int idxAddlDataTypeID = 0;
    TDateTime datExpire;
    QString strKeyBytes = QStringLiteral("NOTHING");
};

struct TTxLogSequence {
    int idxTxLogID = -1;
    int lngSeqOrder = -1;
    TDateTime datNewKeyOrCheckout;
};

struct TTxLogAction {
    int idxTxLogID = -1;
    // Action codes 1..8; an index outside that range is ignored and reads as 0.
    void Set(int index, int code);
    int Get(int index) const;

private:
    std::array<int, 8> m_codes{};
};

class TTxLog {
public:
    // userID 0: the logged-on user (unitAuthorization's current user number).
    explicit TTxLog(TdmTransLog& dm, int userID = 0);

    TTxLogGeneral oGeneral;
    TTxLogKeyMaking oKeyMaking;
    TTxLogSequence oSequence;
    TTxLogAction oAction;

    // Trace tag of the trace lines; empty: the time "mmddhhnn".
    QString TraceTag;

    bool Reset();
    bool ReserveNumbers(int count);
    bool ObjWrite();
    // -1 when nothing is reserved.
    int NextTxLogID() const { return m_nextID; }
    int UserID() const { return m_userID; }

    // Seams for tests: the clock of the reset, the pause between commit tries, and a hook run
    // before each commit try (a test makes it throw a lock conflict).
    std::function<TDateTime()> Now;
    std::function<void(int ms)> Pause;
    std::function<void(int attempt)> BeforeCommit;

private:
    QString tag() const;
    TdmTransLog& m_dm;
    int m_userID;
    int m_nextID = -1;
};

// The process's writer, bound to DataModules().dmTransLog; created on first use (after
// CreateDataModules; before that it throws EUlmex "Tx Object not assigned!").
TTxLog& g_TxLog();
