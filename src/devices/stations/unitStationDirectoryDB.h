#pragma once
// The encoder map and print layouts of the site's database, as the station side needs them.

#include "dmodSystem.h"
#include "unitDeviceCom.h"

class TDatabaseStationDirectory : public IStationDirectory {
public:
    TDatabaseStationDirectory(TdmClientMachineInfo& stations, TdmKeyPrintLayout& layouts)
        : m_stations(stations), m_layouts(layouts) {}
    std::optional<TEncoderMapRow> EncoderMap(const QString& stationID) override;
    // lngVRQPort of the loaded configuration record.
    int VRQPort() override;
    // Raises EUlmex with the layout's error text when it cannot be loaded.
    QByteArray PrintLayoutText(int layoutID) override;

private:
    TdmClientMachineInfo& m_stations;
    TdmKeyPrintLayout& m_layouts;
};
