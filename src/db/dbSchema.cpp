/*
 * Declares each database section's schema as an ordered list of steps, each tagged with the
 * version it belongs to. Small helpers build column descriptors (type, size, default, NOT NULL,
 * primary key) and step descriptors (create table, add columns, primary key, index, seed rows,
 * generator, procedure, data fix). One function per section returns its list. SchemaSections()
 * builds the table of all sections once and keeps it. SeedMainDatabase writes the first rows of a
 * new main database in one transaction, which needs the SYS and DSN tables to exist already.
 */
#include "dbSchema.h"

#include "dmodDBUpdateV2.h"
#include "unitPasswordForms.h"

#include <QDateTime>

namespace {

// New TIMESTAMP columns default to the empty date.
const QString kEmptyDate = QStringLiteral("1899-12-30 00:00:00");
// An empty default (DEFAULT ''), unlike a null string (no default).
const QString kEmptyText = QStringLiteral("");

// The base of every column helper. Only name, type and size are set; default, null rule and key
// keep TFieldInfo's own defaults.
TFieldInfo col(const char* name, int type, int size = 0) {
    TFieldInfo f;
    f.Name = QString::fromLatin1(name);
    f.FieldType = type;
    f.Size = size;
    return f;
}
TFieldInfo I(const char* name) {
    return col(name, ftInteger);
}
TFieldInfo S(const char* name) {
    return col(name, ftSmallInt);
}
TFieldInfo V(const char* name, int size) {
    return col(name, ftVarChar, size);
}
// Every timestamp column made here carries kEmptyDate as its default, so new rows get that date
// instead of null unless a value is given.
TFieldInfo TS(const char* name) {
    TFieldInfo f = col(name, ftTimeStamp);
    f.DefaultValue = kEmptyDate;
    return f;
}
TFieldInfo def(TFieldInfo f, const QString& value) {
    f.DefaultValue = value;
    return f;
}
// Numeric defaults are stored as text, so def(I("lngVRQPort"), 6669) sets DefaultValue to "6669".
TFieldInfo def(TFieldInfo f, int value) {
    return def(std::move(f), QString::number(value));
}
TFieldInfo req(TFieldInfo f) {
    f.NullRule = QStringLiteral("NOT NULL");
    return f;
}
// A primary-key column is also made NOT NULL. When a table has several key() columns, such as
// KeyPrintFieldDef, all of them are flagged.
TFieldInfo key(TFieldInfo f) {
    f.PrimaryKey = true;
    return req(std::move(f));
}

TSchemaStep table(double version, const char* name, QList<TFieldInfo> fields) {
    TSchemaStep s;
    s.version = version;
    s.kind = TSchemaStep::CreateTable;
    s.table = QString::fromLatin1(name);
    s.fields = std::move(fields);
    return s;
}
// New columns of a table that has rows: existing rows get the column's default.
TSchemaStep columns(double version, const char* name, QList<TFieldInfo> fields) {
    TSchemaStep s = table(version, name, std::move(fields));
    s.kind = TSchemaStep::AddColumns;
    s.fill = true;
    return s;
}
TSchemaStep primaryKey(double version, const char* name, const char* fields) {
    TSchemaStep s;
    s.version = version;
    s.kind = TSchemaStep::PrimaryKey;
    s.table = QString::fromLatin1(name);
    s.columns = QString::fromLatin1(fields);
    return s;
}
// Reuses primaryKey() for version, table and column list, so an index's columns also land in
// s.columns.
TSchemaStep index(double version, const char* tableName, const char* name, bool unique,
                  const char* fields) {
    TSchemaStep s = primaryKey(version, tableName, fields);
    s.kind = TSchemaStep::Index;
    s.name = QString::fromLatin1(name);
    s.unique = unique;
    return s;
}
// cols lands in s.columns. Each string in values is one row's SQL literals in the same order as
// cols, e.g. "1, 'NONE'" for idxEMSID, strEMSName.
TSchemaStep rows(double version, const char* name, const char* cols, QStringList values) {
    TSchemaStep s = primaryKey(version, name, cols);
    s.kind = TSchemaStep::Rows;
    s.rows = std::move(values);
    return s;
}
TSchemaStep generator(double version, const char* name) {
    TSchemaStep s;
    s.version = version;
    s.kind = TSchemaStep::Generator;
    s.name = QString::fromLatin1(name);
    return s;
}
// Reuses generator(), so the procedure's name goes in s.name and its whole CREATE statement in
// s.sql.
TSchemaStep procedure(double version, const char* name, const char* sql) {
    TSchemaStep s = generator(version, name);
    s.kind = TSchemaStep::Procedure;
    s.sql = QString::fromLatin1(sql);
    return s;
}
// fills names the column or columns the fix function fills. It defaults to empty for fixes that
// fill no column.
TSchemaStep fix(double version, const char* tableName, TDataFix function, const char* fills = "") {
    TSchemaStep s;
    s.version = version;
    s.kind = TSchemaStep::DataFix;
    s.table = QString::fromLatin1(tableName);
    s.fix = function;
    s.columns = QString::fromLatin1(fills);
    return s;
}
// Version 0.01 is below every other step's version in these lists. The table holds one float
// column, sngVersion.
TSchemaStep versionTable(const char* name) {
    return table(0.01, name, {col("sngVersion", ftFloat)});
}

QList<TSchemaStep> sysSteps() {
    QList<TFieldInfo> features;
    // Each name becomes an integer column with default 0. The list is added to PropertyConfig as
    // one 5.00 step.
    for (const char* f : {"bInternetVersion",
                          "bInncomDevices",
                          "bELPS",
                          "bMixedSystem",
                          "bAllowSecureShift",
                          "bAllowOpenDoor",
                          "bSendInhibitKeyWithCheckout",
                          "bExpandedLevels",
                          "bExpandedMsgrCapability",
                          "bExtendExpiration",
                          "bSendExtendKeyWithChgCO",
                          "bShare_With_Capable",
                          "bUnlatchToAllLocks",
                          "bAllowPropZero",
                          "bRequireReportAuths",
                          "bAdvancedKeyVerification",
                          "intPropertyCapabilityLevel",
                          "bEscapeReturnProperty",
                          "intEscapeReturnDelay",
                          "bSchindlerPortInterface",
                          "lngSchindlerPort"})
        features.append(def(I(f), 0));
    QList<TFieldInfo> policy;
    // The password-policy settings, also integer columns with default 0, added to PropertyConfig
    // at 6.00.
    for (const char* f :
         {"bEnforceUniqueUserID", "intDayCount_InactivityDisable", "intDayCount_AutoResetPassword",
          "bUserMustSetPassword", "intMIN_Password_Length", "intMIN_Password_Alphas",
          "intMIN_Password_Numerics", "intMIN_Password_PrevCount", "intInvalidLogon_LockoutMinutes",
          "intInvalidLogon_LockoutCount"})
        policy.append(def(I(f), 0));
    // Within a version the list order is kept on purpose: each table comes before its rows and
    // index, and each added column comes before the data fix that fills it. PropertyConfig grows
    // through several separate AddColumns steps, from 4.50 to 7.60.
    return {
        versionTable("Version_SYS"),
        // 1.00: configuration, machines and stations, operators, next keys, serial numbers.
        table(1.0, "PropertyConfig",
              {key(I("idxPropConfigID")), I("lngPropNum"), V("strPropName", 50), I("idxEMSID"),
               def(I("lngVRQPort"), 6669), I("lngMaxLogons"), def(I("lngNumOfComBusyRetries"), 0),
               def(I("lngTenthSecsBetweenComRetries"), 0), def(I("lngPWTimeout"), 0)}),
        table(1.0, "EMS", {key(I("idxEMSID")), V("strEMSName", 25)}),
        rows(1.0, "EMS", "idxEMSID, strEMSName", {"1, 'NONE'", "3, 'MESSENGER'"}),
        table(1.0, "ClientMachine",
              {key(I("idxMachineID")), req(V("strName", 25)), V("strIPAddr", 25),
               I("lngMachineType")}),
        index(1.0, "ClientMachine", "IDX_CLIENTMACHINE_STRNAME", true, "strName"),
        table(1.0, "ClientStation",
              {req(I("idxMachineID")), req(V("strStationID", 15)), I("lngPort"),
               I("lngEncoder_Baud"), I("lngLPI_Baud"), I("lngInterfaceType")}),
        primaryKey(1.0, "ClientStation", "strStationID, idxMachineID"),
        table(1.0, "Users",
              {key(I("idxUserID")), V("strFirstName", 25), V("strLastName", 25), I("lngLPIUserID"),
               V("strUserID", 15), V("strPassword", 15), V("strPassword_Interface", 15),
               def(I("bAdmin"), 0), TS("datCreated"), def(I("bDeleted"), 0), TS("datDeleted"),
               TS("datRecordLocked"), TS("datLoggedOn")}),
        table(1.0, "UserToUserGroup", {I("idxUserID"), I("idxUserGroupID")}),
        table(1.0, "UserAuth",
              {I("idxUserID"), I("bUserGroupID"), I("idxTransAuthID"), I("idxKeyGroupID"),
               I("lngOverrideAuthLevel"), TS("datCreated")}),
        table(1.0, "NextIDClient",
              {key(V("strTableName", 31)), I("idxNextID"), def(I("lngMaxID"), 0)}),
        rows(1.0, "NextIDClient", "strTableName, idxNextID, lngMaxID",
             {"'CLIENTMACHINE', 0, 0", "'USERS', 0, 0"}),
        table(1.0, "SerialNum", {key(I("idxID")), I("lngSerialNum"), I("lngMax")}),
        rows(1.0, "SerialNum", "idxID, lngSerialNum, lngMax", {"1, 1, 50000"}),
        // 3.00: card printers.
        table(3.0, "KeyPrintLayout",
              {key(I("idxKeyPrintLayoutID")), V("strName", 50), TS("datRecordLocked"),
               I("lngOrientation")}),
        table(3.0, "KeyPrintFieldDef",
              {key(I("idxKeyPrintLayoutID")), key(I("idxFieldID")), V("strFont_Name", 50),
               I("intFont_Charset"), I("intFont_Pitch"), I("intFont_Size"), I("intFont_Style"),
               I("intXPos"), I("intYPos")}),
        columns(3.0, "ClientStation", {I("idxKeyPrintLayoutID"), V("strDeviceName", 100)}),
        // 4.50: contactless cards.
        columns(4.5, "PropertyConfig",
                {def(I("intRFIDLayout"), 1), def(I("intMsgHdrTypeID"), 1),
                 def(I("bEnhancedRFID"), -1), def(I("intRFIDTrack2_Format"), 1),
                 V("strRFID_Security", 20), V("STRRFIDSECTOR_KEYA", 12), def(I("bRFID_Track2"), 0),
                 def(I("bRFID_Track1"), 0), def(I("intrfidtrack1sector"), 0),
                 def(I("bUseSector3"), 0)}),
        columns(4.5, "ClientStation", {req(def(I("bUSB_Port"), 0))}),
        // 5.00: property features and more about operators.
        columns(5.0, "PropertyConfig", features),
        columns(
            5.0, "PropertyConfig",
            {def(I("intBroadcastThreshold"), 20), def(S("intLockLogExpireDays"), 365),
             def(S("intStaffKeyLogExpireDays"), 60), def(I("intMinDif_ClockSet"), 10),
             def(S("bExcludeDeviceStatusMsg"), -1), def(I("bNewUserClientAccess"), -1),
             def(V("strSecureShiftOptions", 30), QStringLiteral("000101000000000000000000000000")),
             def(V("strSchindlerCompanyName", 25), QStringLiteral("0")),
             def(V("strSchindlerIP_Addr", 25), QStringLiteral("0"))}),
        columns(5.0, "Users",
                {V("strMiddleName", 25), TS("datLoggedOn_VRQ"), def(I("bAllowRemoteDoorOpen"), 0),
                 I("idxStaffID")}),
        // 6.00: the current password form, password history and policy.
        columns(6.0, "Users",
                {def(V("strPassword_New", 32), QStringLiteral("0")), TS("datLastLogOn"),
                 TS("datLastInvalidLogon"), def(S("intInvalidLogonCount"), 0)}),
        // History rows keep the current stored form: a 15-character password takes 30 digits,
        // so the column is 32 wide rather than the 15 of Users.strPassword.
        table(6.0, "PWD_History", {key(I("idxUserID")), key(V("strPassword", 32)), TS("datAdded")}),
        columns(6.0, "PropertyConfig", policy),
        fix(6.0, "Users", &DBUpdateFix_OldPasswords, "strPassword_New"),
        // 7.00: preferred addresses, inner range files, over-the-air settings.
        columns(7.0, "ClientMachine", {def(V("strPreferredIPAddr", 25), kEmptyText)}),
        fix(7.0, "ClientMachine", &DBUpdateFix_PreferredIPAddr, "strPreferredIPAddr"),
        columns(
            7.0, "PropertyConfig",
            {def(I("intInnerRangeFile_Format"), 1),
             def(V("strInnerRangeGenericFile_Name", 25), QStringLiteral("Halvex_output001.dui")),
             V("strInnerRangeFilePath", 255), def(I("bInnerRangeInterface"), 0),
             def(S("intOTA_int_initial_TO"), 710), def(S("intOTA_int_retry_count"), 0),
             def(S("intOTA_int_retry_delay"), 120)}),
        // 7.60: newer encoders and lock features.
        columns(7.6, "PropertyConfig",
                {def(S("bHideLegacyEncoders"), -1), def(I("bAllowDatacardCP60"), 0),
                 def(I("bUseBLEUID"), 0), def(I("bIgnoreTrack2ViaClient"), 0),
                 def(I("bAutoDSTUpdateHubs"), 0), def(I("bEnableTamperSupervision"), 0),
                 def(V("strExtPanID", 32), kEmptyText)}),
    };
}

// The DSN section holds PropertySettings and DST. SeedMainDatabase writes their first rows, so
// this section must be in place before it runs.
QList<TSchemaStep> dsnSteps() {
    return {
        versionTable("Version_DSN"),
        table(1.0, "PropertySettings",
              {key(I("idxPropertySettingsID")), def(S("intGracePeriodCheckOut"), 0)}),
        table(1.0, "DST", {key(I("idxDSTID"))}),
        table(1.0, "Lock", {key(I("idxLockID")), V("strLockName", 50)}),
        table(1.0, "DEVICETYPE", {key(I("idxDeviceType")), V("strDesc", 50)}),
        rows(1.0, "DEVICETYPE", "idxDeviceType, strDesc",
             {"1, 'ENCODER'", "2, 'HUB'", "3, 'ELEVATOR CONTROLLER'", "4, 'DOOR CONTROLLER'"}),
        table(1.0, "NON_LOCK_DEVICE",
              {key(I("idxDeviceID")), I("idxDeviceType"), V("strName", 50)}),
        table(1.0, "NextIDDesign",
              {key(V("strTableName", 31)), I("idxNextID"), def(I("lngMaxID"), 0)}),
        columns(6.7, "PropertySettings", {def(S("intGracePeriodBlockKey"), 0)}),
    };
}

QList<TSchemaStep> datSteps() {
    // Made separately so fillValue can be set. Existing LockLogs rows get 0 in the new column,
    // even though the column has no default.
    TSchemaStep method = columns(1.8, "LockLogs", {I("IDXINTERROGATEMETHOD")});
    method.fillValue = QStringLiteral("0");
    return {
        versionTable("Version_DAT"),
        table(1.0, "LockLogs", {key(I("idxLockLogID")), V("STRRAWDATA", 255)}),
        table(1.8, "LockInterrogateMethod", {key(I("idxID")), V("strName", 25)}),
        rows(1.8, "LockInterrogateMethod", "idxID, strName",
             {"1, 'HAND-HELD'", "2, 'REMOTE'", "3, 'INTERROGATION KEY'"}),
        method,
        fix(1.8, "LockLogs", &DBUpdateFix_InterrogateMethod, "IDXINTERROGATEMETHOD"),
    };
}

QList<TSchemaStep> logSteps() {
    return {
        versionTable("Version_LOG"),
        table(1.0, "TxLogGeneral",
              {key(I("idxTxLogID")), I("idxParentTxLogID"), I("idxTransAuthID"),
               V("strTargetCode", 2), I("idxTargetID"), TS("datCreated"), I("idxUserID"),
               I("idxTxStatusID"), V("strTxErrors", 75), I("idxRqstSystemID")}),
        table(1.0, "TxLogKeyMaking",
              {key(I("idxTxLogID")), S("intNumOfKeys"), S("intKeyMakeStatus"), I("lngDeviceFlags"),
               V("strAppVersion", 8), S("intKeyMedia"), S("intFirstDupIDNum"),
               I("idxAddlDataTypeID"), TS("datExpire"), V("strKeyBytes", 17)}),
        // Older sites may hold several rows per transaction here; 1.10 keeps one and keys it.
        table(1.0, "TxLogSequence",
              {req(I("idxTxLogID")), I("lngSeqOrder"), TS("datNewKeyOrCheckout")}),
        table(1.0, "TxLogAction",
              {key(I("idxTxLogID")), S("bytTxActionID1"), S("bytTxActionID2"), S("bytTxActionID3"),
               S("bytTxActionID4"), S("bytTxActionID5"), S("bytTxActionID6"), S("bytTxActionID7"),
               S("bytTxActionID8")}),
        generator(1.0, "GEN_TXLOGID"),
        // The first of the reserved numbers is INTNEXTID + 2 - INTINCREMENT.
        procedure(1.0, "NEXTLOGID",
                  "CREATE PROCEDURE NEXTLOGID (INTINCREMENT INTEGER) RETURNS (INTNEXTID INTEGER) "
                  "AS BEGIN INTNEXTID = GEN_ID(GEN_TXLOGID, :INTINCREMENT) - 1; END"),
        fix(1.1, "TxLogSequence", &DBUpdateFix_DuplicateSequenceRows),
        primaryKey(1.1, "TxLogSequence", "idxTxLogID"),
        columns(1.2, "TxLogGeneral", {TS("datOccurred")}),
    };
}

// MSG has only its version table.
QList<TSchemaStep> msgSteps() {
    return {versionTable("Version_MSG")};
}

} // namespace

