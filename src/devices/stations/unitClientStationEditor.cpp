/*
 * TClientStationEditor holds a station's editable values and every rule about them. FillFields
 * loads the ClientMachine and ClientStation rows, or add-mode defaults, into Entry. Controls
 * derives from Entry which fields apply, and EntryValid checks Entry against its own rules and
 * against the other stations in the database. UpdateRecord then writes everything in one
 * transaction. Each refusal goes through refuse, which shows the text and keeps it in m_errorText.
 * Device_Test talks to the device at the entry's port or address. Free helpers normalise
 * addresses, list and delete stations, and start the external Quil configurator.
 */
#include "unitClientStationEditor.h"

#include "Errors.h"
#include "THalvexError.h"
#include "unitAuthorization.h"
#include "unitDeviceTransaction.h"
#include "unitPropertyConfigSettings.h"
#include "unitSharedSettings.h"
#include "unitStationRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <climits>

namespace {

// Message texts use CR LF as their line break.
const QString kCRLF = QStringLiteral("\r\n");

QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// "%0:s" is CR LF, "%1:s" and "%2:s" the values, as the texts are written.
QString fmt(QString text, const QString& a1 = {}, const QString& a2 = {}) {
    text.replace(QStringLiteral("%0:s"), kCRLF);
    text.replace(QStringLiteral("%1:s"), a1);
    text.replace(QStringLiteral("%2:s"), a2);
    return text;
}

// Callers append CR LF and the exception's text after this prefix.
QString errorOccurred(const QString& where) {
    return QStringLiteral("%1: An error occurred: ").arg(where);
}

// toInt sets value to 0 when the text does not read as a number, so callers must test the return
// value and not the value alone.
bool readsAsNumber(const QString& text, int& value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Two digits each for month, day and year, with no separators.
QString mmddyy(const TDateTime& d) {
    return d.ToQDateTime().toString(QStringLiteral("MMddyy"));
}

} // namespace

QString NormaliseIPAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return {};
    QStringList out;
    for (const QString& p : parts) {
        const QString t = p.trimmed();
        bool ok = false;
        const int n = t.toInt(&ok);
        if (!ok || t.isEmpty() || t.size() > 3 || n < 0 || n > 255 || t.startsWith(u'+') ||
            t.startsWith(u'-'))
            return {};
        out.append(QString::number(n));
    }
    return out.join(u'.');
}

// Only '-' separates parts, and each part must be one or two hex digits. "a-b-0c-DD-e-f" gives
// "0A-0B-0C-DD-0E-0F", while a colon-separated address or a three-digit part gives an empty
// string.
QString NormaliseMACAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(u'-');
    if (parts.size() != 6)
        return {};
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,2}$"));
    QStringList out;
    for (const QString& p : parts) {
        const QString t = p.trimmed();
        if (!hex.match(t).hasMatch())
            return {};
        out.append(t.rightJustified(2, u'0').toUpper());
    }
    return out.join(u'-');
}

// These kind numbers are the ones Device_Test compares with status.intDeviceKind. An unlisted kind
// keeps its number in the text, for example "Unknown (7)".
QString DeviceKindName(int kind) {
    switch (kind) {
    case 0:
        return QStringLiteral("Unknown");
    case 1:
        return QStringLiteral("Encoder");
    case 2:
        return QStringLiteral("LPI");
    case 3:
        return QStringLiteral("Quil Encoder");
    default:
        return QStringLiteral("Unknown (%1)").arg(kind);
    }
}

// Reads up to six bytes from offset 17 of the answer as hex pairs and prints each pair as two
// decimal digits, so "0A0B0C" gives "101112". A pair that is not hex prints "00", and a short
// answer yields fewer pairs.
QString SmartCardVersionText(const QByteArray& answer) {
    const QByteArray part = answer.mid(17, 6);
    QString out;
    for (int i = 0; i + 1 < part.size(); i += 2) {
        bool ok = false;
        const int v = part.mid(i, 2).toInt(&ok, 16);
        out += QStringLiteral("%1").arg(ok ? v : 0, 2, 10, QChar(u'0'));
    }
    return out;
}

// The original ID is trimmed and upper-cased, so later comparisons with database IDs, which are
// upper-cased the same way, match.
TClientStationEditor::TClientStationEditor(TdmClientMachineInfo& dm, QString serverAddress,
                                           int machineID, QString stationID, int machineType)
    : m_dm(dm), m_serverAddress(std::move(serverAddress)), m_machineID(machineID),
      m_originalStationID(stationID.trimmed().toUpper()), m_machineType(machineType) {}

