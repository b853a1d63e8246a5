// The station grids' model: the error text each row gets, the rows and order of the two grids,
// the cells as shown, and the rows read from a site whose table holds stations the editor
// would have refused.
#include "db/DbFixture.h"
#include "dmodSystem.h"
#include "unitStationGridModel.h"
#include "unitStationRegistry.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

TStationGridRow station(const char* id, int machine, int port, int type = 1) {
    TStationGridRow r;
    r.strStationID = QString::fromLatin1(id);
    r.idxMachineID = machine;
    r.strName = QStringLiteral("PC%1").arg(machine);
    r.strIPAddr = QStringLiteral("10.0.0.%1").arg(machine);
    r.lngPort = port;
    r.lngInterfaceType = type;
    r.lngEncoder_Baud = 19200;
    r.lngLPI_Baud = 9600;
    return r;
}

TEST(StationGridModelTest, EachRowGetsTheFirstRuleItBreaks) {
    struct Case {
        const char* what;
        QList<TStationGridRow> others;
        TStationGridRow row;
        QString expected;
    };
    // Type 2 is the printer case: port -1, and no queue or layout yet.
    TStationGridRow printer = station("P1", 1, -1, 2);
    TStationGridRow printerWithQueue = printer;
    printerWithQueue.strDeviceName = QStringLiteral("Cards");
    TStationGridRow printerComplete = printerWithQueue;
    printerComplete.idxKeyPrintLayoutID = 3;
    // A Quil encoder (machine type 2) on port 0 still has no error, unlike a serial station on
    // port 0.
    TStationGridRow quil = station("Q1", 4, 0);
    quil.lngMachineType = 2;
    const Case cases[] = {
        {"a good serial station", {station("B", 1, 2)}, station("A", 1, 1), QString()},
        {"no identifier", {}, station("", 1, 1), QStringLiteral("Station ID is a Required Field")},
        {"000 reads as zero",
         {},
         station("000", 1, 1),
         QStringLiteral("Station ID cannot be zero!")},
        {"longer than the encoder map's key",
         {},
         station("FRONT1", 1, 1),
         QStringLiteral("Station ID FRONT1 is longer than 4 characters!")},
        {"serial port zero",
         {},
         station("A", 1, 0),
         QStringLiteral("Port must be greater than 0!")},
        {"a Quil encoder's port is not checked", {}, quil, QString()},
        {"printer without queue", {}, printer, QStringLiteral("Driver Name is a Required Field")},
        {"printer without layout",
         {},
         printerWithQueue,
         QStringLiteral("Card Print Layout is a Required Field")},
        {"printer complete", {}, printerComplete, QString()},
        {"port twice on one machine",
         {station("B", 1, 1)},
         station("A", 1, 1),
         QStringLiteral("Port Number 1 is already used")},
        {"same port on another machine", {station("B", 2, 1)}, station("A", 1, 1), QString()},
        {"contactless beside a serial port 1",
         {station("B", 1, 1)},
         station("C", 1, -1, 3),
         QString()},
        {"identifier twice on one machine, letter case apart",
         {station("a1", 1, 2)},
         station("A1", 1, 1),
         QStringLiteral("Station ID A1 is already used by this machine")},
        {"identifier on another machine",
         {station("A1", 2, 1)},
         station("A1", 1, 1),
         QStringLiteral("Station ID A1 is already used by PC2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row under test is appended last to the other rows, so the duplicate checks compare
        // it with every other row.
        const QList<TStationGridRow> all = c.others + QList<TStationGridRow>{c.row};
        // Only the first broken rule is reported; the printer with a queue but no layout gets only
        // the layout message.
        EXPECT_EQ(StationRowError(c.row, all), c.expected);
    }
}

TEST(StationGridModelTest, GridsShowTheirRowsInOrderWithTheErrorsAlongside) {
    const QList<TStationGridRow> all = {station("B", 1, 5), station("A", 1, -2, 3),
                                        station("TIME", 2, 1), station("B", 2, 3)};
    TStationGridModel mine(TStationGridKind::ThisStation);
    // Keeps machine 1's rows only: B on port 5 and A on port -2.
    mine.SetRows(all, 1);
    ASSERT_EQ(mine.rowCount(), 2);
    // A sorts first because its stored port -2 is below B's 5, even though it is displayed as 2.
    EXPECT_EQ(mine.CellText(0, 0), QStringLiteral("A")) << "ordered by the stored port";
    EXPECT_EQ(mine.CellText(0, 1), QStringLiteral("2")) << "ports are shown without sign";
    EXPECT_EQ(mine.CellText(1, 2), QStringLiteral("19200"));
    EXPECT_EQ(mine.CellText(1, 3), QStringLiteral("9600"));
    EXPECT_EQ(mine.RowError(0), QString());
    // B on machine 1 clashes with B on machine 2, whose name is PC2.
    EXPECT_EQ(mine.RowError(1), QStringLiteral("Station ID B is already used by PC2"));
    EXPECT_EQ(mine.data(mine.index(1, 4), Qt::ToolTipRole).toString(), mine.RowError(1));
    // Only rows with an error get a background colour.
    EXPECT_TRUE(mine.data(mine.index(1, 0), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(mine.data(mine.index(0, 0), Qt::BackgroundRole).isValid());
    EXPECT_EQ(mine.ErrorCount(), 1);
    // The TIME station sits on machine 2, so its address comes from all rows given to SetRows, not
    // just those shown.
    EXPECT_EQ(mine.TimeStationAddress(), QStringLiteral("10.0.0.2"));

    TStationGridModel every(TStationGridKind::AllClientMachines);
    // With no machine given, all four rows are kept.
    every.SetRows(all);
    ASSERT_EQ(every.rowCount(), 4);
    EXPECT_EQ(every.Headers(),
              (QStringList{QStringLiteral("Station ID"), QStringLiteral("Machine Name"),
                           QStringLiteral("Port"), QStringLiteral("IP Address"),
                           QStringLiteral("Type"), QStringLiteral("ID")}));
    QStringList row3;
    for (int c = 0; c < every.columnCount(); ++c)
        row3 << every.data(every.index(3, c)).toString();
    // Row 3 is TIME, so the order differs from the input; the Type column shows 0 because the
    // helper leaves the machine type at its default.
    EXPECT_EQ(row3.join(u'|'), QStringLiteral("TIME|PC2|1|10.0.0.2|0|2"));
    // Each B row names the other machine's B, so both count as errors.
    EXPECT_EQ(every.ErrorCount(), 2) << "both machines' B rows name the other";

    QTableWidget grid;
    // Copies the model's cells into the widget, with each row's error as the tooltip of its cells.
    StationGrid_Fill(&grid, every);
    ASSERT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.item(3, 1)->text(), QStringLiteral("PC2"));
    EXPECT_EQ(grid.item(1, 5)->toolTip(), every.RowError(1));
    EXPECT_TRUE(grid.item(3, 0)->toolTip().isEmpty());
    // Filling from an empty model clears the rows and hides the header.
    every.SetRows({});
    StationGrid_Fill(&grid, every);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_TRUE(grid.horizontalHeader()->isHidden()) << "an empty grid shows no header row";
}

TEST(StationGridModelTest, RowsFromASiteKeepTheirErrors) {
    QTemporaryDir dir;
    // Copies the site database so that the inserts and updates below do not change the shared one.
    ASSERT_TRUE(CopySiteTo(dir.path()));
    TdmSystem sys;
    sys.Database1.SetDatabase(dir.filePath(QStringLiteral("halvexdatav2.GDB")));
    TdmClientMachineInfo dm(sys);
    const int pc = MachineID_Get(dm, QStringLiteral("FRONT"), QStringLiteral("10.0.0.5"), 0);
    ASSERT_GT(pc, 0);
    {
        // The guard keeps the connection open only for these inserts, ending at the closing brace
        // before Load reads.
        const TConnectionGuard open(sys.Database1);
        // Written by an older program: longer than the encoder map's four-character key.
        sys.Database1.Exec(
            QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, "
                           "lngPort, lngInterfaceType) VALUES (:M, 'LOBBY01', 1, 1)"),
            {{QStringLiteral("M"), pc}});
        // FD1 on port 2 breaks no rule and serves as the error-free row beside LOBBY01.
        sys.Database1.Exec(QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, "
                                          "lngPort, lngInterfaceType) VALUES (:M, 'FD1', 2, 1)"),
                           {{QStringLiteral("M"), pc}});
    }
    TStationGridModel model(TStationGridKind::ThisStation);
    ASSERT_TRUE(model.Load(dm, pc)) << model.LoadError().toStdString();
    ASSERT_EQ(model.rowCount(), 2);
    // LOBBY01 comes first because of its lower port, 1 against 2.
    EXPECT_EQ(model.CellText(0, 0), QStringLiteral("LOBBY01"));
    EXPECT_EQ(model.RowError(0), QStringLiteral("Station ID LOBBY01 is longer than 4 characters!"));
    EXPECT_EQ(model.RowError(1), QString());

    // An empty number shows as an empty cell, not as 0.
    {
        const TConnectionGuard open(sys.Database1);
        // A NULL machine type must show as an empty Type cell rather than 0.
        sys.Database1.Exec(
            QStringLiteral(
                "UPDATE ClientMachine SET lngMachineType = NULL WHERE idxMachineID = :M"),
            {{QStringLiteral("M"), pc}});
    }
    TStationGridModel every(TStationGridKind::AllClientMachines);
    ASSERT_TRUE(every.Load(dm)) << every.LoadError().toStdString();
    int front = 0;
    // Counts FRONT's rows by the Machine Name column; both inserted stations must appear.
    for (int r = 0; r < every.rowCount(); ++r)
        if (every.CellText(r, 1) == QStringLiteral("FRONT")) {
            ++front;
            EXPECT_EQ(every.CellText(r, 4), QString()) << r;
            EXPECT_EQ(every.CellText(r, 5), QString::number(pc)) << r;
        }
    EXPECT_EQ(front, 2);

    // Pointing at a file that does not exist makes Load fail with error text set.
    sys.Database1.SetDatabase(dir.filePath(QStringLiteral("missing.GDB")));
    EXPECT_FALSE(model.Load(dm, pc));
    EXPECT_FALSE(model.LoadError().isEmpty());
    EXPECT_EQ(model.rowCount(), 2) << "a failed read keeps what the grid showed";
}

} // namespace
