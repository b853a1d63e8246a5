/*
 * Builds the station editor window and three small pick-list dialogs: one for interface type, one
 * for printers and one for IP addresses. The window never edits the database itself. ShowEntry
 * copies a TClientStationEditor's Entry into the controls, toEntry copies them back before every
 * action, and showControls asks the editor which rows apply. ClientStationEdit_Open joins the
 * editor to the window, calls Load before exec and returns the saved ID and port. An idle timer
 * closes the window once it expires, and the timer is paused while an encoder test or the Advanced
 * window runs.
 */
#include "formClientStationEdit.h"

#include "UlmexEdit.h"
#include "formIPEncoderConfig.h"
#include "unitPrinterOutput.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Every text of these windows is translated under the one "Resource" context.
QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// The base window keeps its OK and Cancel buttons in the bottom 45 pixels.
QVBoxLayout* bodyLayout(QWidget* form) {
    auto* v = new QVBoxLayout(form);
    v->setContentsMargins(10, 10, 10, 45);
    return v;
}

// Selects the item whose text matches exactly. A value that is not in the list, such as a stored
// baud of 4800, is passed to setEditText and does not change the selection.
void setComboText(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    if (i >= 0)
        box->setCurrentIndex(i);
    else
        box->setEditText(text);
}

} // namespace

// Only the Base role of a copy of the widget's palette changes. A read-only field gets the Window
// colour and an editable one gets the normal Base colour, so a call with false undoes a call with
// true.
void SetReadOnlyLook(QLineEdit* edit, bool readOnly) {
    edit->setReadOnly(readOnly);
    QPalette p = edit->palette();
    const QPalette base = QApplication::palette(edit);
    p.setColor(QPalette::Base,
               readOnly ? base.color(QPalette::Window) : base.color(QPalette::Base));
    edit->setPalette(p);
}

// The editor and the form are both locals, and the form holds a reference to the editor. The form
// is declared second, so it is destroyed first and never outlives the editor. The
// ChooseInterfaceType callback lets FillFields ask for an interface type with TfrmInterfaceType
// while Load runs in add mode.
TStationEditOutcome ClientStationEdit_Open(QWidget* parent, TdmClientMachineInfo& dm,
                                           const QString& serverAddress, int machineID,
                                           const QString& stationID, int machineType,
                                           std::function<void(const QString&)> configuratorLaunch) {
    TClientStationEditor editor(dm, serverAddress, machineID, stationID, machineType);
    editor.ChooseInterfaceType = [parent] { return TfrmInterfaceType::Ask(parent); };
    TfrmClientStationEdit form(editor, parent);
    form.ConfiguratorLaunch = std::move(configuratorLaunch);
    // Load has to run before exec so the window opens showing the record and with OK set from
    // OkEnabled.
    form.Load();
    TStationEditOutcome out;
    // The Configure QUIL RFID button also ends the dialog with Accepted, but it does not call
    // UpdateRecord. SavedStationID and SavedPort are written only by a successful UpdateRecord.
    out.accepted = form.exec() == QDialog::Accepted;
    out.idleClosed = form.IdleClosed();
    out.strStationID = editor.SavedStationID;
    out.lngPort = editor.SavedPort;
    return out;
}