// For example, "Network Station - Add Mode".
QString TClientStationEditor::Caption() const {
    return (NetworkStation() ? res("Network Station") : res("Client Station")) +
           QStringLiteral(" - ") + (AddMode() ? res("Add Mode") : res("Edit Mode"));
}

// Returning false lets callers refuse and stop in one statement.
bool TClientStationEditor::refuse(const QString& text) {
    m_errorText = text;
    UlmexMsgBox(QString(), QString(), text + kCRLF, false, 0, UlmexMB_ICONERROR);
    return false;
}

void TClientStationEditor::SetNetworkType(TNetworkType type) {
    Entry.NetworkType = type;
    // Datacard and Datacard RFID map to interface type 4; Standard and QUIL RFID map to 1.
    Entry.intInterfaceType =
        type == TNetworkType::Datacard || type == TNetworkType::DatacardRFID ? 4 : 1;
}

// OkEnabled starts true and is cleared only when the station row is missing, when an exception
// occurs, or when the machine row is missing and this is not a new network station. A missing
// machine does not stop the load.
bool TClientStationEditor::FillFields() {
    OkEnabled = true;
    m_errorText.clear();
    try {
        // The guard is held for the whole load, so every query below runs within its scope.
        const TConnectionGuard open(m_dm.Database1());
        const TRowSet machine = m_dm.qryClientMachine_ByMachineID(m_machineID);
        if (!machine.IsEmpty()) {
            ComputerName = machine.Str(0, QStringLiteral("strName")).toUpper();
            Entry.strIPAddr = machine.Str(0, QStringLiteral("strIPAddr"));
        } else if (AddMode() && NetworkStation()) {
            ComputerName = res("<New Entry>");
        } else {
            ComputerName = QStringLiteral("Machine ID %1 Not Found").arg(m_machineID);
            OkEnabled = false;
        }
        if (!AddMode()) {
            const TRowSet s = m_dm.qryClientStation_ByStationID(m_originalStationID, m_machineID);
            if (s.IsEmpty()) {
                OkEnabled = false;
                return refuse(res("Unable to find StationID Record:") + m_originalStationID);
            }
            Entry.strStationID = s.Str(0, QStringLiteral("strStationID")).trimmed();
            const int port = int(s.Int(0, QStringLiteral("lngPort")));
            m_originalPort = port;
            m_originalPortSet = true;
            Entry.intInterfaceType = int(s.Int(0, QStringLiteral("lngInterfaceType"), 1));
            Entry.strPort = QString::number(port);
            // A USB station stores its position as a negative port. Port -3 gives USB 3, -12 is
            // clamped to USB 8, and any port of 0 or more gives USB 1.
            if (Entry.intInterfaceType == 3)
                Entry.intUSBPosition = std::clamp(port < 0 ? -port : 1, 1, 8);
            Entry.strEncoderBaud = QString::number(s.Int(0, QStringLiteral("lngEncoder_Baud")));
            Entry.strLPIBaud = QString::number(s.Int(0, QStringLiteral("lngLPI_Baud")));
            Entry.strDeviceName = s.Str(0, QStringLiteral("strDeviceName"));
            Entry.idxKeyPrintLayoutID = int(s.Int(0, QStringLiteral("idxKeyPrintLayoutID")));
            Entry.bUSBConnection = s.Flag(0, QStringLiteral("bUSB_Port"));
            // Type 4 is told apart as Datacard or Datacard RFID by the machine's type; every other
            // type loads as Standard.
            if (Entry.intInterfaceType == 4)
                Entry.NetworkType = m_machineType == kMachineQuilEncoder
                                        ? TNetworkType::DatacardRFID
                                        : TNetworkType::Datacard;
            else
                Entry.NetworkType = TNetworkType::Standard;
        } else {
            Entry.intInterfaceType = 1;
            // A preset InitialInterfaceType of 1 to 3 skips the question. The question is asked
            // only when legacy encoders are not hidden and a callback is set, and any answer
            // outside 1 to 3 keeps type 1.
            if (!NetworkStation() && InitialInterfaceType >= 1 && InitialInterfaceType <= 3) {
                Entry.intInterfaceType = InitialInterfaceType;
            } else if (!NetworkStation() && !g_PropertyConfig().bHideLegacyEncoders &&
                       ChooseInterfaceType) {
                const int chosen = ChooseInterfaceType();
                if (chosen >= 1 && chosen <= 3)
                    Entry.intInterfaceType = chosen;
            }
            if (m_machineType == kMachineQuilEncoder)
                Entry.NetworkType = TNetworkType::QuilRFID;
            if (NetworkStation()) {
                Entry.strPort = QString::number(kNetworkStandardPort);
                const int dot = m_serverAddress.lastIndexOf(u'.');
                Entry.strIPAddr = dot >= 0 ? m_serverAddress.left(dot + 1) : QString();
            }
        }
        // A new printer station takes a port one below the lowest port on its machine. With ports
        // 5 and -2 it gets -3, and with no stations it gets -1.
        if (Entry.intInterfaceType == 2) {
            Entry.strPort = QStringLiteral("0");
            if (AddMode()) {
                const TRowSet all = m_dm.qryClientStation_Local(m_machineID);
                int lowest = INT_MAX;
                for (int i = 0; i < all.RowCount(); ++i)
                    lowest = std::min<int>(lowest, int(all.Int(i, QStringLiteral("lngPort"))));
                Entry.strPort = QString::number(lowest == INT_MAX ? -1 : lowest - 1);
            }
        }
        return OkEnabled;
    } catch (const std::exception& e) {
        OkEnabled = false;
        return refuse(errorOccurred(QStringLiteral("TfrmClientStationEdit.FillFields")) + kCRLF +
                      ExceptionText(e));
    }
}

