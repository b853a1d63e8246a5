#pragma once
// Print layouts read from and written to the main database through TdmKeyPrintLayout.

#include "dmodSystem.h"
#include "unitKeyPrintLayout.h"

class TKeyPrintLayoutStoreDB : public IKeyPrintLayoutStore {
public:
    explicit TKeyPrintLayoutStoreDB(TdmKeyPrintLayout& dm) : m_dm(dm) {}
    bool ReadLayoutRecord_b(int layoutID, TKeyPrintLayoutRecord& record) override;
    QList<TKeyPrintFieldDefRow> ReadFieldDefRows(int layoutID) override;
    void AppendLayoutRecord(const TKeyPrintLayoutRecord& record) override;
    bool UpdateLayoutRecord_b(const TKeyPrintLayoutRecord& record) override;

private:
    TdmKeyPrintLayout& m_dm;
};

// A layout as the layout listing shows it.
struct TKeyPrintLayoutListRow {
    int idxKeyPrintLayoutID = 0;
    QString strName;
    int lngOrientation = 1;
    int intFieldCount = 0;
};
// Every layout, by id.
QList<TKeyPrintLayoutListRow> KeyPrintLayoutList(TdmKeyPrintLayout& dm);