// The static list is built on the first call and shared afterward. Each entry pairs a section with
// its label, the name of its version table (the same name its versionTable() step creates), its
// kSiteVersion constant and its steps.
const QList<TSchemaSection>& SchemaSections() {
    static const QList<TSchemaSection> sections = {
        {TDBSection::SYS, QStringLiteral("SYS"), QStringLiteral("Version_SYS"), kSiteVersionSYS,
         sysSteps()},
        {TDBSection::DSN, QStringLiteral("DSN"), QStringLiteral("Version_DSN"), kSiteVersionDSN,
         dsnSteps()},
        {TDBSection::DAT, QStringLiteral("DAT"), QStringLiteral("Version_DAT"), kSiteVersionDAT,
         datSteps()},
        {TDBSection::LOG, QStringLiteral("LOG"), QStringLiteral("Version_LOG"), kSiteVersionLOG,
         logSteps()},
        {TDBSection::MSG, QStringLiteral("MSG"), QStringLiteral("Version_MSG"), kSiteVersionMSG,
         msgSteps()},
    };
    return sections;
}

// Linear search. A section value that matches no entry falls back to the first entry, SYS.
const TSchemaSection& SchemaSection(TDBSection section) {
    for (const TSchemaSection& s : SchemaSections())
        if (s.section == section)
            return s;
    return SchemaSections().first();
}

