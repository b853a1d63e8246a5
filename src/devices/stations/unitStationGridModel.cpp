/*
 * Builds the station grids from the database and marks each station that breaks a rule.
 * StationGridRows reads every station joined to its machine. SetRows filters and sorts those rows
 * for one of the two grid kinds, and pairs each kept row with the text from StationRowError, which
 * checks it against the full unfiltered list. m_rows and m_errors stay aligned by index, and data,
 * CellText, RowError and StationGrid_Fill all read through that shared row index. Load wraps the
 * read and SetRows, so a database exception leaves the previous rows in place.
 */
#include "unitStationGridModel.h"

#include "Errors.h"
#include "unitClientStationEditor.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

namespace {

QString res(const char* t) {
    // Looks the text up in the "Resource" context, the same context the header arrays below are
    // marked in with QT_TRANSLATE_NOOP, so both reach the same translation entries.
    return QCoreApplication::translate("Resource", t);
}

// The position of each header here is the column number CellText uses for the ThisStation grid,
// and the array size is that grid's columnCount.
const char* const kThisStationHeaders[] = {
    QT_TRANSLATE_NOOP("Resource", "Station ID"), QT_TRANSLATE_NOOP("Resource", "Port"),
    QT_TRANSLATE_NOOP("Resource", "Encoder Baud"), QT_TRANSLATE_NOOP("Resource", "LPI Baud"),
    QT_TRANSLATE_NOOP("Resource", "Driver Name")};
// Six columns for the AllClientMachines grid, matched by position to the second switch in
// CellText.
const char* const kAllClientMachinesHeaders[] = {
    QT_TRANSLATE_NOOP("Resource", "Station ID"), QT_TRANSLATE_NOOP("Resource", "Machine Name"),
    QT_TRANSLATE_NOOP("Resource", "Port"),       QT_TRANSLATE_NOOP("Resource", "IP Address"),
    QT_TRANSLATE_NOOP("Resource", "Type"),       QT_TRANSLATE_NOOP("Resource", "ID")};

// A pale red that keeps black text readable in light and dark styles alike.
const QColor kErrorTint(255, 205, 205);

// Station IDs compare without surrounding spaces and without letter case: " fd1 " and "FD1" both
// become "FD1".
QString key(const QString& stationID) {
    return stationID.trimmed().toUpper();
}

} // namespace

// The checks run in a fixed order and the first failure is returned, so a row with an empty ID
// reports only that, even if its port is also bad.
QString StationRowError(const TStationGridRow& row, const QList<TStationGridRow>& all) {
    const QString id = key(row.strStationID);
    bool ok = false;
    // ok is true only for a wholly numeric ID, so "00" counts as zero and is rejected, while "0A"
    // passes this check.
    const int number = id.toInt(&ok);
    if (id.isEmpty())
        return res("Station ID is a Required Field");
    if (ok && number == 0)
        return res("Station ID cannot be zero!");
    // The length is measured after trimming, so padding spaces do not count against
    // kStationIDMaxLength.
    if (id.size() > kStationIDMaxLength)
        return res("Station ID %1:s is longer than %2:s characters!")
            .replace(QStringLiteral("%1:s"), id)
            .replace(QStringLiteral("%2:s"), QString::number(kStationIDMaxLength));
    // A Quil encoder's port is the configurator's business.
    const bool serialPort = row.lngInterfaceType == 1 && row.lngMachineType != kMachineQuilEncoder;
    // Zero and negative ports both fail here; rows of other interface types skip the port check.
    if (serialPort && row.lngPort < 1)
        return res("Port must be greater than 0!");
    // Interface type 2 rows need both a driver name and a positive layout id; the layout is
    // checked only once the name is present.
    if (row.lngInterfaceType == 2) {
        if (row.strDeviceName.trimmed().isEmpty())
            return res("Driver Name is a Required Field");
        if (row.idxKeyPrintLayoutID <= 0)
            return res("Card Print Layout is a Required Field");
    }
    // Only stations of the same machine are compared here. For each other row a port clash is
    // reported before an ID clash, and the first offending row ends the scan.
    for (const TStationGridRow& other : all) {
        if (&other == &row || other.idxMachineID != row.idxMachineID)
            continue;
        const bool sameID = key(other.strStationID) == id;
        if (sameID && other.strStationID == row.strStationID)
            continue; // the row itself, met through a copy of the list
        if (serialPort && other.lngPort == row.lngPort)
            return res("Port Number %s is already used")
                .replace(QStringLiteral("%s"), QString::number(row.lngPort));
        if (sameID)
            return res("Station ID %1:s is already used by this machine")
                .replace(QStringLiteral("%1:s"), id);
    }
    // Reached only when the machine's own stations pass. The message names the first other machine
    // in list order that holds the same normalized ID: "fd1" on machine 5 against "FD1" on a
    // machine named DESK gives "Station ID FD1 is already used by DESK".
    for (const TStationGridRow& other : all)
        if (other.idxMachineID != row.idxMachineID && key(other.strStationID) == id)
            return res("Station ID %1:s is already used by %2:s")
                .replace(QStringLiteral("%1:s"), id)
                .replace(QStringLiteral("%2:s"), other.strName);
    // An empty string means the row breaks no rule.
    return {};
}