// Examples: a local type 1 station shows the port, the bauds and the test button. A network
// Standard station shows the port, the network rows and Advanced. A network QUIL RFID station
// hides the port and the test button and shows Configure QUIL RFID.
TStationControls TClientStationEditor::Controls() const {
    TStationControls c;
    const int t = Entry.intInterfaceType;
    const bool quil = NetworkStation() && Entry.NetworkType == TNetworkType::QuilRFID;
    c.port = t == 1 && m_machineType != kMachineQuilEncoder && !quil;
    c.bauds = t == 1 && !NetworkStation();
    c.testEncoder = (t == 1 || t == 3) && !quil;
    c.printer = t == 2;
    c.usbList = t == 3;
    c.network = NetworkStation();
    c.datacardAllowed = g_bAllowDatacardCP60();
    c.configureQuil = quil;
    c.advanced = NetworkStation() && t != 4;
    return c;
}

// USB 2 is stored as port -2. The Datacard types use fixed ports, and any other type uses the port
// text, which gives 0 when it is not a number.
int TClientStationEditor::StoredPort() const {
    switch (Entry.intInterfaceType) {
    case 3:
        return -Entry.intUSBPosition;
    case 4:
        return Entry.NetworkType == TNetworkType::DatacardRFID ? kDatacardRFIDPort : kDatacardPort;
    default:
        return Entry.strPort.trimmed().toInt();
    }
}

void TClientStationEditor::SetAdvancedResult(const QString& macAddress, bool answered) {
    // A MAC address that does not normalise is stored empty, and the machine is then not renamed
    // to "QUIL <MAC>".
    m_macAddress = NormaliseMACAddress(macAddress);
    m_encoderAnswered = answered;
}

// Database exceptions raised while checking are shown as a refusal instead of leaving this method.
bool TClientStationEditor::EntryValid() {
    m_errorText.clear();
    try {
        return entryValid();
    } catch (const std::exception& e) {
        return refuse(errorOccurred(QStringLiteral("ClientStationEdit - EntryValid_b")) +
                      ExceptionText(e));
    }
}

