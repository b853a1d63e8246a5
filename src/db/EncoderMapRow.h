#pragma once
// One row of the encoder map: the data module reads it, the station client uses it.

#include <QString>

// One row of the encoder map (the station and the machine that serves it).
struct TEncoderMapRow {
    QString strStationID;
    QString strName;
    QString strIPAddr;
    int lngMachineType = 0;
    int lngInterfaceType = 1;
    QString strDeviceName;
    int lngPort = 0;
    bool bUSB_Port = false;
    int lngEncoder_Baud = 0;
    int lngLPI_Baud = 0;
    int idxKeyPrintLayoutID = 0;
};
