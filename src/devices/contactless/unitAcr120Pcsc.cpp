/*
 * Carries out the reader library calls over PC/SC with pcsc-lite. The OUTCOMES table maps each
 * PC/SC result and card status word to the library's error codes, so callers get the codes the
 * simulator gives. ACR120_Open picks a reader by index among the names that match the configured
 * pattern and returns a 16-bit handle for a TReader. Each call that takes a handle looks the
 * reader up under m_mutex, then holds the reader's own mutex for the whole exchange. Select
 * connects and reads the serial, Login authenticates a sector, and Read and Write need that
 * selection; a removed card or a failed authentication clears it.
 */
#include "unitAcr120Pcsc.h"

#include "unitAcr120Sim.h"

#include <PCSC/reader.h>
#include <PCSC/winscard.h>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace {
// Names with this in them are test readers (vsmartcard's vpcd), never a site's reader.
const QString VIRTUAL_READER = QStringLiteral("Virtual PCD");
// A row holding ANY_RV matches whatever the call returned.
constexpr LONG ANY_RV = -1;
// A zero timeout makes SCardGetStatusChange report the current state at once instead of waiting
// for a change.
constexpr DWORD PRESENCE_WAIT_MS = 0;
// listReaders stops after this many names and ignores the rest.
constexpr int MAX_READERS = 64;
// The total time CardLeft may spend, across all its rounds, waiting for the field to report empty.
constexpr qint64 REMOVAL_CHECK_MS = 1500;
// Escape code for reader commands without a card: libccid's vendor exchange.
constexpr DWORD ESCAPE_CODE = SCARD_CTL_CODE(1);

// A row matches when the step's bit is in steps (or steps is 0) and rv equals the call result (or
// is ANY_RV). Success rows also need sw & swMask to equal the call's status word under the same
// mask. For failure rows, sw and swMask are ignored.
struct TOutcomeRow {
    int steps; // bit mask of TPcscStep; 0 = any step
    LONG rv;   // ANY_RV = any call result
    uint16_t sw;
    uint16_t swMask; // 0 = any status word
    int16_t code;
};

// Each step is one bit, so one row can cover several steps.
constexpr int stepBit(TPcscStep s) {
    return 1 << int(s);
}
// Open and UserPort are not card steps. A removed card during those falls through to the last row,
// which gives ERR_UNKNOWN.
constexpr int CARD_STEPS = stepBit(TPcscStep::Select) | stepBit(TPcscStep::LoadKey) |
                           stepBit(TPcscStep::Authenticate) | stepBit(TPcscStep::Read) |
                           stepBit(TPcscStep::Write);

// First matching row wins.
constexpr TOutcomeRow OUTCOMES[] = {
    {0, SCARD_S_SUCCESS, 0x9000, 0xFFFF, 0},
    // LED/buzzer answers 90 xx with the LED state in xx.
    {stepBit(TPcscStep::UserPort), SCARD_S_SUCCESS, 0x9000, 0xFF00, 0},
    // A wrong key gives the code the simulator gives, so Login's key fallback behaves alike.
    {stepBit(TPcscStep::Authenticate), SCARD_S_SUCCESS, 0x6300, 0xFFFF,
     Acr120::ERR_OPERATION_FAILED},
    {stepBit(TPcscStep::Read), SCARD_S_SUCCESS, 0x6300, 0xFFFF, Acr120::ERR_READ_AFTER_OP},
    {stepBit(TPcscStep::Write), SCARD_S_SUCCESS, 0x6300, 0xFFFF, Acr120::ERR_OPERATION_FAILED},
    // The card left the field: the simulator's answer for a card that is not there.
    {CARD_STEPS, LONG(SCARD_W_REMOVED_CARD), 0, 0, Acr120::ERR_NO_TAG},
    {CARD_STEPS, LONG(SCARD_E_NO_SMARTCARD), 0, 0, Acr120::ERR_NO_TAG},
    {stepBit(TPcscStep::Select), LONG(SCARD_E_TIMEOUT), 0, 0, Acr120::ERR_NO_TAG},
    {stepBit(TPcscStep::Open), LONG(SCARD_E_NO_SERVICE), 0, 0, Acr120::ERR_PORT_INVALID},
    {stepBit(TPcscStep::Open), LONG(SCARD_E_NO_READERS_AVAILABLE), 0, 0, Acr120::ERR_PORT_INVALID},
    {stepBit(TPcscStep::Open), LONG(SCARD_E_UNKNOWN_READER), 0, 0, Acr120::ERR_PORT_INVALID},
    {0, LONG(SCARD_E_SHARING_VIOLATION), 0, 0, Acr120::ERR_PORT_OCCUPIED},
    {0, ANY_RV, 0, 0, Acr120::ERR_UNKNOWN},
};