// Field checks run first and need no database. Database lookups follow only for entries that pass
// them.
bool TClientStationEditor::entryValid() {
    const QString id = Entry.strStationID.trimmed().toUpper();
    int number = 0;
    if (id.isEmpty())
        return refuse(res("Station ID is a Required Field"));
    // An ID that reads as zero, such as "00", is refused; "A1" does not read as a number and
    // passes.
    if (readsAsNumber(id, number) && number == 0)
        return refuse(res("Station ID cannot be zero!"));
    if (id.size() > kStationIDMaxLength)
        return refuse(fmt(res("Station ID %1:s is longer than %2:s characters!"), id,
                          QString::number(kStationIDMaxLength)));
    const int type = Entry.intInterfaceType;
    // Only a type 1 station that is not QUIL RFID needs a port.
    if (type == 1 && Entry.NetworkType != TNetworkType::QuilRFID) {
        if (Entry.strPort.trimmed().isEmpty())
            return refuse(res("Port is a Required Field"));
        int port = 0;
        if (!readsAsNumber(Entry.strPort, port) || port < 1)
            return refuse(res("Port must be greater than 0!"));
        // A network port is 16 bits; a larger number would wrap to another port.
        if (port > kMaxStationPort)
            return refuse(PortTooLargeText());
    }
    // The window greys the Datacard choices out while the site does not allow them.
    if (type == 4 && !g_bAllowDatacardCP60())
        return refuse(res("Datacard encoders are not allowed at this site!"));
    const TConnectionGuard open(m_dm.Database1());
    if (NetworkStation()) {
        const QString address = NormaliseIPAddress(Entry.strIPAddr);
        if (address.isEmpty())
            return refuse(res("Invalid Format of Encoder IP Address!"));
        // A duplicate address is checked only when adding. An existing station's address cannot be
        // changed in the window.
        if (AddMode() && !m_dm.qryClientMachine_ByIPAddress(address).IsEmpty())
            return refuse(res("IP Address is already used by another encoder!"));
        if (type == 1 && Entry.strEncoderBaud.trimmed().isEmpty())
            return refuse(res("Encoder Baud is a Required Field"));
        if (type == 1 && Entry.strLPIBaud.trimmed().isEmpty())
            return refuse(res("LPI Baud is a Required Field"));
    }
    if (type == 2) {
        if (Entry.strDeviceName.trimmed().isEmpty())
            return refuse(res("Driver Name is a Required Field"));
        if (Entry.idxKeyPrintLayoutID <= 0)
            return refuse(res("Card Print Layout is a Required Field"));
        // The chosen layout must still exist in the database when OK is pressed.
        const QList<TPrintLayoutChoice> layouts = PrintLayouts();
        if (std::none_of(layouts.begin(), layouts.end(), [&](const TPrintLayoutChoice& l) {
                return l.idxKeyPrintLayoutID == Entry.idxKeyPrintLayoutID;
            }))
            return refuse(fmt(res("Card Print Layout %1:s does not exist!"),
                              QString::number(Entry.idxKeyPrintLayoutID)));
    }
    const int newPort = StoredPort();
    // A new network station has no machine yet, so it has no local stations to compare with.
    if (m_machineID > 0) {
        const TRowSet local = m_dm.qryClientStation_Local(m_machineID);
        for (int i = 0; i < local.RowCount(); ++i) {
            const QString rowID = local.Str(i, QStringLiteral("strStationID")).trimmed().toUpper();
            const int rowPort = int(local.Int(i, QStringLiteral("lngPort")));
            // The row being edited is not another station.
            if (!AddMode() &&
                (rowID == m_originalStationID || (m_originalPortSet && rowPort == m_originalPort)))
                continue;
            if (type == 1 && rowPort == newPort)
                return refuse(fmt(res("Port Number %s is already used"))
                                  .replace(QStringLiteral("%s"), QString::number(newPort)));
            if (rowID == id)
                return refuse(fmt(res("Station ID %1:s is already used by this machine"), id));
        }
    }
    // A match on another machine is refused unless that machine is a server. For a server, the
    // operator may move the ID; Yes, returned as 1, lets the check pass, and the DELETE at the
    // start of updateRecord then removes the server's row.
    const TRowSet all = m_dm.qryClientStation_All();
    for (int i = 0; i < all.RowCount(); ++i) {
        if (all.Str(i, QStringLiteral("strStationID")).trimmed().toUpper() != id ||
            int(all.Int(i, QStringLiteral("idxMachineID"))) == m_machineID)
            continue;
        const QString owner = all.Str(i, QStringLiteral("strName"));
        if (all.Int(i, QStringLiteral("lngMachineType")) != kMachineServer)
            return refuse(fmt(res("Station ID %1:s is already used by %2:s"), id, owner));
        const QString question =
            fmt(res("You may assign the Station ID to this machine, however, %0:sit will no longer "
                    "be assigned to %1:s.%0:s%0:sDo you wish to assign the Station ID to this "
                    "machine?"),
                owner);
        if (UlmexMsgBox(res("Confirm"), QString(), question, false, 0, UlmexMB_IconQuestion,
                        Ulmex_DefaultButton2, UlmexMB_YesNo) != 1) {
            // The question has already been shown, so the text is only stored and no second
            // message appears.
            m_errorText = question;
            return false;
        }
    }
    return true;
}

QString TClientStationEditor::machineNameForNetwork(int& kind) const {
    if (!m_macAddress.isEmpty()) {
        kind = kMachineQuilEncoder;
        return QStringLiteral("QUIL ") + m_macAddress;
    }
    kind = Entry.NetworkType == TNetworkType::DatacardRFID ? kMachineQuilEncoder
                                                           : kMachineNetworkEncoder;
    QString digits = NormaliseIPAddress(Entry.strIPAddr);
    digits.remove(u'.');
    return QStringLiteral("DEV") + digits;
}