// The current stored form, the same one written to Users.strPassword_New and kept in PWD_History.
QString PasswordStoredForm(const QString& password) {
    return PasswordForm_Current(password);
}

// All inserts share one transaction and are committed only at the end. Columns left out of the
// inserts take their schema defaults, such as 6669 for lngVRQPort when no value is given.
void SeedMainDatabase(TFbConnection& db, const TSiteOptions& o) {
    TFbTransaction t(db);
    // Row 1 uses EMS 1, the 'NONE' row seeded by the SYS steps, with a fixed logon limit of 10.
    t.Exec(QStringLiteral(
               "INSERT INTO PropertyConfig (idxPropConfigID, lngPropNum, strPropName, idxEMSID, "
               "lngVRQPort, strRFID_Security, lngMaxLogons) VALUES (1, :N, :NAME, 1, :P, "
               "'00000000', 10)"),
           {{QStringLiteral("N"), o.lngPropNum},
            {QStringLiteral("NAME"), o.strPropName},
            {QStringLiteral("P"), o.lngVRQPort}});
    t.Exec(QStringLiteral("INSERT INTO PropertySettings (idxPropertySettingsID) VALUES (1)"));
    t.Exec(QStringLiteral("INSERT INTO DST (idxDSTID) VALUES (1)"));
    // With an empty admin ID no user is created, and the USERS counter stays as the seed rows left
    // it.
    if (!o.adminUserID.isEmpty()) {
        // The admin row stores both password forms: the older one in strPassword and the current
        // one in strPassword_New. bAdmin is set to -1.
        t.Exec(QStringLiteral(
                   "INSERT INTO Users (idxUserID, strFirstName, strLastName, strUserID, "
                   "strPassword, strPassword_New, "
                   "bAdmin, datCreated) VALUES (1, 'Site', 'Administrator', :U, :O, :P, -1, :D)"),
               {{QStringLiteral("U"), o.adminUserID},
                {QStringLiteral("O"), PasswordForm_Older(o.adminPassword)},
                {QStringLiteral("P"), PasswordForm_Current(o.adminPassword)},
                {QStringLiteral("D"), QDateTime::currentDateTime()}});
        // The condition raises the seeded 0 to 1 to match the new user ID 1, and never lowers a
        // counter that is already higher.
        t.Exec(QStringLiteral("UPDATE NextIDClient SET idxNextID = 1 WHERE strTableName = 'USERS' "
                              "AND idxNextID < 1"));
    }
    t.Commit();
}
