#pragma once
// Connects the server core with the data modules and the device layers.

#include "unitDispatch.h"
#include "unitSerialNumbers.h"

#include <memory>

class IStationDirectory;
class TFbConnection;
class TfrmMain;

// The IP address of the station "TIME" (the network encoder configuration uses it).
QString& g_strTimeStationIPAddr();

class TServerWiring {
public:
    TServerWiring();
    ~TServerWiring();

    // Creates the data modules in their order; false when that failed.
    bool CreateDataModules();
    TDispatcher& Dispatcher() { return m_dispatcher; }
    // Hooks the controller's start-up dialog, listening port and the station lists.
    void Attach(TfrmMain& window);

    // Fills both station grids of the window; remembers the time station's address.
    void RefreshBrowseLists(TfrmMain& window);

private:
    TDispatcher m_dispatcher;
    // Serial numbers on a thread and connection of their own.
    TSerialNumberService m_serialNumbers;
    // The process's station directory over the data modules (station clients created without
    // one use it).
    std::unique_ptr<IStationDirectory> m_stationDirectory;
};