// Like EntryValid, this turns exceptions into a refusal.
bool TClientStationEditor::UpdateRecord() {
    m_errorText.clear();
    try {
        return updateRecord();
    } catch (const std::exception& e) {
        return refuse(errorOccurred(QStringLiteral("TfrmClientStationEdit.UpdateRecord")) + kCRLF +
                      ExceptionText(e));
    }
}

bool TClientStationEditor::updateRecord() {
    const int type = Entry.intInterfaceType;
    const int port = StoredPort();
    // A type 1 port below 1 is refused again here, even though EntryValid already checks it.
    if (type == 1 && port < 1)
        return refuse(res("Port cannot less than 1!"));
    const QString id = Entry.strStationID.trimmed().toUpper();
    TFbConnection& db = m_dm.Database1();
    const TConnectionGuard open(db);

    int machineID = m_machineID;
    int machineKind = 0;
    const QString machineName = NetworkStation() ? machineNameForNetwork(machineKind) : QString();
    const QString address = NormaliseIPAddress(Entry.strIPAddr);
    // The next machine number is taken (and committed) before the station transaction starts.
    int newMachineID = 0;
    if (AddMode() && NetworkStation()) {
        // A new network station's machine name must be unused before a number is allocated for it.
        if (!m_dm.qryClientMachine_ByName(machineName).IsEmpty())
            return refuse(fmt(res("CANNOT ADD : %1:s already exists!"), machineName));
        newMachineID = TdmSystem::UpdateNextKeyValue_int(db, QStringLiteral("ClientMachine"));
        if (newMachineID <= 0)
            return refuse(errorOccurred(QStringLiteral("TfrmClientStationEdit.UpdateRecord")) +
                          kCRLF + res("No machine number could be allocated"));
    }

    TFbTransaction t(db);
    // This removes the station ID from every other machine, which is the takeover the operator
    // confirmed in EntryValid.
    t.Exec(QStringLiteral("DELETE FROM ClientStation WHERE UPPER(strStationID) = :ID AND "
                          "idxMachineID <> :M"),
           {{QStringLiteral("ID"), id}, {QStringLiteral("M"), machineID}});
    if (AddMode()) {
        if (NetworkStation()) {
            machineID = newMachineID;
            t.Exec(QStringLiteral("INSERT INTO ClientMachine (idxMachineID, strName, strIPAddr, "
                                  "lngMachineType) VALUES (:ID, :N, :IP, :K)"),
                   {{QStringLiteral("ID"), machineID},
                    {QStringLiteral("N"), machineName},
                    {QStringLiteral("IP"), address},
                    {QStringLiteral("K"), machineKind}});
        }
        // Only the key columns are inserted here. The shared UPDATE below fills the rest, finding
        // the new row by the new ID in add mode.
        t.Exec(QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID) VALUES (:M, "
                              ":ID)"),
               {{QStringLiteral("M"), machineID}, {QStringLiteral("ID"), id}});
    } else {
        const TRowSet row = t.Query(
            QStringLiteral("SELECT strStationID FROM ClientStation WHERE strStationID = "
                           ":ID AND idxMachineID = :M"),
            {{QStringLiteral("ID"), m_originalStationID}, {QStringLiteral("M"), machineID}});
        // The row is looked up again inside the transaction, so an edit of a station deleted
        // meanwhile is refused.
        if (row.IsEmpty())
            return refuse(res("CANNOT UPDATE : Unable to find StationID:") + m_originalStationID);
        if (NetworkStation()) {
            const TRowSet m =
                t.Query(QStringLiteral("SELECT strName, lngMachineType FROM ClientMachine WHERE "
                                       "idxMachineID = :M"),
                        {{QStringLiteral("M"), machineID}});
            // A rename happens only when Advanced supplied a MAC address and the name differs from
            // it.
            const bool renamed =
                !m_macAddress.isEmpty() && m.Str(0, QStringLiteral("strName")) != machineName;
            // The kind follows the encoder type chosen; only a machine the Advanced window
            // made a Quil encoder ("QUIL <MAC>") keeps its kind while the type stays Standard.
            const bool configuredQuil =
                m.Str(0, QStringLiteral("strName")).startsWith(QStringLiteral("QUIL "));
            // For example, a "QUIL ..." machine saved as type 1 with no new MAC address keeps its
            // kind, while switching it to type 4 writes the new kind.
            const bool rekinded = !m.IsEmpty() &&
                                  int(m.Int(0, QStringLiteral("lngMachineType"))) != machineKind &&
                                  (type == 4 || !m_macAddress.isEmpty() || !configuredQuil);
            if (renamed || rekinded) {
                // The clash check uses the name that will actually be written.
                const QString newName = renamed ? machineName : m.Str(0, QStringLiteral("strName"));
                const TRowSet clash = t.Query(
                    QStringLiteral("SELECT idxMachineID FROM ClientMachine WHERE strName = :N AND "
                                   "idxMachineID <> :M"),
                    {{QStringLiteral("N"), newName}, {QStringLiteral("M"), machineID}});
                if (!clash.IsEmpty())
                    return refuse(fmt(res("CANNOT ADD : %1:s already exists!"), newName));
                t.Exec(QStringLiteral("UPDATE ClientMachine SET strName = :N, lngMachineType = :K "
                                      "WHERE idxMachineID = :M"),
                       {{QStringLiteral("N"), newName},
                        {QStringLiteral("K"), machineKind},
                        {QStringLiteral("M"), machineID}});
            }
        }
    }
    // The USB flag is set for a local type 1 station with the checkbox ticked, or for any USB
    // station. It is stored as -1 or 0.
    const bool usb = (type == 1 && !NetworkStation() && Entry.bUSBConnection) || type == 3;
    // One UPDATE writes every column and renames the station to the new ID. The driver and layout
    // are cleared unless the station is a printer.
    t.Exec(QStringLiteral("UPDATE ClientStation SET idxMachineID = :M, lngPort = :P, strStationID "
                          "= :NEWID, lngEncoder_Baud = :EB, lngLPI_Baud = :LB, lngInterfaceType = "
                          ":T, strDeviceName = :D, idxKeyPrintLayoutID = :L, bUSB_Port = :U WHERE "
                          "strStationID = :ID AND idxMachineID = :M"),
           {{QStringLiteral("M"), machineID},
            {QStringLiteral("P"), port},
            {QStringLiteral("NEWID"), id},
            {QStringLiteral("EB"), Entry.strEncoderBaud.trimmed().toInt()},
            {QStringLiteral("LB"), Entry.strLPIBaud.trimmed().toInt()},
            {QStringLiteral("T"), type},
            {QStringLiteral("D"), type == 2 ? Entry.strDeviceName.trimmed() : QString()},
            {QStringLiteral("L"), type == 2 ? Entry.idxKeyPrintLayoutID : 0},
            {QStringLiteral("U"), usb ? -1 : 0},
            {QStringLiteral("ID"), AddMode() ? id : m_originalStationID}});
    t.Commit();
    // Once the machine exists, later calls work with it instead of adding another.
    // ClientStationEdit_Open reads the saved ID and port from the fields set below.
    m_machineID = machineID;
    SavedStationID = id;
    SavedPort = port;
    return true;
}

