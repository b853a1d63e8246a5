#pragma once
// The rows of the demo site that `make run` starts: this computer with a serial station on COM
// port 1, a contactless station on the simulated reader, a printer station when a CUPS queue
// exists, and a card print layout. The encoder type question is turned on again
// (bHideLegacyEncoders off), so that adding a station shows it.

#include "FbConnection.h"

#include <QString>

struct TDemoSiteResult {
    QString machineName;
    QString printerQueue; // empty when no CUPS queue was found
};
TDemoSiteResult SeedDemoSite(TFbConnection& main);
