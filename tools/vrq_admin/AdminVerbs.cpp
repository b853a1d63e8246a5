#include "AdminVerbs.h"

#include "AdminTable.h"
#include "BackupVerbs.h"
#include "IniFile.h"
#include "StatusVerb.h"
#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "unitAcr120Pcsc.h"
#include "unitAuthorization.h"
#include "unitDataSet.h"
#include "unitMultiDBList.h"
#include "unitPasswordChange.h"
#include "unitPasswordForms.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitStationAdmin.h"
#include "unitUserRules.h"
#include "untTransLog.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <functional>
#include <vector>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A verb's refusal: its text goes to stderr and the exit code is 1.
struct TRefusal {
    QString text;
};

QString dateText(const QVariant& v) {
    if (v.isNull())
        return {};
    const QDateTime dt = v.toDateTime();
    return TDateTime::FromQDateTime(dt).value > 10 ? dt.toString(kDateFormat) : QString();
}

struct TUserRow {
    int id = 0;
    bool admin = false;
    bool deleted = false;
    QString storedPassword;
};

// The one user with this ID (blanks around it ignored); refused when there is none or more than
// one, and when the user is deleted unless deletedToo.
TUserRow findUser(TdmSystem& sys, const QString& typedID, bool deletedToo = false) {
    const QString userID = typedID.trimmed();
    TdmUser dm(sys);
    const auto ds = dm.qryUserByUserID(userID);
    ds->Open();
    if (ds->RecordCount() == 0)
        throw TRefusal{QStringLiteral("User ID %1 not found").arg(userID)};
    if (ds->RecordCount() > 1)
        throw TRefusal{QStringLiteral("User ID %1 is not unique").arg(userID)};
    TUserRow r;
    r.id = ds->FieldValue(QStringLiteral("idxUserID")).toInt();
    r.admin = ds->FieldValue(QStringLiteral("bAdmin")).toInt() != 0;
    r.deleted = UserDeleted(ds->FieldValue(QStringLiteral("datDeleted")));
    r.storedPassword = ds->FieldValue(QStringLiteral("strPassword_New")).toString();
    ds->Close();
    if (r.deleted && !deletedToo)
        throw TRefusal{QStringLiteral("User ID %1 has been deleted").arg(userID)};
    return r;
}

// The password of the command: --password PW or the first line of standard input.
QString commandPassword(const TAdminOptions& o, TAdminStreams& io) {
    if (o.passwordStdin)
        return io.in.readLine();
    return o.password;
}

// The new-password rules that need no person at a logon; refused with the rule's text.
void checkNewPassword(TPasswordChange& rules, const QString& password) {
    if (password.trimmed().size() > kPasswordMaxLength)
        throw TRefusal{QStringLiteral("Password must not be longer than %1 characters.")
                           .arg(kPasswordMaxLength)};
    const QString error = rules.ValidatePasswordText(QString(), password, QString(), false);
    if (!error.isEmpty())
        throw TRefusal{error};
}

void loadPolicy(TdmSystem& sys, recPropertyConfig_PCICompliance& policy) {
    const QString error = recPropertyConfig_PCICompliance_Load(sys.Database1, policy);
    if (!error.isEmpty())
        throw TRefusal{error};
}

class TUserAdd : public TAdminVerb {
public:
    TUserAdd()
        : TAdminVerb({QStringLiteral("user"), QStringLiteral("add"),
                      QStringLiteral("USERID --password PW [--admin] [--first NAME] [--last NAME]"),
                      1, 1}) {}
    QStringList Options() const override {
        return {QStringLiteral("password"), QStringLiteral("password-stdin"),
                QStringLiteral("admin"), QStringLiteral("first"), QStringLiteral("last")};
    }
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions& o,
                TAdminStreams& io) override {
        TdmSystem& sys = *site.System;
        const QString userID = args[0].trimmed();
        const QString first = o.first.trimmed();
        const QString last = o.last.trimmed();
        for (const QString& refusal :
             {UserID_Refusal(userID), UserName_Refusal(QStringLiteral("strFirstName"), first),
              UserName_Refusal(QStringLiteral("strLastName"), last)})
            if (!refusal.isEmpty())
                throw TRefusal{refusal};
        TdmUser dm(sys);
        {
            const auto ds = dm.qryUserByUserID(userID);
            ds->Open();
            if (!ds->IsEmpty())
                throw TRefusal{QStringLiteral("User ID %1 already exists").arg(userID)};
        }
        const QString password = commandPassword(o, io).trimmed();
        TPasswordChange rules;
        rules.dmUser = &dm;
        loadPolicy(sys, rules.Policy);
        checkNewPassword(rules, password);
        const int id = TdmSystem::UpdateNextKeyValue_int(sys.Database1, QStringLiteral("Users"));
        if (id <= 0)
            throw TRefusal{QStringLiteral("No user number could be allocated")};
        const TDateTime now = TDateTime::Now();
        sys.Database1.Exec(
            QStringLiteral("INSERT INTO Users (idxUserID, strUserID, strPassword, strPassword_New, "
                           "bAdmin, strFirstName, strLastName, datCreated) VALUES (:I, :U, :O, :P, "
                           ":A, :F, :L, :D)"),
            {{QStringLiteral("I"), id},
             {QStringLiteral("U"), userID},
             {QStringLiteral("O"), PasswordForm_Older(password)},
             {QStringLiteral("P"), PasswordForm_Current(password)},
             {QStringLiteral("A"), o.admin ? -1 : 0},
             {QStringLiteral("F"), first},
             {QStringLiteral("L"), last},
             {QStringLiteral("D"), now.ToQDateTime()}});
        // Dated now, so the first logon asks no new password unless the policy demands it.
        PWD_History_Add(dm, id, password, now);
        if (!o.admin)
            sys.Database1.Exec(
                QStringLiteral("INSERT INTO UserAuth (idxUserID, bUserGroupID, idxTransAuthID, "
                               "idxKeyGroupID, lngOverrideAuthLevel, datCreated) VALUES (:I, 0, "
                               ":A, 0, 0, :D)"),
                {{QStringLiteral("I"), id},
                 {QStringLiteral("A"), kAuthLogIntoVRQ},
                 {QStringLiteral("D"), now.ToQDateTime()}});
        io.out << id << '\n';
        return aeDone;
    }
};