// A failure is reported and yields the layouts read up to that point, possibly none.
QList<TPrintLayoutChoice> TClientStationEditor::PrintLayouts() {
    QList<TPrintLayoutChoice> out;
    try {
        const TConnectionGuard open(m_dm.Database1());
        const TRowSet r = m_dm.Database1().Query(QStringLiteral(
            "SELECT idxKeyPrintLayoutID, strName FROM KeyPrintLayout ORDER BY strName"));
        for (int i = 0; i < r.RowCount(); ++i)
            out.append({int(r.Int(i, QStringLiteral("idxKeyPrintLayoutID"))),
                        r.Str(i, QStringLiteral("strName"))});
    } catch (const std::exception& e) {
        ErrorOccurred_Report(QStringLiteral("TfrmClientStationEdit.PrintLayouts"),
                             ExceptionText(e));
    }
    return out;
}

// A network station is reached directly at its address. A local one is opened as a serial or USB
// session with a status request. A USB station counts as found on any answer; otherwise the
// reported device kind must equal expectedKind.
TDeviceTestResult TClientStationEditor::Device_Test(const QString& address, int port, bool usb,
                                                    int expectedKind, int baud) {
    TDeviceTestResult r;
    const int type = Entry.intInterfaceType;
    QString place;
    // The place text ends every message, for example "port 5 using 9600 baud rate.".
    if (NetworkStation())
        place = QStringLiteral("port %1 at address %2.").arg(port).arg(address);
    else if (type == 3)
        place = QStringLiteral("port %1.").arg(port);
    else
        place = QStringLiteral("port %1 using %2 baud rate.").arg(port).arg(baud);
    const QString expectedName = DeviceKindName(expectedKind);
    const auto foundText = [&](const QString& kind) {
        return fmt(res("Device type \"%1:s\" found on %2:s"), kind, place);
    };
    THalvexError error;
    std::atomic<bool> escape{false};
    TDeviceSession session(error, escape);
    TDeviceCom com(1, nullptr, QStringLiteral("WhoCares"));
    try {
        QByteArray answer;
        TDeviceStatus status;
        if (NetworkStation()) {
            if (!com.ConnectDirect(address, port)) {
                r.text = res("Unable to connect to network device on ") + place;
                return r;
            }
            if (!com.StatusGet(status)) {
                com.Disconnect();
                r.text = res("Unable to perform DeviceTransaction on ") + place;
                return r;
            }
        } else {
            if (!session.ComInit(type, port, baud, usb)) {
                r.text = res("Unable to open ") + place;
                return r;
            }
            TDeviceTransactionData t;
            // USB stations use command 2 and all others use command 1.
            t.command = type == 3 ? 2 : 1;
            t.delaySecs = 4;
            t.expectedResponse = 0x32;
            if (!session.DeviceTransaction(type, t, answer)) {
                session.Link().ComClose();
                r.text = res("Unable to perform DeviceTransaction on ") + place;
                return r;
            }
            if (type == 3) {
                // The raw answer is shown after the found text.
                r.found = true;
                r.icon = UlmexMB_IconInformation;
                r.text = fmt(foundText(expectedName)) + kCRLF + QString::fromLatin1(answer);
                return r;
            }
            if (!DeviceStatusFill(answer, status)) {
                session.Link().ComClose();
                r.text = res("Unable to perform DeviceStatusRecordFill on ") + place;
                return r;
            }
        }
        // An encoder gets its communication, application and smart-card versions, read as dates.
        if (status.intDeviceKind == expectedKind && expectedKind == 1) {
            QString smart = res("Not Applicable");
            // Feature bit 3 (counting from 1) marks an encoder with a smart-card part.
            if (status.intFeatureWord & 0x4) {
                QByteArray e, t2, v, a, sc;
                bool ok = false;
                if (NetworkStation()) {
                    ok = com.Transaction(29, "25", e, t2, v, a, sc, 4);
                } else {
                    TDeviceTransactionData t;
                    t.command = 29;
                    t.data = "25";
                    t.delaySecs = 4;
                    t.expectedResponse = 0x42;
                    ok = session.DeviceTransaction(type, t, sc);
                }
                // A failed smart-card request shows "Unknown" instead of failing the test.
                smart = ok ? SmartCardVersionText(sc) : res("Unknown");
            }
            r.found = true;
            r.icon = UlmexMB_IconInformation;
            r.text = foundText(expectedName) + kCRLF + kCRLF + res("Communication Version:  ") +
                     mmddyy(status.datVersion1) + kCRLF + res("Application Version:  ") +
                     mmddyy(status.datVersion2) + kCRLF + res("SmartCard Version:  ") + smart;
        } else if (status.intDeviceKind == expectedKind && expectedKind == 3) {
            r.found = true;
            r.icon = UlmexMB_IconInformation;
            r.text = foundText(expectedName) + kCRLF + kCRLF + res("Communication Version:  ") +
                     status.strVersion1 + kCRLF + kCRLF + res("MAC Address") +
                     QStringLiteral(": ") + status.strMACAddress;
        } else {
            // A mismatch names both the kind expected and the kind found.
            r.icon = UlmexMB_IconExclamation;
            r.text = fmt(res("The desired device type \"%1:s\" was not found."), expectedName) +
                     kCRLF + foundText(DeviceKindName(status.intDeviceKind));
        }
    } catch (const std::exception& e) {
        r.found = false;
        r.icon = UlmexMB_ICONERROR;
        r.text = errorOccurred(QStringLiteral("TfrmMain.Device_Test")) + kCRLF + ExceptionText(e) +
                 kCRLF;
    }
    // Every path that reaches the end, including the exception path, closes both the network link
    // and the session.
    com.Disconnect();
    session.Link().ComClose();
    return r;
}

