/*
 * Implements the three db verbs on a site's two databases, halvexdatav2 and halvexlogv2, through
 * the engine's services manager. TDbBackup streams each database into a hidden .part file, copies
 * whichever site key files exist beside them, and renames every part to its stamped name only
 * after all of them succeeded; it then prunes sets beyond --keep. TDbVerify validates both
 * databases and prints ok or errors for each. TDbRestore finds a set from any of its files,
 * restores both databases, validates them and moves the serial counter forward by a margin through
 * SerialCounterAfterMargin; for a local folder it swaps the results in only at the end.
 */
#include "BackupVerbs.h"

#include "Errors.h"
#include "FbConnection.h"
#include "FbServices.h"
#include "IniFile.h"
#include "dmodSystem.h"
#include "untTransLog.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Base names shared by backup, retention and restore; every file of a set is named
// base-yyyyMMdd-HHmmss plus its extension.
const QString kDataBase = QStringLiteral("halvexdatav2");
const QString kLogBase = QStringLiteral("halvexlogv2");
// The site keys that travel with a set; absent ones are skipped.
const QStringList kSiteFiles = {QStringLiteral("RFIDKeys"), QStringLiteral("NetworkInfo")};
// Only the data backup identifies a set. The leading anchor keeps the hidden
// .halvexdatav2-…fbk.part files of a backup in progress from being counted.
const QRegularExpression kSetName(QStringLiteral("^halvexdatav2-(\\d{8}-\\d{6})\\.fbk$"));

// Builds dir/base-stamp followed by ext; ext carries its own dot.
QString setFile(const QString& dir, const QString& base, const QString& stamp, const char* ext) {
    return QDir(dir).filePath(base + u'-' + stamp + QLatin1String(ext));
}

// 0640 and the site folder's group (left as it is when this user may not give it).
void protect(const QString& path, gid_t group, TAdminStreams& io) {
    // encodeName gives the local 8-bit path that the POSIX calls need.
    const QByteArray p = QFile::encodeName(path);
    ::chmod(p.constData(), 0640);
    // uid_t(-1) leaves the owner as it is, so only the group changes; a group of -1 means the site
    // folder could not be read, and then chown is skipped.
    if (group != gid_t(-1) && ::chown(p.constData(), uid_t(-1), group) != 0)
        io.err << "vrq_admin: warning: " << path << " keeps its group: " << strerror(errno) << '\n';
}

// The stamps of the sets in dir, newest first.
QStringList setStamps(const QString& dir) {
    QStringList stamps;
    for (const QString& name : QDir(dir).entryList(QDir::Files)) {
        const auto m = kSetName.match(name);
        if (m.hasMatch())
            stamps << m.captured(1);
    }
    // Stamps are yyyyMMdd-HHmmss, so descending string order is newest first and index 0 is the
    // latest set.
    std::sort(stamps.begin(), stamps.end(), std::greater<>());
    return stamps;
}

// Removes every file a set may have; files that are not there, such as absent site keys, are
// passed over without complaint.
void removeSet(const QString& dir, const QString& stamp) {
    QFile::remove(setFile(dir, kDataBase, stamp, ".fbk"));
    QFile::remove(setFile(dir, kLogBase, stamp, ".fbk"));
    for (const QString& f : kSiteFiles)
        QFile::remove(setFile(dir, f, stamp, ".INI"));
}

// Streams one database's backup into file; false with the reason on err.
bool backupOne(const QString& database, QFile& file, TAdminStreams& io) {
    // The connection's database name is split into a server and a file path for the services
    // manager, and each database gets its own service attachment.
    QString server, path;
    TFbServices::SplitDatabaseName(database, server, path);
    TFbServices svc(server);
    // The sink reports false on a short write. The flush afterwards pushes out QFile's buffer, so
    // a write that fails there is reported here.
    svc.Backup(path, [&](const char* data, int len) { return file.write(data, len) == len; });
    if (!file.flush()) {
        io.err << "vrq_admin: " << file.fileName() << ": " << file.errorString() << '\n';
        return false;
    }
    return true;
}

