#pragma once
// The station editor window and its two small dialogs. They only copy values between their
// controls and TClientStationEditor; every rule lives there.

#include "formBase.h"
#include "unitClientStationEditor.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class TUlmexEdit;

// A field the operator cannot change should not look like one that waits for input.
void SetReadOnlyLook(QLineEdit* edit, bool readOnly);

// What the editor hands back when it closes.
struct TStationEditOutcome {
    bool accepted = false;
    QString strStationID;
    int lngPort = 0;
    bool idleClosed = false;
};

// Opens the editor modally for one station of a computer (stationID empty = add mode). This is
// the routine the main window calls for its station lists.
TStationEditOutcome
ClientStationEdit_Open(QWidget* parent, TdmClientMachineInfo& dm, const QString& serverAddress,
                       int machineID, const QString& stationID, int machineType,
                       std::function<void(const QString& stationID)> configuratorLaunch = {});

class TfrmClientStationEdit : public TfrmBaseEdit {
    Q_OBJECT
public:
    TfrmClientStationEdit(TClientStationEditor& editor, QWidget* parent = nullptr);

    // Runs FillFields and shows its values (the window opens with OK disabled on failure).
    void Load();
    // Shows the editor's current entry without reading the database.
    void ShowEntry();
    // The layout list's choices (Load reads them from the database).
    void SetPrintLayouts(const QList<TPrintLayoutChoice>& layouts) { m_layouts = layouts; }
    bool IdleClosed() const { return m_idleClosed; }
    // "Configure QUIL RFID": the main window links station "TIME" and starts the configurator
    // with the operator's logon (QuilConfigurator_Arguments / QuilConfigurator_Launch).
    std::function<void(const QString& stationID)> ConfiguratorLaunch;

    QLineEdit* editComputerName;
    TUlmexEdit* UlmexEditStationID;
    TUlmexEdit* UlmexEditPort;
    QComboBox* cboUSB;
    QComboBox* cbEncoderBaud;
    QComboBox* cbLPIBaud;
    TUlmexEdit* UlmexEditDriverName;
    TUlmexBitBtn* btnPrinters;
    QComboBox* DBlcbCardPrintLayout;
    QCheckBox* chkUSBPort;
    QLineEdit* mskIPAddr;
    QGroupBox* gbTCPIPType;
    QRadioButton* rbStandard;
    QRadioButton* rbDatacard;
    QRadioButton* rbDatacardRFID;
    QRadioButton* rbQuilRFID;
    TUlmexBitBtn* btnTestEncoder;
    TUlmexBitBtn* btnTestLPI;
    TUlmexBitBtn* btnAdvanced;
    TUlmexBitBtn* btnConfigQuil;

protected:
    void UlmexETimer1Timer() override;
    void showEvent(QShowEvent* event) override;

private:
    void toEntry();
    void showControls();
    void okClicked();
    void testClicked();
    void advancedClicked();
    void printersClicked();
    void networkTypeClicked();
    void withIdleTimerStopped(const std::function<void()>& fn);

    TClientStationEditor& m_editor;
    QList<TPrintLayoutChoice> m_layouts;
    QLabel* m_portLabel;
    QLabel* m_usbLabel;
    QLabel* m_encoderBaudLabel;
    QLabel* m_lpiBaudLabel;
    QLabel* m_driverLabel;
    QLabel* m_layoutLabel;
    QLabel* m_ipLabel;
    bool m_idleClosed = false;
};

// "Select The Encoder Type": 1 "Halvex Encoder", 2 "Fargo Printer Encoder", 3 "Halvex
// Proximity Encoder"; 0 when cancelled.
class TfrmInterfaceType : public TfrmBaseEdit {
    Q_OBJECT
public:
    explicit TfrmInterfaceType(QWidget* parent = nullptr);
    int Chosen() const;
    QListWidget* lstTypes;
    static int Ask(QWidget* parent);
};

// "Available Printers": the CUPS destinations; OK with a selection gives the printer's name.
class TfrmPrinters : public TfrmBaseEdit {
    Q_OBJECT
public:
    explicit TfrmPrinters(const QStringList& printers, QWidget* parent = nullptr);
    QString Chosen() const;
    QListWidget* lstPrinters;
    static QString Ask(QWidget* parent);
};

// The address TfrmIP_Select returns: the clicked one when OK was pressed and it differs from the
// current one, otherwise empty.
QString IPSelect_Result(const QString& current, const QString& clicked, bool ok);

// "Select IP Address": the current address and the others of a comma-separated list.
class TfrmIP_Select : public TfrmBaseEdit {
    Q_OBJECT
public:
    TfrmIP_Select(const QString& current, const QString& addresses, QWidget* parent = nullptr);
    QLineEdit* edtCurrent;
    QListWidget* lstAddresses;
    QString Result() const;
    static QString Ask(QWidget* parent, const QString& current, const QString& addresses);

private:
    QString m_current;
};
