/*
 * Implements the layout store over the main database. Each method holds a TConnectionGuard on
 * Database1 for the length of its call, so calls can come in any order. Layout and field rows are
 * read through the data module's edit queries, written with parameterised INSERT and UPDATE
 * statements, and listed with a per-layout field count.
 */
#include "unitKeyPrintLayoutDB.h"

// Only row 0 is read. With no row the result is false and record is left untouched. Landscape is
// passed to Int as the orientation fallback, and the stored value is not mapped to 1 or 2 here. An
// invalid lock time becomes a default TDateTime.
bool TKeyPrintLayoutStoreDB::ReadLayoutRecord_b(int layoutID, TKeyPrintLayoutRecord& record) {
    const TConnectionGuard open(m_dm.Database1());
    const TRowSet r = m_dm.qryKeyPrintLayoutEdit(layoutID);
    if (r.IsEmpty())
        return false;
    record.idxKeyPrintLayoutID = int(r.Int(0, QStringLiteral("idxKeyPrintLayoutID")));
    record.strName = r.Str(0, QStringLiteral("strName"));
    record.lngOrientation = int(r.Int(0, QStringLiteral("lngOrientation"), kOrientationLandscape));
    const QDateTime locked = r.DateTime(0, QStringLiteral("datRecordLocked"));
    record.datRecordLocked = locked.isValid() ? TDateTime::FromQDateTime(locked) : TDateTime();
    return true;
}

// Rows keep the order qryFieldDefEdit returns. A layout without fields gives an empty list. The
// charset is copied as stored, without the low-byte mask SetCommString applies.
QList<TKeyPrintFieldDefRow> TKeyPrintLayoutStoreDB::ReadFieldDefRows(int layoutID) {
    const TConnectionGuard open(m_dm.Database1());
    const TRowSet r = m_dm.qryFieldDefEdit(layoutID);
    QList<TKeyPrintFieldDefRow> rows;
    for (int i = 0; i < r.RowCount(); ++i) {
        TKeyPrintFieldDefRow f;
        f.idxKeyPrintLayoutID = int(r.Int(i, QStringLiteral("idxKeyPrintLayoutID")));
        f.idxFieldID = int(r.Int(i, QStringLiteral("idxFieldID")));
        f.strFont_Name = r.Str(i, QStringLiteral("strFont_Name"));
        f.intFont_Charset = int(r.Int(i, QStringLiteral("intFont_Charset")));
        f.intFont_Pitch = int(r.Int(i, QStringLiteral("intFont_Pitch")));
        f.intFont_Size = int(r.Int(i, QStringLiteral("intFont_Size")));
        f.intFont_Style = int(r.Int(i, QStringLiteral("intFont_Style")));
        f.intXPos = int(r.Int(i, QStringLiteral("intXPos")));
        f.intYPos = int(r.Int(i, QStringLiteral("intYPos")));
        rows.append(f);
    }
    return rows;
}

// The caller's id is inserted as given; no id is generated here.
void TKeyPrintLayoutStoreDB::AppendLayoutRecord(const TKeyPrintLayoutRecord& record) {
    const TConnectionGuard open(m_dm.Database1());
    m_dm.Database1().Exec(
        QStringLiteral("INSERT INTO KeyPrintLayout (idxKeyPrintLayoutID, strName, lngOrientation, "
                       "datRecordLocked) VALUES (:ID, :N, :O, :L)"),
        {{QStringLiteral("ID"), record.idxKeyPrintLayoutID},
         {QStringLiteral("N"), record.strName},
         {QStringLiteral("O"), record.lngOrientation},
         {QStringLiteral("L"), record.datRecordLocked.ToQDateTime()}});
}

// True only when Exec's result is above zero, so updating a missing layout returns false and
// inserts nothing.
bool TKeyPrintLayoutStoreDB::UpdateLayoutRecord_b(const TKeyPrintLayoutRecord& record) {
    const TConnectionGuard open(m_dm.Database1());
    return m_dm.Database1().Exec(
               QStringLiteral("UPDATE KeyPrintLayout SET strName = :N, lngOrientation = :O, "
                              "datRecordLocked = :L WHERE idxKeyPrintLayoutID = :ID"),
               {{QStringLiteral("ID"), record.idxKeyPrintLayoutID},
                {QStringLiteral("N"), record.strName},
                {QStringLiteral("O"), record.lngOrientation},
                {QStringLiteral("L"), record.datRecordLocked.ToQDateTime()}}) > 0;
}

// The correlated subquery counts fields per layout, so a layout with no fields still appears, with
// 0.
QList<TKeyPrintLayoutListRow> KeyPrintLayoutList(TdmKeyPrintLayout& dm) {
    const TConnectionGuard open(dm.Database1());
    const TRowSet r = dm.Database1().Query(QStringLiteral(
        "SELECT l.idxKeyPrintLayoutID, l.strName, l.lngOrientation, (SELECT COUNT(*) FROM "
        "KeyPrintFieldDef f WHERE f.idxKeyPrintLayoutID = l.idxKeyPrintLayoutID) AS intFieldCount "
        "FROM KeyPrintLayout l ORDER BY l.idxKeyPrintLayoutID"));
    QList<TKeyPrintLayoutListRow> out;
    for (int i = 0; i < r.RowCount(); ++i) {
        TKeyPrintLayoutListRow row;
        row.idxKeyPrintLayoutID = int(r.Int(i, QStringLiteral("idxKeyPrintLayoutID")));
        row.strName = r.Str(i, QStringLiteral("strName"));
        const int o = int(r.Int(i, QStringLiteral("lngOrientation"), 1));
        // Any stored orientation other than 2, for example 0 or 3, is listed as 1, as
        // SetlngOrientation stores it.
        row.lngOrientation = o == 2 ? 2 : 1;
        row.intFieldCount = int(r.Int(i, QStringLiteral("intFieldCount")));
        out.append(row);
    }
    return out;
}
