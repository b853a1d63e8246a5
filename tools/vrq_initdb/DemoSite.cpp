#include "DemoSite.h"

#include "dmodSystem.h"
#include "unitPrinterOutput.h"
#include "unitUtils.h"

TDemoSiteResult SeedDemoSite(TFbConnection& db) {
    TDemoSiteResult r;
    r.machineName = ComputerName_str();
    db.Exec(QStringLiteral("UPDATE PropertyConfig SET bHideLegacyEncoders = 0"));
    // UpdateNextKeyValue_int hands out the next ClientMachine key. A value of 0 or less counts as
    // a failed allocation and stops the seeding with an exception.
    const int machine = TdmSystem::UpdateNextKeyValue_int(db, QStringLiteral("ClientMachine"));
    if (machine <= 0)
        throw EUlmex(QStringLiteral("no machine number could be allocated"));
    db.Exec(QStringLiteral("INSERT INTO ClientMachine (idxMachineID, strName, strIPAddr, "
                           "lngMachineType) VALUES (:M, :N, '127.0.0.1', 0)"),
            {{QStringLiteral("M"), machine}, {QStringLiteral("N"), r.machineName}});
    db.Exec(QStringLiteral("INSERT INTO KeyPrintLayout (idxKeyPrintLayoutID, strName, "
                           "lngOrientation) VALUES (1, 'Demo guest card', 1)"));
    // These VALUES lists are positional, so they depend on KeyPrintFieldDef's column order; both
    // fields belong to layout 1.
    db.Exec(QStringLiteral("INSERT INTO KeyPrintFieldDef VALUES (1, 1, 'DejaVu Sans', 0, 1, 14, "
                           "1, 150, 150)"));
    db.Exec(QStringLiteral("INSERT INTO KeyPrintFieldDef VALUES (1, 2, 'DejaVu Sans', 0, 1, 10, "
                           "0, 150, 400)"));
    // Each station belongs to this machine and gets 19200 baud for both encoder and LPI; the other
    // values are stored as passed.
    const auto station = [&](const char* id, int port, int type, int usb, const QString& device,
                             int layout) {
        db.Exec(QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, lngPort, "
                               "lngEncoder_Baud, lngLPI_Baud, lngInterfaceType, strDeviceName, "
                               "idxKeyPrintLayoutID, bUSB_Port) VALUES (:M, :ID, :P, 19200, "
                               "19200, :T, :D, :L, :U)"),
                {{QStringLiteral("M"), machine},
                 {QStringLiteral("ID"), QString::fromLatin1(id)},
                 {QStringLiteral("P"), port},
                 {QStringLiteral("T"), type},
                 {QStringLiteral("D"), device},
                 {QStringLiteral("L"), layout},
                 {QStringLiteral("U"), usb}});
    };
    station("D1", 1, 1, 0, QString(), 0);
    station("D3", -1, 3, -1, QString(), 0);
    // Only the first installed printer is used. D2 alone links to layout 1 inserted above, while
    // D1 and D3 pass 0.
    const QList<TInstalledPrinter> printers = InstalledPrinters();
    if (!printers.isEmpty()) {
        r.printerQueue = printers.first().name;
        station("D2", -2, 2, 0, r.printerQueue, 1);
    }
    return r;
}
