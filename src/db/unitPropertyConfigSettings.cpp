/*
 * Loads the property configuration row with id 1 into process-wide objects that are reached
 * through accessor functions. Both loaders open the connection through a guard, run the same
 * joined query and convert row 0 into the global in place. Any exception is caught, logged and
 * reported as false. Each converter resets its target before filling it, so nothing from an
 * earlier load survives, but a throw part-way leaves the global partly filled.
 */
#include "unitPropertyConfigSettings.h"

#include "unitTrace.h"

// Each global is a function-local static that is created on first call; callers receive a
// reference, so the loaders update it in place.
RPropertyConfig& g_PropertyConfig() {
    static RPropertyConfig c;
    return c;
}

RRFID_Card_Layout& g_RFID_Card_Layout() {
    static RRFID_Card_Layout l;
    return l;
}

bool& g_bAllowDatacardCP60() {
    static bool b = false;
    return b;
}

// The three tables are joined on the same id, so a row comes back only when PropertySettings and
// DST also hold id 1; the converters read columns from all three by name.
TRowSet qryPropertyConfig(TFbConnection& db) {
    return db.Query(QStringLiteral(
        "SELECT * FROM PropertyConfig pc "
        "JOIN PropertySettings ps ON ps.idxPropertySettingsID = pc.idxPropConfigID "
        "JOIN DST d ON d.idxDSTID = pc.idxPropConfigID WHERE pc.idxPropConfigID = 1"));
}

void PropertyConfigFromRow(const TRowSet& r, RPropertyConfig& c) {
    c = RPropertyConfig{};
    // Each helper reads row 0 by column name; i narrows the 64-bit value to 32 bits.
    auto i = [&](const char* n) { return int32_t(r.Int(0, QLatin1String(n))); };
    auto b = [&](const char* n) { return r.Flag(0, QLatin1String(n)); };
    auto s = [&](const char* n) { return r.Str(0, QLatin1String(n)); };
    c.intMsgHdrTypeID = i("intMsgHdrTypeID");
    c.bSendInhibitKeyWithCheckout = b("bSendInhibitKeyWithCheckout");
    c.bUseBLEUID = b("bUseBLEUID");
    c.intBroadcastThreshold = i("intBroadcastThreshold");
    c.lngPropNum = i("lngPropNum");
    c.idxEMSID = i("idxEMSID");
    c.bInncomDevices = b("bInncomDevices");
    c.bMixedSystem = b("bMixedSystem");
    c.lngNumOfComBusyRetries = i("lngNumOfComBusyRetries");
    // The stored value is scaled by 100: a stored 5 becomes 500.
    c.lngTenthSecsBetweenComRetries = i("lngTenthSecsBetweenComRetries") * 100;
    const int32_t pw = i("lngPWTimeout");
    // A zero or negative timeout falls back to 10 before the factor of 60, so stored 0 gives 600
    // and stored 3 gives 180.
    c.lngPWTimeout = (pw <= 0 ? 10 : pw) * 60;
    c.bInternetVersion = b("bInternetVersion");
    c.bELPS = b("bELPS");
    c.bAllowSecureShift = b("bAllowSecureShift");
    c.intLockLogExpireDays = i("intLockLogExpireDays");
    c.bAllowOpenDoor = b("bAllowOpenDoor");
    c.lngVRQPort = i("lngVRQPort");
    c.bNewUserClientAccess = b("bNewUserClientAccess");
    c.bExpandedLevels = b("bExpandedLevels");
    // intLevelCount follows the stored flag as read here, before the capability-level clearing
    // further down.
    c.intLevelCount = c.bExpandedLevels ? 32 : 16;
    c.bExpandedMsgrCapability = b("bExpandedMsgrCapability");
    c.strExtPanID = s("strExtPanID");
    c.bExtendExpiration = b("bExtendExpiration");
    c.bSendExtendKeyWithChgCO = b("bSendExtendKeyWithChgCO");
    c.intPropertyCapabilityLevel = i("intPropertyCapabilityLevel");
    c.bShare_With_Capable = b("bShare_With_Capable");
    c.bUnlatchToAllLocks = b("bUnlatchToAllLocks");
    c.bAllowPropZero = b("bAllowPropZero");
    c.bRequireReportAuths = b("bRequireReportAuths");
    c.intOTA_int_initial_TO = i("intOTA_int_initial_TO");
    c.intOTA_int_retry_count = i("intOTA_int_retry_count");
    c.intOTA_int_retry_delay = i("intOTA_int_retry_delay");
    c.bInnerRangeInterface = b("bInnerRangeInterface");
    c.bEscapeReturnProperty = b("bEscapeReturnProperty");
    c.intEscapeReturnDelay = i("intEscapeReturnDelay");
    c.bSchindlerPortInterface = b("bSchindlerPortInterface");
    c.lngSchindlerPort = i("lngSchindlerPort");
    c.strSchindlerIP_Addr = s("strSchindlerIP_Addr");
    c.strSchindlerCompanyName = s("strSchindlerCompanyName");
    c.bAutoDSTUpdateHubs = b("bAutoDSTUpdateHubs");
    c.bIgnoreTrack2ViaClient = b("bIgnoreTrack2ViaClient");
    c.intInnerRangeFile_Format = i("intInnerRangeFile_Format");
    // The source column name differs from the field name.
    c.strInnerRangeFileName = s("strInnerRangeGenericFile_Name");
    c.strInnerRangeFilePath = s("strInnerRangeFilePath");
    c.intMinDif_ClockSet = i("intMinDif_ClockSet");
    c.bExcludeDeviceStatusMsg = b("bExcludeDeviceStatusMsg");
    c.bEnableTamperSupervision = b("bEnableTamperSupervision");
    c.bHideLegacyEncoders = b("bHideLegacyEncoders");
    c.strSecureShiftOptions = s("strSecureShiftOptions");

    // Capability level 0 switches off these six features whatever the row stores.
    if (c.intPropertyCapabilityLevel == 0) {
        c.bExpandedLevels = false;
        c.bExtendExpiration = false;
        c.bSendExtendKeyWithChgCO = false;
        c.bShare_With_Capable = false;
        c.bExpandedMsgrCapability = false;
        c.bEscapeReturnProperty = false;
    }
    // This also catches the case cleared just above.
    if (!c.bEscapeReturnProperty)
        c.intEscapeReturnDelay = 0;
    // Format 1 replaces the file name read from the row with a fixed one.
    if (c.intInnerRangeFile_Format == 1)
        c.strInnerRangeFileName = QStringLiteral("Insight001.dui");
    if (c.intMsgHdrTypeID == 1)
        c.bExcludeDeviceStatusMsg = false;
    // An options string that is empty or shorter than two characters gives false.
    c.bSecureShiftOption01 = c.strSecureShiftOptions.left(2) == QStringLiteral("01");
}