class TUserPasswd : public TAdminVerb {
public:
    TUserPasswd()
        : TAdminVerb({QStringLiteral("user"), QStringLiteral("passwd"),
                      QStringLiteral("USERID --password PW"), 1, 1}) {}
    QStringList Options() const override {
        return {QStringLiteral("password"), QStringLiteral("password-stdin")};
    }
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions& o,
                TAdminStreams& io) override {
        TdmSystem& sys = *site.System;
        const TUserRow user = findUser(sys, args[0]);
        TdmUser dm(sys);
        TTxLog log(*site.Log);
        TPasswordChange rules;
        rules.dmUser = &dm;
        rules.UserID = user.id;
        rules.strUserID = args[0].trimmed();
        rules.TxLog = &log;
        // The replaced password goes to the history like a change at a logon.
        PasswordForm_CurrentDecode_b(user.storedPassword, rules.LogonPassword);
        loadPolicy(sys, rules.Policy);
        const QString password = commandPassword(o, io);
        checkNewPassword(rules, password);
        const QString error = rules.Apply(password);
        if (!error.isEmpty())
            throw TRefusal{error};
        return aeDone;
    }
};

class TUserList : public TAdminVerb {
public:
    TUserList() : TAdminVerb({QStringLiteral("user"), QStringLiteral("list"), {}, 0, 0}) {}
    int Execute(TAdminSite& site, const QStringList&, const TAdminOptions&,
                TAdminStreams& io) override {
        const TRowSet r = site.System->Database1.Query(
            QStringLiteral("SELECT idxUserID, strUserID, strFirstName, strLastName, bAdmin, "
                           "datLoggedOn_VRQ, datDeleted FROM Users ORDER BY idxUserID"));
        QList<QStringList> rows;
        for (int i = 0; i < r.RowCount(); ++i) {
            const QString name = (r.Str(i, QStringLiteral("strFirstName")).trimmed() + u' ' +
                                  r.Str(i, QStringLiteral("strLastName")).trimmed())
                                     .trimmed();
            const QVariant deleted = r.Value(i, QStringLiteral("datDeleted"));
            // The deleted column comes last, so that scripts reading the older columns by
            // position go on working.
            rows << QStringList{QString::number(r.Int(i, QStringLiteral("idxUserID"))),
                                r.Str(i, QStringLiteral("strUserID")),
                                name,
                                r.Flag(i, QStringLiteral("bAdmin")) ? QStringLiteral("admin")
                                                                    : QString(),
                                dateText(r.Value(i, QStringLiteral("datLoggedOn_VRQ"))),
                                UserDeleted(deleted) ? dateText(deleted) : QString()};
        }
        PrintTable(io.out, io.terminal,
                   {QStringLiteral("number"), QStringLiteral("user"), QStringLiteral("name"),
                    QStringLiteral("admin"), QStringLiteral("logged on"),
                    QStringLiteral("deleted")},
                   rows);
        return aeDone;
    }
};

class TUserDelete : public TAdminVerb {
public:
    TUserDelete()
        : TAdminVerb(
              {QStringLiteral("user"), QStringLiteral("delete"), QStringLiteral("USERID"), 1, 1}) {}
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions&,
                TAdminStreams&) override {
        TFbConnection& db = site.System->Database1;
        const TUserRow user = findUser(*site.System, args[0], true);
        // A second delete would move the date the user was deleted on.
        if (user.deleted)
            throw TRefusal{QStringLiteral("User ID %1 is already deleted").arg(args[0].trimmed())};
        TFbTransaction t(db);
        if (user.admin) {
            const TRowSet others = t.Query(
                QStringLiteral("SELECT COUNT(*) AS N FROM Users WHERE bAdmin <> 0 AND idxUserID <> "
                               ":I AND (datDeleted IS NULL OR datDeleted <= :E)"),
                {{QStringLiteral("I"), user.id},
                 {QStringLiteral("E"), TDateTime(1.0).ToQDateTime()}});
            if (others.Int(0, QStringLiteral("N")) == 0)
                throw TRefusal{QStringLiteral("The last administrator cannot be deleted")};
        }
        t.Exec(
            QStringLiteral("UPDATE Users SET datDeleted = :D, bDeleted = -1 WHERE idxUserID = :I"),
            {{QStringLiteral("D"), QDateTime::currentDateTime()}, {QStringLiteral("I"), user.id}});
        t.Commit();
        return aeDone;
    }
};

