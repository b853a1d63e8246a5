/*
 * Answers one station request by its action name: each branch reads the fields it needs, does the
 * work through the injected services or the connection's controller, and most send back a framed
 * reply with strResult and, where it applies, strRecv and the error fields. Work on the controller
 * goes through OnMainThread, which blocks the worker until the main thread has run it. The
 * database flag, the two files and the serial numbers are shared by all connection threads under
 * locks in ServerState. An unknown action gets no reply; a bad bytCommand or a missing serial
 * number source throws EUlmex.
 */
#include "unitDispatch.h"

#include "DateTime.h"
#include "Errors.h"
#include "OperationCounters.h"
#include "unitServerState.h"
#include "unitTrace.h"
#include "unitVRQMain.h"

#include <QMetaObject>

using namespace StationProtocol;

namespace {

QByteArray num(int64_t n) {
    return QByteArray::number(qlonglong(n));
}

// Runs fn in the main thread and waits for it; the main thread never waits on a worker.
template <class Fn> void OnMainThread(TClientConnection& conn, Fn&& fn) {
    // Without a controller the work is skipped, so values the lambdas were to fill keep their
    // start values; THREADTYPECOUNT then reports 0.
    TVRQMain* main = conn.Main();
    if (!main)
        return;
    // The blocking connection keeps the references the lambdas capture (conn, count) valid until
    // they have run; it must only be used from a worker thread, as Qt deadlocks a blocking queued
    // call made from the receiver's own thread.
    QMetaObject::invokeMethod(main, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
}

// Read after the service call, so the code and text are whatever that call left in the
// connection's error.
QByteArray errorCode(TClientConnection& c) {
    return num(c.Error().Code());
}
QByteArray errorData(TClientConnection& c) {
    return c.Error().Text().toLocal8Bit();
}

// The strResult value; a failure is counted as the request's.
QByteArray result(TClientConnection& c, bool ok) {
    if (!ok)
        c.RequestFailed();
    return ok ? "Success" : "Failure";
}

} // namespace

// Actions are compared as exact byte strings; a request whose action matches no branch falls
// through and gets no answer.
void TDispatcher::HandleMessage(TClientConnection& conn, const TStationMessage& msg) {
    TServerState& state = ServerState();
    const QByteArray action = msg.Action();

    // No reply is sent for this action.
    if (action == "LOGOFFALL") {
        OnMainThread(conn, [&conn] { conn.Main()->LogoffAllStations(); });
        return;
    }
    if (action == "COMLINK") {
        const int port = msg.IntField("intComPort", 0);
        const int baud = msg.IntField("intBaudRate", 0);
        const bool usb = msg.IntField("bUSB", 0) != 0;
        // Cleared first so the reply carries no error left over from an earlier request.
        conn.Error().Clear();
        bool ok = true;
        // For interface type 2 no port is opened and the reply is Success with the cleared error.
        if (conn.InterfaceType() != 2)
            ok = m_services.ComInit ? m_services.ComInit(conn, port, baud, usb) : false;
        conn.Send(TReply(action)
                      .Add("strResult", result(conn, ok))
                      .Add("strErrorCode", errorCode(conn))
                      .Add("strErrorData", errorData(conn))
                      .Frame());
        return;
    }
    if (action == "DATETIMEREQUEST") {
        // The server's local current time, formatted with the pattern shown.
        conn.Send(TReply(action)
                      .AddLine("strResult=Success")
                      .Add("strRecv", FormatDateTime(QStringLiteral("mmddyyyyhhnnss"),
                                                     QDateTime::currentDateTime())
                                          .toLatin1())
                      .Frame());
        return;
    }
    if (action == "DBFLAGREQUEST") {
        TReply reply(action);
        {
            // The lock serialises request and clear; the atomic also lets DBFLAGSTATUS read
            // without it.
            const std::lock_guard lock(state.flagLock);
            TClientThread* expected = nullptr;
            bool ok = false;
            // Claims the flag only when no thread holds it. On a miss compare_exchange writes the
            // current holder into expected, so a thread asking again for a flag it already holds
            // gets Success; e.g. thread A holds it and B asks, so expected becomes A and B gets
            // Failure.
            if (state.flagHolder.compare_exchange_strong(expected, &conn.Thread())) {
                OnMainThread(conn, [&conn] { conn.Main()->RefreshDBFlagLabel(); });
                ok = true;
            } else {
                ok = expected == &conn.Thread();
            }
            reply.Add("strResult", result(conn, ok));
        }
        conn.Send(reply.Frame());
        return;
    }
    if (action == "DBFLAGCLEAR") {
        TReply reply(action);
        {
            const std::lock_guard lock(state.flagLock);
            // Only the holder releases the flag; a clear from any other thread changes nothing but
            // is still answered Success.
            TClientThread* expected = &conn.Thread();
            if (state.flagHolder.compare_exchange_strong(expected, nullptr))
                OnMainThread(conn, [&conn] { conn.Main()->RefreshDBFlagLabel(); });
            reply.AddLine("strResult=Success");
        }
        conn.Send(reply.Frame());
        return;
    }
    if (action == "DBFLAGSTATUS") {
        // Tells only whether some thread holds the flag, not which.
        conn.Send(
            TReply(action)
                .AddLine(state.flagHolder.load() ? "strRecv=DBFLAG_SET" : "strRecv=DBFLAG_NOT_SET")
                .AddLine("strResult=Success")
                .Frame());
        return;
    }
    if (action == "DEVICETRANSACTION") {
        TDeviceRequest r;
        // Read as 64 bits so a value out of range is caught before it is narrowed.
        const int64_t command = msg.IntField64("bytCommand", 0);
        r.data = msg.Field("strData");
        r.addlInfo = msg.Field("strAddlInfo");
        r.variableInfo = msg.Field("strVariableInfo");
        r.track2 = msg.Field("strTrack2");
        r.elevator = msg.Field("strElevator");
        r.expectedResponse = msg.IntField("intResponse", 0);
        // Defaults to 2; zero or less still runs the transaction but suppresses the reply below.
        const int64_t delay = msg.IntField64("intDelay", 2);
        r.delaySecs = int(std::clamp<int64_t>(delay, INT_MIN, INT_MAX));
        r.deviceName = msg.Field("strDeviceName");
        r.printLayout = msg.Field("strPrintLayout");
        conn.Error().Clear();
        conn.Escape() = false;
        QByteArray answer;
        bool ok = false;
        if (conn.InterfaceType() == 2) {
            // Interface type 2 takes the command unchecked, only clamped into int.
            r.command = int(std::clamp<int64_t>(command, INT_MIN, INT_MAX));
            ok = m_services.PrinterDispatch ? m_services.PrinterDispatch(conn, r, answer) : false;
        } else {
            // Every other interface needs a byte: e.g. 256 or -1 throws, and no reply is sent.
            if (command < 0 || command > 255)
                throw EUlmex(QStringLiteral("Range check error: bytCommand %1 is outside 0..255")
                                 .arg(command));
            r.command = int(command);
            ok = m_services.DeviceTransaction ? m_services.DeviceTransaction(conn, r, answer)
                                              : false;
        }
        // Evaluated before the delay check so a failure is counted even when no reply goes out.
        const QByteArray outcome = result(conn, ok);
        if (delay > 0)
            conn.Send(TReply(action)
                          .Add("intCommand", num(command))
                          .Add("strResult", outcome)
                          .Add("strRecv", answer)
                          .Add("strAddlInfo", r.addlInfo)
                          .Add("strVariableInfo", r.variableInfo)
                          .Add("strTrack2", r.track2)
                          .Add("strElevator", r.elevator)
                          .Add("strErrorCode", errorCode(conn))
                          .Add("strErrorData", errorData(conn))
                          .Frame());
        return;
    }
    if (action == "THREADTYPESET") {
        // The lock stays held while the main thread runs, so type changes and counts do not
        // interleave.
        const std::lock_guard lock(state.flagLock);
        const QByteArray data = msg.Field("strData");
        // Only the first byte of strData is used; empty data changes nothing, and no reply is sent
        // either way.
        if (!data.isEmpty()) {
            const QChar type = QChar::fromLatin1(data[0]);
            // Copied before the blocking call so the lambda owns its own copy.
            const QString identity = conn.Identity();
            OnMainThread(
                conn, [&conn, identity, type] { conn.Main()->SetConnectionType(identity, type); });
        }
        return;
    }
    if (action == "THREADTYPECOUNT") {
        int count = 0;
        TReply reply(action);
        {
            const std::lock_guard lock(state.flagLock);
            const QByteArray data = msg.Field("strData");
            bool ok = false;
            if (!data.isEmpty()) {
                const QChar type = QChar::fromLatin1(data[0]);
                ok = true;
                OnMainThread(conn, [&conn, &count, type] {
                    count = conn.Main()->CountConnectionsOfType(type);
                });
            }
            // Empty strData gives strRecv=0 with Failure.
            reply.Add("strRecv", num(count)).Add("strResult", result(conn, ok));
        }
        conn.Send(reply.Frame());
        return;
    }
    if (action == "LINK") {
        conn.Send(TReply(action).Add("strResult", result(conn, state.linkAnswer)).Frame());
        return;
    }
    if (action == "ESCAPEFLAGSET") {
        // Compared case-insensitively: "true" or "TRUE" sets the flag, anything else, a missing
        // field included, clears it. No reply.
        conn.Escape() = AsciiUpper(msg.Field("strValue")) == "TRUE";
        return;
    }
    if (action == "INNERRANGEWRITE") {
        {
            // Each file has its own lock, so writes to one never wait on the other; the two use
            // different timestamp patterns.
            const std::lock_guard lock(state.innerRangeFileLock);
            if (m_services.InnerRangeFileWrite)
                m_services.InnerRangeFileWrite(msg.Field("strData"),
                                               QStringLiteral("dd/mm/yyyy hh:nn:ss:zzz"));
        }
        // Success is answered even when no writer service is set.
        conn.Send(TReply(action).AddLine("strResult=Success").Frame());
        return;
    }
    if (action == "GENERICFILEWRITE") {
        {
            const std::lock_guard lock(state.genericFileLock);
            if (m_services.GenericFileWrite)
                m_services.GenericFileWrite(msg.Field("strData"),
                                            QStringLiteral("yyyy-mm-dd hh:nn:ss:zzz"));
        }
        conn.Send(TReply(action).AddLine("strResult=Success").Frame());
        return;
    }
    if (action == "NEXTSERIALNUM") {
        (void)msg.Field("strData");
        int64_t n = 0;
        {
            const std::lock_guard lock(state.serialLock);
            // Thrown with the lock held; lock_guard releases it during unwinding.
            if (!m_services.NextSerialNumber)
                throw EUlmex(QStringLiteral("No serial number source"));
            n = m_services.NextSerialNumber();
        }
        // A zero is sent back but not counted as an issued serial number.
        if (n != 0)
            OpCounters::CountSerialNumber();
        conn.Send(TReply(action).AddLine("strResult=Success").Add("strRecv", num(n)).Frame());
        return;
    }
}
