/*
 * Supplies the station side's directory interface from the site database. Encoder map lookups pass
 * to the station data module, the VRQ port comes from the loaded configuration record, and layout
 * text is built from the layout data module.
 */
#include "unitStationDirectoryDB.h"

#include "Errors.h"
#include "unitKeyPrintLayoutDB.h"
#include "unitPropertyConfigSettings.h"

std::optional<TEncoderMapRow> TDatabaseStationDirectory::EncoderMap(const QString& stationID) {
    return m_stations.EncoderMap(stationID);
}

int TDatabaseStationDirectory::VRQPort() {
    return g_PropertyConfig().lngVRQPort;
}

QByteArray TDatabaseStationDirectory::PrintLayoutText(int layoutID) {
    TKeyPrintLayoutStoreDB store(m_layouts);
    QString error;
    const QByteArray text = LayoutTextForStation(&store, layoutID, error);
    // The interface returns only bytes, so a load error is raised as an exception.
    if (!error.isEmpty())
        throw EUlmex(error);
    return text;
}
