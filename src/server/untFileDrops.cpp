#include "untFileDrops.h"

#include "DateTime.h"
#include "Errors.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

enum class OpenStep { Append, Rewrite };

// Opens for appending; a missing file is created (isNew). An existing file is never emptied:
// when it cannot be appended to, the attempt is retried instead.
bool openForAppend(QFile& f, bool* isNew,
                   const std::function<void(OpenStep, const QString&)>& onFail) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const bool existed = f.exists();
        if (existed && f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *isNew = false;
            return true;
        }
        if (existed) {
            onFail(OpenStep::Append, f.errorString());
        } else if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            *isNew = true;
            return true;
        } else {
            onFail(OpenStep::Rewrite, f.errorString());
        }
        QThread::msleep(20);
    }
    return false;
}

QString nativeFolder(QString folder) {
    folder = folder.trimmed();
    folder.replace(u'\\', u'/');
    return folder;
}

} // namespace

void InnerRangeFileWrite(const TInnerRangeSettings& s, const QByteArray& data,
                         const QString& stampFormat) {
    QString folder = nativeFolder(s.strInnerRangeFilePath);
    if (folder.isEmpty())
        folder = g_strAppPath();
    const QString fileName = s.intInnerRangeFile_Format == 1
                                 ? QStringLiteral("Insight001.dui")
                                 : s.strInnerRangeGenericFile_Name.trimmed();
    if (!s.bInnerRangeInterface || folder.isEmpty() || data.isEmpty() || fileName.isEmpty())
        return;
    const char sep = s.intInnerRangeFile_Format == 3 ? '\t' : ',';
    const QString pattern =
        stampFormat.isEmpty() ? QStringLiteral("mm/dd hh:nn:ss:zzz") : stampFormat;

    QFile f(folder + fileName);
    bool isNew = false;
    if (!openForAppend(f, &isNew, [](OpenStep, const QString&) {}))
        throw EUlmex(QStringLiteral("Cannot open file \"") + f.fileName() + QStringLiteral("\". ") +
                     f.errorString());
    QByteArray out;
    if (isNew) {
        const QByteArrayList header = {"###",    "secondname", "usertype", "directnumber",
                                       "expiry", "keygroup",   "keyname",  "dupid",
                                       "status", "datecreated"};
        out += header.join(sep) + "\r\n";
    }
    out += data + sep + FormatDateTime(pattern, TDateTime::Now()).toLocal8Bit() + "\r\n";
    const bool ok = f.write(out) == out.size() && f.flush();
    const QString error = f.errorString();
    f.close();
    if (!ok)
        throw EUlmex(QStringLiteral("I/O error writing \"") + f.fileName() +
                     QStringLiteral("\". ") + error);
}

TGenericFileLimits GenericFileLimits_Load() {
    TGenericFileLimits limits;
    const auto read = [](const char* key, int64_t def) {
        bool ok = false;
        const int64_t v =
            INIReadString_str(QStringLiteral("GenericFiles"), QLatin1String(key), QString(), false)
                .trimmed()
                .toLongLong(&ok);
        return ok && v >= 0 ? v : def;
    };
    limits.maxFileSize = read("MaxFileSize", limits.maxFileSize);
    limits.minFreeSpace = read("MinFreeSpace", limits.minFreeSpace);
    return limits;
}

bool GenericFileName_Allowed(const QString& name, const QStringList& refusedNames) {
    if (name.contains(u'/') || name.contains(u'\\') || name == QStringLiteral("..") ||
        name == QStringLiteral("."))
        return false;
    static const QStringList kOwnFiles = {
        QStringLiteral("halvex.ini"), QStringLiteral("NetworkInfo.INI"),
        QStringLiteral("RFIDKeys.INI"), QStringLiteral("PellCom.Log"),
        QStringLiteral("Insight001.dui")};
    for (const QString& own : kOwnFiles + refusedNames)
        if (!own.trimmed().isEmpty() && name.compare(own.trimmed(), Qt::CaseInsensitive) == 0)
            return false;
    const QString lower = name.toLower();
    // Debug message files, trace files, mutex lock files and database files.
    return !(lower.startsWith(QStringLiteral("debuglogmessage_")) ||
             lower.contains(QStringLiteral("_trace_")) ||
             lower.startsWith(QStringLiteral("vrq-mutex-")) ||
             lower.endsWith(QStringLiteral(".lock")) || lower.endsWith(QStringLiteral(".gdb")) ||
             lower.endsWith(QStringLiteral(".fdb")));
}

