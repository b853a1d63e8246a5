/*
 * Carries out the station and layout verbs through TClientStationEditor, so the window's rules
 * decide. Save first checks option values without the database. It then finds the station's
 * machine row, or this computer's row for a new station, lets the editor load its fields, overlays
 * the given options, and leaves validation and the write to the editor. The list functions flatten
 * database lists into string rows that the List variants write TAB-separated. Test loads a station
 * as Save does for an edit and runs the editor's device test; a printer station gets its print
 * queue state instead.
 */
#include "unitStationAdmin.h"

#include "Errors.h"
#include "unitClientStationEditor.h"
#include "unitContactlessSite.h"
#include "unitIPEncoderExchange.h"
#include "unitKeyPrintLayoutDB.h"
#include "unitPrinterOutput.h"
#include "unitPropertyConfigSettings.h"
#include "unitSharedStuff.h"
#include "unitStationRegistry.h"
#include "unitUtils.h"

namespace {

struct TFoundStation {
    int machineID = 0;
    int machineType = 0;
};

// The machine the station belongs to: this computer's row when it has the station, else the
// first row holding it.
std::optional<TFoundStation> findStation(TdmClientMachineInfo& dm, const QString& id,
                                         int thisMachine) {
    std::optional<TFoundStation> found;
    for (const TStationListRow& r : StationList(dm)) {
        if (r.strStationID.compare(id, Qt::CaseInsensitive) != 0)
            continue;
        // Example: rows for the ID on machines 7 then 3, with thisMachine 3. Machine 7 is taken
        // first and then replaced by 3; a later row of any other machine never replaces an earlier
        // one.
        if (!found || r.idxMachineID == thisMachine)
            found = TFoundStation{r.idxMachineID, r.lngMachineType};
    }
    return found;
}

// Exact lowercase match only: "Standard" is refused.
std::optional<TNetworkType> networkType(const QString& name) {
    if (name == QLatin1String("standard"))
        return TNetworkType::Standard;
    if (name == QLatin1String("datacard"))
        return TNetworkType::Datacard;
    if (name == QLatin1String("datacard-rfid"))
        return TNetworkType::DatacardRFID;
    return std::nullopt;
}

// Only options that were given overwrite the entry. StationAdmin_Save refuses an unknown --network
// name before calling this, so networkType yields a value here.
void apply(TClientStationEditor& ed, const TStationAdminOptions& o) {
    TStationEntry& e = ed.Entry;
    if (o.type)
        e.intInterfaceType = *o.type;
    if (o.port)
        e.strPort = QString::number(*o.port);
    if (o.baud)
        e.strEncoderBaud = QString::number(*o.baud);
    if (o.lpiBaud)
        e.strLPIBaud = QString::number(*o.lpiBaud);
    if (o.usb)
        e.bUSBConnection = *o.usb;
    if (o.printer)
        e.strDeviceName = *o.printer;
    if (o.layout)
        e.idxKeyPrintLayoutID = *o.layout;
    if (o.usbPosition)
        e.intUSBPosition = *o.usbPosition;
    if (o.ip)
        e.strIPAddr = *o.ip;
    if (o.network)
        ed.SetNetworkType(*networkType(*o.network));
}

// The first option given for a control the window disables for the station's kind; empty when
// every option applies.
QString optionNotApplying(const TClientStationEditor& ed, const TStationAdminOptions& o) {
    // Checked after apply, so a --type given in the same call decides which controls count as
    // enabled. The order of the table decides which option name is reported when several do not
    // apply.
    const TStationControls c = ed.Controls();
    const std::pair<bool, const char*> rows[] = {
        {o.port.has_value() && !c.port, "--port"},
        {o.baud.has_value() && !c.bauds, "--baud"},
        {o.lpiBaud.has_value() && !c.bauds, "--lpi-baud"},
        {o.usb.has_value() && !c.bauds, "--usb"},
        {o.printer.has_value() && !c.printer, "--printer"},
        {o.layout.has_value() && !c.printer, "--layout"},
        {o.usbPosition.has_value() && !c.usbList, "--usb-position"},
        {o.ip.has_value() && !c.network, "--ip"},
        {o.network.has_value() && !c.network, "--network"},
    };
    for (const auto& [given, name] : rows)
        if (given)
            return QLatin1String(name) +
                   QStringLiteral(" does not apply to a station of interface type %1%2")
                       .arg(ed.Entry.intInterfaceType)
                       .arg(c.network ? QStringLiteral(" on the network") : QString());
    return {};
}

} // namespace