void RFIDLayoutFromRow(const TRowSet& r, RRFID_Card_Layout& l) {
    l = RRFID_Card_Layout{};
    bool ok = false;
    // The first two characters are parsed as hex: "0A" gives 10, which counts as a security level
    // above 0, while an empty or non-hex prefix fails the parse and gives 0.
    const int security = r.Str(0, QStringLiteral("strRFID_Security")).left(2).toInt(&ok, 16);
    const int level = ok ? security : 0;
    const int64_t layout = r.Int(0, QStringLiteral("intRFIDLayout"));
    // A value outside 0..255 throws; the loader catches the throw and returns false, with the
    // target already reset.
    if (layout < 0 || layout > 255)
        throw EUlmex(QStringLiteral("Range check error: intRFIDLayout %1").arg(layout));
    l.intRFIDLayout = int32_t(layout);
    // The column's presence is checked so that a missing bEnhancedRFID throws a named error.
    if (!r.HasField(QStringLiteral("bEnhancedRFID")))
        throw EUlmex(QStringLiteral("Field 'bEnhancedRFID' not found"));
    l.bEnhancedRFID = r.Flag(0, QStringLiteral("bEnhancedRFID"));
    const bool track2Column = r.Flag(0, QStringLiteral("bRFID_Track2"));
    l.bRFID_Track2 = track2Column;
    l.bUseSector3 = r.Flag(0, QStringLiteral("bUseSector3"));
    // Any nonzero security level forces advanced verification on.
    l.bAdvancedKeyVerification = r.Flag(0, QStringLiteral("bAdvancedKeyVerification")) || level > 0;
    l.intRFIDTrack2_Format = int32_t(r.Int(0, QStringLiteral("intRFIDTrack2_Format")));
    // This check uses the stored column flag, not the layout overrides below, so layout 3 turns
    // bRFID_Track2 on while the format set here stays 1.
    if (!track2Column)
        l.intRFIDTrack2_Format = 1;
    // Any layout other than 1, or any security level above 0, forces the enhanced flag on.
    if (l.intRFIDLayout != 1 || level > 0)
        l.bEnhancedRFID = true;
    // These defaults stay in effect for layout 1 and for every value the switch does not list (0
    // and 5..255).
    l.KeySector = 0;
    l.CapacityOverride = -1;
    l.ThirdSector = 3;
    l.Track2Sector = 2;
    l.HeaderSector = 1;
    l.DataStartSector = 4;
    l.LastSectorOverride = -1;
    l.PointerOrigin = 256;
    l.AuditSupport = true;
    l.bRFID_Track1 = r.Flag(0, QStringLiteral("bRFID_Track1"));
    l.intrfidtrack1sector = int32_t(r.Int(0, QStringLiteral("intrfidtrack1sector")));
    l.STRRFIDSECTOR_KEYA = r.Str(0, QStringLiteral("STRRFIDSECTOR_KEYA"));
    // Layouts 2 to 4 replace the sector map and may override the Track2 and sector-3 flags read
    // above.
    switch (l.intRFIDLayout) {
    case 2:
        l.KeySector = 3;
        l.ThirdSector = 0;
        l.Track2Sector = 0;
        l.HeaderSector = 4;
        l.DataStartSector = 5;
        l.LastSectorOverride = 7;
        l.PointerOrigin = 320;
        l.AuditSupport = false;
        l.bRFID_Track2 = false;
        l.bUseSector3 = false;
        break;
    case 3:
        l.KeySector = 6;
        l.ThirdSector = 9;
        l.Track2Sector = 8;
        l.HeaderSector = 7;
        l.DataStartSector = 10;
        l.bRFID_Track2 = true;
        l.bUseSector3 = true;
        break;
    case 4:
        l.KeySector = 16;
        l.ThirdSector = 18;
        l.Track2Sector = 0;
        l.HeaderSector = 17;
        l.DataStartSector = 19;
        l.LastSectorOverride = 20;
        l.AuditSupport = false;
        l.bRFID_Track2 = false;
        l.bUseSector3 = true;
        l.bLayout4 = true;
        break;
    default:
        break;
    }
    // The offset is (DataStartSector-4)*64 except for layout 2, which gets 0: the default start of
    // 4 gives 0, layout 3 gives 6*64 = 384 and layout 4 gives 15*64 = 960.
    l.PointerOffset = l.intRFIDLayout == 2 ? 0 : (l.DataStartSector - 4) * 64;
}