namespace {

constexpr qsizetype kLoggedLineBytes = 200;

// The file descriptor of one generic write, closed on every way out.
class TFd {
public:
    explicit TFd(int fd = -1) : m_fd(fd) {}
    ~TFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void GenericFileWrite(const QByteArray& data, const QString& stampFormat,
                      const TGenericFileLimits& limits) {
    const qsizetype caret = data.indexOf('^');
    if (caret < 0)
        return;
    const QString name = QString::fromLocal8Bit(data.left(caret));
    const QByteArray line = data.mid(caret + 1);
    if (name.isEmpty() || line.isEmpty())
        return;
    const QString full = g_strAppPath() + name;
    // One bounded line per failed request: a station must not fill the logs.
    auto fail = [&](const QString& step, const QString& text) {
        QString excerpt = QString::fromLocal8Bit(line.left(kLoggedLineBytes));
        if (line.size() > kLoggedLineBytes)
            excerpt +=
                QStringLiteral("... (") + QString::number(line.size()) + QStringLiteral(" bytes)");
        DebugLog(QStringLiteral("untComThread.GenericFileWrite:\r\n") + step + text +
                 QStringLiteral("\r\ng_strAppPath + strFileName=") + full +
                 QStringLiteral("\r\nstrLine=") + excerpt);
    };
    auto refuse = [&](const QString& why) {
        fail(QStringLiteral("Refused: "), why);
        throw EUlmex(QStringLiteral("File not open: ") + full);
    };
    if (!GenericFileName_Allowed(name, limits.refusedNames))
        refuse(
            QStringLiteral("the server keeps this file itself or it is outside the work folder"));

    const QString pattern =
        stampFormat.isEmpty() ? QStringLiteral("yyyy-mm-dd hh:nn:ss:zzz") : stampFormat;
    const QByteArray out =
        FormatDateTime(pattern, TDateTime::Now()).toLocal8Bit() + ", " + line + "\r\n";
    const QByteArray path = QFile::encodeName(full);

    // Only plain files are appended to: no links (O_NOFOLLOW), no second names (a hard link made
    // into the work folder), no devices or pipes (checked before opening them).
    struct stat before {};
    if (::lstat(path.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        refuse(QStringLiteral("not a plain file"));
    TFd fd;
    QString lastFailure;
    for (int attempt = 0; attempt < 3 && fd.get() < 0; ++attempt) {
        fd.reset(
            ::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0 && errno == ENOENT)
            fd.reset(::open(path.constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.get() >= 0)
            break;
        if (errno == ELOOP)
            refuse(QStringLiteral("a link"));
        lastFailure = errnoText(errno);
        QThread::msleep(20);
    }
    if (fd.get() < 0) {
        fail(QStringLiteral("Append: "), lastFailure);
        throw EUlmex(QStringLiteral("File not open: ") + full);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        refuse(QStringLiteral("not a plain file with one name"));
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        refuse(QStringLiteral("an executable file"));
    if (int64_t(st.st_size) + out.size() > limits.maxFileSize)
        refuse(QStringLiteral("the file would pass MaxFileSize (") +
               QString::number(limits.maxFileSize) + QStringLiteral(" bytes)"));
    struct statvfs fs {};
    if (::fstatvfs(fd.get(), &fs) == 0 &&
        int64_t(fs.f_bavail) * int64_t(fs.f_frsize) - out.size() < limits.minFreeSpace)
        refuse(QStringLiteral("less than MinFreeSpace (") + QString::number(limits.minFreeSpace) +
               QStringLiteral(" bytes) would stay free"));

    qsizetype written = 0;
    while (written < out.size()) {
        const ssize_t n =
            ::write(fd.get(), out.constData() + written, size_t(out.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(QStringLiteral("WriteLn: "),
                 n < 0 ? errnoText(errno) : QStringLiteral("nothing written"));
            QThread::msleep(20);
            break;
        }
        written += n;
    }
}