TDeviceTestResult TClientStationEditor::TestForEncoder() {
    const int type = Entry.intInterfaceType;
    // A USB station passes its USB position as the port. The test always expects kind 1, an
    // encoder.
    const int port = type == 3 ? Entry.intUSBPosition : Entry.strPort.trimmed().toInt();
    const TDeviceTestResult r =
        Device_Test(NormaliseIPAddress(Entry.strIPAddr), port, Entry.bUSBConnection, 1,
                    Entry.strEncoderBaud.trimmed().toInt());
    UlmexMsgBox(res("Device Test"), QString(), r.text, false, 30, r.icon);
    return r;
}

// The inner join leaves out stations whose machine row is missing. Rows are sorted by station ID,
// then by machine name.
QList<TStationListRow> StationList(TdmClientMachineInfo& dm) {
    QList<TStationListRow> out;
    const TConnectionGuard open(dm.Database1());
    const TRowSet r = dm.Database1().Query(
        QStringLiteral("SELECT s.*, m.strName, m.lngMachineType FROM ClientStation s JOIN "
                       "ClientMachine m ON m.idxMachineID = s.idxMachineID ORDER BY "
                       "s.strStationID, m.strName"));
    for (int i = 0; i < r.RowCount(); ++i) {
        TStationListRow row;
        row.strStationID = r.Str(i, QStringLiteral("strStationID")).trimmed();
        row.strName = r.Str(i, QStringLiteral("strName"));
        row.lngMachineType = int(r.Int(i, QStringLiteral("lngMachineType")));
        row.lngPort = int(r.Int(i, QStringLiteral("lngPort")));
        row.lngInterfaceType = int(r.Int(i, QStringLiteral("lngInterfaceType"), 1));
        row.lngEncoder_Baud = int(r.Int(i, QStringLiteral("lngEncoder_Baud")));
        row.strDeviceName = r.Str(i, QStringLiteral("strDeviceName"));
        row.idxMachineID = int(r.Int(i, QStringLiteral("idxMachineID")));
        out.append(row);
    }
    return out;
}

