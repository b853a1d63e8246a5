// Creates a site: halvexdatav2.GDB, halvexlogv2.GDB and NetworkInfo.INI in one folder. The files
// start empty and the version update builds every table on them, as it brings an old site
// forward; then the rows a first start needs are added. --empty stops before the update,
// --messenger also makes the two messenger databases. Refuses to touch existing files.
#include "DemoSite.h"
#include "FbConnection.h"
#include "IniFile.h"
#include "UlmexMsgBox.h"
#include "dbSchema.h"
#include "unitDBUpdate.h"
#include "unitRFIDKeys.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

// Runs in a fixed order: parse and check the options, refuse if any target file exists, create the
// empty database files, then (unless --empty) run the version update, seed the rows and add the
// demo rows, and last write the INI and the RFID keys. Exit code 2 means a usage error, 1 a
// failure while running, 0 success.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Creates the databases of a Halvex site."));
    p.addHelpOption();
    const QCommandLineOption site({QStringLiteral("site")}, QStringLiteral("site folder"),
                                  QStringLiteral("dir"));
    const QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("listening port"),
                                  QStringLiteral("n"), QStringLiteral("6669"));
    const QCommandLineOption propNum({QStringLiteral("property-number")},
                                     QStringLiteral("property number"), QStringLiteral("n"),
                                     QStringLiteral("1"));
    const QCommandLineOption propName({QStringLiteral("property-name")},
                                      QStringLiteral("property name"), QStringLiteral("text"),
                                      QStringLiteral("Demo Property"));
    const QCommandLineOption admin({QStringLiteral("admin")}, QStringLiteral("administrator"),
                                   QStringLiteral("USERID:PASSWORD"));
    const QCommandLineOption server({QStringLiteral("server")},
                                    QStringLiteral("Firebird server host"), QStringLiteral("host"));
    const QCommandLineOption demo({QStringLiteral("demo")},
                                  QStringLiteral("add the demo stations and print layout"));
    const QCommandLineOption empty({QStringLiteral("empty")},
                                   QStringLiteral("only the database files, with no tables"));
    const QCommandLineOption messenger({QStringLiteral("messenger")},
                                       QStringLiteral("also make the messenger databases"));
    p.addOption(demo);
    p.addOption(empty);
    p.addOption(messenger);
    // Added in a loop after the three flags; the order of addOption calls does not change how the
    // options are parsed.
    for (const auto* o : {&site, &port, &propNum, &propName, &admin, &server})
        p.addOption(*o);
    p.process(app);
    // --site has no default, unlike the other value options, so it is the only one that must be
    // given.
    if (!p.isSet(site)) {
        std::fprintf(stderr, "vrq_initdb: --site DIR is required\n");
        return 2;
    }
    // Made absolute so that the database paths, and the PhysicalPath written to the INI at the
    // end, do not depend on the folder the tool was started from.
    const QString dir = QFileInfo(p.value(site)).absoluteFilePath();
    const QString data = dir + QStringLiteral("/halvexdatav2.GDB");
    const QString log = dir + QStringLiteral("/halvexlogv2.GDB");
    const QString info = dir + QStringLiteral("/NetworkInfo.INI");
    const QString msg = dir + QStringLiteral("/halvexmsgrV2.GDB");
    const QString msgLog = dir + QStringLiteral("/HalvexMsgrLogV2.GDB");
    // --empty skips everything after creating the files, including the seeding that would use
    // --admin and the demo rows, so these flags are rejected rather than silently ignored.
    if (p.isSet(empty) && (p.isSet(demo) || p.isSet(admin))) {
        std::fprintf(stderr, "vrq_initdb: --empty takes neither --demo nor --admin\n");
        return 2;
    }
    // Every file is checked before anything is created, so a site that already exists is left
    // untouched. The same list later limits the cleanup after a failure to files this run created.
    // The messenger files count only when --messenger is given.
    QStringList files = {data, log, info};
    if (p.isSet(messenger))
        files << msg << msgLog;
    for (const QString& f : files) {
        if (QFileInfo::exists(f)) {
            std::fprintf(stderr, "vrq_initdb: %s already exists; nothing was changed\n",
                         qPrintable(f));
            return 1;
        }
    }
    TSiteOptions o;
    bool ok = false;
    // The port must parse as a whole number from 1 to 65535; "abc" fails the parse and "70000"
    // fails the range check, and both give exit code 2.
    o.lngVRQPort = p.value(port).toInt(&ok);
    if (!ok || o.lngVRQPort <= 0 || o.lngVRQPort > 65535) {
        std::fprintf(stderr, "vrq_initdb: bad --port\n");
        return 2;
    }
    o.lngPropNum = p.value(propNum).toInt();
    o.strPropName = p.value(propName);
    if (p.isSet(admin)) {
        const QString a = p.value(admin);
        // The text is split at the first colon. A missing colon (-1) or an empty user ID (0) is
        // rejected. "ADMIN:pw:1" gives user "ADMIN" and password "pw:1", and "ADMIN:" gives an
        // empty password.
        const int colon = a.indexOf(u':');
        if (colon <= 0) {
            std::fprintf(stderr, "vrq_initdb: --admin takes USERID:PASSWORD\n");
            return 2;
        }
        o.adminUserID = a.left(colon);
        o.adminPassword = a.mid(colon + 1);
    }
    // Called before the first TFbConnection is made, so every database call below runs in the
    // prepared environment.
    FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
    // mkpath also succeeds when the folder already exists; only the three or five files must be
    // new.
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "vrq_initdb: cannot create %s\n", qPrintable(dir));
        return 1;
    }
    // With --server db1 the main database is given as "db1:/abs/dir/halvexdatav2.GDB"; without it,
    // the plain local path is used.
    const QString prefix = p.isSet(server) ? p.value(server) + u':' : QString();
    // The database server writes the files itself: as root, hand the folder to its user.
    if (!prefix.isEmpty() && ::geteuid() == 0) {
        // Done only when the tool runs as root and a server is named. If no "firebird" user
        // exists, this step is skipped quietly. A failed chown only prints a warning, and the run
        // goes on.
        if (const passwd* fb = ::getpwnam("firebird"))
            if (::chown(QFile::encodeName(dir).constData(), fb->pw_uid, fb->pw_gid) != 0)
                std::fprintf(stderr, "vrq_initdb: cannot hand %s to the firebird user\n",
                             qPrintable(dir));
    }
    // The update's texts go where the person running this tool sees them.
    g_UlmexMsgBox_Override.fn = [](const QString& title, const QString& centred,
                                   const QString& left, bool, int, TUlmexIconType,
                                   TUlmexDefaultButtonType, TUlmexButtonsType, void*) {
        // Each non-blank text is printed on its own line. The fixed return of -2 answers every box
        // at once, so the update never waits for input.
        for (const QString& t : {title, centred, left})
            if (!t.trimmed().isEmpty())
                std::fprintf(stderr, "vrq_initdb: %s\n", qPrintable(t));
        return -2;
    };
    try {
        // The main and log files are always created. The messenger connections are declared
        // outside the if so that the close loop can reach them; if they were never created, they
        // are not connected and are skipped there.
        TFbConnection main;
        main.SetDatabase(prefix + data);
        main.Create();
        TFbConnection logDb;
        logDb.SetDatabase(prefix + log);
        logDb.Create();
        TFbConnection msgDb;
        TFbConnection msgLogDb;
        if (p.isSet(messenger)) {
            msgDb.SetDatabase(prefix + msg);
            msgDb.Create();
            msgLogDb.SetDatabase(prefix + msgLog);
            msgLogDb.Create();
        }
        // With --empty, the files stay without tables, and the run goes straight on to closing
        // them and writing the INI and keys.
        if (!p.isSet(empty)) {
            TPropertyConnections c;
            c.main = &main;
            c.log = &logDb;
            c.msg = p.isSet(messenger) ? &msgDb : nullptr;
            c.newDatabases = true;
            // The update builds every table on the new files. Its error text is turned into an
            // exception so the catch below removes the half-made files. The messenger database
            // takes part only when it was created.
            const TDBUpdateOutcome u = DBVersionUpdate(o.strPropName, c, {});
            if (!u.error.isEmpty())
                throw EUlmex(u.error);
            // Seeding must follow the update, because the tables it writes to exist only after it.
            SeedMainDatabase(main, o);
            if (p.isSet(messenger)) {
                // The messenger log has no section of its own: its table and version row only.
                msgLogDb.Exec(QStringLiteral("CREATE TABLE Version_MLG (sngVersion FLOAT)"));
                msgLogDb.Exec(QStringLiteral("INSERT INTO Version_MLG (sngVersion) VALUES (%1)")
                                  .arg(QString::number(kSiteVersionMLG, 'f', 2)));
            }
            // The demo rows need the seeded main database. The printer station is named in the
            // message only when a CUPS queue was found.
            if (p.isSet(demo)) {
                const TDemoSiteResult d = SeedDemoSite(main);
                std::printf("vrq_initdb: demo stations D1 (COM1), D3 (USB 1)%s for %s\n",
                            d.printerQueue.isEmpty()
                                ? ""
                                : qPrintable(QStringLiteral(", D2 (") + d.printerQueue + u')'),
                            qPrintable(d.machineName));
            }
        }
        // Every connection that is open is closed before the INI and key files are written.
        for (TFbConnection* db : {&main, &logDb, &msgDb, &msgLogDb})
            if (db->Connected())
                db->Close();
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception are caught. The removal below runs only
        // without --server, and only on the database files in the list, so the messenger files are
        // left alone when --messenger was off. The INI does not exist yet at this point.
        std::fprintf(stderr, "vrq_initdb: %s\n", e.what());
        // A half-made site would be refused next time; take away what this run created.
        if (prefix.isEmpty())
            for (const QString& f : {data, log, msg, msgLog})
                if (files.contains(f))
                    QFile::remove(f);
        return 1;
    }
    // Written only after every database step has succeeded, so a failed run never leaves an INI
    // that points at a broken site.
    TIniFile ini(info);
    if (!ini.WriteString(QStringLiteral("PathInfo"), QStringLiteral("PhysicalPath"), dir)) {
        std::fprintf(stderr, "vrq_initdb: cannot write %s\n", qPrintable(info));
        return 1;
    }
    QString keyError;
    // The keys are made last. If this fails, the databases and the INI stay in place and the run
    // exits 1, so a later run would refuse the folder.
    if (!RFIDKeys_Create_b(dir, &keyError)) {
        std::fprintf(stderr, "vrq_initdb: %s\n", qPrintable(keyError));
        return 1;
    }
    if (p.isSet(empty))
        std::printf("vrq_initdb: empty database files in %s (no tables)\n", qPrintable(dir));
    else
        std::printf("vrq_initdb: site created in %s (port %d)\n", qPrintable(dir), o.lngVRQPort);
    return 0;
}
