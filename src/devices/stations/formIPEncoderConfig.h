#pragma once
// "Network Encoder Configuration": shows what TIPEncoderExchange finds and sends.

#include "formBase.h"
#include "unitIPEncoderExchange.h"

class QLabel;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
class TUlmexEdit;

// What the window hands back to the station editor.
struct TIPEncoderConfigOutcome {
    QString strMACAddr; // set only for a Quil encoder that accepted a configuration
    bool answered = false;
};

class TfrmIPEncoderConfig : public TfrmBaseDialogTimeOut {
    Q_OBJECT
public:
    TfrmIPEncoderConfig(const QString& encoderIP, const QString& hostIP, int hostPort,
                        TIPEncoderSettings settings = IPEncoderSettings_Read(),
                        QWidget* parent = nullptr);

    // Opens the window for one encoder address; foundList (optional) receives each found
    // encoder as its MAC address followed by "*" and each column's text.
    static TIPEncoderConfigOutcome Open(QWidget* parent, const QString& encoderIP,
                                        const QString& hostIP, int hostPort,
                                        QStringList* foundList = nullptr);

    TIPEncoderExchange& Exchange() { return m_exchange; }
    QStringList FoundList() const;

    QLineEdit* mskMACAddr;
    QLineEdit* mskIPAddr;
    QLineEdit* mskHostIPAddr;
    TUlmexEdit* edtHostPort;
    QSpinBox* spnWait;
    QTreeWidget* trvEncoders;
    QLabel* lblStatus;
    TUlmexBitBtn* btnFindAll;
    TUlmexBitBtn* btnConfig;
    TUlmexBitBtn* btnClose;

    void FindAll();
    void Configure();
    // Shows the exchange's rows (also used by screenshots).
    void ShowRows();

private:
    void setBusy(bool busy, const QString& status);

    TIPEncoderExchange m_exchange;
};
