/*
 * Builds the contactless drivers' settings in one pass and hands them to SetContactlessSettings.
 * The card layout fields are copied from the global layout record, which is only read here and so
 * must already hold the site's layout. The buzzer switch and the site keys are then added.
 */
#include "unitContactlessSite.h"

#include "unitPropertyConfigSettings.h"
#include "unitRFID.h"
#include "unitRFIDKeys.h"
#include "unitSharedSettings.h"
#include "unitUtils.h"

void ContactlessSettings_Load(const QString& siteFolder) {
    const RRFID_Card_Layout& l = g_RFID_Card_Layout();
    TContactlessSettings s;
    s.intRFIDLayout = l.intRFIDLayout;
    s.KeySector = l.KeySector;
    s.CapacityOverride = l.CapacityOverride;
    s.ThirdSector = l.ThirdSector;
    s.Track2Sector = l.Track2Sector;
    s.HeaderSector = l.HeaderSector;
    s.DataStartSector = l.DataStartSector;
    s.LastSectorOverride = l.LastSectorOverride;
    s.PointerOrigin = l.PointerOrigin;
    s.PointerOffset = l.PointerOffset;
    s.AuditSupport = l.AuditSupport;
    s.bRFID_Track2 = l.bRFID_Track2;
    s.bUseSector3 = l.bUseSector3;
    s.bAdvancedKeyVerification = l.bAdvancedKeyVerification;
    s.bEnhancedRFID = l.bEnhancedRFID;
    s.intRFIDTrack2_Format = l.intRFIDTrack2_Format;
    s.STRRFIDSECTOR_KEYA = l.STRRFIDSECTOR_KEYA;
    // A missing entry counts as "True", so the buzzer is on unless halvex.ini turns it off.
    s.UseProxWriteBuzzer = StrToBool_b(HalvexIni().ReadString(
        QStringLiteral("MISC"), QStringLiteral("UseProxWriteBuzzer"), QStringLiteral("True")));
    // Unreadable keys do not stop the load. The settings still go out, with the keys marked
    // invalid and keysProblem as RFIDKeys_Read_b left it.
    if (!RFIDKeys_Read_b(siteFolder, s.keys, &s.keysProblem))
        s.keys.valid = false;
    SetContactlessSettings(s);
}