class TUserUnlock : public TAdminVerb {
public:
    TUserUnlock()
        : TAdminVerb(
              {QStringLiteral("user"), QStringLiteral("unlock"), QStringLiteral("USERID"), 1, 1}) {}
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions&,
                TAdminStreams&) override {
        const TUserRow user = findUser(*site.System, args[0]);
        site.System->Database1.Exec(
            QStringLiteral("UPDATE Users SET intInvalidLogonCount = 0, datLastInvalidLogon = :E, "
                           "datLastLogOn = :N WHERE idxUserID = :I"),
            {{QStringLiteral("E"), TDateTime().ToQDateTime()},
             {QStringLiteral("N"), QDateTime::currentDateTime()},
             {QStringLiteral("I"), user.id}});
        return aeDone;
    }
};

class TLogTail : public TAdminVerb {
public:
    TLogTail()
        : TAdminVerb({QStringLiteral("log"), QStringLiteral("tail"), QStringLiteral("[N]"), 0, 1}) {
    }
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions&,
                TAdminStreams& io) override {
        int n = 20;
        if (!args.isEmpty()) {
            bool ok = false;
            n = args[0].toInt(&ok);
            if (!ok || n < 1 || n > 100000)
                return aeUsage;
        }
        TFbConnection& db = site.Log->dbTransLog;
        const TRowSet r = db.Query(
            QStringLiteral("SELECT FIRST %1 idxTxLogID, datCreated, idxUserID, idxTransAuthID, "
                           "strTargetCode, idxTargetID, idxTxStatusID FROM TxLogGeneral ORDER BY "
                           "idxTxLogID DESC")
                .arg(n));
        QList<QStringList> rows;
        for (int i = 0; i < r.RowCount(); ++i) {
            const int auth = int(r.Int(i, QStringLiteral("idxTransAuthID")));
            // Scripts get the number alone, as before; people its name too.
            const QString name = io.terminal ? AuthorizationName(auth) : QString();
            rows << QStringList{QString::number(r.Int(i, QStringLiteral("idxTxLogID"))),
                                dateText(r.Value(i, QStringLiteral("datCreated"))),
                                QString::number(r.Int(i, QStringLiteral("idxUserID"))),
                                name.isEmpty() ? QString::number(auth)
                                               : QString::number(auth) + u' ' + name,
                                r.Str(i, QStringLiteral("strTargetCode")),
                                QString::number(r.Int(i, QStringLiteral("idxTargetID"))),
                                QString::number(r.Int(i, QStringLiteral("idxTxStatusID")))};
        }
        PrintTable(io.out, io.terminal,
                   {QStringLiteral("entry"), QStringLiteral("time"), QStringLiteral("user"),
                    QStringLiteral("authorisation"), QStringLiteral("target"),
                    QStringLiteral("target number"), QStringLiteral("status")},
                   rows);
        return aeDone;
    }
};

const QStringList kStationOptions = {QStringLiteral("type"),   QStringLiteral("port"),
                                     QStringLiteral("baud"),   QStringLiteral("lpi-baud"),
                                     QStringLiteral("usb"),    QStringLiteral("printer"),
                                     QStringLiteral("layout"), QStringLiteral("usb-position"),
                                     QStringLiteral("ip"),     QStringLiteral("network")};

// Station options from the command line; false (usage) when a number is not one.
bool stationOptions(const TAdminOptions& o, TStationAdminOptions& s) {
    bool ok = true;
    auto number = [&](const char* name, std::optional<int>& into) {
        const auto it = o.station.find(QLatin1String(name));
        if (it == o.station.end())
            return;
        bool good = false;
        into = it.value().toInt(&good);
        ok = ok && good;
    };
    number("type", s.type);
    number("port", s.port);
    number("baud", s.baud);
    number("lpi-baud", s.lpiBaud);
    number("layout", s.layout);
    number("usb-position", s.usbPosition);
    if (o.station.contains(QStringLiteral("usb")))
        s.usb = true;
    if (o.station.contains(QStringLiteral("printer")))
        s.printer = o.station.value(QStringLiteral("printer"));
    if (o.station.contains(QStringLiteral("ip")))
        s.ip = o.station.value(QStringLiteral("ip"));
    if (o.station.contains(QStringLiteral("network")))
        s.network = o.station.value(QStringLiteral("network"));
    return ok;
}

class TStationSave : public TAdminVerb {
public:
    explicit TStationSave(bool add)
        : TAdminVerb(
              {QStringLiteral("station"), add ? QStringLiteral("add") : QStringLiteral("edit"),
               QStringLiteral("ID [--type 1|2|3] [--port N] [--baud N] [--lpi-baud N] [--usb] "
                              "[--printer NAME] [--layout LAYOUTID] [--usb-position N] "
                              "[--ip A.B.C.D --network standard|datacard|datacard-rfid]"),
               1, 1}),
          m_add(add) {}
    QStringList Options() const override { return kStationOptions; }
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions& o,
                TAdminStreams& io) override {
        TStationAdminOptions s;
        if (!stationOptions(o, s))
            return aeUsage;
        TdmClientMachineInfo dm(*site.System);
        QString err;
        const int rc = StationAdmin_Save(dm, args[0], s, m_add, err);
        if (!err.isEmpty())
            io.err << "vrq_admin: " << err << '\n';
        return rc;
    }