class TDbBackup : public TAdminVerb {
public:
    TDbBackup()
        : TAdminVerb({QStringLiteral("db"), QStringLiteral("backup"),
                      QStringLiteral("DIR [--keep N]"), 1, 1}) {}
    QStringList Options() const override { return {QStringLiteral("keep")}; }
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions& o,
                TAdminStreams& io) override {
        // Default retention is 14 sets. --keep must parse as an integer of at least 1, or the verb
        // exits 2.
        int keep = 14;
        if (o.values.contains(QStringLiteral("keep"))) {
            bool ok = false;
            keep = o.values.value(QStringLiteral("keep")).toInt(&ok);
            if (!ok || keep < 1)
                return aeUsage;
        }
        // A relative DIR is resolved against the current folder; mkpath also succeeds when the
        // folder already exists.
        const QString dir = QFileInfo(args[0]).absoluteFilePath();
        if (!QDir().mkpath(dir)) {
            io.err << "vrq_admin: cannot create " << dir << '\n';
            return aeRefused;
        }
        // Backup files take the group of the site folder (LinkPath). When stat fails the group is
        // -1, and protect then leaves the group unchanged.
        struct stat siteStat {};
        const gid_t group = ::stat(QFile::encodeName(site.LinkPath).constData(), &siteStat) == 0
                                ? siteStat.st_gid
                                : gid_t(-1);
        // The stamp has a resolution of one second: a second backup into the same DIR within that
        // second finds the data file and is refused.
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (QFile::exists(setFile(dir, kDataBase, stamp, ".fbk"))) {
            io.err << "vrq_admin: a set " << stamp << " exists already in " << dir << '\n';
            return aeRefused;
        }
        // Parts under temporary names; renamed only when the whole set is there.
        struct TPart {
            QString final, temp;
        };
        std::vector<TPart> parts;
        // Registers a part and returns its temporary name, the final file name behind a '.' and
        // followed by '.part'. parts keeps every name, so discard and the rename loop see all of
        // them.
        const auto part = [&](const QString& base, const char* ext) {
            const QString f = setFile(dir, base, stamp, ext);
            parts.push_back(
                {f, QDir(dir).filePath(u'.' + QFileInfo(f).fileName() + QStringLiteral(".part"))});
            return parts.back().temp;
        };
        // Removes only temporary names; finished sets from earlier runs stay untouched.
        const auto discard = [&] {
            for (const TPart& p : parts)
                QFile::remove(p.temp);
        };
        QElapsedTimer timer;
        timer.start();
        // Pairs each base name with the connection whose database it backs up. Both site pointers
        // must be attached, because this verb keeps the default NeedsSite of true.
        const std::pair<const QString*, const TFbConnection*> dbs[] = {
            {&kDataBase, &site.System->Database1}, {&kLogBase, &site.Log->dbTransLog}};
        try {
            for (const auto& [base, db] : dbs) {
                QFile file(part(*base, ".fbk"));
                // Truncate empties a .part file that an earlier interrupted run left under the
                // same name.
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    io.err << "vrq_admin: " << file.fileName() << ": " << file.errorString()
                           << '\n';
                    discard();
                    return aeRefused;
                }
                // Permissions are set right after the file is created, before any data is written
                // into it.
                protect(file.fileName(), group, io);
                if (!backupOne(db->Database(), file, io)) {
                    discard();
                    return aeRefused;
                }
            }
        } catch (const std::exception& e) {
            // An exception from the services manager abandons the whole set. Nothing has been
            // renamed yet, so removing the parts leaves DIR as it was before.
            discard();
            io.err << "vrq_admin: backup failed: " << ExceptionText(e) << '\n';
            return aeRefused;
        }
        // Site key files missing from LinkPath are skipped, so a set may lack one or both INI
        // files; restore copies only those present.
        for (const QString& name : kSiteFiles) {
            const QString src = QDir(site.LinkPath).filePath(name + QStringLiteral(".INI"));
            if (!QFile::exists(src))
                continue;
            const QString temp = part(name, ".INI");
            // QFile::copy does not overwrite, so a stale temporary copy is removed first.
            QFile::remove(temp);
            if (!QFile::copy(src, temp)) {
                io.err << "vrq_admin: cannot copy " << src << '\n';
                discard();
                return aeRefused;
            }
            protect(temp, group, io);
        }
        // Renaming only at this point keeps a set all or nothing: a failed rename removes both the
        // temporaries and any final files already renamed.
        for (const TPart& p : parts) {
            if (!QFile::rename(p.temp, p.final)) {
                io.err << "vrq_admin: cannot rename " << p.temp << '\n';
                discard();
                for (const TPart& q : parts)
                    QFile::remove(q.final);
                return aeRefused;
            }
        }
        // The total covers every renamed file, the INI copies included.
        qint64 bytes = 0;
        for (const TPart& p : parts)
            bytes += QFileInfo(p.final).size();
        // stdout carries only the data file's path, which restore accepts as SET; the timing goes
        // to stderr.
        io.out << setFile(dir, kDataBase, stamp, ".fbk") << '\n';
        io.err << "backup " << stamp << ": " << bytes << " bytes in " << timer.elapsed() << " ms\n";
        // Pruning runs after the new set exists, so the new set is counted. With keep 14 and 16
        // sets, indices 14 and 15, the two oldest sets, are removed.
        const QStringList stamps = setStamps(dir);
        for (int i = keep; i < stamps.size(); ++i)
            removeSet(dir, stamps[i]);
        return aeDone;
    }
};