TfrmClientStationEdit::TfrmClientStationEdit(TClientStationEditor& editor, QWidget* parent)
    : TfrmBaseEdit(parent), m_editor(editor) {
    setObjectName(QStringLiteral("frmClientStationEdit"));
    setWindowTitle(res("Station Edit"));
    // The window may stay idle for up to 120 seconds.
    UlmexETimer1->SetSnoozeSecs(120);
    // OK has no modal result of its own. okClicked closes the window with Accepted only after
    // EntryValid passes and UpdateRecord has run.
    btnOK->SetModalResult(mrNone);
    connect(btnOK, &QPushButton::clicked, this, &TfrmClientStationEdit::okClicked);

    auto* v = bodyLayout(this);
    auto* form = new QFormLayout;
    v->addLayout(form);
    editComputerName = new QLineEdit(this);
    editComputerName->setObjectName(QStringLiteral("editComputerName"));
    SetReadOnlyLook(editComputerName, true);
    form->addRow(res("Computer Name"), editComputerName);
    m_ipLabel = new QLabel(res("Encoder IP Address"), this);
    mskIPAddr = new QLineEdit(this);
    mskIPAddr->setObjectName(QStringLiteral("mskIPAddr"));
    // 15 characters fit the longest dotted IPv4 address, 255.255.255.255.
    mskIPAddr->setMaxLength(15);
    form->addRow(m_ipLabel, mskIPAddr);
    UlmexEditStationID = new TUlmexEdit(this);
    UlmexEditStationID->setObjectName(QStringLiteral("UlmexEditStationID"));
    UlmexEditStationID->setMaxLength(15);
    // textEdited is not emitted by setText, so upper-casing inside the handler cannot call itself
    // again.
    connect(UlmexEditStationID, &QLineEdit::textEdited, this,
            [this](const QString& t) { UlmexEditStationID->setText(t.toUpper()); });
    form->addRow(res("Station ID"), UlmexEditStationID);

    gbTCPIPType = new QGroupBox(res("Network Encoder Type"), this);
    gbTCPIPType->setObjectName(QStringLiteral("gbTCPIPType"));
    auto* g = new QHBoxLayout(gbTCPIPType);
    rbStandard = new QRadioButton(res("Standard"), gbTCPIPType);
    rbDatacard = new QRadioButton(res("Datacard"), gbTCPIPType);
    rbDatacardRFID = new QRadioButton(res("Datacard RFID"), gbTCPIPType);
    rbQuilRFID = new QRadioButton(res("QUIL RFID"), gbTCPIPType);
    // All four buttons share one slot, and that slot reads which button is checked rather than
    // which one sent the signal.
    for (QRadioButton* rb : {rbStandard, rbDatacard, rbDatacardRFID, rbQuilRFID}) {
        g->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, &TfrmClientStationEdit::networkTypeClicked);
    }
    form->addRow(gbTCPIPType);

    m_portLabel = new QLabel(res("Port"), this);
    UlmexEditPort = new TUlmexEdit(this);
    UlmexEditPort->setObjectName(QStringLiteral("UlmexEditPort"));
    // Only digits and six characters are enforced here. EntryValid checks the range against
    // kMaxStationPort.
    UlmexEditPort->SetValidationType(vtNumeric);
    UlmexEditPort->setMaxLength(6);
    form->addRow(m_portLabel, UlmexEditPort);
    m_usbLabel = new QLabel(res("USB Port"), this);
    cboUSB = new QComboBox(this);
    cboUSB->setObjectName(QStringLiteral("cboUSB"));
    // The item index is the USB position minus one, so USB 1 to USB 8 sit at indexes 0 to 7.
    for (int i = 1; i <= 8; ++i)
        cboUSB->addItem(QStringLiteral("USB %1").arg(i));
    form->addRow(m_usbLabel, cboUSB);
    m_encoderBaudLabel = new QLabel(res("Encoder Baud"), this);
    cbEncoderBaud = new QComboBox(this);
    cbEncoderBaud->setObjectName(QStringLiteral("cbEncoderBaud"));
    for (int b : {0, 9600, 19200, 38400, 57600, 76800, 96000, 115200, 153600})
        cbEncoderBaud->addItem(QString::number(b));
    form->addRow(m_encoderBaudLabel, cbEncoderBaud);
    m_lpiBaudLabel = new QLabel(res("LPI Baud"), this);
    cbLPIBaud = new QComboBox(this);
    cbLPIBaud->setObjectName(QStringLiteral("cbLPIBaud"));
    for (int b : {0, 9600, 19200, 38400, 57600, 96000, 115200})
        cbLPIBaud->addItem(QString::number(b));
    form->addRow(m_lpiBaudLabel, cbLPIBaud);
    chkUSBPort = new QCheckBox(res("USB Connection"), this);
    chkUSBPort->setObjectName(QStringLiteral("chkUSBPort"));
    form->addRow(QString(), chkUSBPort);

    m_driverLabel = new QLabel(res("Driver Name"), this);
    auto* driverRow = new QHBoxLayout;
    UlmexEditDriverName = new TUlmexEdit(this);
    UlmexEditDriverName->setObjectName(QStringLiteral("UlmexEditDriverName"));
    // The driver name cannot be typed; only the "..." button fills it, through TfrmPrinters.
    SetReadOnlyLook(UlmexEditDriverName, true);
    btnPrinters = new TUlmexBitBtn(this);
    btnPrinters->setObjectName(QStringLiteral("btnPrinters"));
    btnPrinters->setText(QStringLiteral("..."));
    btnPrinters->setFixedWidth(32);
    connect(btnPrinters, &QPushButton::clicked, this, &TfrmClientStationEdit::printersClicked);
    driverRow->addWidget(UlmexEditDriverName);
    driverRow->addWidget(btnPrinters);
    form->addRow(m_driverLabel, driverRow);
    m_layoutLabel = new QLabel(res("Card Print Layout"), this);
    // Each item carries its layout ID as item data. ShowEntry fills the list from m_layouts.
    DBlcbCardPrintLayout = new QComboBox(this);
    DBlcbCardPrintLayout->setObjectName(QStringLiteral("DBlcbCardPrintLayout"));
    form->addRow(m_layoutLabel, DBlcbCardPrintLayout);

    auto* buttons = new QHBoxLayout;
    btnTestEncoder = new TUlmexBitBtn(this);
    btnTestEncoder->setObjectName(QStringLiteral("btnTestEncoder"));
    btnTestEncoder->setText(res("Test For Encoder"));
    btnTestLPI = new TUlmexBitBtn(this);
    btnTestLPI->setObjectName(QStringLiteral("btnTestLPI"));
    btnTestLPI->setText(res("Test For LPI"));
    btnAdvanced = new TUlmexBitBtn(this);
    btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
    btnAdvanced->setText(res("Advanced"));
    btnConfigQuil = new TUlmexBitBtn(this);
    btnConfigQuil->setObjectName(QStringLiteral("btnConfigQuil"));
    btnConfigQuil->setText(res("Configure QUIL RFID"));
    for (TUlmexBitBtn* b : {btnTestEncoder, btnTestLPI, btnAdvanced, btnConfigQuil})
        buttons->addWidget(b);
    // Both test buttons run the same encoder test with the values shown in the window.
    connect(btnTestEncoder, &QPushButton::clicked, this, &TfrmClientStationEdit::testClicked);
    connect(btnTestLPI, &QPushButton::clicked, this, &TfrmClientStationEdit::testClicked);
    connect(btnAdvanced, &QPushButton::clicked, this, &TfrmClientStationEdit::advancedClicked);
    // The configurator belongs to the maker; the window closes as if OK was pressed.
    connect(btnConfigQuil, &QPushButton::clicked, this, [this] {
        // The ID is trimmed and upper-cased as toEntry does. The entry itself is neither validated
        // nor saved before the window closes.
        const QString id = UlmexEditStationID->text().trimmed().toUpper();
        if (ConfiguratorLaunch)
            ConfiguratorLaunch(id);
        else
            QuilConfigurator_Launch(QuilConfigurator_Program(),
                                    QuilConfigurator_Arguments(TConfiguratorLogon(), id));
        done(QDialog::Accepted);
    });
    v->addLayout(buttons);
    v->addStretch();
    // Only the starting size is set here; showControls later adjusts the height to the rows that
    // are visible.
    resize(470, 340);
}