private:
    bool m_add;
};

class TStationDelete : public TAdminVerb {
public:
    TStationDelete()
        : TAdminVerb(
              {QStringLiteral("station"), QStringLiteral("delete"), QStringLiteral("ID"), 1, 1}) {}
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions&,
                TAdminStreams& io) override {
        TdmClientMachineInfo dm(*site.System);
        QString err;
        const int rc = StationAdmin_Delete(dm, args[0], err);
        if (!err.isEmpty())
            io.err << err << '\n';
        return rc;
    }
};

class TStationList : public TAdminVerb {
public:
    TStationList() : TAdminVerb({QStringLiteral("station"), QStringLiteral("list"), {}, 0, 0}) {}
    int Execute(TAdminSite& site, const QStringList&, const TAdminOptions&,
                TAdminStreams& io) override {
        TdmClientMachineInfo dm(*site.System);
        PrintTable(io.out, io.terminal, StationAdmin_Header(), StationAdmin_Rows(dm));
        return aeDone;
    }
};

class TStationTest : public TAdminVerb {
public:
    TStationTest()
        : TAdminVerb(
              {QStringLiteral("station"), QStringLiteral("test"), QStringLiteral("ID"), 1, 1}) {}
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions&,
                TAdminStreams& io) override {
        TdmClientMachineInfo dm(*site.System);
        QString err;
        const int rc = StationAdmin_Test(dm, args[0], io.out, err);
        if (!err.isEmpty())
            io.err << err << '\n';
        return rc;
    }
};

class TLayoutList : public TAdminVerb {
public:
    TLayoutList() : TAdminVerb({QStringLiteral("layout"), QStringLiteral("list"), {}, 0, 0}) {}
    int Execute(TAdminSite& site, const QStringList&, const TAdminOptions&,
                TAdminStreams& io) override {
        TdmKeyPrintLayout dm(*site.System);
        PrintTable(io.out, io.terminal, LayoutAdmin_Header(), LayoutAdmin_Rows(dm));
        return aeDone;
    }
};

class TLayoutShow : public TAdminVerb {
public:
    TLayoutShow()
        : TAdminVerb({QStringLiteral("layout"), QStringLiteral("show"), QStringLiteral("LAYOUTID"),
                      1, 1}) {}
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions&,
                TAdminStreams& io) override {
        bool ok = false;
        const int id = args[0].toInt(&ok);
        if (!ok)
            return aeUsage;
        TdmKeyPrintLayout dm(*site.System);
        QString err;
        const int rc = LayoutAdmin_Show(dm, id, io.out, err);
        if (!err.isEmpty())
            io.err << err << '\n';
        return rc;
    }
};

// The PC/SC readers pcscd lists: index, name, card type of the card present.
class TReaderList : public TAdminVerb {
public:
    TReaderList() : TAdminVerb({QStringLiteral("reader"), QStringLiteral("list"), {}, 0, 0}) {}
    bool NeedsSite() const override { return false; }
    int Execute(TAdminSite&, const QStringList&, const TAdminOptions&, TAdminStreams& io) override {
        QVector<TPcscReaderInfo> readers;
        QString error;
        if (!PcscReaders(readers, &error)) {
            io.err << "vrq_admin: PC/SC service unreachable: " << error << '\n';
            return aeUnreachable;
        }
        PrintTable(io.out, io.terminal,
                   {QStringLiteral("reader"), QStringLiteral("name"), QStringLiteral("card")},
                   PcscReaderRows(readers));
        return aeDone;
    }
};

// ---- Databases and properties --------------------------------------------------------------

QString oneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    return text.trimmed();
}

// A version table's value with two decimals; "none" when the database or its table is absent.
QString versionText(TFbConnection* db, const char* table) {
    if (!db || !db->Connected() || !db->TableExists(QLatin1String(table)))
        return QStringLiteral("none");
    return QString::number(VersionDatabaseGet_single(*db, QLatin1String(table)), 'f', 2);
}