// Closes what it holds when it goes out of scope.
class TContext {
public:
    TContext() = default;
    ~TContext() { Release(); }
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;
    // An earlier context is released first, so calling Establish again, as Select does, does not
    // leave the old one open. The context counts as valid only when the call succeeds.
    LONG Establish() {
        Release();
        const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_ctx);
        m_valid = rv == SCARD_S_SUCCESS;
        return rv;
    }
    void Release() {
        if (m_valid)
            SCardReleaseContext(m_ctx);
        m_valid = false;
    }
    // Also asks pcscd, so a context lost when the daemon restarted reads as invalid even though
    // m_valid is still set.
    bool Valid() const { return m_valid && SCardIsValidContext(m_ctx) == SCARD_S_SUCCESS; }
    SCARDCONTEXT Get() const { return m_ctx; }

private:
    SCARDCONTEXT m_ctx = 0;
    bool m_valid = false;
};

// With SCARD_AUTOALLOCATE, pcsc-lite allocates the buffer and stores its pointer through the cast;
// SCardFreeMemory frees it. On failure, names stays empty and the error, including
// SCARD_E_NO_READERS_AVAILABLE, is passed back unchanged.
LONG listReaders(SCARDCONTEXT ctx, QStringList& names) {
    names.clear();
    char* buffer = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    const LONG rv = SCardListReaders(ctx, nullptr, reinterpret_cast<LPSTR>(&buffer), &length);
    if (rv != SCARD_S_SUCCESS)
        return rv;
    // A multi-string: names ended by NUL, the list by an empty name; never read past length.
    const char* p = buffer;
    const char* const end = buffer + length;
    // For the bytes "A\0B\0\0" with length 5, the loop collects A, then B, then stops on the empty
    // name at offset 4.
    while (p < end && *p && names.size() < MAX_READERS) {
        const char* const nul = std::find(p, end, '\0');
        names << QString::fromLocal8Bit(p, nul - p);
        p = nul + 1;
    }
    SCardFreeMemory(ctx, buffer);
    return SCARD_S_SUCCESS;
}

// An empty pattern matches every reader. A pattern with * or ? is a case-insensitive wildcard that
// may match anywhere in the name, so "Reader 0?" matches "X Reader 01 00". Any other pattern is a
// case-insensitive substring test.
bool nameMatches(const QString& name, const QString& pattern) {
    if (pattern.isEmpty())
        return true;
    if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                        pattern, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
        return re.match(name).hasMatch();
    }
    return name.contains(pattern, Qt::CaseInsensitive);
}

// Presence and ATR of the card in a reader's field, without connecting to it.
LONG cardInField(SCARDCONTEXT ctx, const QString& reader, QByteArray& atr) {
    // The reader state is read without connecting to the card, so a card held by another program
    // is still seen. The ATR length is clamped to the size of rgbAtr.
    atr.clear();
    const QByteArray name = reader.toLocal8Bit();
    SCARD_READERSTATE state{};
    state.szReader = name.constData();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG rv = SCardGetStatusChange(ctx, PRESENCE_WAIT_MS, &state, 1);
    if (rv != SCARD_S_SUCCESS)
        return rv;
    if (!(state.dwEventState & SCARD_STATE_PRESENT))
        return LONG(SCARD_E_NO_SMARTCARD);
    atr = QByteArray(reinterpret_cast<const char*>(state.rgbAtr),
                     int(std::min<DWORD>(state.cbAtr, sizeof state.rgbAtr)));
    return SCARD_S_SUCCESS;
}

// Ultralight has no sectors, so Login refuses every sector on it. Any type not listed here,
// PCSC_TAG_OTHER included, is treated as 16 sectors.
int sectorCount(uint8_t tagType) {
    switch (tagType) {
    case Acr120::TAG_MIFARE_4K:
        return 40;
    case Acr120::TAG_MIFARE_MINI:
        return 5;
    case Acr120::TAG_ULTRALIGHT:
        return 0;
    default:
        return 16;
    }
}

