#pragma once
// The reader library calls over PC/SC (pcsc-lite) for ACR122U-class storage-card readers: the
// reader port picks a reader, the card is reached through the readers' pseudo-APDUs (class FF).
// Every handle owns its PC/SC context, so each worker that opens a reader talks to pcscd over a
// context of its own.

#include "unitAcr120.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <map>
#include <memory>
#include <mutex>

// Where in a library call a PC/SC outcome happened; the same outcome means different things
// to a station depending on the step.
enum class TPcscStep { Open, Select, LoadKey, Authenticate, Read, Write, UserPort, Firmware };

// The one table from PC/SC outcomes (call result, status word of the card's answer) to the
// library's result codes. |rv| is the SCard call's result; |sw| is SW1 SW2 when rv succeeded.
int16_t PcscOutcome(TPcscStep step, long rv, uint16_t sw = 0x9000);

// Tag type of the card behind a storage-card ATR (standard and card-name bytes); 0 when the ATR
// is not a storage-card ATR, PCSC_TAG_OTHER for a storage card of another kind.
inline constexpr uint8_t PCSC_TAG_OTHER = 0xFF;
uint8_t PcscTagTypeFromAtr(const QByteArray& atr);
QString PcscTagTypeName(uint8_t tagType); // "1K", "4K", "Mini", "Ultralight", "other", ""

// The LED/buzzer command the reader gets for a user port value: bit 2 sounds the buzzer, bit 6
// lights the green LED.
QByteArray PcscUserPortApdu(uint8_t value);

struct TPcscReaderInfo {
    int index = 0;
    QString name;
    QString cardType; // of the card in the field, empty without one
};

// The readers pcscd lists, in the order of the reader port; false with *error when pcscd does
// not answer (no readers is an empty list).
bool PcscReaders(QVector<TPcscReaderInfo>& readers, QString* error = nullptr);
// One row per reader: index, name, card type.
QList<QStringList> PcscReaderRows(const QVector<TPcscReaderInfo>& readers);
// The rows as lines, TAB-separated.
QString PcscReaderLines(const QVector<TPcscReaderInfo>& readers);
// True when pcscd answers and lists a reader that is not a virtual one; *why says what was seen.
bool PcscHasRealReader(QString* why = nullptr);

class TPcscAcr120 : public IAcr120 {
public:
    // |readerPattern|: when not empty, the reader port counts only readers whose name matches
    // (a wildcard pattern with * or ?, else a part of the name; case does not matter).
    explicit TPcscAcr120(QString readerPattern = {});
    ~TPcscAcr120() override;
    TPcscAcr120(const TPcscAcr120&) = delete;
    TPcscAcr120& operator=(const TPcscAcr120&) = delete;

    int16_t ACR120_Open(uint16_t readerPort) override;
    int16_t ACR120_Close(int16_t handle) override;
    int16_t ACR120_Select(int16_t handle, uint8_t& tagType, uint8_t& serialLength,
                          TAcr120Serial& serial) override;
    int16_t ACR120_Login(int16_t handle, uint8_t sector, uint8_t keyType, uint8_t storedKeyNo,
                         const TAcr120Key& key) override;
    int16_t ACR120_Read(int16_t handle, uint8_t block, TAcr120Block& data) override;
    int16_t ACR120_Write(int16_t handle, uint8_t block, const TAcr120Block& data) override;
    int16_t ACR120_WriteUserPort(int16_t handle, uint8_t value) override;
    int16_t ACR120_RequestDLLVersion(uint8_t& length, std::array<char, 31>& version) override;
    int16_t ACR120_Status(int16_t handle, std::array<uint8_t, 20>& firmware,
                          TAcr120Status& status) override;

    // Name of the reader behind an open handle, empty for an unknown handle.
    QString ReaderName(int16_t handle) const;

    struct TReader;

private:
    std::shared_ptr<TReader> readerOf(int16_t handle) const;

    const QString m_readerPattern;
    mutable std::mutex m_mutex;
    std::map<int16_t, std::shared_ptr<TReader>> m_readers;
    int16_t m_nextHandle = 1;
};