class TDbVersion : public TAdminVerb {
public:
    TDbVersion() : TAdminVerb({QStringLiteral("db"), QStringLiteral("version"), {}, 0, 0}) {}
    int Execute(TAdminSite& site, const QStringList&, const TAdminOptions&,
                TAdminStreams& io) override {
        TdmMsgrSystem msgr;
        TdmMsgrLog msgrLog;
        TFbConnection* msg = nullptr;
        TFbConnection* mlg = nullptr;
        if (!site.MsgLinkPath.trimmed().isEmpty()) {
            const QString base = QDir::fromNativeSeparators(site.MsgLinkPath.trimmed());
            const QString folder = base.endsWith(u'/') ? base : base + u'/';
            // A messenger database that cannot be opened counts as absent.
            const auto open = [&](TFbConnection& c, const char* file) -> TFbConnection* {
                try {
                    c.SetDatabase(HalvexInterbaseDatabasePath(
                        &c, folder + QLatin1String(file), dbkMSGR, site.MsgPhysicalPath, false));
                    c.Open();
                    return &c;
                } catch (const std::exception& e) {
                    io.err << "vrq_admin: " << oneLine(ExceptionText(e)) << '\n';
                    return nullptr;
                }
            };
            msg = open(msgr.dbMessenger, "halvexmsgrV2.GDB");
            mlg = open(msgrLog.dbMsgrLog, "HalvexMsgrLogV2.GDB");
        }
        TFbConnection* main = &site.System->Database1;
        TFbConnection* log = &site.Log->dbTransLog;
        const std::pair<const char*, std::pair<TFbConnection*, const char*>> rows[] = {
            {"SYS", {main, "Version_SYS"}}, {"DSN", {main, "Version_DSN"}},
            {"DAT", {main, "Version_DAT"}}, {"LOG", {log, "Version_LOG"}},
            {"MSG", {msg, "Version_MSG"}},  {"MLG", {mlg, "Version_MLG"}},
        };
        for (const auto& r : rows)
            io.out << r.first << ' ' << versionText(r.second.first, r.second.second) << '\n';
        return aeDone;
    }
};

// The entry --property names: its folders from halvex.ini, or --site for entry 0. The default
// entry also takes the database server's name for the folder as the server does; the list's
// entries have none.
bool entryFolders(const TAdminOptions& o, QString& link, QString& msgLink, TAdminStreams& io,
                  QString* physical = nullptr, QString* msgPhysical = nullptr) {
    if (!o.siteDir.isEmpty()) {
        link = QFileInfo(o.siteDir).absoluteFilePath();
        return true;
    }
    if (o.iniPath.isEmpty()) {
        io.err << "vrq_admin: no database folder: give --site DIR, or a work folder whose "
                  "halvex.ini names [Database] LinkPath\n";
        return false;
    }
    const TIniFile ini(o.iniPath);
    const QString suffix = o.property > 0 ? QString::number(o.property) : QString();
    link = ini.ReadString(QStringLiteral("Database"), QStringLiteral("LINKPATH") + suffix, {})
               .trimmed();
    msgLink = ini.ReadString(QStringLiteral("Database"), QStringLiteral("MSGLINKPATH") + suffix, {})
                  .trimmed();
    if (physical && msgPhysical && o.property == 0) {
        const TSiteIniPaths paths = SiteIniPaths_Read(ini);
        *physical = paths.PhysicalPath;
        *msgPhysical = paths.MsgPhysicalPath;
    }
    if (link.isEmpty()) {
        io.err << "vrq_admin: no database folder: halvex.ini names no LINKPATH"
               << (o.property > 0 ? suffix : QString()) << '\n';
        return false;
    }
    return true;
}

class TDbUpdate : public TAdminVerb {
public:
    TDbUpdate()
        : TAdminVerb(
              {QStringLiteral("db"), QStringLiteral("update"), QStringLiteral("[--yes]"), 0, 0}) {}
    // It attaches through the entry check, which lets old versions through.
    bool NeedsSite() const override { return false; }
    int Execute(TAdminSite&, const QStringList&, const TAdminOptions& o,
                TAdminStreams& io) override {
        QString link, msgLink;
        if (!entryFolders(o, link, msgLink, io))
            return aeUnreachable;
        bool declined = false;
        TMultiDBCheckOptions check;
        check.performUpdates = true;
        check.confirm = [&](const QString& text) {
            if (o.yes)
                return true;
            io.err << text << '\n';
            declined = true;
            return false;
        };
        const TMultiDBItem item(o.property, link, msgLink, check);
        if (!item.Error.isEmpty()) {
            io.err << "vrq_admin: " << oneLine(item.Error) << '\n';
            return item.PropName.isEmpty() && item.PropNum == 0 ? aeUnreachable : aeRefused;
        }
        if (!item.MsgError.isEmpty()) {
            io.err << "vrq_admin: " << oneLine(item.MsgError) << '\n';
            return aeUnreachable;
        }
        if (declined)
            return aeRefused;
        if (!item.UpdateError.isEmpty()) {
            io.err << item.UpdateError << '\n';
            return aeRefused;
        }
        if (item.NeedsUpdate()) {
            io.err << item.VersionProblem << item.MsgVersionProblem;
            return aeRefused;
        }
        return aeDone;
    }
};

// The property verbs edit the list of halvex.ini in the work folder.
class TPropertyVerb : public TAdminVerb {
public:
    TPropertyVerb(const QString& verb, const QString& synopsis, int minArgs, int maxArgs)
        : TAdminVerb({QStringLiteral("property"), verb, synopsis, minArgs, maxArgs}) {}
    bool NeedsSite() const override { return false; }
    int Execute(TAdminSite&, const QStringList& args, const TAdminOptions& o,
                TAdminStreams& io) override {
        if (o.iniPath.isEmpty()) {
            io.err << "vrq_admin: no work folder: give --work DIR or set HALVEX_WORK_FOLDER\n";
            return aeUnreachable;
        }
        TMultiDBList list;
        const QString error = list.Load(o.iniPath);
        if (!error.isEmpty()) {
            io.err << "vrq_admin: " << oneLine(error) << '\n';
            return aeRefused;
        }
        return Run(list, args, io);
    }

protected:
    virtual int Run(TMultiDBList& list, const QStringList& args, TAdminStreams& io) = 0;