QByteArray bytesOf(const uint8_t* data, int n) {
    return QByteArray(reinterpret_cast<const char*>(data), n);
}
} // namespace

// Rows are tried in table order. A Read that succeeds with status 0x6300 skips rows 0 to 2 and
// stops at the Read row, giving ERR_READ_AFTER_OP. A UserPort answer 0x9005 masked with 0xFF00
// becomes 0x9000, which gives 0. A success with any other unlisted status word ends at the last
// row, ERR_UNKNOWN.
int16_t PcscOutcome(TPcscStep step, long rv, uint16_t sw) {
    for (const TOutcomeRow& row : OUTCOMES) {
        if (row.steps != 0 && !(row.steps & stepBit(step)))
            continue;
        if (row.rv != ANY_RV && row.rv != LONG(rv))
            continue;
        if (row.rv == SCARD_S_SUCCESS && (sw & row.swMask) != (row.sw & row.swMask))
            continue;
        return row.code;
    }
    return Acr120::ERR_UNKNOWN;
}

// Answers that are shorter than 15 bytes or have another head return 0. Bytes 13 and 14 form a
// big-endian card number, so 00 02 gives the 4K type. Numbers not listed here give PCSC_TAG_OTHER.
uint8_t PcscTagTypeFromAtr(const QByteArray& atr) {
    // 3B 8F 80 01 80 4F 0C A0 00 00 03 06 SS NN NN 00 00 00 00 TCK
    static const QByteArray head = QByteArray::fromHex("3B8F8001804F0CA000000306");
    if (atr.size() < 15 || !atr.startsWith(head))
        return 0;
    const int name = (uint8_t(atr[13]) << 8) | uint8_t(atr[14]);
    switch (name) {
    case 0x0001:
        return Acr120::TAG_MIFARE_1K;
    case 0x0002:
        return Acr120::TAG_MIFARE_4K;
    case 0x0003: // Ultralight
    case 0x003A: // Ultralight C
        return Acr120::TAG_ULTRALIGHT;
    case 0x0026:
        return Acr120::TAG_MIFARE_MINI;
    default:
        return PCSC_TAG_OTHER;
    }
}

// Type 0 means no card or an unreadable ATR, and it gives an empty name, so the card column stays
// blank.
QString PcscTagTypeName(uint8_t tagType) {
    switch (tagType) {
    case 0:
        return {};
    case Acr120::TAG_MIFARE_1K:
        return QStringLiteral("1K");
    case Acr120::TAG_MIFARE_4K:
        return QStringLiteral("4K");
    case Acr120::TAG_MIFARE_MINI:
        return QStringLiteral("Mini");
    case Acr120::TAG_ULTRALIGHT:
        return QStringLiteral("Ultralight");
    default:
        return QStringLiteral("other");
    }
}

// Only bit 0x04 (buzzer) and bit 0x40 (green) of the port value are used. Value 0x44 gives P2 0x0E
// and a last byte of 0x01; value 0 gives P2 0x0C and 0x00.
QByteArray PcscUserPortApdu(uint8_t value) {
    const bool buzzer = value & 0x04;
    const bool green = value & 0x40;
    // P2: red and green state masks set, final green from the port; one 100 ms period.
    const char p2 = char(0x0C | (green ? 0x02 : 0x00));
    return QByteArray::fromHex("FF0040") + p2 + QByteArray::fromHex("04010101") +
           char(buzzer ? 0x01 : 0x00);
}

// Opens its own short-lived context. An empty reader list counts as success. Each index is the
// position in pcscd's full list, while ACR120_Open counts only the names that match its pattern,
// so the two agree only when that pattern is empty.
bool PcscReaders(QVector<TPcscReaderInfo>& readers, QString* error) {
    readers.clear();
    TContext ctx;
    LONG rv = ctx.Establish();
    QStringList names;
    if (rv == SCARD_S_SUCCESS)
        rv = listReaders(ctx.Get(), names);
    // The error may come from Establish or from listReaders, and both are handled the same way
    // here.
    if (rv == LONG(SCARD_E_NO_READERS_AVAILABLE))
        return true;
    if (rv != SCARD_S_SUCCESS) {
        if (error)
            *error = QString::fromLocal8Bit(pcsc_stringify_error(rv));
        return false;
    }
    for (int i = 0; i < names.size(); ++i) {
        QByteArray atr;
        // The result is ignored, so a reader whose state cannot be read shows an empty card type.
        cardInField(ctx.Get(), names[i], atr);
        readers.append({i, names[i], PcscTagTypeName(PcscTagTypeFromAtr(atr))});
    }
    return true;
}

