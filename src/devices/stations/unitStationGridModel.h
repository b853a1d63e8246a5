#pragma once
// The two station lists of the main window ("this station" and "all client machines") as a
// table model that keeps, for every row, the reason the station cannot serve as it stands: a
// row written by another program or an older version may break the rules the station editor
// keeps (an identifier the encoder map cannot find, a port used twice, a printer without
// its queue). The checks live here, beside the rows, not in the window.

#include "dmodSystem.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

class QTableWidget;

// One station and the machine that serves it.
struct TStationGridRow {
    QString strStationID;
    int lngPort = 0;
    int lngEncoder_Baud = 0;
    int lngLPI_Baud = 0;
    // Which of the three numbers above hold a value (an empty value is an empty cell).
    bool bPortSet = true, bEncoderBaudSet = true, bLPIBaudSet = true, bMachineTypeSet = true;
    int lngInterfaceType = 1;
    QString strDeviceName;
    int idxKeyPrintLayoutID = 0;
    int idxMachineID = 0;
    QString strName; // of the machine
    QString strIPAddr;
    int lngMachineType = 0;
};

enum class TStationGridKind { ThisStation, AllClientMachines };

// The editor's text for the first rule the row breaks among all stations, empty when none.
QString StationRowError(const TStationGridRow& row, const QList<TStationGridRow>& all);

// Every station of the site, by station id.
QList<TStationGridRow> StationGridRows(TdmClientMachineInfo& dm);

class TStationGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TStationGridModel(TStationGridKind kind, QObject* parent = nullptr);

    // The rows of the grid from all stations of the site: those of machineID ordered by port for
    // "this station", every one by station id otherwise; each gets its error text.
    void SetRows(const QList<TStationGridRow>& all, int machineID = 0);
    // Reads the site's stations; false (rows kept) when the database could not be read, with
    // the reason in LoadError().
    bool Load(TdmClientMachineInfo& dm, int machineID = 0);
    const QString& LoadError() const { return m_loadError; }

    const TStationGridRow& Row(int row) const { return m_rows.at(row); }
    // The reason the row's station cannot serve, empty when it can.
    QString RowError(int row) const { return m_errors.value(row); }
    int ErrorCount() const;
    // strIPAddr of the machine of station "TIME" (any letter case), empty without one.
    const QString& TimeStationAddress() const { return m_timeAddress; }

    QStringList Headers() const { return Headers(m_kind); }
    // The column headers of a grid, translated.
    static QStringList Headers(TStationGridKind kind);
    // The cell text as the grid shows it (ports without sign).
    QString CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // Display: the cell; tool tip: the row's error; background: tinted for a row with an error.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    TStationGridKind m_kind;
    QList<TStationGridRow> m_rows;
    QStringList m_errors;
    QString m_timeAddress;
    QString m_loadError;
};

// Copies the model into a string grid: headers (shown only with rows), cells, and the error
// text of a row as the tool tip and tint of its cells.
void StationGrid_Fill(QTableWidget* grid, const TStationGridModel& model);