    static int Number(const QString& arg) {
        bool ok = false;
        const int n = arg.toInt(&ok);
        return ok && n >= 0 ? n : -1;
    }
    static int Saved(TMultiDBList& list, TAdminStreams& io) {
        const QString error = list.Save();
        if (error.isEmpty())
            return aeDone;
        io.err << oneLine(error) << '\n';
        return aeRefused;
    }
};

class TPropertyList : public TPropertyVerb {
public:
    TPropertyList() : TPropertyVerb(QStringLiteral("list"), {}, 0, 0) {}

protected:
    int Run(TMultiDBList& list, const QStringList&, TAdminStreams& io) override {
        QList<QStringList> rows;
        for (const auto& item : list.Items())
            rows << QStringList{QString::number(item->Number), QString::number(item->PropNum),
                                item->PropName, item->LinkPath, oneLine(item->Error)};
        PrintTable(io.out, io.terminal,
                   {QStringLiteral("entry"), QStringLiteral("property"), QStringLiteral("name"),
                    QStringLiteral("folder"), QStringLiteral("error")},
                   rows);
        return aeDone;
    }
};

class TPropertyAdd : public TPropertyVerb {
public:
    TPropertyAdd() : TPropertyVerb(QStringLiteral("add"), QStringLiteral("DIR"), 1, 1) {}

protected:
    int Run(TMultiDBList& list, const QStringList& args, TAdminStreams& io) override {
        const QString folder = QFileInfo(args[0]).absoluteFilePath();
        if (const QString refusal = TMultiDBList::AddRefusal(folder); !refusal.isEmpty()) {
            io.err << "vrq_admin: " << refusal << '\n';
            return aeRefused;
        }
        const int number = list.Add(folder);
        if (number < 0)
            return aeUsage;
        if (const TMultiDBItem* item = list.Find(number); item && !item->Error.isEmpty())
            io.err << oneLine(item->Error) << '\n';
        const int rc = Saved(list, io);
        if (rc == aeDone)
            io.out << number << '\n';
        return rc;
    }
};

class TPropertyDelete : public TPropertyVerb {
public:
    TPropertyDelete() : TPropertyVerb(QStringLiteral("delete"), QStringLiteral("N"), 1, 1) {}

protected:
    int Run(TMultiDBList& list, const QStringList& args, TAdminStreams& io) override {
        const int n = Number(args[0]);
        if (n < 0)
            return aeUsage;
        const QString error = list.Delete(n);
        if (!error.isEmpty()) {
            io.err << oneLine(error) << '\n';
            return aeRefused;
        }
        return Saved(list, io);
    }
};

class TPropertyDefault : public TPropertyVerb {
public:
    TPropertyDefault() : TPropertyVerb(QStringLiteral("default"), QStringLiteral("N"), 1, 1) {}

protected:
    int Run(TMultiDBList& list, const QStringList& args, TAdminStreams& io) override {
        const int n = Number(args[0]);
        if (n < 0)
            return aeUsage;
        if (n > 0 && !list.Find(n)) {
            io.err << "Could not find element " << n << ".\n";
            return aeRefused;
        }
        const QString error = list.SetAsDefault(n);
        if (!error.isEmpty()) {
            io.err << oneLine(error) << '\n';
            return aeRefused;
        }
        return Saved(list, io);
    }
};

const std::vector<std::unique_ptr<TAdminVerb>>& verbs() {
    static const std::vector<std::unique_ptr<TAdminVerb>> table = [] {
        std::vector<std::unique_ptr<TAdminVerb>> v;
        v.push_back(std::make_unique<TUserAdd>());
        v.push_back(std::make_unique<TUserPasswd>());
        v.push_back(std::make_unique<TUserList>());
        v.push_back(std::make_unique<TUserDelete>());
        v.push_back(std::make_unique<TUserUnlock>());
        v.push_back(std::make_unique<TLogTail>());
        v.push_back(std::make_unique<TStationSave>(true));
        v.push_back(std::make_unique<TStationSave>(false));
        v.push_back(std::make_unique<TStationDelete>());
        v.push_back(std::make_unique<TStationList>());
        v.push_back(std::make_unique<TStationTest>());
        v.push_back(std::make_unique<TLayoutList>());
        v.push_back(std::make_unique<TLayoutShow>());
        v.push_back(std::make_unique<TReaderList>());
        v.push_back(std::make_unique<TDbVersion>());
        v.push_back(std::make_unique<TDbUpdate>());
        v.push_back(std::make_unique<TPropertyList>());
        v.push_back(std::make_unique<TPropertyAdd>());
        v.push_back(std::make_unique<TPropertyDelete>());
        v.push_back(std::make_unique<TPropertyDefault>());
        AddBackupVerbs(v);
        v.push_back(MakeStatusVerb());
        return v;
    }();
    return table;
}

int usage(TAdminStreams& io, const QString& problem) {
    if (!problem.isEmpty())
        io.err << "vrq_admin: " << problem << '\n';
    io.err << AdminUsage();
    io.err.flush();
    return aeUsage;
}

