#include "BackupVerbs.h"

#include "Errors.h"
#include "FbConnection.h"
#include "FbServices.h"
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

const QString kDataBase = QStringLiteral("halvexdatav2");
const QString kLogBase = QStringLiteral("halvexlogv2");
// The site keys that travel with a set; absent ones are skipped.
const QStringList kSiteFiles = {QStringLiteral("RFIDKeys"), QStringLiteral("NetworkInfo")};
const QRegularExpression kSetName(QStringLiteral("^halvexdatav2-(\\d{8}-\\d{6})\\.fbk$"));

QString setFile(const QString& dir, const QString& base, const QString& stamp, const char* ext) {
    return QDir(dir).filePath(base + u'-' + stamp + QLatin1String(ext));
}

// 0640 and the site folder's group (left as it is when this user may not give it).
void protect(const QString& path, gid_t group, TAdminStreams& io) {
    const QByteArray p = QFile::encodeName(path);
    ::chmod(p.constData(), 0640);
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
    std::sort(stamps.begin(), stamps.end(), std::greater<>());
    return stamps;
}

void removeSet(const QString& dir, const QString& stamp) {
    QFile::remove(setFile(dir, kDataBase, stamp, ".fbk"));
    QFile::remove(setFile(dir, kLogBase, stamp, ".fbk"));
    for (const QString& f : kSiteFiles)
        QFile::remove(setFile(dir, f, stamp, ".INI"));
}

// Streams one database's backup into file; false with the reason on err.
bool backupOne(const QString& database, QFile& file, TAdminStreams& io) {
    QString server, path;
    TFbServices::SplitDatabaseName(database, server, path);
    TFbServices svc(server);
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
        : TAdminVerb({QStringLiteral("db"), QStringLiteral("backup"), QStringLiteral("DIR [--keep N]"),
                      1, 1}) {}
    QStringList Options() const override { return {QStringLiteral("keep")}; }
    int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions& o,
                TAdminStreams& io) override {
        int keep = 14;
        if (o.values.contains(QStringLiteral("keep"))) {
            bool ok = false;
            keep = o.values.value(QStringLiteral("keep")).toInt(&ok);
            if (!ok || keep < 1)
                return aeUsage;
        }
        const QString dir = QFileInfo(args[0]).absoluteFilePath();
        if (!QDir().mkpath(dir)) {
            io.err << "vrq_admin: cannot create " << dir << '\n';
            return aeRefused;
        }
        struct stat siteStat {};
        const gid_t group = ::stat(QFile::encodeName(site.LinkPath).constData(), &siteStat) == 0
                                ? siteStat.st_gid
                                : gid_t(-1);
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (QFile::exists(setFile(dir, kDataBase, stamp, ".fbk"))) {
            io.err << "vrq_admin: a set " << stamp << " exists already in " << dir << '\n';
            return aeRefused;
        }
        // Parts under temporary names; renamed only when the whole set is there.
        struct TPart {
            QString final, temp;
        };
        std::vector<TPart> parts;
        const auto part = [&](const QString& base, const char* ext) {
            const QString f = setFile(dir, base, stamp, ext);
            parts.push_back({f, QDir(dir).filePath(u'.' + QFileInfo(f).fileName() + QStringLiteral(".part"))});
            return parts.back().temp;
        };
        const auto discard = [&] {
            for (const TPart& p : parts)
                QFile::remove(p.temp);
        };
        QElapsedTimer timer;
        timer.start();
        const std::pair<const QString*, const TFbConnection*> dbs[] = {
            {&kDataBase, &site.System->Database1}, {&kLogBase, &site.Log->dbTransLog}};
        try {
            for (const auto& [base, db] : dbs) {
                QFile file(part(*base, ".fbk"));
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    io.err << "vrq_admin: " << file.fileName() << ": " << file.errorString() << '\n';
                    discard();
                    return aeRefused;
                }
                protect(file.fileName(), group, io);
                if (!backupOne(db->Database(), file, io)) {
                    discard();
                    return aeRefused;
                }
            }
        } catch (const std::exception& e) {
            discard();
            io.err << "vrq_admin: backup failed: " << ExceptionText(e) << '\n';
            return aeRefused;
        }
        for (const QString& name : kSiteFiles) {
            const QString src = QDir(site.LinkPath).filePath(name + QStringLiteral(".INI"));
            if (!QFile::exists(src))
                continue;
            const QString temp = part(name, ".INI");
            QFile::remove(temp);
            if (!QFile::copy(src, temp)) {
                io.err << "vrq_admin: cannot copy " << src << '\n';
                discard();
                return aeRefused;
            }
            protect(temp, group, io);
        }
        for (const TPart& p : parts) {
            if (!QFile::rename(p.temp, p.final)) {
                io.err << "vrq_admin: cannot rename " << p.temp << '\n';
                discard();
                for (const TPart& q : parts)
                    QFile::remove(q.final);
                return aeRefused;
            }
        }
        qint64 bytes = 0;
        for (const TPart& p : parts)
            bytes += QFileInfo(p.final).size();
        io.out << setFile(dir, kDataBase, stamp, ".fbk") << '\n';
        io.err << "backup " << stamp << ": " << bytes << " bytes in " << timer.elapsed() << " ms\n";
        const QStringList stamps = setStamps(dir);
        for (int i = keep; i < stamps.size(); ++i)
            removeSet(dir, stamps[i]);
        return aeDone;
    }
};

// Whether a validation report names errors: the engine counts them per table and index.
bool reportHasErrors(const QString& report) {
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
    const QString report = svc.Validate(path);
    if (!reportHasErrors(report))
        return true;
    io.err << database << ":\n" << report << '\n';
    return false;
}

class TDbVerify : public TAdminVerb {
public:
    TDbVerify() : TAdminVerb({QStringLiteral("db"), QStringLiteral("verify"), {}, 0, 0}) {}
    int Execute(TAdminSite& site, const QStringList&, const TAdminOptions&,
                TAdminStreams& io) override {
        bool ok = true;
        for (const TFbConnection* db : {&site.System->Database1, &site.Log->dbTransLog}) {
            const bool good = validateOne(db->Database(), io);
            io.out << db->Database() << ": " << (good ? "ok" : "errors") << '\n';
            ok = ok && good;
        }
        return ok ? aeDone : aeRefused;
    }
};

} // namespace

int64_t SerialCounterAfterMargin(int64_t counter, int64_t lngMax, int64_t margin) {
    // Stored values run 2 .. lngMax + 1, then start at 2 again.
    if (counter + margin <= lngMax + 1)
        return counter + margin;
    return 2 + (counter + margin - (lngMax + 2)) % lngMax;
}

void AddBackupVerbs(std::vector<std::unique_ptr<TAdminVerb>>& verbs) {
    verbs.push_back(std::make_unique<TDbBackup>());
    verbs.push_back(std::make_unique<TDbVerify>());
}