QList<QStringList> PcscReaderRows(const QVector<TPcscReaderInfo>& readers) {
    QList<QStringList> rows;
    for (const TPcscReaderInfo& r : readers)
        rows << QStringList{QString::number(r.index), r.name, r.cardType};
    return rows;
}

// One tab-separated line per reader, for example "0\tname\t1K\n".
QString PcscReaderLines(const QVector<TPcscReaderInfo>& readers) {
    QString text;
    for (const QStringList& row : PcscReaderRows(readers))
        text += row.join(u'\t') + u'\n';
    return text;
}

// The first reader whose name lacks VIRTUAL_READER decides true. In every case, why gets a reason
// for the log line.
bool PcscHasRealReader(QString* why) {
    QVector<TPcscReaderInfo> readers;
    QString error;
    if (!PcscReaders(readers, &error)) {
        if (why)
            *why = QStringLiteral("pcscd does not answer: ") + error;
        return false;
    }
    for (const TPcscReaderInfo& r : readers) {
        if (!r.name.contains(VIRTUAL_READER, Qt::CaseInsensitive)) {
            if (why)
                *why = QStringLiteral("pcscd lists \"%1\"").arg(r.name);
            return true;
        }
    }
    if (why)
        *why = readers.isEmpty() ? QStringLiteral("pcscd lists no reader")
                                 : QStringLiteral("pcscd lists only virtual readers");
    return false;
}

// ---- TPcscAcr120 ----

struct TPcscAcr120::TReader {
    // Serialises every exchange on this reader between the calls that share its handle.
    std::mutex mutex;
    // Each reader keeps its own PC/SC context, which Select re-establishes when it becomes
    // invalid.
    TContext ctx;
    QString name;
    SCARDHANDLE card = 0;
    bool connected = false;
    DWORD protocol = 0;
    // Set by a successful Select and cleared by Disconnect or a failed Login. Login, Read and
    // Write refuse to run without it.
    bool selected = false;
    uint8_t tagType = 0;
    // -1 when no sector is authenticated. Otherwise it holds the last sector Login succeeded on.
    int authSector = -1;
    // The last value given to WriteUserPort, which Status reports back.
    uint8_t userPort = 0;

    // The card is left as it is, not reset, when the reader is destroyed.
    ~TReader() { Disconnect(SCARD_LEAVE_CARD); }

    // Selection and authentication are cleared even when nothing was connected, so any later card
    // call needs a new Select first.
    void Disconnect(DWORD disposition) {
        if (connected)
            SCardDisconnect(card, disposition);
        connected = false;
        selected = false;
        authSector = -1;
    }

    // Sends one APDU to the card; resp gets the data without SW1 SW2.
    LONG Transmit(const QByteArray& apdu, QByteArray& resp, uint16_t& sw) {
        resp.clear();
        sw = 0;
        if (!connected)
            return LONG(SCARD_E_NO_SMARTCARD);
        // 258 bytes hold up to 256 data bytes plus the two status bytes. An answer of 18 bytes
        // ending in 90 00 yields 16 data bytes and sw 0x9000.
        std::array<BYTE, 258> buffer{};
        DWORD length = buffer.size();
        // The T0 header is used only when T0 was negotiated; any other protocol uses T1.
        const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        LONG rv = SCardTransmit(card, pci, reinterpret_cast<LPCBYTE>(apdu.constData()),
                                DWORD(apdu.size()), nullptr, buffer.data(), &length);
        length = std::min<DWORD>(length, buffer.size());
        if (rv == SCARD_S_SUCCESS && length < 2)
            rv = LONG(SCARD_F_UNKNOWN_ERROR); // an answer without a status word
        if (rv != SCARD_S_SUCCESS) {
            // A card pulled out during an exchange fails the exchange itself (or gives an
            // empty answer) before pcscd has noticed; ask whether it is still there so it
            // counts as gone.
            if (rv != LONG(SCARD_W_REMOVED_CARD) && rv != LONG(SCARD_E_NO_SMARTCARD) && CardLeft())
                rv = LONG(SCARD_W_REMOVED_CARD);
            // A reset card also drops the connection, so the caller has to Select again.
            if (rv == LONG(SCARD_W_REMOVED_CARD) || rv == LONG(SCARD_E_NO_SMARTCARD) ||
                rv == LONG(SCARD_W_RESET_CARD))
                Disconnect(SCARD_LEAVE_CARD);
            return rv;
        }
        sw = uint16_t(buffer[length - 2] << 8 | buffer[length - 1]);
        resp = bytesOf(buffer.data(), int(length - 2));
        return SCARD_S_SUCCESS;
    }