// Attaches both databases the way the server names them; false with the reason.
bool attach(const QString& link, const QString& physical, TdmSystem& sys, TdmTransLog& log,
            QString& error) {
    try {
        TAttachState& st = g_Attach();
        st.ServerType = 0;
        const QString base = link.endsWith(u'/') ? link : link + u'/';
        st.LinkPath = base; // the site keys lie beside the databases
        st.PhysicalPath = physical;
        SiteDatabases_Open(dbkZeth, base, physical, sys.Database1, &log.dbTransLog, false);
        return true;
    } catch (const std::exception& e) {
        error = ExceptionText(e);
        return false;
    }
}

// Questions and messages of the rules go to stderr; a question is answered yes only with --yes.
class TStderrBoxes {
public:
    TStderrBoxes(TAdminStreams& io, bool yes) : m_io(io), m_yes(yes) {
        m_saved = g_UlmexMsgBox_Override;
        g_UlmexMsgBox_Override.context = this;
        g_UlmexMsgBox_Override.fn =
            [](const QString& title, const QString& centred, const QString& left, bool, int,
               TUlmexIconType, TUlmexDefaultButtonType, TUlmexButtonsType buttons, void* context) {
                auto* self = static_cast<TStderrBoxes*>(context);
                QStringList parts;
                for (const QString& t : {title, centred, left})
                    if (!t.trimmed().isEmpty())
                        parts << QString(t)
                                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                     .trimmed();
                self->m_io.err << parts.join(QStringLiteral(": ")) << '\n';
                self->m_io.err.flush();
                if (buttons == UlmexMB_OK)
                    return 1;
                self->asked = true;
                return self->m_yes ? 1 : -2;
            };
    }
    ~TStderrBoxes() { g_UlmexMsgBox_Override = m_saved; }
    TStderrBoxes(const TStderrBoxes&) = delete;
    TStderrBoxes& operator=(const TStderrBoxes&) = delete;
    bool asked = false;

private:
    TAdminStreams& m_io;
    bool m_yes;
    TUlmexMsgBoxOverrideSlot m_saved;
};

} // namespace

QString AdminUsage() {
    QString text = QStringLiteral(
        "usage: vrq_admin [--work DIR [--property N] | --site DIR] [--yes] NOUN VERB [ARGS] "
        "[OPTIONS]\n"
        "  The site: --site names its database folder; otherwise halvex.ini of the work folder\n"
        "  (--work, else HALVEX_WORK_FOLDER, else the program's folder) names it: entry N of its\n"
        "  database list (LINKPATHn), the default entry (LINKPATH) without --property.\n"
        "  Passwords: --password PW, or --password-stdin to read the first line of standard "
        "input.\n");
    for (const auto& v : verbs())
        text += QStringLiteral("  vrq_admin ") + v->Noun() +
                (v->Verb().isEmpty() ? QString() : u' ' + v->Verb()) +
                (v->Synopsis().isEmpty() ? QString() : u' ' + v->Synopsis()) + u'\n';
    text += QStringLiteral("Exit codes: 0 done, 1 refused, 2 wrong invocation, 3 database or "
                           "service unreachable.\n");
    return text;
}