int StationDelete_int(TdmClientMachineInfo& dm, const QString& stationID) {
    const TConnectionGuard open(dm.Database1());
    // The match ignores case and covers every machine.
    return dm.Database1().Exec(
        QStringLiteral("DELETE FROM ClientStation WHERE UPPER(strStationID) = :ID"),
        {{QStringLiteral("ID"), stationID.trimmed().toUpper()}});
}

QString QuilConfigurator_Program() {
    // The program path is joined to the application path with no separator added.
    return g_strAppPath() + QStringLiteral("QuilEncoderConfigurator/IpEncoderSettings.exe");
}

// For example, user "ADMIN" with no language gives the user and password, then the server name,
// the service port, the database path in quotes and "/StationId=" with the ID.
QStringList QuilConfigurator_Arguments(const TConfiguratorLogon& logon, const QString& stationID) {
    QStringList a{QStringLiteral("/USERID_ULMEX=") + logon.strUserID,
                  QStringLiteral("/PASSWORD_ULMEX=") + logon.strPassword};
    if (!logon.strLangID.isEmpty())
        a.append(QStringLiteral("/LANGID_ULMEX=") + logon.strLangID);
    a.append(QStringLiteral("/FirebirdServerName=") + logon.strTimeAddress);
    a.append(QStringLiteral("/FirebirdRemoteServicePort=") + QString::number(logon.intServicePort));
    a.append(QStringLiteral("/FirebirdDatabaseLinkPath=\"") + logon.strDatabasePath + u'"');
    a.append(QStringLiteral("/StationId=") + stationID);
    return a;
}

bool QuilConfigurator_Launch(const QString& program, const QStringList& arguments) {
    // A missing program gets its own message before any start is attempted.
    if (!QFileInfo(program).isFile()) {
        UlmexMsgBox(QString(), QString(),
                    res("The network encoder configurator was not found:") + kCRLF + program, false,
                    0, UlmexMB_ICONERROR);
        return false;
    }
    // Started detached: the main thread never waits for it, so stations keep being served.
    if (!QProcess::startDetached(program, arguments)) {
        UlmexMsgBox(QString(), QString(),
                    res("The network encoder configurator could not be started:") + kCRLF + program,
                    false, 0, UlmexMB_ICONERROR);
        return false;
    }
    return true;
}

bool QuilConfigurator_Start(const TConfiguratorLogon& logon, const QString& stationID,
                            const QString& program) {
    // The logon check link is opened before the configurator starts.
    LogonCheckLink_Open();
    return QuilConfigurator_Launch(program, QuilConfigurator_Arguments(logon, stationID));
}

// The same text is used by entryValid and wherever else a port is checked against kMaxStationPort.
QString PortTooLargeText() {
    return fmt(res("Port must not be greater than %1:s!"), QString::number(kMaxStationPort));
}
