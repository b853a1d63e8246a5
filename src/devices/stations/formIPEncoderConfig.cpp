/*
 * Searches the network for encoders and sends a configuration to one, through a TIPEncoderExchange
 * that the window owns. Find All and Configure call the exchange synchronously, with the inputs
 * disabled by setBusy for the length of the call. The exchange emits RowsChanged, and ShowRows
 * redraws the list from its rows. Open builds the window with the stored settings and runs it
 * modally. It then returns the MAC address the exchange reports and whether the encoder answered,
 * and can also copy the found rows as text.
 */
#include "formIPEncoderConfig.h"

#include "UlmexEdit.h"
#include "UlmexMsgBox.h"
#include "formClientStationEdit.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// Any other state gives an invalid QColor, and ShowRows leaves such rows uncoloured.
QColor stateColour(TEncoderRowState s) {
    switch (s) {
    case TEncoderRowState::Accepted:
        return Qt::green;
    case TEncoderRowState::Rejected:
        return Qt::red;
    case TEncoderRowState::NoAnswer:
        return Qt::yellow;
    default:
        return {};
    }
}

} // namespace

TfrmIPEncoderConfig::TfrmIPEncoderConfig(const QString& encoderIP, const QString& hostIP,
                                         int hostPort, TIPEncoderSettings settings, QWidget* parent)
    : TfrmBaseDialogTimeOut(parent), m_exchange(std::move(settings)) {
    setObjectName(QStringLiteral("frmIPEncoderConfig"));
    setWindowTitle(res("Network Encoder Configuration"));
    UlmexETimer1->SetSnoozeSecs(120);
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    v->addLayout(form);
    mskMACAddr = new QLineEdit(this);
    mskMACAddr->setObjectName(QStringLiteral("mskMACAddr"));
    // The mask accepts six pairs of hex digits separated by '-', with '_' shown in empty places.
    mskMACAddr->setInputMask(QStringLiteral("HH-HH-HH-HH-HH-HH;_"));
    form->addRow(res("MAC Address"), mskMACAddr);
    mskIPAddr = new QLineEdit(encoderIP, this);
    mskIPAddr->setObjectName(QStringLiteral("mskIPAddr"));
    // The encoder address comes from the station editor and cannot be changed here.
    SetReadOnlyLook(mskIPAddr, true);
    form->addRow(res("IP Address for Encoder"), mskIPAddr);
    mskHostIPAddr = new QLineEdit(hostIP, this);
    mskHostIPAddr->setObjectName(QStringLiteral("mskHostIPAddr"));
    form->addRow(res("IP Address for Host"), mskHostIPAddr);
    edtHostPort = new TUlmexEdit(this);
    edtHostPort->setObjectName(QStringLiteral("edtHostPort"));
    edtHostPort->SetValidationType(vtNumeric);
    // A host port of zero or less shows 8264 instead.
    edtHostPort->setText(QString::number(hostPort > 0 ? hostPort : 8264));
    form->addRow(res("Port for Host"), edtHostPort);
    spnWait = new QSpinBox(this);
    spnWait->setObjectName(QStringLiteral("spnWait"));
    // Listening time is limited to 2 to 100 seconds and starts at 5.
    spnWait->setRange(2, 100);
    spnWait->setValue(5);
    form->addRow(res("Seconds To Listen"), spnWait);

    v->addWidget(new QLabel(res("Available Network Encoders"), this));
    trvEncoders = new QTreeWidget(this);
    trvEncoders->setObjectName(QStringLiteral("trvEncoders"));
    trvEncoders->setHeaderLabels(
        {res("MAC Address"), res("Encoder IP"), res("Host IP"), res("Host Port"), res("Version")});
    trvEncoders->setRootIsDecorated(false);
    trvEncoders->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(trvEncoders, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { mskMACAddr->setText(item->text(0)); });
    v->addWidget(trvEncoders);

    auto* bottom = new QHBoxLayout;
    lblStatus = new QLabel(res("Ready"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    bottom->addWidget(lblStatus, 1);
    btnFindAll = new TUlmexBitBtn(this);
    btnFindAll->setObjectName(QStringLiteral("btnFindAll"));
    btnFindAll->setText(res("Find &All"));
    btnConfig = new TUlmexBitBtn(this);
    btnConfig->setObjectName(QStringLiteral("btnConfig"));
    btnConfig->setText(res("C&onfigure"));
    btnClose = new TUlmexBitBtn(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setText(res("&Close"));
    for (TUlmexBitBtn* b : {btnFindAll, btnConfig, btnClose})
        bottom->addWidget(b);
    v->addLayout(bottom);
    connect(btnFindAll, &QPushButton::clicked, this, &TfrmIPEncoderConfig::FindAll);
    connect(btnConfig, &QPushButton::clicked, this, &TfrmIPEncoderConfig::Configure);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // Rows change inside FindAll and Configure, and this connection redraws the list when they do.
    connect(&m_exchange, &TIPEncoderExchange::RowsChanged, this, &TfrmIPEncoderConfig::ShowRows);
    resize(560, 440);
}

// Only the inputs and buttons are disabled; the list and the status label stay active. Every busy
// call is paired with a call that sets busy to false once the exchange returns.
void TfrmIPEncoderConfig::setBusy(bool busy, const QString& status) {
    for (QWidget* w : std::initializer_list<QWidget*>{mskMACAddr, mskHostIPAddr, edtHostPort,
                                                      spnWait, btnFindAll, btnConfig, btnClose})
        w->setEnabled(!busy);
    lblStatus->setText(status);
}

// The list is rebuilt from scratch. Columns 1 to 4 come from r.columns, and value(i) gives an
// empty string for any column the row lacks.
void TfrmIPEncoderConfig::ShowRows() {
    trvEncoders->clear();
    for (const TIPEncoderRow& r : m_exchange.Rows()) {
        auto* item = new QTreeWidgetItem(trvEncoders);
        item->setText(0, r.strMACAddr);
        for (int i = 0; i < 4; ++i)
            item->setText(i + 1, r.columns.value(i));
        const QColor c = stateColour(r.state);
        if (c.isValid())
            for (int i = 0; i < 5; ++i)
                item->setBackground(i, c);
    }
}

void TfrmIPEncoderConfig::FindAll() {
    setBusy(true, res("Searching..."));
    const bool ok = m_exchange.FindAll(spnWait->value());
    setBusy(false, res("Ready"));
    // The search failure is shown only after the window is enabled again.
    if (!ok)
        UlmexMsgBox(QString(), QString(), m_exchange.ErrorText(), false, 0, UlmexMB_ICONERROR);
}

void TfrmIPEncoderConfig::Configure() {
    setBusy(true, res("Configuring..."));
    const bool sent =
        m_exchange.Configure(mskMACAddr->text(), mskIPAddr->text(), mskHostIPAddr->text(),
                             edtHostPort->text(), spnWait->value());
    setBusy(false, res("Ready"));
    if (!sent) {
        // A refused value was shown by the exchange; a port that cannot be bound is shown here.
        if (m_exchange.ListenFailed())
            UlmexMsgBox(QString(), QString(), m_exchange.ErrorText(), false, 0, UlmexMB_ICONERROR);
        return;
    }
    // After a successful send, the fields show the MAC and encoder IP that the exchange records as
    // sent.
    mskMACAddr->setText(m_exchange.SentMACAddress());
    mskIPAddr->setText(m_exchange.SentEncoderIP());
    // The icon tells the operator whether the encoder answered: information if it did, a warning
    // if it did not.
    UlmexMsgBox(QString(), QString(), m_exchange.ResultMessage(), false, 0,
                m_exchange.Answered() ? UlmexMB_IconInformation : UlmexMB_IconExclamation);
}

QStringList TfrmIPEncoderConfig::FoundList() const {
    QStringList out;
    for (const TIPEncoderRow& r : m_exchange.Rows())
        out.append(r.strMACAddr + u'*' + r.columns.join(u'*'));
    return out;
}

TIPEncoderConfigOutcome TfrmIPEncoderConfig::Open(QWidget* parent, const QString& encoderIP,
                                                  const QString& hostIP, int hostPort,
                                                  QStringList* foundList) {
    // The window reads the stored settings itself, so callers pass only the addresses and the
    // port.
    TfrmIPEncoderConfig form(encoderIP, hostIP, hostPort, IPEncoderSettings_Read(), parent);
    form.exec();
    if (foundList)
        foundList->append(form.FoundList());
    return {form.Exchange().ReportedMACAddress(), form.Exchange().Answered()};
}
