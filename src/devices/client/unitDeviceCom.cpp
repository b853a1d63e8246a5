/*
 * Drives a station's encoder in one of two ways: through the server that owns it, with key=value
 * requests framed by STX/ETX, or directly over the socket with hex command frames. Link looks the
 * station up in the directory, connects the TSocketWrapper, checks the name the server greets with
 * and, on the server path, sends LINK or COMLINK. Transaction, StatusGet and the server queries
 * rely on that connection. A device answer is wrapped in STX/ETX again so that DeviceStatusFill
 * can count positions from the STX at 1. A failure either sets m_lastErrorCode and the error
 * texts, or is reported through ReportDeviceFault and becomes false.
 */
#include "unitDeviceCom.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitKeyPrintLayoutBase.h"
#include "unitSharedStuff.h"
#include "unitThreadGlobal.h"
#include "unitTrace.h"
#include "unitUtils.h"

#include <QCoreApplication>
#include <atomic>

namespace {

// Read and written atomically, so a client built on another thread sees the directory the program
// installs. It is null until SetProcessStationDirectory is called.
std::atomic<IStationDirectory*> g_processDirectory{nullptr};

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
const QByteArray kCRLF = "\r\n";

// Upper-cases ASCII only, so field names and result words compare the same in any case; bytes
// outside a-z are left as they are.
QByteArray upperAscii(QByteArray s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// Field of a reply body: case-insensitive name, first line wins, value after the first "=".
QByteArray replyField(const QByteArray& body, const QByteArray& name) {
    const QByteArray wanted = upperAscii(name);
    for (const QByteArray& raw : body.split('\n')) {
        // Lines may end in CRLF; the CR is dropped so the value carries no trailing CR.
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const qsizetype eq = line.indexOf('=');
        // eq > 0 skips lines with no "=" and lines that start with it. For example,
        // "strResult=SUCCESS=1" gives "SUCCESS=1" for strResult.
        if (eq > 0 && upperAscii(line.left(eq)) == wanted)
            return line.mid(eq + 1);
    }
    // A missing field gives an empty array, which callers read as 0 through toInt or as no
    // success.
    return {};
}

// Two upper-case hex digits of the low byte: 1 gives "01" and 36 gives "24".
QByteArray hex2(int v) { return QByteArray::number(v & 0xFF, 16).rightJustified(2, '0').toUpper(); }

// Bad hex gives 0 rather than an error, so a garbled response code never matches a positive
// expected code.
int hexValue(const QByteArray& two) {
    bool ok = false;
    const int v = two.toInt(&ok, 16);
    return ok ? v : 0;
}

// Bits count from 1 at the least significant end, so bit(0x8000, 16) is true.
bool bit(int word, int n) { return (word >> (n - 1)) & 1; }

// MMDDYY of a version; device kind 1 writes years from 2000 on as a letter and a digit.
TDateTime versionDate(const QByteArray& six, int kind) {
    // Six characters are needed; both dates of a status come from six-character slices.
    if (six.size() < 6)
        throw EUlmex(QStringLiteral("Version text too short"));
    bool okM = false, okD = false;
    const int month = six.mid(0, 2).toInt(&okM);
    const int day = six.mid(2, 2).toInt(&okD);
    int year = 0;
    const char c5 = six[4];
    if (kind == 1 && ((c5 >= 'A' && c5 <= 'Z') || (c5 >= 'a' && c5 <= 'z'))) {
        // The letter's code times ten, plus the digit: 'A' (65) with '5' gives 1350 + 650 + 5 =
        // 2005.
        year = 1350 + 10 * int(uchar(c5)) + (six[5] - '0');
    } else {
        bool okY = false;
        const int yy = six.mid(4, 2).toInt(&okY);
        if (!okY)
            throw EUlmex(QStringLiteral("'%1' is not a version date").arg(QString::fromLatin1(six)));
        // For kind 1, two digits always mean 19yy. Other kinds split at 90, so "95" gives 1995 and
        // "05" gives 2005.
        year = kind == 1 ? 1900 + yy : (yy < 90 ? 2000 + yy : 1900 + yy);
    }
    TDateTime dt;
    // Month and day are checked here, so an impossible date such as month 13 throws instead of
    // encoding.
    if (!okM || !okD || !TDateTime::TryEncode(year, month, day, 0, 0, 0, 0, &dt))
        throw EUlmex(QStringLiteral("'%1' is not a version date").arg(QString::fromLatin1(six)));
    return dt;
}

} // namespace

// Commands not listed expect 57. Commands 13 and 100 give -1, which Transaction accepts with any
// code.
int ExpectedResponse_int(int command) {
    switch (command) {
    case 0: return 0;
    case 1: return 50;
    case 2: return 51;
    case 3:
    case 33: return 52;
    case 10: return 55;
    case 13:
    case 100: return -1;
    case 28: return 65;
    case 29: return 66;
    case 35:
    case 37: return 67;
    case 41: return 68;
    case 42: return 69;
    default: return 57;
    }
}

bool DeviceStatusFill(const QByteArray& answer, TDeviceStatus& s) {
    try {
        // An answer that contains QUILEN is a star-separated record rather than a fixed-position
        // frame: item 1 holds the MAC and item 5 the version, and no dates are read.
        if (answer.contains("QUILEN")) {
            s.bQuil = true;
            s.intDeviceKind = 3;
            const QByteArrayList items = answer.split('*');
            QStringList mac;
            // Each MAC part is padded to two characters, so "a-1b" gives "0a-1b".
            for (const QByteArray& part : items.value(1).split('-'))
                mac << QString::fromLatin1(part).rightJustified(2, u'0');
            s.strMACAddress = mac.join(u'-');
            s.strVersion1 = QString::fromLatin1(items.value(5));
            // With fewer than six items, the fields it could fill stay filled but the result is
            // false.
            return items.size() > 5;
        }
        // The second version slice ends at position 35, so shorter frames are refused before any
        // slice is read.
        if (answer.size() <= 34)
            return false;
        // Positions count from the STX at 1.
        auto at = [&](int from, int to) { return answer.mid(from - 1, to - from + 1); };
        s.bFlag13 = at(13, 13) == "1";
        s.intNumber = at(14, 16).toInt();
        // Four hex characters give the 16-bit feature word that decides the device kind.
        s.intFeatureWord = hexValue(at(17, 20));
        const int w = s.intFeatureWord;
        // Bit 16 marks kind 1, whose features 0..9 take bits 1, 14, 13, 12, 11, 10, 9, 4, 3, 2 in
        // that order. Kind 2 needs bits 15 and 14 and fills only feature 0, from bit 13. Any other
        // word leaves the kind at 0.
        if (bit(w, 16)) {
            s.intDeviceKind = 1;
            const int bits[] = {1, 14, 13, 12, 11, 10, 9, 4, 3, 2};
            for (size_t i = 0; i < std::size(bits); ++i)
                s.bFeatures[i] = bit(w, bits[i]);
            // Feature 5 was set from bit 10 by the loop; it also becomes true when bit 1 is set.
            s.bFeatures[5] = bit(w, 10) || bit(w, 1);
        } else if (bit(w, 15) && bit(w, 14)) {
            s.intDeviceKind = 2;
            s.bFeatures[0] = bit(w, 13);
        }
        s.strVersion1 = QString::fromLatin1(at(24, 29));
        s.strVersion2 = QString::fromLatin1(at(30, 35));
        // A bad date throws EUlmex, which is caught below. The call then reports and gives false,
        // with the version texts already filled.
        s.datVersion1 = versionDate(at(24, 29), s.intDeviceKind);
        s.datVersion2 = versionDate(at(30, 35), s.intDeviceKind);
        // Feature 8 came from bit 3 and feature 0 from bit 1; both are read only for kind 1 below.
        const bool bit3Flag = s.bFeatures[8];
        const bool bit1Flag = s.bFeatures[0];
        // The status is late when kind 1 has bit 3 and version 2 is dated 28 Feb 2002 or later,
        // when kind 2 has version 2 on or after 19 Feb 2002, or when kind 1 has bit 1 whatever the
        // date.
        if ((s.intDeviceKind == 1 && bit3Flag && !(s.datVersion2 < TDateTime::FromDate(2002, 2, 28))) ||
            (s.intDeviceKind == 2 && !(s.datVersion2 < TDateTime::FromDate(2002, 2, 19))) ||
            (s.intDeviceKind == 1 && bit1Flag))
            s.bLateVersion = true;
        return true;
    } catch (const std::exception& e) {
        ReportDeviceFault(QStringLiteral("Error - Device Status Record Fill"), ExceptionText(e));
        return false;
    }
}

// The request is "<", then one line per print text (a single " \n" line when there are none), then
// a double quote, then the tracks present: track1 as %…?, track2 as ;…?, track3 as _;…?, and
// finally ">\r\n". For example, no texts and only track2 "123" gives "<", " \n", the quote,
// ";123?" and ">\r\n".
QByteArray DatacardRequest(const TKeyStringParts& p) {
    QByteArray r = "<";
    if (p.printTexts.isEmpty())
        r += " \n";
    for (const QByteArray& t : p.printTexts)
        r += t + '\n';
    r += '"';
    if (!p.track1.isEmpty())
        r += '%' + p.track1 + '?';
    if (!p.track2.isEmpty())
        r += ';' + p.track2 + '?';
    if (!p.track3.isEmpty())
        r += "_;" + p.track3 + '?';
    r += ">\r\n";
    return r;
}

TKeyStringParts KeyStringParts_Parse(const QByteArray& keyString) {
    TKeyStringData d;
    if (!ParseHalvexKeyString_b(keyString, d))
        throw EUlmex(QStringLiteral("Error - ParseHalvexKeyString_b invalid record type"));
    // Only the three tracks and the print texts of the parsed record are kept.
    return {d.track1, d.track2, d.track3, d.printTexts};
}

void SetProcessStationDirectory(IStationDirectory* directory) {
    // Clients already built keep the directory they resolved in their constructor; this changes
    // only clients built later.
    g_processDirectory = directory;
}

IStationDirectory* ProcessStationDirectory() {
    return g_processDirectory.load();
}

// A null directory is resolved once, here. A client built before SetProcessStationDirectory keeps
// null, and its Link then reports and fails.
TDeviceCom::TDeviceCom(int baudKind, IStationDirectory* directory, QString stationID)
    : KeyStringParser(KeyStringParts_Parse), m_socket(std::make_unique<TSocketWrapper>()),
      m_baudKind(baudKind), m_directory(directory ? directory : ProcessStationDirectory()),
      m_stationID(std::move(stationID)) {}

TDeviceCom::~TDeviceCom() = default;

// Keeps the texts for ErrorTexts and also copies them into the calling thread's entry of the
// thread global list. The thread is registered first so that Find has an entry.
void TDeviceCom::setErrorTexts(const QString& t0, const QString& t1, const QString& t2) {
    m_errorTexts = {t0, t1, t2};
    ThreadGlobalList().Register(Ulmex_GetCurrentThreadID());
    if (TThreadGlobal* g = ThreadGlobalList().Find(Ulmex_GetCurrentThreadID())) {
        g->strValues[0] = t0;
        g->strValues[1] = t1;
        g->strValues[2] = t2;
    }
}

// Appended to every request sent to the server, so the server always receives the interface type,
// print layout and device name taken by the last Link.
QByteArray TDeviceCom::tail() const {
    return kCRLF + "intInterfaceType=" + QByteArray::number(m_interfaceType) + kCRLF +
           "strPrintLayout=" + m_printLayout + kCRLF + "strDeviceName=" + m_deviceName;
}

bool TDeviceCom::Link(bool comLink) {
    // Clears the previous error and data, so a failed Link leaves only what this attempt set.
    m_lastErrorCode = 0;
    m_returnedData.clear();
    m_errorData.clear();
    try {
        if (!m_directory)
            throw EUlmex(QStringLiteral("TDeviceCom.Link:FdmSys not assigned"));
        const std::optional<TEncoderMapRow> row = m_directory->EncoderMap(m_stationID);
        if (!row) {
            // 161 means the station has no encoder map row; ErrorTexts then holds the station id.
            m_lastErrorCode = 161;
            setErrorTexts(m_stationID);
            return false;
        }
        m_direct = row->lngMachineType;
        m_interfaceType = row->lngInterfaceType;
        m_deviceName = row->strDeviceName.toLocal8Bit();
        m_serverAddress = row->strIPAddr;
        m_usb = row->bUSB_Port;
        // The baud kind picks which baud of the row COMLINK sends; any other kind sends 0.
        const int baud = m_baudKind == 1 ? row->lngEncoder_Baud : m_baudKind == 2 ? row->lngLPI_Baud : 0;
        m_printLayout.clear();
        // Only a positive layout ID fetches text; otherwise the tail sends an empty
        // strPrintLayout.
        if (row->idxKeyPrintLayoutID > 0) {
            try {
                m_printLayout = m_directory->PrintLayoutText(row->idxKeyPrintLayoutID);
            } catch (const std::exception& e) {
                // A layout failure is shown in its own box and gives false without setting an
                // error code.
                UlmexMsgBox(QString(), QStringLiteral("Error - Print Layout"), ExceptionText(e), false, 0,
                            UlmexMB_ICONERROR);
                return false;
            }
        }
        // A direct machine is reached at its own port; any other goes through the server's VRQ
        // port from the directory.
        const int port = m_direct == 1 ? row->lngPort : m_directory->VRQPort();
        // An existing connection is reused and skips the greeting and the name check. Connect also
        // returns at once for the same address and port.
        if (!m_socket->Connected()) {
            int code = 0;
            if (!m_socket->Connect(row->strIPAddr, port, false, &code)) {
                // 162 means the connect failed; the texts hold the station id and the machine
                // name.
                m_lastErrorCode = 162;
                setErrorTexts(m_stationID, row->strName);
                return false;
            }
            QString answered = row->strName;
            // A server greets with "CHN=" and its computer name within 5 seconds. No greeting, or
            // any other text, gives the translated "Unknown", which then fails the name check
            // unless AcceptAnyServerName is set.
            if (m_direct != 1) {
                const QByteArray greeting = m_socket->WaitMessage(5000);
                answered = greeting.startsWith("CHN=")
                               ? QString::fromLocal8Bit(greeting.mid(4))
                               : QCoreApplication::translate("Resource", "Unknown");
            }
            m_greetedName = answered;
            // Names compare case-insensitively. For a direct machine, answered is the row's own
            // name, so this check always passes.
            if (!AcceptAnyServerName && answered.toUpper() != row->strName.toUpper()) {
                // 163 means the server that answered is not the one in the row. Disconnecting
                // makes the next Link connect afresh.
                m_lastErrorCode = 163;
                setErrorTexts(m_stationID, row->strName, answered);
                m_socket->Disconnect();
                return false;
            }
        }
        // A direct machine needs no LINK request; Transaction then sends hex frames to it.
        if (m_direct == 1)
            return true;
        QByteArray text;
        // COMLINK sends the device's port number without its sign, the chosen baud and the USB
        // flag as -1 or 0.
        if (comLink)
            text = "strAction=COMLINK" + kCRLF + "intComPort=" + QByteArray::number(std::abs(row->lngPort)) +
                   kCRLF + "intBaudRate=" + QByteArray::number(baud) + kCRLF + "bUSB=" +
                   (m_usb ? "-1" : "0") + kCRLF;
        else
            text = "strAction=LINK" + kCRLF;
        QByteArray answer;
        // Waits up to 5 seconds, plus the wrapper's margin, for the framed reply. With no reply,
        // answer stays empty, so the code becomes 0 and the result false.
        m_socket->Request(5, text + tail(), &answer, true, false);
        m_lastErrorCode = replyField(answer, "strErrorCode").toInt();
        m_returnedData = replyField(answer, "strData");
        m_errorData = replyField(answer, "strErrorData");
        return upperAscii(replyField(answer, "strResult")).contains("SUCCESS");
    } catch (const std::exception& e) {
        ReportDeviceFault(QStringLiteral("Error - Com Link"), ExceptionText(e));
        return false;
    }
}

// Makes the client direct without reading the encoder map, so Transaction takes the hex-frame
// path. A failed connect's code goes to LastErrorCode.
bool TDeviceCom::ConnectDirect(const QString& address, int port) {
    m_direct = 1;
    int code = 0;
    const bool ok = m_socket->Connect(address, port, false, &code);
    if (!ok)
        m_lastErrorCode = code;
    return ok;
}

bool TDeviceCom::Transaction(int command, const QByteArray& data, QByteArray& elevator,
                             QByteArray& track2, QByteArray& variableInfo, QByteArray& addlInfo,
                             QByteArray& answer, int delay) {
    const int expected = ExpectedResponse_int(command);
    // On the server path, every argument goes out as a key=value line and the reply fields are
    // written back into the in-out arguments.
    if (m_direct != 1) {
        try {
            const QByteArray text = "strAction=DEVICETRANSACTION" + kCRLF + "bytCommand=" +
                                    QByteArray::number(command) + kCRLF + "intResponse=" +
                                    QByteArray::number(expected) + kCRLF + "strData=" + data + kCRLF +
                                    "strAddlInfo=" + addlInfo + kCRLF + "strVariableInfo=" +
                                    variableInfo + kCRLF + "strTrack2=" + track2 + kCRLF +
                                    "strElevator=" + elevator + kCRLF + "intDelay=" +
                                    QByteArray::number(delay) + kCRLF + tail();
            QByteArray reply;
            m_socket->Request(delay < 1 ? 0 : delay, text, &reply, true, false);
            // With a delay below 1 the request is sent without waiting and counts as success; the
            // in-out arguments keep their values.
            if (delay < 1)
                return true;
            answer = replyField(reply, "strRecv");
            addlInfo = replyField(reply, "strAddlInfo");
            variableInfo = replyField(reply, "strVariableInfo");
            track2 = replyField(reply, "strTrack2");
            elevator = replyField(reply, "strElevator");
            const QByteArray code = replyField(reply, "strErrorCode");
            // A missing code leaves the previous LastErrorCode rather than zeroing it.
            if (!code.isEmpty())
                m_lastErrorCode = code.toInt();
            m_errorData = replyField(reply, "strErrorData");
            return upperAscii(replyField(reply, "strResult")).contains("SUCCESS");
        } catch (const std::exception& e) {
            ReportDeviceFault(QStringLiteral("Error - VRQ Transaction"), ExceptionText(e));
            return false;
        }
    }
    try {
        answer.clear();
        // Interface type 4 sends no command frame. Command 1 gets a fixed status answer, command
        // 36 sends the Datacard text unframed, and any other command leaves answer empty, which
        // fails below unless delay is 0.
        if (m_interfaceType == 4) {
            if (command == 1) {
                // Its first two hex digits are 0x32 = 50, the code command 1 expects, so the
                // response check passes.
                answer = "320010010000000BFEA0001127A11127A1";
            } else if (command == 36) {
                try {
                    // Without a parser, the request is built from empty parts.
                    const TKeyStringParts parts = KeyStringParser ? KeyStringParser(data) : TKeyStringParts{};
                    const QByteArray request = DatacardRequest(parts);
                    if (g_Attach().DebugMode)
                        TraceLine(QStringLiteral("strDataCardRequest=") +
                                  QString::fromLocal8Bit(request));
                    // The text is sent only on a live connection. Otherwise answer stays empty and
                    // the call fails unless delay is 0.
                    if (m_socket->Connected()) {
                        m_socket->Send(request);
                        // 0x39 = 57, the default code that command 36 expects.
                        answer = "39001001000";
                    }
                } catch (const std::exception& e) {
                    ReportDeviceFault(QStringLiteral("Error - DataCard Request Send"), ExceptionText(e));
                    answer.clear();
                }
            }
        } else {
            // The command as two hex digits, then nine zeros, then the data; command 1 with no
            // data gives "01000000000". It goes out framed with STX/ETX and a check byte.
            const QByteArray text = hex2(command) + "000000000" + data;
            m_socket->Request(delay < 1 ? 0 : delay, text, &answer, true, true);
        }
        // A delay of 0 sends without waiting and succeeds. A negative delay also sends without
        // waiting but carries on, so its empty answer gives false.
        if (delay == 0)
            return true;
        // The answer is framed again so that positions count from the STX at 1, as
        // DeviceStatusFill expects. One character or fewer counts as no answer.
        if (answer.size() > 1)
            answer = STX + answer + ETX;
        else
            return false;
        // The response code is the two hex characters after the STX.
        const int code = hexValue(answer.mid(1, 2));
        // A 0x41 answer shorter than 17 characters is refused.
        if (code == 0x41 && answer.size() < 17)
            return false;
        // -1 accepts any code; otherwise the code must equal the expected one, such as 50 for
        // command 1.
        return code == expected || expected < 0;
    } catch (const std::exception& e) {
        ReportDeviceFault(QStringLiteral("Error - TCP Transaction"), ExceptionText(e));
        return false;
    }
}

bool TDeviceCom::StatusGet(TDeviceStatus& status) {
    // Reset first, so a failed call leaves no fields from an earlier status.
    status = TDeviceStatus{};
    try {
        QByteArray e, t2, v, a, answer;
        // Sends command 1 with an 8-second wait; the fill runs only on a matching answer.
        const bool ok = Transaction(1, {}, e, t2, v, a, answer, 8) && DeviceStatusFill(answer, status);
        // Interface type 3 always counts as a late version once the status has been read.
        if (ok && m_interfaceType == 3)
            status.bLateVersion = true;
        return ok;
    } catch (const std::exception& ex) {
        ReportDeviceFault(QStringLiteral("Error - Device Status Get"), ExceptionText(ex));
        return false;
    }
}

// Sends the same keys as DEVICETRANSACTION with empty fields, where strData holds the one
// character when c is not zero. With delay 0 no reply is waited for, so the result is false.
bool TDeviceCom::serverQuery(const QByteArray& action, char c, int delay, QByteArray* recv) {
    const QByteArray text = "strAction=" + action + kCRLF + "bytCommand=0" + kCRLF + "intResponse=0" +
                            kCRLF + "strData=" + (c ? QByteArray(1, c) : QByteArray()) + kCRLF +
                            "strAddlInfo=" + kCRLF + "strVariableInfo=" + kCRLF + "strTrack2=" + kCRLF +
                            "strElevator=" + kCRLF + "intDelay=" + QByteArray::number(delay) + kCRLF +
                            tail();
    QByteArray reply;
    m_socket->Request(delay, text, &reply, true, false);
    if (recv)
        *recv = replyField(reply, "strRecv");
    return upperAscii(replyField(reply, "strResult")).contains("SUCCESS");
}

// Sends c as the THREADTYPESET data without waiting; the result is not checked.
void TDeviceCom::ThreadTypeSet(char c) { serverQuery("THREADTYPESET", c, 0, nullptr); }

// Gives -1 when the query fails or when strRecv, once trimmed, is not a number.
int TDeviceCom::ThreadTypeCount(char c) {
    QByteArray recv;
    if (!serverQuery("THREADTYPECOUNT", c, 2, &recv))
        return -1;
    bool ok = false;
    const int n = recv.trimmed().toInt(&ok);
    return ok ? n : -1;
}

bool TDeviceCom::DateTimeGet(TDateTime& dt) {
    // Link comes first, which reconnects when needed. The query's own result is ignored, and only
    // a non-empty strRecv counts.
    if (!Link(false))
        return false;
    QByteArray recv;
    serverQuery("DATETIMEREQUEST", 0, 2, &recv);
    if (recv.trimmed().isEmpty())
        return false;
    return LPIStrToDateTime(QString::fromLatin1(recv), &dt);
}

bool TDeviceCom::DbFlagStatus(bool& set) {
    if (!Link(false))
        return false;
    QByteArray recv;
    const bool ok = serverQuery("DBFLAGSTATUS", 0, 2, &recv);
    // True only for exactly DBFLAG_SET in any case, with no trimming; the return value reports
    // whether the query itself succeeded.
    set = upperAscii(recv) == "DBFLAG_SET";
    return ok;
}

bool TDeviceCom::NextSerialNum(QByteArray& number) {
    number.clear();
    if (!Link(false))
        return false;
    const bool ok = serverQuery("NEXTSERIALNUM", 0, 2, &number);
    number = number.trimmed();
    // A successful reply that carries no number still gives false.
    return ok && !number.isEmpty();
}

TLogonCom::TLogonCom(QString stationID, IStationDirectory* directory)
    : TDeviceCom(0, directory, std::move(stationID)) {
    // The wrapper answers the server's beacon requests itself and keeps them out of the message
    // queue.
    m_socket->BeaconRequestText = "BEACONREQUEST";
    m_socket->BeaconReplyText = "BEACONREPLY";
}

bool TLogonCom::LogonLink() {
    if (!Link(false))
        return false;
    // Marks this connection with type 'L', the type that LogonCount counts.
    ThreadTypeSet('L');
    return true;
}