// The return value of FillFields is not used; the OK button follows OkEnabled. Layouts are read
// before ShowEntry because ShowEntry fills the layout list from m_layouts.
void TfrmClientStationEdit::Load() {
    m_editor.FillFields();
    m_layouts = m_editor.PrintLayouts();
    ShowEntry();
    btnOK->setEnabled(m_editor.OkEnabled);
}

void TfrmClientStationEdit::ShowEntry() {
    setWindowTitle(m_editor.Caption());
    const TStationEntry& e = m_editor.Entry;
    editComputerName->setText(m_editor.ComputerName);
    UlmexEditStationID->setText(e.strStationID);
    UlmexEditPort->setText(e.strPort);
    // A position outside 1 to 8 is clamped, so 0 shows USB 1 and 12 shows USB 8.
    cboUSB->setCurrentIndex(std::clamp(e.intUSBPosition, 1, 8) - 1);
    setComboText(cbEncoderBaud, e.strEncoderBaud);
    setComboText(cbLPIBaud, e.strLPIBaud);
    UlmexEditDriverName->setText(e.strDeviceName);
    // The list is cleared first so that repeated calls do not add the layouts twice.
    DBlcbCardPrintLayout->clear();
    for (const TPrintLayoutChoice& l : m_layouts)
        DBlcbCardPrintLayout->addItem(l.strName, l.idxKeyPrintLayoutID);
    // findData returns -1 for an ID that is not listed, such as 0 for a new entry, which leaves no
    // selection. toEntry then reads that as layout 0, and EntryValid refuses it for a printer
    // station.
    DBlcbCardPrintLayout->setCurrentIndex(DBlcbCardPrintLayout->findData(e.idxKeyPrintLayoutID));
    chkUSBPort->setChecked(e.bUSBConnection);
    mskIPAddr->setText(e.strIPAddr);
    // The encoder IP can be typed only while adding; an existing station shows its address
    // read-only.
    SetReadOnlyLook(mskIPAddr, !m_editor.AddMode());
    QRadioButton* const types[] = {rbStandard, rbDatacard, rbDatacardRFID, rbQuilRFID};
    // The array is indexed by int(NetworkType), so its order has to follow the enum's values.
    types[int(e.NetworkType)]->setChecked(true);
    showControls();
}

