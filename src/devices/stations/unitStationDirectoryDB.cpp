#include "unitStationDirectoryDB.h"

#include "Errors.h"
#include "unitKeyPrintLayoutDB.h"
#include "unitPropertyConfigSettings.h"

std::optional<TEncoderMapRow> TDatabaseStationDirectory::EncoderMap(const QString& stationID) {
    const TConnectionGuard open(m_stations.Database1());
    const TRowSet r = m_stations.qryEncoderMap(stationID);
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

int TDatabaseStationDirectory::VRQPort() {
    return g_PropertyConfig().lngVRQPort;
}

QByteArray TDatabaseStationDirectory::PrintLayoutText(int layoutID) {
    TKeyPrintLayoutStoreDB store(m_layouts);
    QString error;
    const QByteArray text = LayoutTextForStation(&store, layoutID, error);
    if (!error.isEmpty())
        throw EUlmex(error);
    return text;
}
