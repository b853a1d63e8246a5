/*
 * Runs one device transaction over the channel its interface type selects and counts the card
 * operations among them. DeviceTransaction resets the shared error record and escape flag and
 * dispatches to the serial, printer or contactless path. It then uses cardKind and cardResult to
 * report the outcome of card reads, writes and prints to OpCounters. The serial path frames the
 * command and sends it, unless it is the listen-only command. It then waits and checks the answer,
 * turning any exception into an error record.
 */
#include "unitDeviceTransaction.h"

#include "Errors.h"
#include "OperationCounters.h"
#include "unitContactless.h"
#include "unitEncoderFrame.h"
#include "unitFargoWrite.h"
#include "unitRFID.h"

#include <exception>
#include <optional>

namespace {
constexpr int kWaitOnlyCommand = 0x64;

// The card operations among the transactions: contactless reads (3, 33) and writes (4), and the
// printer encoder's card print (36).
std::optional<OpCounters::TCardKind> cardKind(int interfaceType, int command) {
    if (interfaceType == 3 && (command == 3 || command == 33))
        return OpCounters::TCardKind::Read;
    if (interfaceType == 3 && command == 4)
        return OpCounters::TCardKind::Write;
    if (interfaceType == 2 && command == 36)
        return OpCounters::TCardKind::Print;
    return std::nullopt;
}

// What a card operation counts as: 0 done; else the error record's code; else the code a
// failure answer ends in (2 no card, 21 not logged into, read or written, or the card write's
// own code); else -1.
int cardResult(bool ok, const THalvexError& error, const QByteArray& answer) {
    if (ok)
        return 0;
    if (error.Code() != 0)
        return error.Code();
    // With no STX, indexOf gives -1 and mid(0) keeps the whole answer; a trailing ETX is dropped.
    // For example, STX followed by the write-failed prefix, "123" and ETX yields the prefix plus
    // "123", and the code 123.
    const qsizetype stx = answer.indexOf('\x02');
    const QByteArray text = answer.mid(stx + 1).chopped(answer.endsWith('\x03') ? 1 : 0);
    if (text.startsWith(CONTACTLESS_WRITE_FAILED_PREFIX) &&
        text.size() == CONTACTLESS_WRITE_FAILED_PREFIX.size() + 3) {
        bool digits = false;
        const int code = text.right(3).toInt(&digits, 10);
        if (digits)
            return code;
    }
    return -1;
}
} // namespace

// The link gets the same error record and escape flag, so failures it records are the ones
// DeviceTransaction reads back.
TDeviceSession::TDeviceSession(THalvexError& error, std::atomic<bool>& escape,
                               TSerialPortFactory factory)
    : m_error(error), m_escape(escape), m_link(error, escape, std::move(factory)) {}

bool TDeviceSession::ComInit(int interfaceType, int portNumber, int baud, bool usb) {
    switch (interfaceType) {
    case 1:
        return m_link.ComInit(portNumber, baud, usb);
    case 3:
        return ContactlessComInit(portNumber);
    default:
        // Interface types other than 1 and 3 open nothing here and report success.
        return true;
    }
}

bool TDeviceSession::DeviceTransaction(int interfaceType, TDeviceTransactionData& t,
                                       QByteArray& answer) {
    // Clearing first means cardResult sees only what this transaction recorded.
    m_error.Clear();
    m_escape = false;
    answer.clear();
    bool ok = false;
    switch (interfaceType) {
    case 2:
        ok = PrinterDeviceTransaction(t, answer);
        break;
    case 3:
        ok = ContactlessDeviceTransaction(t, answer);
        break;
    default:
        ok = SerialDeviceTransaction(t, answer);
        break;
    }
    // Card operations are counted whether the transaction succeeded or failed, once its outcome
    // and error record are final.
    if (const auto kind = cardKind(interfaceType, t.command))
        OpCounters::CountCardOperation(*kind, cardResult(ok, m_error, answer));
    return ok;
}

bool TDeviceSession::SerialDeviceTransaction(TDeviceTransactionData& t, QByteArray& answer) {
    try {
        answer.clear();
        // The throw is caught below and becomes error -99.
        if (t.command < 0 || t.command > 255)
            throw EUlmex(QStringLiteral("Range check error: command %1").arg(t.command));
        const QByteArray text = EncoderFrame::CommandText(t.command, t.data);
        // Command 0x64 sends nothing: the encoder reports on its own and we only listen.
        if (t.command != kWaitOnlyCommand && !m_link.SendCommand(text))
            return false;
        // m_responsePauseMs is waited whether or not a command was sent.
        m_link.Pause(m_responsePauseMs);
        answer = m_link.ReceiveResponse(t.delaySecs);
        return EncoderFrame::AnswerAccepted(answer, t.expectedResponse);
    } catch (const std::exception& e) {
        m_error.Record(-99, {QStringLiteral("Error - Device Transaction"), ExceptionText(e)});
        return false;
    }
}

bool TDeviceSession::PrinterDeviceTransaction(TDeviceTransactionData& t, QByteArray& answer) {
    return PrinterDispatch(t.command, t.deviceName, t.printLayout, t.data, answer, m_error);
}
