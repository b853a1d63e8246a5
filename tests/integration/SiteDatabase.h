#pragma once
// A test's own attachment to the main database of a site its program fixture made, open.
#include "FbConnection.h"
#include "ProgramFixture.h"

class TSiteDatabase : public TFbConnection {
public:
    explicit TSiteDatabase(const TProgramFixture& site) {
        FirebirdEnvironment_Prepare(site.BinDir());
        SetDatabase(site.SitePath() + QStringLiteral("/halvexdatav2.GDB"));
        Open();
    }
};