    // True when the reader reports its field empty within a short, bounded wait.
    bool CardLeft() {
        const QByteArray reader = name.toLocal8Bit();
        SCARD_READERSTATE state{};
        state.szReader = reader.constData();
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        QElapsedTimer timer;
        timer.start();
        DWORD wait = 0;
        for (int round = 0; round < 8; ++round) {
            if (SCardGetStatusChange(ctx.Get(), wait, &state, 1) != SCARD_S_SUCCESS)
                return false; // timeout or no answer: nothing says the card is gone
            if (state.dwEventState & SCARD_STATE_EMPTY)
                return true;
            // Telling pcscd the last seen state makes the next call block until that state
            // actually changes.
            state.dwCurrentState = state.dwEventState & ~DWORD(SCARD_STATE_CHANGED);
            const qint64 left = REMOVAL_CHECK_MS - timer.elapsed();
            if (left <= 0)
                return false;
            wait = DWORD(left);
        }
        return false;
    }

    // A reader command without a card: a direct connection and the driver's escape.
    LONG Escape(const QByteArray& apdu, QByteArray& resp) {
        resp.clear();
        SCARDHANDLE direct = 0;
        DWORD proto = 0;
        const QByteArray reader = name.toLocal8Bit();
        LONG rv =
            SCardConnect(ctx.Get(), reader.constData(), SCARD_SHARE_DIRECT, 0, &direct, &proto);
        if (rv != SCARD_S_SUCCESS)
            return rv;
        std::array<BYTE, 258> buffer{};
        DWORD length = 0;
        rv = SCardControl(direct, ESCAPE_CODE, apdu.constData(), DWORD(apdu.size()), buffer.data(),
                          DWORD(buffer.size()), &length);
        SCardDisconnect(direct, SCARD_LEAVE_CARD);
        if (rv == SCARD_S_SUCCESS)
            resp = bytesOf(buffer.data(), int(std::min<DWORD>(length, buffer.size())));
        return rv;
    }
};

TPcscAcr120::TPcscAcr120(QString readerPattern) : m_readerPattern(std::move(readerPattern)) {}

TPcscAcr120::~TPcscAcr120() = default;

// The map lock is held only for the lookup. The shared pointer keeps the reader alive if Close
// removes it while a call is still using it.
std::shared_ptr<TPcscAcr120::TReader> TPcscAcr120::readerOf(int16_t handle) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_readers.find(handle);
    return it == m_readers.end() ? nullptr : it->second;
}

QString TPcscAcr120::ReaderName(int16_t handle) const {
    const std::shared_ptr<TReader> r = readerOf(handle);
    return r ? r->name : QString();
}

// Each Open gets its own context and reader. No card is connected until Select. With names [A, B,
// C], where only B and C match, readerPort 1 opens C.
int16_t TPcscAcr120::ACR120_Open(uint16_t readerPort) {
    auto reader = std::make_shared<TReader>();
    LONG rv = reader->ctx.Establish();
    QStringList names;
    if (rv == SCARD_S_SUCCESS)
        rv = listReaders(reader->ctx.Get(), names);
    if (rv != SCARD_S_SUCCESS)
        return PcscOutcome(TPcscStep::Open, rv);
    QStringList matching;
    for (const QString& n : names)
        if (nameMatches(n, m_readerPattern))
            matching << n;
    // A port past the matching names maps through the Open row for unknown readers to
    // ERR_PORT_INVALID.
    if (readerPort >= matching.size())
        return PcscOutcome(TPcscStep::Open, LONG(SCARD_E_UNKNOWN_READER));
    reader->name = matching[readerPort];

    std::lock_guard lock(m_mutex);
    // Handles in use are skipped, and the counter wraps from 0x7FFF to 1. When all 0x8000 tries
    // hit used handles, Open gives ERR_PORT_OCCUPIED, and the new reader's context is released as
    // it goes out of scope.
    for (int tries = 0; tries < 0x8000 && m_readers.count(m_nextHandle); ++tries)
        m_nextHandle = m_nextHandle >= 0x7FFF ? 1 : int16_t(m_nextHandle + 1);
    if (m_readers.count(m_nextHandle))
        return Acr120::ERR_PORT_OCCUPIED;
    const int16_t h = m_nextHandle;
    m_nextHandle = m_nextHandle >= 0x7FFF ? 1 : int16_t(m_nextHandle + 1);
    m_readers.emplace(h, std::move(reader));
    return h;
}