int StationAdmin_Save(TdmClientMachineInfo& dm, const QString& stationID,
                      const TStationAdminOptions& o, bool add, QString& err) {
    // Usage checks run before the database is touched and give exit 2. Only a port above
    // kMaxStationPort uses the window's text and exit 1.
    if (o.network && !networkType(*o.network)) {
        err = QStringLiteral("--network takes standard, datacard or datacard-rfid");
        return 2;
    }
    if (o.type && (*o.type < 1 || *o.type > 3)) {
        err = QStringLiteral("--type takes 1, 2 or 3");
        return 2;
    }
    if (o.port && *o.port < 1) {
        err = QStringLiteral("--port takes 1 to %1").arg(kMaxStationPort);
        return 2;
    }
    // The window's own refusal, with its text.
    if (o.port && *o.port > kMaxStationPort) {
        err = PortTooLargeText();
        return 1;
    }
    // --ip with a --type other than 1 is refused here; --ip without --type leaves the interface
    // type at the editor's default of 1 below.
    if (o.ip && o.type && *o.type != 1) {
        err = QStringLiteral("--ip does not apply to --type %1: a network station is type 1")
                  .arg(*o.type);
        return 2;
    }
    if (o.usbPosition && (*o.usbPosition < 1 || *o.usbPosition > 8)) {
        err = QStringLiteral("--usb-position takes 1 to 8");
        return 2;
    }
    try {
        const TConnectionGuard open(dm.Database1());
        const QString id = stationID.trimmed().toUpper();
        // Only "add" with --ip makes a network encoder station, on machine 0 of kind
        // kMachineNetworkEncoder. An edit always locates the station through findStation.
        const bool network = add ? o.ip.has_value() : false;
        int machineID = 0;
        int machineType = network ? kMachineNetworkEncoder : kMachineServer;
        QString editID;
        if (!network) {
            // This computer's server row is read or created; a new station goes there, and an edit
            // uses it only to prefer this computer's copy of the ID.
            const int here = MachineID_Get(dm, ComputerName_str(), QString(), kMachineServer);
            if (here <= 0) {
                err = QStringLiteral("this computer's machine row could not be read or created");
                return 3;
            }
            machineID = here;
            if (!add) {
                const std::optional<TFoundStation> f = findStation(dm, id, here);
                if (!f) {
                    err = QStringLiteral("no station ") + id;
                    return 1;
                }
                machineID = f->machineID;
                machineType = f->machineType;
                editID = id;
            }
        }
        TClientStationEditor ed(dm, FirstLocalIPv4Address(), machineID, editID, machineType);
        // With no --type, 1 is used.
        ed.InitialInterfaceType = o.type.value_or(1);
        if (!ed.FillFields())
            return 1;
        if (add)
            ed.Entry.strStationID = id;
        apply(ed, o);
        // The window's greyed-out controls: an option for one of them does not apply here.
        if (const QString unused = optionNotApplying(ed, o); !unused.isEmpty()) {
            err = unused;
            return 2;
        }
        // On a refusal here err stays empty; the editor reports its own text.
        if (!ed.EntryValid())
            return 1;
        return ed.UpdateRecord() ? 0 : 1;
    } catch (const std::exception& e) {
        err = ExceptionText(e);
        return 3;
    }
}

int StationAdmin_Delete(TdmClientMachineInfo& dm, const QString& stationID, QString& err) {
    try {
        // A count of 0 deleted rows means no such station: exit 1.
        if (StationDelete_int(dm, stationID) > 0)
            return 0;
        err = QStringLiteral("no station ") + stationID.trimmed().toUpper();
        return 1;
    } catch (const std::exception& e) {
        err = ExceptionText(e);
        return 3;
    }
}