bool GlobalPropertyConfig_Get(TFbConnection& db) {
    try {
        const TConnectionGuard open(db);
        const TRowSet row = qryPropertyConfig(db);
        PropertyConfigFromRow(row, g_PropertyConfig());
        // The CP60 flag is set only after the conversion succeeds; a failure leaves its previous
        // value.
        g_bAllowDatacardCP60() = row.Flag(0, QStringLiteral("bAllowDatacardCP60"));
        return true;
    } catch (const std::exception& e) {
        DebugLog(TLogPriority::Error,
                 QStringLiteral("GlobalPropertyConfig_Get: ") + ExceptionText(e));
        return false;
    }
}

bool GlobalRFID_LayoutInfo_Get(TFbConnection& db) {
    // Entry and exit are both logged at "99" whether or not the load fails; ok becomes true only
    // once the conversion completes.
    DebugLogMessage(QStringLiteral("99"), QStringLiteral("      Inside GlobalRFID_LayoutInfo_Get"));
    bool ok = false;
    try {
        const TConnectionGuard open(db);
        RFIDLayoutFromRow(qryPropertyConfig(db), g_RFID_Card_Layout());
        ok = true;
    } catch (const std::exception& e) {
        DebugLog(TLogPriority::Error,
                 QStringLiteral("GlobalRFID_LayoutInfo_Get: ") + ExceptionText(e));
    }
    DebugLogMessage(QStringLiteral("99"),
                    QStringLiteral("      Inside finally GlobalRFID_LayoutInfo_Get"));
    return ok;
}