// The handle is removed from the map first, so new calls get ERR_HANDLE_INVALID. Taking the
// reader's lock then waits for any exchange still running before the card and context are
// released.
int16_t TPcscAcr120::ACR120_Close(int16_t handle) {
    std::shared_ptr<TReader> r;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_readers.find(handle);
        if (it == m_readers.end())
            return Acr120::ERR_HANDLE_INVALID;
        r = it->second;
        m_readers.erase(it);
    }
    std::lock_guard lock(r->mutex);
    r->Disconnect(SCARD_LEAVE_CARD);
    r->ctx.Release();
    return 0;
}

// Each Select starts from a freshly reset card. An empty field usually fails the connect with no
// card or a timeout, both of which map to ERR_NO_TAG.
int16_t TPcscAcr120::ACR120_Select(int16_t handle, uint8_t& tagType, uint8_t& serialLength,
                                   TAcr120Serial& serial) {
    const std::shared_ptr<TReader> r = readerOf(handle);
    if (!r)
        return Acr120::ERR_HANDLE_INVALID;
    std::lock_guard lock(r->mutex);
    // A new selection wakes a card that a failed authentication halted: reset it.
    r->Disconnect(SCARD_RESET_CARD);
    if (!r->ctx.Valid()) { // pcscd was restarted under us
        const LONG rv = r->ctx.Establish();
        if (rv != SCARD_S_SUCCESS)
            return PcscOutcome(TPcscStep::Select, rv);
    }
    const QByteArray reader = r->name.toLocal8Bit();
    LONG rv = SCardConnect(r->ctx.Get(), reader.constData(), SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &r->card, &r->protocol);
    if (rv != SCARD_S_SUCCESS)
        return PcscOutcome(TPcscStep::Select, rv);
    r->connected = true;

    std::array<BYTE, MAX_ATR_SIZE> atr{};
    DWORD atrLength = atr.size();
    DWORD state = 0;
    DWORD protocol = 0;
    rv = SCardStatus(r->card, nullptr, nullptr, &state, &protocol, atr.data(), &atrLength);
    if (rv != SCARD_S_SUCCESS) {
        r->Disconnect(SCARD_LEAVE_CARD);
        return PcscOutcome(TPcscStep::Select, rv);
    }
    const uint8_t type =
        PcscTagTypeFromAtr(bytesOf(atr.data(), int(std::min<DWORD>(atrLength, atr.size()))));

    QByteArray uid;
    uint16_t sw = 0;
    // The data of this answer is taken as the serial. It must be 1 to 10 bytes to fit
    // TAcr120Serial. A status other than 0x9000 ends at ERR_UNKNOWN.
    rv = r->Transmit(QByteArray::fromHex("FFCA000000"), uid, sw);
    if (rv == SCARD_S_SUCCESS && sw == 0x9000 && (uid.isEmpty() || uid.size() > 10))
        rv = LONG(SCARD_F_UNKNOWN_ERROR); // not a serial number
    const int16_t code = PcscOutcome(TPcscStep::Select, rv, sw);
    if (code < 0) {
        r->Disconnect(SCARD_LEAVE_CARD);
        return code;
    }
    // An ATR that was not recognised is stored as PCSC_TAG_OTHER, so a selected card never reports
    // type 0.
    r->tagType = type == 0 ? PCSC_TAG_OTHER : type;
    r->selected = true;
    r->authSector = -1;
    tagType = r->tagType;
    // The serial is zero-padded. A 4-byte uid gives serialLength 4 and zeros in bytes 4 to 9.
    serial.fill(0);
    serialLength = uint8_t(uid.size());
    std::copy(uid.begin(), uid.end(), serial.begin());
    return 0;
}