// Callers run this before any editor call that reads Entry, so validation, tests and saving all
// see what is typed now. The port text is copied untrimmed; the editor trims it where needed.
void TfrmClientStationEdit::toEntry() {
    TStationEntry& e = m_editor.Entry;
    e.strStationID = UlmexEditStationID->text().trimmed().toUpper();
    e.strPort = UlmexEditPort->text();
    e.intUSBPosition = cboUSB->currentIndex() + 1;
    e.strEncoderBaud = cbEncoderBaud->currentText();
    e.strLPIBaud = cbLPIBaud->currentText();
    e.strDeviceName = UlmexEditDriverName->text();
    // With no selection, currentData is an invalid QVariant and toInt gives 0.
    e.idxKeyPrintLayoutID = DBlcbCardPrintLayout->currentData().toInt();
    e.bUSBConnection = chkUSBPort->isChecked();
    e.strIPAddr = mskIPAddr->text();
}

void TfrmClientStationEdit::showControls() {
    const TStationControls c = m_editor.Controls();
    m_portLabel->setVisible(c.port);
    UlmexEditPort->setVisible(c.port);
    // The LPI test button and the USB checkbox belong with the baud rows and are shown only for a
    // local type 1 station.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_encoderBaudLabel, cbEncoderBaud, m_lpiBaudLabel, cbLPIBaud, chkUSBPort, btnTestLPI})
        w->setVisible(c.bauds);
    btnTestEncoder->setVisible(c.testEncoder);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_driverLabel, UlmexEditDriverName, btnPrinters, m_layoutLabel, DBlcbCardPrintLayout})
        w->setVisible(c.printer);
    m_usbLabel->setVisible(c.usbList);
    cboUSB->setVisible(c.usbList);
    m_ipLabel->setVisible(c.network);
    mskIPAddr->setVisible(c.network);
    gbTCPIPType->setVisible(c.network);
    rbDatacard->setEnabled(c.datacardAllowed);
    rbDatacardRFID->setEnabled(c.datacardAllowed);
    btnConfigQuil->setVisible(c.configureQuil);
    btnAdvanced->setVisible(c.advanced);
    // The height follows the rows the station's kind shows.
    layout()->activate();
    resize(width(), std::max(200, sizeHint().height()));
}