QList<TStationGridRow> StationGridRows(TdmClientMachineInfo& dm) {
    // The guard keeps the connection open for the whole function, covering both the query and the
    // row reads.
    const TConnectionGuard open(dm.Database1());
    // The inner join drops stations whose machine row is missing; the ORDER BY gives the
    // by-station-id order, with the machine id breaking ties.
    const TRowSet r = dm.Database1().Query(QStringLiteral(
        "SELECT s.strStationID, s.lngPort, s.lngEncoder_Baud, s.lngLPI_Baud, s.lngInterfaceType, "
        "s.strDeviceName, s.idxKeyPrintLayoutID, m.idxMachineID, m.strName, m.strIPAddr, "
        "m.lngMachineType FROM ClientMachine m JOIN ClientStation s ON s.idxMachineID = "
        "m.idxMachineID ORDER BY s.strStationID, m.idxMachineID"));
    QList<TStationGridRow> out;
    out.reserve(r.RowCount());
    for (int i = 0; i < r.RowCount(); ++i) {
        TStationGridRow row;
        row.strStationID = r.Str(i, QStringLiteral("strStationID"));
        row.lngPort = int(r.Int(i, QStringLiteral("lngPort")));
        row.lngEncoder_Baud = int(r.Int(i, QStringLiteral("lngEncoder_Baud")));
        row.lngLPI_Baud = int(r.Int(i, QStringLiteral("lngLPI_Baud")));
        // The Set flags keep NULL apart from a stored zero, so CellText can leave such cells empty
        // while the int fields still hold a number for the checks.
        row.bPortSet = !r.Value(i, QStringLiteral("lngPort")).isNull();
        row.bEncoderBaudSet = !r.Value(i, QStringLiteral("lngEncoder_Baud")).isNull();
        row.bLPIBaudSet = !r.Value(i, QStringLiteral("lngLPI_Baud")).isNull();
        // 1 is passed as the fallback for this column, the same value as the struct's default
        // interface type.
        row.lngInterfaceType = int(r.Int(i, QStringLiteral("lngInterfaceType"), 1));
        row.strDeviceName = r.Str(i, QStringLiteral("strDeviceName"));
        row.idxKeyPrintLayoutID = int(r.Int(i, QStringLiteral("idxKeyPrintLayoutID")));
        row.idxMachineID = int(r.Int(i, QStringLiteral("idxMachineID")));
        row.strName = r.Str(i, QStringLiteral("strName"));
        row.strIPAddr = r.Str(i, QStringLiteral("strIPAddr"));
        row.lngMachineType = int(r.Int(i, QStringLiteral("lngMachineType")));
        row.bMachineTypeSet = !r.Value(i, QStringLiteral("lngMachineType")).isNull();
        out.append(row);
    }
    return out;
}

TStationGridModel::TStationGridModel(TStationGridKind kind, QObject* parent)
    : QAbstractTableModel(parent), m_kind(kind) {}

void TStationGridModel::SetRows(const QList<TStationGridRow>& all, int machineID) {
    // The reset brackets the whole rebuild, so attached views drop their indexes before m_rows and
    // m_errors change together.
    beginResetModel();
    m_rows.clear();
    m_errors.clear();
    m_timeAddress.clear();
    for (const TStationGridRow& r : all) {
        // The TIME station is looked for among all rows, not only the kept ones, and a later match
        // replaces an earlier one.
        if (key(r.strStationID) == QStringLiteral("TIME"))
            m_timeAddress = r.strIPAddr;
        // machineID matters only for the ThisStation kind; the other kind keeps every row.
        if (m_kind == TStationGridKind::AllClientMachines || r.idxMachineID == machineID)
            m_rows.append(r);
    }
    if (m_kind == TStationGridKind::ThisStation)
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [](const TStationGridRow& a, const TStationGridRow& b) {
                             return a.lngPort < b.lngPort;
                         });
    else
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [](const TStationGridRow& a, const TStationGridRow& b) {
                             return a.strStationID < b.strStationID;
                         });
    // Errors are computed against the unfiltered list, so a station of this machine still sees a
    // clash with another machine's station. Appending in row order keeps m_errors aligned with
    // m_rows.
    for (const TStationGridRow& r : m_rows)
        m_errors.append(StationRowError(r, all));
    endResetModel();
}