// storedKeyNo is ignored, and the key is always sent. A failed key load or authentication clears
// the selection, so trying another key means calling Select again, which resets the card.
int16_t TPcscAcr120::ACR120_Login(int16_t handle, uint8_t sector, uint8_t keyType,
                                  uint8_t /*storedKeyNo*/, const TAcr120Key& key) {
    const std::shared_ptr<TReader> r = readerOf(handle);
    if (!r)
        return Acr120::ERR_HANDLE_INVALID;
    std::lock_guard lock(r->mutex);
    if (!r->connected || !r->selected)
        return Acr120::ERR_NO_TAG;
    if (keyType != Acr120::KEY_TYPE_A && keyType != Acr120::KEY_TYPE_B)
        return Acr120::ERR_INCORRECT_PARAM;
    r->authSector = -1;
    // On a 1K card, sector 16 and above fail here and also clear the selection, just as a failed
    // authentication would.
    if (sector >= sectorCount(r->tagType)) {
        r->selected = false;
        return Acr120::ERR_OPERATION_FAILED;
    }
    // Load Key into the reader's volatile slot 0, then General Authenticate on the sector's
    // first block (sectors 32 to 39 of a 4K card are named by their number like the others).
    QByteArray resp;
    uint16_t sw = 0;
    const QByteArray load = QByteArray::fromHex("FF82000006") + bytesOf(key.data(), 6);
    LONG rv = r->Transmit(load, resp, sw);
    int16_t code = PcscOutcome(TPcscStep::LoadKey, rv, sw);
    if (code < 0) {
        r->selected = false;
        return code;
    }
    QByteArray auth = QByteArray::fromHex("FF860000050100");
    auth += char(MifareGeometry::FirstBlock(sector));
    auth += char(keyType == Acr120::KEY_TYPE_A ? 0x60 : 0x61);
    auth += char(0x00);
    rv = r->Transmit(auth, resp, sw);
    code = PcscOutcome(TPcscStep::Authenticate, rv, sw);
    if (code < 0) {
        // The card halts after a failed authentication until it is selected again.
        r->selected = false;
        return code;
    }
    r->authSector = sector;
    return 0;
}

// Asks for 16 bytes. A 0x9000 answer of any other length counts as an unknown error. On failure,
// data is left untouched.
int16_t TPcscAcr120::ACR120_Read(int16_t handle, uint8_t block, TAcr120Block& data) {
    const std::shared_ptr<TReader> r = readerOf(handle);
    if (!r)
        return Acr120::ERR_HANDLE_INVALID;
    std::lock_guard lock(r->mutex);
    if (!r->connected || !r->selected)
        return Acr120::ERR_NO_TAG;
    QByteArray resp;
    uint16_t sw = 0;
    QByteArray apdu = QByteArray::fromHex("FFB000");
    apdu += char(block);
    apdu += char(0x10);
    LONG rv = r->Transmit(apdu, resp, sw);
    if (rv == SCARD_S_SUCCESS && sw == 0x9000 && resp.size() != 16)
        rv = LONG(SCARD_F_UNKNOWN_ERROR); // a block is 16 bytes (four Ultralight pages)
    const int16_t code = PcscOutcome(TPcscStep::Read, rv, sw);
    if (code < 0)
        return code;
    std::copy(resp.begin(), resp.end(), data.begin());
    return 0;
}

// An Ultralight write sends only the first 4 bytes of data. Every other card type sends all 16.
int16_t TPcscAcr120::ACR120_Write(int16_t handle, uint8_t block, const TAcr120Block& data) {
    const std::shared_ptr<TReader> r = readerOf(handle);
    if (!r)
        return Acr120::ERR_HANDLE_INVALID;
    std::lock_guard lock(r->mutex);
    if (!r->connected || !r->selected)
        return Acr120::ERR_NO_TAG;
    const bool ultralight = r->tagType == Acr120::TAG_ULTRALIGHT;
    const int length = ultralight ? 4 : 16;
    QByteArray apdu = QByteArray::fromHex("FFD600");
    apdu += char(block);
    apdu += char(length);
    apdu += bytesOf(data.data(), length);
    QByteArray resp;
    uint16_t sw = 0;
    const LONG rv = r->Transmit(apdu, resp, sw);
    const int16_t code = PcscOutcome(TPcscStep::Write, rv, sw);
    if (code < 0)
        return code;
    // The library answers trailer and page writes this way; the driver counts them as done.
    if (ultralight || MifareGeometry::IsTrailer(block))
        return Acr120::ERR_INTERNAL_UNEXPECTED;
    return 0;
}

