#pragma once
// The station editor's rules without widgets: loading a station into entry values, validating them
// with the editor's texts, saving them in one transaction and testing the station's encoder. The
// window TfrmClientStationEdit, vrq_admin and the tests all go through this class.

#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "unitDeviceCom.h"

#include <QList>
#include <QString>
#include <functional>

// The network encoder types of the "gbTCPIPType" group.
enum class TNetworkType { Standard = 0, Datacard = 1, DatacardRFID = 2, QuilRFID = 3 };

// Machine kinds (lngMachineType).
constexpr int kMachineServer = 0;
constexpr int kMachineNetworkEncoder = 1;
constexpr int kMachineQuilEncoder = 2;

// The encoder map key is four characters long even though the column holds fifteen.
constexpr int kStationIDMaxLength = 4;

constexpr int kDatacardPort = 9100;
constexpr int kDatacardRFIDPort = 19111;
constexpr int kNetworkStandardPort = 5264;
constexpr int kMaxStationPort = 65535;
// The refusal of a port beyond kMaxStationPort, for the window and vrq_admin alike.
QString PortTooLargeText();
constexpr int kQuilHostPort = 8264;

// The values the editor's controls hold.
struct TStationEntry {
    QString strStationID;   // UlmexEditStationID
    QString strPort;        // UlmexEditPort (interface type 1, network standard)
    int intUSBPosition = 1; // cboUSB: 1 = "USB 1" (interface type 3)
    QString strEncoderBaud = QStringLiteral("19200"); // cbEncoderBaud
    QString strLPIBaud = QStringLiteral("19200");     // cbLPIBaud
    int intInterfaceType = 1;
    QString strDeviceName;       // UlmexEditDriverName (interface type 2)
    int idxKeyPrintLayoutID = 0; // DBlcbCardPrintLayout (interface type 2)
    bool bUSBConnection = false; // chkUSBPort
    QString strIPAddr;           // mskIPAddr (network stations)
    TNetworkType NetworkType = TNetworkType::Standard;
};

// Which controls the window shows for the current entry.
struct TStationControls {
    bool port = false;
    bool bauds = false; // baud lists, "Test For LPI", "USB Connection"
    bool testEncoder = false;
    bool printer = false; // driver name, printer button, print layout
    bool usbList = false;
    bool network = false;         // address and network type group
    bool datacardAllowed = false; // "Datacard" and "Datacard RFID" enabled
    bool configureQuil = false;   // "Configure QUIL RFID"
    bool advanced = false;
};

// What Device_Test found; the text is what the "Device Test" box shows.
struct TDeviceTestResult {
    bool found = false;
    QString text;
    TUlmexIconType icon = UlmexMB_ICONERROR;
};

// A print layout as the layout list shows it.
struct TPrintLayoutChoice {
    int idxKeyPrintLayoutID = 0;
    QString strName;
};

// Dotted address with four numbers 0..255, normalised ("010.0.0.1" -> "10.0.0.1"); empty when
// the text is not one.
QString NormaliseIPAddress(const QString& text);
// "1-a-..." -> "01-0A-..."; empty when the text is not six hexadecimal pairs.
QString NormaliseMACAddress(const QString& text);
// "Unknown", "Encoder", "LPI", "Quil Encoder" or "Unknown (n)".
QString DeviceKindName(int kind);
// Characters 18 to 23 of a smart-card version answer, each hexadecimal pair as two decimals.
QString SmartCardVersionText(const QByteArray& answer);

class TClientStationEditor {
public:
    // serverAddress: the server's own address (the first of the main window's list);
    // stationID empty = add mode; machineType of the computer the station belongs to.
    TClientStationEditor(TdmClientMachineInfo& dm, QString serverAddress, int machineID,
                         QString stationID, int machineType);

    bool AddMode() const { return m_originalStationID.isEmpty(); }
    int MachineID() const { return m_machineID; }
    const QString& ServerAddress() const { return m_serverAddress; }
    int MachineType() const { return m_machineType; }
    bool NetworkStation() const { return m_machineType != kMachineServer; }
    // "Client Station - Add Mode", "Network Station - Edit Mode", ...
    QString Caption() const;

