/*
 * Supplies the screenshot tool with a named list of factories, each building one station window
 * filled with fixed sample values. The four station-editor entries go through editorWindow, which
 * wraps a long-lived TClientStationEditor from sampleEditor in a TfrmClientStationEdit and shows
 * its entry. The remaining entries build their dialogs directly and seed them with a sample
 * selection or sample answers.
 */
#include "unitStationScreenshots.h"

#include "formClientStationEdit.h"
#include "formIPEncoderConfig.h"
#include "unitPropertyConfigSettings.h"

#include <QListWidget>

namespace {

// The windows hold a reference to their editor; these live as long as the program.
TClientStationEditor& sampleEditor(int index, const QString& stationID, int machineType,
                                   const std::function<void(TStationEntry&)>& fill) {
    // These statics outlive every window built on them, which the forms need because they keep a
    // reference to their editor.
    static TdmSystem sys;
    static TdmClientMachineInfo dm(sys);
    // One slot per editor sample, indexed 0 to 3 by the factories below.
    static std::vector<std::unique_ptr<TClientStationEditor>> editors(4);
    auto& ed = editors[size_t(index)];
    // The editor is created and filled only on the first call for an index. Later calls return the
    // same editor, with its entry as last edited, and ignore the other arguments.
    if (!ed) {
        ed = std::make_unique<TClientStationEditor>(dm, QStringLiteral("192.168.1.20"), 1,
                                                    stationID, machineType);
        // A nonzero machine type gives the new-entry computer name, as in the network sample.
        ed->ComputerName =
            machineType ? QStringLiteral("<New Entry>") : QStringLiteral("FRONTDESK");
        fill(ed->Entry);
    }
    return *ed;
}

std::unique_ptr<QWidget> editorWindow(int index, const QString& stationID, int machineType,
                                      const std::function<void(TStationEntry&)>& fill) {
    // Set before the form is constructed, so the form is built with this global flag on.
    g_bAllowDatacardCP60() = true;
    auto form =
        std::make_unique<TfrmClientStationEdit>(sampleEditor(index, stationID, machineType, fill));
    // A single layout with id 1 is offered, the id the printer sample stores in
    // idxKeyPrintLayoutID.
    form->SetPrintLayouts({{1, QStringLiteral("Demo guest card")}});
    form->ShowEntry();
    return form;
}

} // namespace

std::vector<TStationScreenshot> StationScreenshots() {
    return {
        {QStringLiteral("frmClientStationEdit_serial"),
         [] {
             return editorWindow(0, QStringLiteral("FD1"), 0, [](TStationEntry& e) {
                 e.strStationID = QStringLiteral("FD1");
                 e.strPort = QStringLiteral("1");
                 e.bUSBConnection = true;
             });
         }},
        {QStringLiteral("frmClientStationEdit_printer"),
         [] {
             return editorWindow(1, QString(), 0, [](TStationEntry& e) {
                 e.intInterfaceType = 2;
                 e.strStationID = QStringLiteral("PR1");
                 e.strPort = QStringLiteral("-1");
                 e.strDeviceName = QStringLiteral("CardPrinter");
                 e.idxKeyPrintLayoutID = 1;
             });
         }},
        {QStringLiteral("frmClientStationEdit_contactless"),
         [] {
             return editorWindow(2, QStringLiteral("RF1"), 0, [](TStationEntry& e) {
                 e.intInterfaceType = 3;
                 e.strStationID = QStringLiteral("RF1");
                 e.intUSBPosition = 3;
             });
         }},
        {QStringLiteral("frmClientStationEdit_network"),
         [] {
             return editorWindow(3, QString(), 1, [](TStationEntry& e) {
                 e.strStationID = QStringLiteral("N1");
                 e.strPort = QStringLiteral("5264");
                 e.strIPAddr = QStringLiteral("192.168.1.");
             });
         }},
        {QStringLiteral("frmInterfaceType"), [] { return std::make_unique<TfrmInterfaceType>(); }},
        {QStringLiteral("frmPrinters"),
         [] {
             auto f = std::make_unique<TfrmPrinters>(
                 QStringList{QStringLiteral("CardPrinter"), QStringLiteral("Office")});
             // Selecting the first row makes the dialog open with a printer already chosen.
             f->lstPrinters->setCurrentRow(0);
             return f;
         }},
        {QStringLiteral("frmIP_Select"),
         [] {
             return std::make_unique<TfrmIP_Select>(
                 QStringLiteral("192.168.1.20"),
                 QStringLiteral("192.168.1.20, 10.0.0.4 ,172.16.0.9"));
         }},
        {QStringLiteral("frmIPEncoderConfig"),
         [] {
             // The broadcast address is set to the local host instead of keeping the settings'
             // default.
             TIPEncoderSettings loopback;
             loopback.BroadcastAddress = QHostAddress::LocalHost;
             auto f = std::make_unique<TfrmIPEncoderConfig>(
                 QStringLiteral("192.168.1.50"), QStringLiteral("192.168.1.20"), 8264, loopback);
             // Two answers go through the exchange's answer handler before the window is returned;
             // the second has fewer '*'-separated fields than the first.
             f->Exchange().HandleAnswer("IAM*00-1B-2C-3D-4E-5F*192.168.1.50*192.168.1.20*8264*"
                                        "QUILEN 2.1*x");
             f->Exchange().HandleAnswer("IAM*00-1B-2C-3D-4E-60");
             return f;
         }},
    };
}