// SetNetworkType changes the interface type to 4 for either Datacard choice and to 1 otherwise.
// Choosing Datacard therefore hides the port row and the Advanced button, because Controls shows
// the port only for type 1 and Advanced only when the type is not 4.
void TfrmClientStationEdit::networkTypeClicked() {
    toEntry();
    if (rbDatacard->isChecked())
        m_editor.SetNetworkType(TNetworkType::Datacard);
    else if (rbDatacardRFID->isChecked())
        m_editor.SetNetworkType(TNetworkType::DatacardRFID);
    else if (rbQuilRFID->isChecked())
        m_editor.SetNetworkType(TNetworkType::QuilRFID);
    else
        m_editor.SetNetworkType(TNetworkType::Standard);
    showControls();
}

void TfrmClientStationEdit::okClicked() {
    toEntry();
    // A refused entry leaves the window open; refuse has already shown why.
    if (!m_editor.EntryValid())
        return;
    m_editor.UpdateRecord();
    done(QDialog::Accepted);
}

// The window is disabled while fn blocks, so nothing can be clicked twice and no idle close can
// happen. Reset restarts the idle count from the moment fn returns.
void TfrmClientStationEdit::withIdleTimerStopped(const std::function<void()>& fn) {
    UlmexETimer1->stop();
    setEnabled(false);
    fn();
    setEnabled(true);
    UlmexETimer1->Reset();
    UlmexETimer1->start();
}

void TfrmClientStationEdit::testClicked() {
    toEntry();
    withIdleTimerStopped([this] { m_editor.TestForEncoder(); });
}

void TfrmClientStationEdit::advancedClicked() {
    toEntry();
    // The address is checked and normalised before the window opens, so TfrmIPEncoderConfig always
    // gets a dotted four-part address.
    const QString address = NormaliseIPAddress(m_editor.Entry.strIPAddr);
    if (address.isEmpty()) {
        UlmexMsgBox(QString(), QString(), res("Invalid Format of Encoder IP Address!"), false, 0,
                    UlmexMB_ICONERROR);
        return;
    }
    withIdleTimerStopped([&] {
        // The server's address is the host the encoder is to report to.
        const TIPEncoderConfigOutcome o =
            TfrmIPEncoderConfig::Open(this, address, m_editor.ServerAddress(), kQuilHostPort);
        // The MAC address stored here makes machineNameForNetwork name the machine "QUIL <MAC>"
        // when the entry is saved.
        m_editor.SetAdvancedResult(o.strMACAddr, o.answered);
    });
}

void TfrmClientStationEdit::printersClicked() {
    const QString chosen = TfrmPrinters::Ask(this);
    // A cancelled dialog, or OK with nothing selected, returns empty and keeps the current driver
    // name.
    if (!chosen.isEmpty())
        UlmexEditDriverName->setText(chosen);
}

void TfrmClientStationEdit::UlmexETimer1Timer() {
    // The handler runs on each tick; only an expired timer closes the window.
    if (!UlmexETimer1->Expired())
        return;
    // This flag lets the caller tell an idle close apart from a Cancel pressed by the operator.
    m_idleClosed = true;
    SetModalResult(mrCancel);
}

void TfrmClientStationEdit::showEvent(QShowEvent* event) {
    TfrmBaseEdit::showEvent(event);
    // The idle count starts when the window appears, not when it is built.
    UlmexETimer1->Reset();
    UlmexETimer1->start();
}