    // Loads the machine and station rows into Entry; false (OK disabled, text reported) when
    // they cannot be read.
    bool FillFields();
    // Asked in add mode on a server computer unless bHideLegacyEncoders is on: the chosen
    // interface type (1..3), 0 to keep the default.
    std::function<int()> ChooseInterfaceType;
    // Add mode on a server computer: the interface type already chosen (1..3), not asked.
    int InitialInterfaceType = 0;

    // The first failing rule's text is reported and kept in ErrorText(); a question about a
    // station ID of a server computer goes through the message box (yes = 1).
    bool EntryValid();
    // Saves the entry in one transaction, rolled back on any failure.
    bool UpdateRecord();

    TStationControls Controls() const;
    // Port as it will be stored (type 3: -position, type 4: the Datacard port).
    int StoredPort() const;
    // Sets the network type and the interface type that goes with it.
    void SetNetworkType(TNetworkType type);

    // The network encoder window's outcome ("Advanced"): the MAC address of a Quil encoder that
    // accepted a configuration, and whether the encoder answered.
    void SetAdvancedResult(const QString& macAddress, bool answered);
    const QString& AdvancedMACAddress() const { return m_macAddress; }

    // The encoder test of the station's type; the "Device Test" box is not shown.
    TDeviceTestResult Device_Test(const QString& address, int port, bool usb, int expectedKind,
                                  int baud);
    // The test of the current entry ("Test For Encoder"), shown in the "Device Test" box that
    // closes itself after 30 s.
    TDeviceTestResult TestForEncoder();

    // Print layouts for the layout list, by name.
    QList<TPrintLayoutChoice> PrintLayouts();

    TStationEntry Entry;
    QString ComputerName;
    bool OkEnabled = true;
    const QString& ErrorText() const { return m_errorText; }
    // Filled by UpdateRecord.
    QString SavedStationID;
    int SavedPort = 0;

private:
    bool refuse(const QString& text);
    bool entryValid();
    bool updateRecord();
    QString machineNameForNetwork(int& kind) const;

    TdmClientMachineInfo& m_dm;
    QString m_serverAddress;
    int m_machineID;
    QString m_originalStationID;
    int m_machineType;
    bool m_originalPortSet = false;
    int m_originalPort = 0;
    QString m_errorText;
    QString m_macAddress;
    bool m_encoderAnswered = false;
};

// What the maker's configurator of Quil RFID encoders is started with.
struct TConfiguratorLogon {
    QString strUserID;
    QString strPassword;
    QString strLangID;      // left out when empty
    QString strTimeAddress; // strIPAddr of the computer of station "TIME"
    int intServicePort = 3050;
    QString strDatabasePath;
};
// "QuilEncoderConfigurator/IpEncoderSettings.exe" below the program folder.
QString QuilConfigurator_Program();
QStringList QuilConfigurator_Arguments(const TConfiguratorLogon& logon, const QString& stationID);
// Starts the program without waiting for it; a missing program file is said in a box instead.
bool QuilConfigurator_Launch(const QString& program, const QStringList& arguments);
// "Configure QUIL RFID": links station "TIME" with COMLINK, which becomes the process's
// logon-check link until log-off, then launches the configurator.
bool QuilConfigurator_Start(const TConfiguratorLogon& logon, const QString& stationID,
                            const QString& program = QuilConfigurator_Program());

// One row of the station listing: station id, machine name, machine type, port as stored,
// interface type, encoder baud, device name.
struct TStationListRow {
    QString strStationID, strName;
    int lngMachineType = 0, lngPort = 0, lngInterfaceType = 1, lngEncoder_Baud = 0;
    QString strDeviceName;
    int idxMachineID = 0;
};
QList<TStationListRow> StationList(TdmClientMachineInfo& dm);
// Deletes the rows of a station id; the number deleted.
int StationDelete_int(TdmClientMachineInfo& dm, const QString& stationID);