QStringList StationAdmin_Header() {
    return {QStringLiteral("station"), QStringLiteral("computer"), QStringLiteral("kind"),
            QStringLiteral("port"),    QStringLiteral("type"),     QStringLiteral("baud"),
            QStringLiteral("printer")};
}

QList<QStringList> StationAdmin_Rows(TdmClientMachineInfo& dm) {
    QList<QStringList> rows;
    // The "kind" column is the machine type number, and the others are the stored numbers as they
    // are.
    for (const TStationListRow& r : StationList(dm))
        rows << QStringList{r.strStationID,
                            r.strName,
                            QString::number(r.lngMachineType),
                            QString::number(r.lngPort),
                            QString::number(r.lngInterfaceType),
                            QString::number(r.lngEncoder_Baud),
                            r.strDeviceName};
    return rows;
}

int StationAdmin_List(TdmClientMachineInfo& dm, QTextStream& out) {
    for (const QStringList& row : StationAdmin_Rows(dm))
        out << row.join(u'\t') << '\n';
    return 0;
}

int StationAdmin_Test(TdmClientMachineInfo& dm, const QString& stationID, QTextStream& out,
                      QString& err) {
    const std::optional<TFoundStation> f =
        findStation(dm, stationID.trimmed().toUpper(),
                    MachineID_Get(dm, ComputerName_str(), QString(), kMachineServer));
    if (!f) {
        err = QStringLiteral("no station ") + stationID.trimmed().toUpper();
        return 1;
    }
    TClientStationEditor ed(dm, QString(), f->machineID, stationID, f->machineType);
    if (!ed.FillFields())
        return 1;
    const TStationEntry& e = ed.Entry;
    // The window offers no test for a printer station; what can be said is whether its CUPS
    // queue is there and ready.
    if (e.intInterfaceType == 2) {
        err = QStringLiteral("Station %1 is a printer station: there is no device test for "
                             "printers")
                  .arg(stationID.trimmed().toUpper());
        QString queue, why;
        const QString state = PrinterQueueState_str(e.strDeviceName, &queue, &why);
        out << QStringLiteral("Printer \"%1\": ").arg(e.strDeviceName)
            << (state.isEmpty() ? why : QStringLiteral("queue %1 %2").arg(queue, state)) << '\n';
        return 1;
    }
    // The reader needs the site's card layout and keys, as the server loads them.
    if (e.intInterfaceType == 3 && GlobalRFID_LayoutInfo_Get(dm.Database1()))
        ContactlessSettings_Load(g_Attach().LinkPath);
    // Readers of type 3 are addressed by USB position, others by the stored port; a port that is
    // not a number gives 0.
    const int port = e.intInterfaceType == 3 ? e.intUSBPosition : e.strPort.toInt();
    const TDeviceTestResult r = ed.Device_Test(NormaliseIPAddress(e.strIPAddr), port,
                                               e.bUSBConnection, 1, e.strEncoderBaud.toInt());
    out << r.text << '\n';
    return r.found ? 0 : 1;
}

QStringList LayoutAdmin_Header() {
    return {QStringLiteral("layout"), QStringLiteral("name"), QStringLiteral("orientation"),
            QStringLiteral("fields")};
}

QList<QStringList> LayoutAdmin_Rows(TdmKeyPrintLayout& dm) {
    QList<QStringList> rows;
    for (const TKeyPrintLayoutListRow& r : KeyPrintLayoutList(dm))
        rows << QStringList{QString::number(r.idxKeyPrintLayoutID), r.strName,
                            QString::number(r.lngOrientation), QString::number(r.intFieldCount)};
    return rows;
}

int LayoutAdmin_List(TdmKeyPrintLayout& dm, QTextStream& out) {
    for (const QStringList& row : LayoutAdmin_Rows(dm))
        out << row.join(u'\t') << '\n';
    return 0;
}

int LayoutAdmin_Show(TdmKeyPrintLayout& dm, int layoutID, QTextStream& out, QString& err) {
    TKeyPrintLayoutStoreDB store(dm);
    const QByteArray text = LayoutTextForStation(&store, layoutID, err);
    // err must come in empty: any text in it afterwards counts as failure.
    if (!err.isEmpty())
        return 1;
    out << QString::fromLatin1(text) << '\n';
    return 0;
}