// Whether a validation report names errors: the engine counts them per table and index.
bool reportHasErrors(const QString& report) {
    // Matches counts such as "3 errors" or "1 error" anywhere in the report, in any letter case.
    // Only a count above zero means errors, so "0 errors" lines pass.
    static const QRegularExpression counted(QStringLiteral("(\\d+)\\s+errors?\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (auto it = counted.globalMatch(report); it.hasNext();)
        if (it.next().captured(1).toLongLong() > 0)
            return true;
    return false;
}

// Validates one database; false (with the report on err) when the engine found errors.
bool validateOne(const QString& database, TAdminStreams& io) {
    QString server, path;
    TFbServices::SplitDatabaseName(database, server, path);
    TFbServices svc(server);
    // A report with no counts in it passes.
    const QString report = svc.Validate(path);
    if (!reportHasErrors(report))
        return true;
    // The full report goes to stderr only on failure, so stdout keeps one line per database.
    io.err << database << ":\n" << report << '\n';
    return false;
}

class TDbVerify : public TAdminVerb {
public:
    TDbVerify() : TAdminVerb({QStringLiteral("db"), QStringLiteral("verify"), {}, 0, 0}) {}
    int Execute(TAdminSite& site, const QStringList&, const TAdminOptions&,
                TAdminStreams& io) override {
        // Both databases are validated even when the first one fails, so each gets its ok or
        // errors line; the exit is 1 if either failed.
        bool ok = true;
        for (const TFbConnection* db : {&site.System->Database1, &site.Log->dbTransLog}) {
            const bool good = validateOne(db->Database(), io);
            io.out << db->Database() << ": " << (good ? "ok" : "errors") << '\n';
            ok = ok && good;
        }
        return ok ? aeDone : aeRefused;
    }
};

// Other attachments than this one's to the database; the restore does not go over a site in use.
int64_t otherAttachments(const QString& database) {
    // Opens an attachment of its own. MON$ATTACHMENTS is Firebird's monitoring table:
    // CURRENT_CONNECTION excludes this attachment, and MON$SYSTEM_FLAG = 0 excludes the engine's
    // system attachments.
    TFbConnection c;
    c.SetDatabase(database);
    c.Open();
    const TRowSet r = c.Query(QStringLiteral(
        "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
        "AND MON$SYSTEM_FLAG = 0"));
    // Whatever Open or Query throw reaches the caller, which treats it differently for local and
    // remote targets.
    return r.Int(0, QStringLiteral("N"));
}

// Restores both databases of a set to the names given, validates them and moves the serial
// counter forward by margin.
int restoreAndMove(const QString& setDir, const QString& stamp,
                   const std::function<QString(const QString&)>& name, bool replace, int64_t margin,
                   TAdminStreams& io) {
    // Restores the data database first, then the log. Each .fbk is fed through the read callback,
    // which returns QFile::read's byte count: 0 at the end, -1 on error.
    for (const QString& base : {kDataBase, kLogBase}) {
        QFile file(setFile(setDir, base, stamp, ".fbk"));
        if (!file.open(QIODevice::ReadOnly)) {
            io.err << "vrq_admin: " << file.fileName() << ": " << file.errorString() << '\n';
            return aeRefused;
        }
        QString server, path;
        // name maps a base name to the database to restore into, for example a hidden .restoring-
        // file in a local target folder.
        TFbServices::SplitDatabaseName(name(base), server, path);
        TFbServices svc(server);
        svc.Restore(
            path, [&](char* data, int len) { return int(file.read(data, len)); }, replace);
    }
    bool good = true;
    // validateOne is evaluated before &&, so the second database is validated and reported even
    // after the first one failed.
    for (const QString& base : {kDataBase, kLogBase})
        good = validateOne(name(base), io) && good;
    if (!good) {
        io.err << "vrq_admin: the restored databases did not validate\n";
        return aeRefused;
    }
    // The counter row is read and updated in one transaction on the restored data database.
    TFbConnection data;
    data.SetDatabase(name(kDataBase));
    data.Open();
    TFbTransaction t(data);
    const TRowSet r =
        t.Query(QStringLiteral("SELECT lngSerialNum, lngMax FROM SerialNum WHERE idxID = 1"));
    if (r.IsEmpty()) {
        io.err << "vrq_admin: the restored site has no serial-number counter\n";
        return aeRefused;
    }
    const int64_t counter = r.Int(0, QStringLiteral("LNGSERIALNUM"));
    const int64_t lngMax = r.Int(0, QStringLiteral("LNGMAX"));
    // Enforces SerialCounterAfterMargin's precondition that margin is below lngMax; the caller has
    // already checked that margin is not negative.
    if (margin >= lngMax) {
        io.err << "vrq_admin: --serial-margin " << margin
               << " must be below the site's largest serial number " << lngMax << '\n';
        return aeRefused;
    }
    // For example, counter 95, lngMax 100 and margin 10 give 5.
    const int64_t moved = SerialCounterAfterMargin(counter, lngMax, margin);
    t.Exec(QStringLiteral("UPDATE SerialNum SET lngSerialNum = :N WHERE idxID = 1"),
           {{QStringLiteral("N"), QVariant::fromValue<qlonglong>(moved)}});
    t.Commit();
    data.Close();
    io.err << "serial numbers: counter moved forward by " << margin << " from " << counter << " to "
           << moved << '\n';
    return aeDone;
}

class TDbRestore : public TAdminVerb {
public:
    TDbRestore()
        : TAdminVerb({QStringLiteral("db"), QStringLiteral("restore"),
                      QStringLiteral("SET --to DIR [--serial-margin N] [--replace --yes]"), 1, 1}) {
    }
    QStringList Options() const override {
        return {QStringLiteral("to"), QStringLiteral("serial-margin"), QStringLiteral("replace")};
    }
    bool NeedsSite() const override { return false; }
    int Execute(TAdminSite&, const QStringList& args, const TAdminOptions& o,
                TAdminStreams& io) override {
        // --to is required: an absent or empty value is a usage error.
        const QString to = o.values.value(QStringLiteral("to"));
        if (to.isEmpty())
            return aeUsage;
        // The default margin is 1000 serial numbers; a given value must parse and must not be
        // negative.
        int64_t margin = 1000;
        if (o.values.contains(QStringLiteral("serial-margin"))) {
            bool ok = false;
            margin = o.values.value(QStringLiteral("serial-margin")).toLongLong(&ok);
            if (!ok || margin < 0)
                return aeUsage;
        }
        // --replace carries an empty value, so only its presence in values counts.
        const bool replace = o.values.contains(QStringLiteral("replace"));
        if (replace && !o.yes) {
            io.err << "vrq_admin: --replace overwrites a site's databases; give --yes as well\n";
            return aeRefused;
        }
        // SET: any file of the set, or its data backup.
        const QFileInfo given(args[0]);
        // The stamp is taken from whatever file name was given, so the log backup or an INI file
        // of the set identifies it as well; that file's folder is the set folder.
        static const QRegularExpression stampIn(QStringLiteral("(\\d{8}-\\d{6})"));
        const auto m = stampIn.match(given.fileName());
        const QString setDir = given.absolutePath();
        // Both .fbk files must exist; the INI files are optional.
        if (!m.hasMatch() || !QFile::exists(setFile(setDir, kDataBase, m.captured(1), ".fbk")) ||
            !QFile::exists(setFile(setDir, kLogBase, m.captured(1), ".fbk"))) {
            io.err << "vrq_admin: " << args[0] << " is not a complete backup set\n";
            return aeRefused;
        }
        const QString stamp = m.captured(1);
        // When IsEmbeddedDatabaseName accepts to, it is a folder on this computer and is made
        // absolute; otherwise it is passed on as given, server part included.
        const bool local = IsEmbeddedDatabaseName(to);
        const QString target = local ? QFileInfo(to).absoluteFilePath() : to;
        // Both databases go into the target as base.GDB, for example DIR/halvexdatav2.GDB.
        const auto dbName = [&](const QString& base) {
            return target + u'/' + base + QStringLiteral(".GDB");
        };
        if (local) {
            if (!QDir().mkpath(target)) {
                io.err << "vrq_admin: cannot create " << target << '\n';
                return aeRefused;
            }
            // Without --replace, a local restore only goes into an empty or new folder.
            if (!QDir(target).isEmpty() && !replace) {
                io.err << "vrq_admin: " << target
                       << " is not empty; restore into a new folder, or give --replace --yes\n";
                return aeRefused;
            }
        }
        // With --replace, each target database is first checked for other attachments. A local
        // database that does not exist yet has nothing to check.
        if (replace) {
            for (const QString& base : {kDataBase, kLogBase}) {
                if (local && !QFile::exists(dbName(base)))
                    continue;
                try {
                    if (const int64_t n = otherAttachments(dbName(base)); n > 0) {
                        io.err << "vrq_admin: " << dbName(base) << " is in use (" << n
                               << " attachments); stop the server first\n";
                        return aeRefused;
                    }
                } catch (const EFbError& e) {
                    if (!local) // a server names no file that is not there
                        throw;
                    // Locally, an existing file that cannot be opened is refused with the engine's
                    // message.
                    io.err << "vrq_admin: " << dbName(base) << ": " << e.Message() << '\n';
                    return aeRefused;
                }
            }
        }
        // A local restore goes to temporary names first: a site is replaced only by databases
        // that validated and whose counter has moved.
        const auto workName = [&](const QString& base) {
            // Remote targets are restored under their final names, with replace passed through.
            // Local ones are restored under hidden .restoring- names with replace false, because
            // discard has already removed those names.
            return local ? target + QStringLiteral("/.restoring-") + base + QStringLiteral(".GDB")
                         : dbName(base);
        };
        const auto discard = [&] {
            if (local)
                for (const QString& base : {kDataBase, kLogBase})
                    QFile::remove(workName(base));
        };
        // Clears whatever an earlier interrupted local restore left behind before starting.
        discard();
        try {
            const int rc =
                restoreAndMove(setDir, stamp, workName, local ? false : replace, margin, io);
            if (rc != aeDone) {
                discard();
                return rc;
            }
        } catch (...) {
            // Any exception removes the temporaries and is passed on unchanged.
            discard();
            throw;
        }
        if (local) {
            for (const QString& base : {kDataBase, kLogBase}) {
                // The old database is removed before the rename, because QFile::rename does not
                // overwrite an existing file.
                QFile::remove(dbName(base));
                if (!QFile::rename(workName(base), dbName(base))) {
                    io.err << "vrq_admin: cannot rename " << workName(base) << '\n';
                    discard();
                    return aeRefused;
                }
            }
            // A site key file that fails to copy only gives a warning; the restore still succeeds.
            for (const QString& name : kSiteFiles) {
                const QString src = setFile(setDir, name, stamp, ".INI");
                const QString dst = QDir(target).filePath(name + QStringLiteral(".INI"));
                if (!QFile::exists(src))
                    continue;
                QFile::remove(dst);
                if (!QFile::copy(src, dst)) {
                    io.err << "vrq_admin: warning: cannot copy " << src << '\n';
                    continue;
                }
                // Leaves the copy readable and writable by its owner and readable by its group
                // only.
                QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
            }
            // The site's path file names the folder the databases now lie in.
            TIniFile info(QDir(target).filePath(QStringLiteral("NetworkInfo.INI")));
            // A failed write only gives a warning; the exit stays 0.
            if (!info.WriteString(QStringLiteral("PathInfo"), QStringLiteral("PhysicalPath"),
                                  target))
                io.err << "vrq_admin: warning: cannot write " << target << "/NetworkInfo.INI\n";
        }
        // stdout gets the target folder or the remote name, for use in scripts.
        io.out << target << '\n';
        return aeDone;
    }
};

} // namespace

// Example: with lngMax 100, counter 95 and margin 10, 105 exceeds 101, so the result is 2 + (105 -
// 102) % 100 = 5; the steps run 96 to 101 and then 2 to 5.
int64_t SerialCounterAfterMargin(int64_t counter, int64_t lngMax, int64_t margin) {
    // Stored values run 2 .. lngMax + 1, then start at 2 again.
    if (counter + margin <= lngMax + 1)
        return counter + margin;
    return 2 + (counter + margin - (lngMax + 2)) % lngMax;
}

// Adds the three db verbs to the dispatch table in this order.
void AddBackupVerbs(std::vector<std::unique_ptr<TAdminVerb>>& verbs) {
    verbs.push_back(std::make_unique<TDbBackup>());
    verbs.push_back(std::make_unique<TDbVerify>());
    verbs.push_back(std::make_unique<TDbRestore>());
}