TfrmInterfaceType::TfrmInterfaceType(QWidget* parent) : TfrmBaseEdit(parent) {
    setObjectName(QStringLiteral("frmInterfaceType"));
    setWindowTitle(res("Select The Encoder Type"));
    auto* v = bodyLayout(this);
    lstTypes = new QListWidget(this);
    lstTypes->setObjectName(QStringLiteral("lstTypes"));
    lstTypes->addItems(
        {res("Halvex Encoder"), res("Fargo Printer Encoder"), res("Halvex Proximity Encoder")});
    // The first row is preselected, so OK without a click gives 1.
    lstTypes->setCurrentRow(0);
    v->addWidget(lstTypes);
    resize(300, 200);
}

int TfrmInterfaceType::Chosen() const {
    // Rows 0 to 2 map to 1 to 3. A current row of -1 would give 0, the same value as a cancel.
    return lstTypes->currentRow() + 1;
}

int TfrmInterfaceType::Ask(QWidget* parent) {
    TfrmInterfaceType form(parent);
    // FillFields keeps interface type 1 when this returns 0.
    return form.exec() == QDialog::Accepted ? form.Chosen() : 0;
}

TfrmPrinters::TfrmPrinters(const QStringList& printers, QWidget* parent) : TfrmBaseEdit(parent) {
    setObjectName(QStringLiteral("frmPrinters"));
    setWindowTitle(res("Available Printers"));
    auto* v = bodyLayout(this);
    v->addWidget(new QLabel(res("Select An Available Printer:"), this));
    lstPrinters = new QListWidget(this);
    lstPrinters->setObjectName(QStringLiteral("lstPrinters"));
    lstPrinters->addItems(printers);
    v->addWidget(lstPrinters);
    resize(340, 260);
}

QString TfrmPrinters::Chosen() const {
    const QListWidgetItem* item = lstPrinters->currentItem();
    // The current item must also be selected. An item that is current but deselected, for example
    // after a Ctrl-click, gives an empty name.
    return item && item->isSelected() ? item->text() : QString();
}

QString TfrmPrinters::Ask(QWidget* parent) {
    QStringList names;
    for (const TInstalledPrinter& p : InstalledPrinters())
        names.append(p.name);
    TfrmPrinters form(names, parent);
    return form.exec() == QDialog::Accepted ? form.Chosen() : QString();
}

QString IPSelect_Result(const QString& current, const QString& clicked, bool ok) {
    const QString c = clicked.trimmed();
    return ok && !c.isEmpty() && c != current.trimmed() ? c : QString();
}

TfrmIP_Select::TfrmIP_Select(const QString& current, const QString& addresses, QWidget* parent)
    : TfrmBaseEdit(parent), m_current(current) {
    setObjectName(QStringLiteral("frmIP_Select"));
    setWindowTitle(res("Select IP Address"));
    auto* v = bodyLayout(this);
    v->addWidget(new QLabel(res("Current IP Address"), this));
    edtCurrent = new QLineEdit(current, this);
    edtCurrent->setObjectName(QStringLiteral("edtCurrent"));
    SetReadOnlyLook(edtCurrent, true);
    v->addWidget(edtCurrent);
    v->addWidget(new QLabel(res("Available IP addresses"), this));
    lstAddresses = new QListWidget(this);
    lstAddresses->setObjectName(QStringLiteral("lstAddresses"));
    // Empty parts are skipped and the current address is left out, so "a,,b" lists a and b.
    for (const QString& a : addresses.split(u',', Qt::SkipEmptyParts))
        if (a.trimmed() != current.trimmed())
            lstAddresses->addItem(a.trimmed());
    v->addWidget(lstAddresses);
    resize(300, 280);
}

// result() holds the dialog's exit code, so a cancelled dialog yields an empty string whatever row
// is clicked.
QString TfrmIP_Select::Result() const {
    const QListWidgetItem* item = lstAddresses->currentItem();
    return IPSelect_Result(m_current, item && item->isSelected() ? item->text() : QString(),
                           result() == QDialog::Accepted);
}

QString TfrmIP_Select::Ask(QWidget* parent, const QString& current, const QString& addresses) {
    TfrmIP_Select form(current, addresses, parent);
    // The return value of exec is not needed because Result reads result().
    form.exec();
    return form.Result();
}