int AdminRun(const QStringList& arguments, TAdminStreams& io) {
    // The entry check of "db update" and "property" judges versions against these.
    SetServerRequiredVersions();
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption work(QStringLiteral("work"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption siteOpt(QStringLiteral("site"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption yes(QStringLiteral("yes"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption password(QStringLiteral("password"), QString(), QStringLiteral("PW"));
    const QCommandLineOption passwordStdin(QStringLiteral("password-stdin"));
    const QCommandLineOption admin(QStringLiteral("admin"));
    const QCommandLineOption first(QStringLiteral("first"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption last(QStringLiteral("last"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption property(QStringLiteral("property"), QString(), QStringLiteral("N"));
    const QCommandLineOption json(QStringLiteral("json"));
    for (const auto* o : {&work, &siteOpt, &yes, &help, &password, &passwordStdin, &admin, &first,
                          &last, &property, &json})
        p.addOption(*o);
    static const QStringList valueOptions = {QStringLiteral("keep"), QStringLiteral("to"),
                                             QStringLiteral("serial-margin")};
    for (const QString& name : valueOptions)
        p.addOption(QCommandLineOption(name, QString(), name));
    p.addOption(QCommandLineOption(QStringLiteral("replace")));
    for (const QString& name : kStationOptions)
        p.addOption(name == QStringLiteral("usb") ? QCommandLineOption(name)
                                                  : QCommandLineOption(name, QString(), name));
    if (!p.parse(QStringList{QStringLiteral("vrq_admin")} + arguments))
        return usage(io, p.errorText());
    if (p.isSet(help)) {
        io.out << AdminUsage();
        return aeDone;
    }
    const QStringList pos = p.positionalArguments();
    const TAdminVerb* found = nullptr;
    // A command of one word ("status") is its noun alone.
    for (const auto& v : verbs())
        if (!pos.isEmpty() && v->Noun() == pos[0] &&
            (v->Verb().isEmpty() || (pos.size() > 1 && v->Verb() == pos[1])))
            found = v.get();
    if (!found && pos.size() < 2)
        return usage(io, pos.isEmpty() ? QStringLiteral("Too few arguments.")
                                       : QStringLiteral("Too few arguments."));
    if (!found)
        return usage(io, QStringLiteral("Unknown command '%1 %2'.").arg(pos[0], pos[1]));
    TAdminVerb& verb = *const_cast<TAdminVerb*>(found);
    const QStringList args = pos.mid(verb.Verb().isEmpty() ? 1 : 2);
    if (args.size() < verb.MinArgs())
        return usage(io, QStringLiteral("Too few arguments."));
    if (args.size() > verb.MaxArgs())
        return usage(io, QStringLiteral("Too many arguments."));
    for (const QString& name : p.optionNames()) {
        static const QStringList common = {QStringLiteral("work"), QStringLiteral("site"),
                                           QStringLiteral("yes"), QStringLiteral("property")};
        if (!common.contains(name) && !verb.Options().contains(name))
            return usage(io, QStringLiteral("Option --%1 does not belong to '%2 %3'.")
                                 .arg(name, verb.Noun(), verb.Verb()));
    }
    TAdminOptions o;
    o.password = p.value(password);
    o.passwordSet = p.isSet(password);
    o.passwordStdin = p.isSet(passwordStdin);
    o.admin = p.isSet(admin);
    o.first = p.value(first);
    o.last = p.value(last);
    for (const QString& name : valueOptions)
        if (p.isSet(name))
            o.values.insert(name, p.value(name));
    if (p.isSet(QStringLiteral("replace")))
        o.values.insert(QStringLiteral("replace"), QString());
    o.json = p.isSet(json);
    for (const QString& name : kStationOptions)
        if (p.isSet(name))
            o.station.insert(name, name == QStringLiteral("usb") ? QString() : p.value(name));
    if (verb.Options().contains(QStringLiteral("password")) && o.passwordSet == o.passwordStdin)
        return usage(io, QStringLiteral("Give either --password PW or --password-stdin."));
    if (p.isSet(work) && p.isSet(siteOpt))
        return usage(io, QStringLiteral("Give either --work or --site."));
    o.yes = p.isSet(yes);
    o.siteDir = p.value(siteOpt);
    if (p.isSet(property)) {
        bool ok = false;
        o.property = p.value(property).toInt(&ok);
        if (!ok || o.property < 0)
            return usage(io, QStringLiteral("--property takes an entry number (0 or more)."));
        if (p.isSet(siteOpt))
            return usage(io, QStringLiteral("Give either --site or --property."));
    }
    {
        QString workDir = p.value(work);
        if (workDir.isEmpty())
            workDir = qEnvironmentVariable("HALVEX_WORK_FOLDER");
        if (workDir.isEmpty())
            workDir = g_strAppPath(); // the program's folder, as the server takes it
        if (!workDir.isEmpty())
            o.iniPath = QDir(workDir).filePath(QStringLiteral("halvex.ini"));
    }
    // Device tests read the work folder's halvex.ini (serial port map, reader settings).
    if (p.isSet(work))
        SetAppPath(QFileInfo(p.value(work)).absoluteFilePath());

    if (!verb.NeedsSite()) {
        TStderrBoxes boxes(io, o.yes);
        TAdminSite none;
        int rc = aeDone;
        try {
            rc = verb.Execute(none, args, o, io);
            if (rc == aeUsage)
                rc = usage(io, QStringLiteral("Bad arguments."));
        } catch (const TRefusal& r) {
            io.err << r.text << '\n';
            rc = aeRefused;
        } catch (const std::exception& e) {
            io.err << "vrq_admin: " << ExceptionText(e) << '\n';
            rc = aeRefused;
        }
        io.out.flush();
        io.err.flush();
        return rc;
    }
    QString link, msgLink, physical, msgPhysical;
    if (!entryFolders(o, link, msgLink, io, &physical, &msgPhysical))
        return aeUnreachable;
    TStderrBoxes boxes(io, p.isSet(yes));
    TdmSystem sys;
    TdmTransLog log;
    QString error;
    if (!attach(link, physical, sys, log, error)) {
        io.err << "vrq_admin: database unreachable: " << error << '\n';
        return aeUnreachable;
    }
    TLogonEnvironment saved = g_LogonEnvironment();
    g_LogonEnvironment().System = &sys;
    g_LogonEnvironment().TxLog = nullptr;
    TAdminSite site{&sys, &log, link, msgLink, msgPhysical};
    int rc = aeDone;
    try {
        rc = verb.Execute(site, args, o, io);
        if (rc == aeUsage)
            usage(io, QStringLiteral("Bad arguments."));
        else if (rc == aeDone && boxes.asked && !p.isSet(yes))
            rc = aeRefused;
    } catch (const TRefusal& r) {
        io.err << r.text << '\n';
        rc = aeRefused;
    } catch (const EFbError& e) {
        io.err << "vrq_admin: " << e.Message() << '\n';
        rc = e.IsConnectionLost() ? aeUnreachable : aeRefused;
    } catch (const std::exception& e) {
        io.err << "vrq_admin: " << ExceptionText(e) << '\n';
        rc = aeRefused;
    }
    g_LogonEnvironment() = saved;
    io.out.flush();
    io.err.flush();
    return rc;
}
