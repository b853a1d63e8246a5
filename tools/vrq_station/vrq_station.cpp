// A command-line station: links to a station's server (or a given host) and runs one request,
// printing the reply fields one per line. Exits 1 on failure with the error code and text.
#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "unitDeviceCom.h"
#include "unitPropertyConfigSettings.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitStationDirectoryDB.h"
#include "unitTrace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <optional>

namespace {

// A station given on the command line: the host is the server, the port its listening port.
class HostDirectory : public IStationDirectory {
public:
    // Answers with the same row for any station ID, built only from the command line, so no
    // database is opened.
    HostDirectory(QString host, int port, int interfaceType, int comPort, int baud)
        : m_host(std::move(host)), m_port(port), m_interfaceType(interfaceType), m_comPort(comPort),
          m_baud(baud) {}
    std::optional<TEncoderMapRow> EncoderMap(const QString& id) override {
        TEncoderMapRow r;
        r.strStationID = id;
        r.strIPAddr = m_host;
        r.lngInterfaceType = m_interfaceType;
        r.lngPort = m_comPort;
        r.lngEncoder_Baud = m_baud;
        return r;
    }
    int VRQPort() override { return m_port; }
    QByteArray PrintLayoutText(int) override { return {}; }

private:
    QString m_host;
    int m_port, m_interfaceType, m_comPort, m_baud;
};

// The value goes out as raw bytes; printing stops at the first NUL byte, if there is one.
void print(const char* name, const QByteArray& value) {
    std::printf("%s=%s\n", name, value.constData());
}

// The code, what the server said about it (strErrorData), and for the station's own link faults
// the catalogue's explanation, as the window would show it.
int fail(const TDeviceCom& com, const QString& what) {
    // The line holds the error code, the first three error texts joined with spaces and their
    // whitespace collapsed (left out when all are blank), then the server's trimmed error data.
    // ErrorTexts must have at least three entries.
    const int code = com.LastErrorCode();
    const auto& t = com.ErrorTexts();
    QString line = QStringLiteral("vrq_station: %1 failed: error %2").arg(what).arg(code);
    const QString names = QStringList{t[0], t[1], t[2]}.join(u' ').simplified();
    if (!names.isEmpty())
        line += u' ' + names;
    if (!com.ErrorData().trimmed().isEmpty())
        line += QStringLiteral(": ") + QString::fromLocal8Bit(com.ErrorData().trimmed());
    std::fprintf(stderr, "%s\n", qPrintable(line));
    TUlmexMsgArgs box;
    // The catalogue text is added only for codes 161 to 163, and only when composing succeeds.
    // CRLF becomes LF so the text prints cleanly on a terminal. fail always returns 1, so callers
    // can return its result as the exit code.
    if (code >= 161 && code <= 163 && MsgCatalogCompose_b(code, 0, {t[0], t[1], t[2]}, box)) {
        QString text = box.title + QStringLiteral("\n") + box.centredText;
        if (!box.leftText.isEmpty())
            text += QStringLiteral("\n") + box.leftText;
        std::fprintf(
            stderr, "%s\n",
            qPrintable(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed()));
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Set in this process's environment before the application object and any code that reads it.
    qputenv("VRQ_UNATTENDED", "1");
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Runs one station request: link | comlink | transaction COMMAND | status | datetime | "
        "dbflag-status | serial | threadtype-set C | threadtype-count C\n"
        "\n"
        "Transaction COMMAND numbers (the answer code the station waits for):\n"
        "  1 encoder status (50), 2 contactless encoder status (51), 3 read a key (52),\n"
        "  33 read a key with its audit trail (52), 29 smart-card version with --data 25 (66),\n"
        "  36 Datacard request of a network Datacard encoder, 10 (55), 28 (65), 35 and 37 (67),\n"
        "  41 (68), 42 (69), 13 and 100 (any answer), any other (57).\n"
        "\n"
        "serial asks the server for the next serial number."));
    p.addHelpOption();
    const QCommandLineOption host({QStringLiteral("host")}, QStringLiteral("server address"),
                                  QStringLiteral("addr"));
    const QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("listening port"),
                                  QStringLiteral("n"), QStringLiteral("6669"));
    const QCommandLineOption station({QStringLiteral("station")}, QStringLiteral("station ID"),
                                     QStringLiteral("id"), QStringLiteral("CLI"));
    const QCommandLineOption work({QStringLiteral("work")},
                                  QStringLiteral("work folder with halvex.ini"),
                                  QStringLiteral("dir"));
    const QCommandLineOption itype({QStringLiteral("interface-type")},
                                   QStringLiteral("with --host"), QStringLiteral("n"),
                                   QStringLiteral("1"));
    const QCommandLineOption comPort({QStringLiteral("com-port")}, QStringLiteral("with --host"),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption baud({QStringLiteral("baud")}, QStringLiteral("with --host"),
                                  QStringLiteral("n"), QStringLiteral("9600"));
    const QCommandLineOption data({QStringLiteral("data")}, QStringLiteral("command data"),
                                  QStringLiteral("text"));
    const QCommandLineOption delay({QStringLiteral("delay")}, QStringLiteral("seconds"),
                                   QStringLiteral("s"), QStringLiteral("2"));
    const QCommandLineOption addl({QStringLiteral("addl")}, QStringLiteral("additional info"),
                                  QStringLiteral("t"));
    const QCommandLineOption track2({QStringLiteral("track2")}, QStringLiteral("track 2"),
                                    QStringLiteral("t"));
    const QCommandLineOption elevator({QStringLiteral("elevator")}, QStringLiteral("elevator"),
                                      QStringLiteral("t"));
    const QCommandLineOption variable({QStringLiteral("variable")}, QStringLiteral("variable info"),
                                      QStringLiteral("t"));
    for (const auto* o : {&host, &port, &station, &work, &itype, &comPort, &baud, &data, &delay,
                          &addl, &track2, &elevator, &variable})
        p.addOption(*o);
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("what to run"));
    p.process(app);
    const QStringList args = p.positionalArguments();
    // showHelp ends the process with exit code 2; it does not return.
    if (args.isEmpty())
        p.showHelp(2);

    // Without --work, the work folder the server would take (HALVEX_WORK_FOLDER, else its folder).
    if (p.isSet(work))
        SetAppPath(p.value(work));
    else
        InitAppPath(QCoreApplication::applicationFilePath());
    std::unique_ptr<IStationDirectory> directory;
    // The port given here is the listening port; the interface type, COM port and baud fill the
    // row. Text that is not a number becomes 0.
    if (p.isSet(host)) {
        directory = std::make_unique<HostDirectory>(
            p.value(host), p.value(port).toInt(), p.value(itype).toInt(), p.value(comPort).toInt(),
            p.value(baud).toInt());
    } else {
        // The station is looked up in the site's database, found through halvex.ini as the
        // server finds it.
        FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
        // Prepare the environment, make the data modules and set the required versions before
        // AppInit attaches the site's databases. On failure, AppInit's return code is shown.
        CreateDataModules();
        SetServerRequiredVersions();
        TDataModules& dm = DataModules();
        if (!AppInit(dm.dmSystem->Database1, dm.dmTransLog->dbTransLog, false, {})) {
            std::fprintf(stderr,
                         "vrq_station: the site's databases could not be attached (code %d)\n",
                         g_intAppInitReturnCode);
            return 1;
        }
        // The layout text of a printer station comes from its print layout in the database.
        directory = std::make_unique<TDatabaseStationDirectory>(*dm.dmClientMachineInfo,
                                                                *dm.dmKeyPrintLayout);
    }
    // directory is declared before com, so it is destroyed after com, and the pointer com keeps
    // stays valid for its whole life.
    TDeviceCom com(1, directory.get(), p.value(station));
    com.AcceptAnyServerName = p.isSet(host);
    const QString cmd = args.first();

    // The result fields are printed even on failure; fail then adds the explanation on stderr and
    // gives exit code 1.
    if (cmd == QStringLiteral("link") || cmd == QStringLiteral("comlink")) {
        const bool ok = com.Link(cmd == QStringLiteral("comlink"));
        print("strResult", ok ? "Success" : "Failure");
        print("strErrorCode", QByteArray::number(com.LastErrorCode()));
        print("strData", com.ReturnedData());
        return ok ? 0 : fail(com, cmd);
    }
    // The encoder's own requests need its port opened on the server first.
    const bool encoder = cmd == QStringLiteral("transaction") || cmd == QStringLiteral("status");
    if (!com.Link(encoder))
        return fail(com, encoder ? QStringLiteral("comlink") : QStringLiteral("link"));
    if (cmd == QStringLiteral("transaction")) {
        // transaction needs COMMAND as its second argument; without it, help is shown and the
        // program exits with 2.
        if (args.size() < 2)
            p.showHelp(2);
        // The four fields go in from the options and are printed after the call, so whatever
        // Transaction leaves in them is shown.
        QByteArray e = p.value(elevator).toLocal8Bit(), t2 = p.value(track2).toLocal8Bit(),
                   v = p.value(variable).toLocal8Bit(), a = p.value(addl).toLocal8Bit(), answer;
        // A COMMAND that is not a number becomes 0. The delay is in seconds, 2 by default.
        const bool ok = com.Transaction(args[1].toInt(), p.value(data).toLocal8Bit(), e, t2, v, a,
                                        answer, p.value(delay).toInt());
        print("strResult", ok ? "Success" : "Failure");
        print("strRecv", answer);
        print("strAddlInfo", a);
        print("strVariableInfo", v);
        print("strTrack2", t2);
        print("strElevator", e);
        print("strErrorCode", QByteArray::number(com.LastErrorCode()));
        return ok ? 0 : fail(com, cmd);
    }
    if (cmd == QStringLiteral("status")) {
        TDeviceStatus s;
        if (!com.StatusGet(s))
            return fail(com, cmd);
        print("intDeviceKind", QByteArray::number(s.intDeviceKind));
        // The feature word is printed as uppercase hex with a 0x prefix; 255 prints as 0xFF.
        print("intFeatureWord", "0x" + QByteArray::number(s.intFeatureWord, 16).toUpper());
        print("intNumber", QByteArray::number(s.intNumber));
        print("strVersion1", s.strVersion1.toLatin1());
        // Only the date part is kept, in ISO yyyy-MM-dd form.
        print("datVersion1", s.datVersion1.ToQDateTime().date().toString(Qt::ISODate).toLatin1());
        print("strVersion2", s.strVersion2.toLatin1());
        print("datVersion2", s.datVersion2.ToQDateTime().date().toString(Qt::ISODate).toLatin1());
        print("bLateVersion", s.bLateVersion ? "True" : "False");
        return 0;
    }
    if (cmd == QStringLiteral("datetime")) {
        TDateTime dt;
        if (!com.DateTimeGet(dt))
            return fail(com, cmd);
        // Fourteen digits, month first: month, day, year, then hours, minutes, seconds.
        print("strRecv", dt.ToQDateTime().toString(QStringLiteral("MMddyyyyHHmmss")).toLatin1());
        return 0;
    }
    if (cmd == QStringLiteral("serial")) {
        QByteArray number;
        if (!com.NextSerialNum(number))
            return fail(com, cmd);
        print("strRecv", number);
        return 0;
    }
    if (cmd == QStringLiteral("dbflag-status")) {
        bool set = false;
        if (!com.DbFlagStatus(set))
            return fail(com, cmd);
        print("strRecv", set ? "DBFLAG_SET" : "DBFLAG_NOT_SET");
        return 0;
    }
    // Both threadtype commands need a non-empty second argument, and only its first Latin-1
    // character is used ("ABC" sends 'A'). Without one, the command falls through to help.
    if ((cmd == QStringLiteral("threadtype-set") || cmd == QStringLiteral("threadtype-count")) &&
        args.size() >= 2 && !args[1].isEmpty()) {
        const char c = args[1].toLatin1().at(0);
        if (cmd == QStringLiteral("threadtype-set")) {
            com.ThreadTypeSet(c);
            print("strResult", "Success");
            return 0;
        }
        // A negative count means the request failed; zero or more is printed as the answer.
        const int n = com.ThreadTypeCount(c);
        print("strRecv", QByteArray::number(n));
        return n >= 0 ? 0 : fail(com, cmd);
    }
    // Any unknown command shows help and exits with 2, so control never reaches the end of main.
    p.showHelp(2);
}