// The value is stored before it is sent, so Status reports it even if sending fails. With a card
// connected, the command goes through the card; otherwise it goes through Escape.
int16_t TPcscAcr120::ACR120_WriteUserPort(int16_t handle, uint8_t value) {
    const std::shared_ptr<TReader> r = readerOf(handle);
    if (!r)
        return Acr120::ERR_HANDLE_INVALID;
    std::lock_guard lock(r->mutex);
    r->userPort = value;
    QByteArray resp;
    uint16_t sw = 0;
    if (r->connected) {
        const LONG rv = r->Transmit(PcscUserPortApdu(value), resp, sw);
        return PcscOutcome(TPcscStep::UserPort, rv, sw);
    }
    const LONG rv = r->Escape(PcscUserPortApdu(value), resp);
    // An escape answer shorter than two bytes leaves sw at 0, which matches no success row and
    // gives ERR_UNKNOWN. An answer ending in 90 03 gives 0.
    if (rv == SCARD_S_SUCCESS && resp.size() >= 2)
        sw = uint16_t(uint8_t(resp[resp.size() - 2]) << 8 | uint8_t(resp[resp.size() - 1]));
    return PcscOutcome(TPcscStep::UserPort, rv, sw);
}

// No reader is used. The text is cut to 31 bytes, and when it fills all 31 there is no terminating
// zero, so only length bytes count.
int16_t TPcscAcr120::ACR120_RequestDLLVersion(uint8_t& length, std::array<char, 31>& version) {
    const QByteArray text = QByteArrayLiteral("PC/SC pcsc-lite " PCSCLITE_VERSION_NUMBER);
    version.fill(0);
    length = uint8_t(std::min<qsizetype>(text.size(), qsizetype(version.size())));
    std::copy_n(text.constData(), length, version.begin());
    return 0;
}

int16_t TPcscAcr120::ACR120_Status(int16_t handle, std::array<uint8_t, 20>& firmware,
                                   TAcr120Status& status) {
    const std::shared_ptr<TReader> r = readerOf(handle);
    if (!r)
        return Acr120::ERR_HANDLE_INVALID;
    std::lock_guard lock(r->mutex);
    // The reader answers its firmware text alone, without a status word; with a card in the
    // field the command goes through the card connection, else through the escape.
    const QByteArray command = QByteArray::fromHex("FF00480000");
    QByteArray text;
    if (r->connected) {
        uint16_t sw = 0;
        QByteArray resp;
        if (r->Transmit(command, resp, sw) == SCARD_S_SUCCESS) {
            text = resp;
            // Transmit split the text's last two bytes off as sw. They are joined back unless they
            // were 90 00, so a 10-byte text comes back whole.
            if (sw != 0x9000) // no status word: the last two bytes belong to the text
                text += char(sw >> 8), text += char(sw & 0xFF);
        }
    } else {
        QByteArray resp;
        if (r->Escape(command, resp) == SCARD_S_SUCCESS)
            text = resp.endsWith(QByteArray::fromHex("9000")) ? resp.chopped(2) : resp;
    }
    // Only bytes 0x20 to 0x7E count as printable. An empty or binary answer is replaced by the
    // reader's name.
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F;
    });
    if (!printable) // a reader without the firmware command: its name says what it is
        text = r->name.toLatin1();
    firmware.fill(0);
    // At most 20 bytes are copied, with no terminating zero when the array is full.
    const auto n = std::min<qsizetype>(text.size(), qsizetype(firmware.size()));
    std::copy_n(reinterpret_cast<const uint8_t*>(text.constData()), n, firmware.begin());
    status = {};
    // Reports the last selected tag type, or 0 before any Select. The flags stay 0.
    status.mifareChipType = r->tagType;
    status.userPort = r->userPort;
    return 0;
}