bool TStationGridModel::Load(TdmClientMachineInfo& dm, int machineID) {
    // StationGridRows throws before SetRows begins its reset, so on failure the rows, errors and
    // time address are left untouched.
    m_loadError.clear();
    try {
        SetRows(StationGridRows(dm), machineID);
        return true;
    } catch (const std::exception& e) {
        m_loadError = ExceptionText(e);
        return false;
    }
}

int TStationGridModel::ErrorCount() const {
    return int(std::count_if(m_errors.begin(), m_errors.end(),
                             [](const QString& e) { return !e.isEmpty(); }));
}

QStringList TStationGridModel::Headers(TStationGridKind kind) {
    QStringList out;
    if (kind == TStationGridKind::ThisStation)
        for (const char* h : kThisStationHeaders)
            out << res(h);
    else
        for (const char* h : kAllClientMachinesHeaders)
            out << res(h);
    return out;
}

QString TStationGridModel::CellText(int row, int column) const {
    // An out-of-range row gives an empty string rather than failing.
    if (row < 0 || row >= m_rows.size())
        return {};
    const TStationGridRow& r = m_rows.at(row);
    // Ports are shown without sign, so a stored -1 appears as "1". Widening to qint64 before
    // std::abs keeps the most negative int from overflowing.
    const QString port = r.bPortSet ? QString::number(std::abs(qint64(r.lngPort))) : QString();
    if (m_kind == TStationGridKind::ThisStation) {
        switch (column) {
        case 0:
            return r.strStationID;
        case 1:
            return port;
        case 2:
            return r.bEncoderBaudSet ? QString::number(r.lngEncoder_Baud) : QString();
        case 3:
            return r.bLPIBaudSet ? QString::number(r.lngLPI_Baud) : QString();
        case 4:
            return r.strDeviceName;
        default:
            return {};
        }
    }
    switch (column) {
    case 0:
        return r.strStationID;
    case 1:
        return r.strName;
    case 2:
        return port;
    case 3:
        return r.strIPAddr;
    case 4:
        return r.bMachineTypeSet ? QString::number(r.lngMachineType) : QString();
    case 5:
        return QString::number(r.idxMachineID);
    default:
        return {};
    }
}

int TStationGridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TStationGridModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // Sizing from the header arrays keeps columnCount, Headers and the CellText switches at the
    // same width.
    return m_kind == TStationGridKind::ThisStation ? int(std::size(kThisStationHeaders))
                                                   : int(std::size(kAllClientMachinesHeaders));
}

QVariant TStationGridModel::data(const QModelIndex& index, int role) const {
    // The row check guards m_errors.at below, which expects an index within the list.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QString& error = m_errors.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return CellText(index.row(), index.column());
    case Qt::ToolTipRole:
        return error.isEmpty() ? QVariant() : QVariant(error);
    case Qt::BackgroundRole:
        return error.isEmpty() ? QVariant() : QVariant(QBrush(kErrorTint));
    default:
        return {};
    }
}

QVariant TStationGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // QStringList::value gives an empty string for a section past the last header.
    return Headers().value(section);
}

void StationGrid_Fill(QTableWidget* grid, const TStationGridModel& model) {
    // clear() drops the old items and header labels; the new items passed to setItem are owned by
    // the grid.
    grid->clear();
    grid->setColumnCount(model.columnCount());
    grid->setHorizontalHeaderLabels(model.Headers());
    grid->setRowCount(model.rowCount());
    for (int r = 0; r < model.rowCount(); ++r) {
        const QString error = model.RowError(r);
        for (int c = 0; c < model.columnCount(); ++c) {
            auto* item = new QTableWidgetItem(model.CellText(r, c));
            if (!error.isEmpty()) {
                item->setToolTip(error);
                item->setBackground(kErrorTint);
            }
            grid->setItem(r, c, item);
        }
    }
    // The header row is hidden while the grid is empty.
    grid->horizontalHeader()->setVisible(model.rowCount() > 0);
}
