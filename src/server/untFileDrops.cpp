/*
 * Writes file drops into the work folder on request. InnerRangeFileWrite appends a stamped line to
 * the configured inner-range file. GenericFileWrite appends a stamped line to a file a station
 * names, after checking the name, the file's kind and links, its size, free space, free inodes and
 * the count of generic files. It creates a new file only with O_CREAT|O_EXCL, after every limit
 * has been asked, and it removes a file it made if the write then does not happen. One
 * process-wide TGenericFileCount, guarded by its mutex, keeps the number of admitted files between
 * scans by GenericFiles_Count, which uses the same name rule as GenericFileName_Allowed.
 */
#include "untFileDrops.h"

#include "DateTime.h"
#include "Errors.h"
#include "UniqueFd.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Which open failed: Append is an existing file that would not open for appending, Rewrite is a
// missing file that could not be created.
enum class OpenStep { Append, Rewrite };

// Opens for appending; a missing file is created (isNew). An existing file is never emptied:
// when it cannot be appended to, the attempt is retried instead.
bool openForAppend(QFile& f, bool* isNew,
                   const std::function<void(OpenStep, const QString&)>& onFail) {
    // Three tries, 20 ms apart. The file may appear or vanish between exists() and open(), and
    // NewOnly refuses to create over a file made meanwhile, so the next round appends to that file
    // instead.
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

// Trims the configured folder and turns backslashes into slashes. The caller joins the result
// straight to the file name, so a separator must already end it.
QString nativeFolder(QString folder) {
    folder = folder.trimmed();
    folder.replace(u'\\', u'/');
    return folder;
}

} // namespace

// A blank folder falls back to the work folder. Format 1 always writes Insight001.dui, and every
// other format writes the configured generic name.
void InnerRangeFileWrite(const TInnerRangeSettings& s, const QByteArray& data,
                         const QString& stampFormat) {
    QString folder = nativeFolder(s.strInnerRangeFilePath);
    if (folder.isEmpty())
        folder = g_strAppPath();
    const QString fileName = s.intInnerRangeFile_Format == 1
                                 ? QStringLiteral("Insight001.dui")
                                 : s.strInnerRangeGenericFile_Name.trimmed();
    // Nothing is written when the interface is off, the data is empty or no file name results.
    if (!s.bInnerRangeInterface || folder.isEmpty() || data.isEmpty() || fileName.isEmpty())
        return;
    // Format 3 separates fields with tabs and every other format with commas. The same separator
    // joins both the header and the data to its stamp.
    const char sep = s.intInnerRangeFile_Format == 3 ? '\t' : ',';
    const QString pattern =
        stampFormat.isEmpty() ? QStringLiteral("mm/dd hh:nn:ss:zzz") : stampFormat;

    QFile f(folder + fileName);
    bool isNew = false;
    // Each failed step is ignored here; after three failed tries, the last error of f is thrown.
    if (!openForAppend(f, &isNew, [](OpenStep, const QString&) {}))
        throw EUlmex(QStringLiteral("Cannot open file \"") + f.fileName() + QStringLiteral("\". ") +
                     f.errorString());
    QByteArray out;
    // The header row goes only into a file this call created, so an existing file never gets a
    // second one.
    if (isNew) {
        const QByteArrayList header = {"###",    "secondname", "usertype", "directnumber",
                                       "expiry", "keygroup",   "keyname",  "dupid",
                                       "status", "datecreated"};
        out += header.join(sep) + "\r\n";
    }
    out += data + sep + FormatDateTime(pattern, TDateTime::Now()).toLocal8Bit() + "\r\n";
    // Every byte must be taken and the flush must succeed. The error text is read before close(),
    // while it still describes the write or flush.
    const bool ok = f.write(out) == out.size() && f.flush();
    const QString error = f.errorString();
    f.close();
    if (!ok)
        throw EUlmex(QStringLiteral("I/O error writing \"") + f.fileName() +
                     QStringLiteral("\". ") + error);
}

// MaxFileSize and MaxFiles come from the GenericFiles section, with the struct's defaults passed
// as fallbacks. MinFreeSpace comes from MinFreeSpace_int64, and refusedNames stays empty for the
// caller to fill.
TGenericFileLimits GenericFileLimits_Load() {
    TGenericFileLimits limits;
    const QString section = QStringLiteral("GenericFiles");
    limits.maxFileSize =
        INIReadInt64_int64(section, QStringLiteral("MaxFileSize"), limits.maxFileSize, 0);
    limits.minFreeSpace = MinFreeSpace_int64();
    limits.maxFiles = INIReadInt64_int64(section, QStringLiteral("MaxFiles"), limits.maxFiles, 0);
    return limits;
}

// A name with a slash or backslash, or the name . or .., is refused, so a drop cannot leave the
// work folder.
bool GenericFileName_Allowed(const QString& name, const QStringList& refusedNames) {
    if (name.contains(u'/') || name.contains(u'\\') || name == QStringLiteral("..") ||
        name == QStringLiteral("."))
        return false;
    static const QStringList kOwnFiles = {
        QStringLiteral("halvex.ini"), QStringLiteral("NetworkInfo.INI"),
        QStringLiteral("RFIDKeys.INI"), QStringLiteral("PellCom.Log"),
        QStringLiteral("Insight001.dui")};
    // Each fixed or refused name is trimmed and compared without case, and blank entries are
    // skipped. For example, a configured " Data.csv " refuses data.csv.
    for (const QString& own : kOwnFiles + refusedNames)
        if (!own.trimmed().isEmpty() && name.compare(own.trimmed(), Qt::CaseInsensitive) == 0)
            return false;
    // The pattern checks run on a lower-cased copy, so DebugLogMessage_1.txt and X.GDB are both
    // refused.
    const QString lower = name.toLower();
    // Debug message files, trace files, mutex lock files and database files.
    return !(lower.startsWith(QStringLiteral("debuglogmessage_")) ||
             lower.contains(QStringLiteral("_trace_")) ||
             lower.startsWith(QStringLiteral("vrq-mutex-")) ||
             lower.endsWith(QStringLiteral(".lock")) || lower.endsWith(QStringLiteral(".gdb")) ||
             lower.endsWith(QStringLiteral(".fdb")));
}

namespace {

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Failures another try may get past; the rest are answered at once.
bool mayPass(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == EBUSY ||
           error == ETXTBSY || error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Monotonic milliseconds, so wall-clock changes do not move the recount interval.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Generic files of the work folder: counted once, then kept by the writes, and counted again
// when the count reaches MaxFiles, since the programs that take the drops delete them.
class TGenericFileCount {
public:
    // How long a count at or over the limit is trusted; while the folder is full, it is scanned at
    // most once per 3 s.
    static constexpr int64_t kRecountMs = 3000;

    // Whether one more file may be made in the folder.
    bool RoomForOneMore(const QString& folder, const QStringList& refusedNames, int64_t maxFiles) {
        const std::lock_guard lock(m_lock);
        const int64_t now = steadyMs();
        // A scan happens on first use (m_files is -1), on a folder change, or when the count has
        // reached maxFiles and is at least 3 s old. For example, with maxFiles 1000, a count of
        // 1000 taken 3500 ms ago is rescanned, while one taken 1000 ms ago refuses without
        // scanning.
        if (folder != m_folder || m_files < 0 ||
            (m_files >= maxFiles && now - m_countedMs >= kRecountMs)) {
            m_folder = folder;
            m_files = GenericFiles_Count(folder, refusedNames);
            m_countedMs = now;
        }
        return m_files < maxFiles;
    }
    // Keeps the count in step with files made (+1) or removed (-1) here. Before the first scan it
    // does nothing, and it stays at 0 or more when files were deleted elsewhere.
    void Add(int delta) {
        const std::lock_guard lock(m_lock);
        if (m_files >= 0)
            m_files = std::max<int64_t>(m_files + delta, 0);
    }

private:
    std::mutex m_lock;
    QString m_folder;
    int64_t m_files = -1;
    int64_t m_countedMs = 0;
};

// A single counter for the process, created on first use; its mutex serializes concurrent callers.
TGenericFileCount& genericFileCount() {
    static TGenericFileCount count;
    return count;
}

} // namespace

// Returns 0 when the folder cannot be opened. When d_type is unknown, fstatat without following
// links decides, so only regular files are counted, never links or folders.
int64_t GenericFiles_Count(const QString& folder, const QStringList& refusedNames) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    int64_t n = 0;
    while (const dirent* e = ::readdir(dir)) {
        bool plain = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            plain = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode);
        }
        if (plain && GenericFileName_Allowed(QFile::decodeName(e->d_name), refusedNames))
            ++n;
    }
    ::closedir(dir);
    return n;
}

void GenericFileWrite(const QByteArray& data, const QString& stampFormat,
                      const TGenericFileLimits& limits) {
    // Only the first caret splits, so later carets stay in the line. Data without a caret, or with
    // an empty name or line, is dropped without an error.
    const qsizetype caret = data.indexOf('^');
    if (caret < 0)
        return;
    const QString name = QString::fromLocal8Bit(data.left(caret));
    const QByteArray line = data.mid(caret + 1);
    if (name.isEmpty() || line.isEmpty())
        return;
    const QString folder = g_strAppPath();
    const QString full = folder + name;
    // The debug log bounds what a failure writes: each value, and a line a second per reason.
    auto fail = [&](const QString& step, const QString& text) {
        DebugLog(step + text,
                 QStringLiteral("untComThread.GenericFileWrite:\r\n") + step + text +
                     QStringLiteral("\r\ng_strAppPath + strFileName=%1\r\nstrLine=%2"),
                 {full, QString::fromLocal8Bit(line)});
    };
    auto refuse = [&](const QString& why) {
        fail(QStringLiteral("Refused: "), why);
        throw EUlmex(QStringLiteral("File not open: ") + full);
    };
    // NAME_MAX bounds the encoded bytes of the name and is checked on the request bytes before any
    // file-system call.
    if (data.left(caret).size() > NAME_MAX)
        refuse(QStringLiteral("the name is longer than %1 bytes").arg(NAME_MAX));
    if (!GenericFileName_Allowed(name, limits.refusedNames))
        refuse(
            QStringLiteral("the server keeps this file itself or it is outside the work folder"));

    const QString pattern =
        stampFormat.isEmpty() ? QStringLiteral("yyyy-mm-dd hh:nn:ss:zzz") : stampFormat;
    // The full line is built first, so its size can be weighed against MaxFileSize and free space
    // before anything is written.
    const QByteArray out =
        FormatDateTime(pattern, TDateTime::Now()).toLocal8Bit() + ", " + line + "\r\n";
    const QByteArray path = QFile::encodeName(full);
    // The free space left after this line is available blocks times fragment size, less the line.
    // For example, 100 blocks of 4096 bytes and a 60-byte line leave 409540.
    const auto freeBytes = [&](const struct statvfs& fs) {
        return int64_t(fs.f_bavail) * int64_t(fs.f_frsize) - out.size();
    };
    const QString sizeRefusal = QStringLiteral("the file would pass MaxFileSize (") +
                                QString::number(limits.maxFileSize) + QStringLiteral(" bytes)");
    const QString spaceRefusal = QStringLiteral("less than MinFreeSpace (") +
                                 QString::number(limits.minFreeSpace) +
                                 QStringLiteral(" bytes) would stay free");

    // Only plain files are appended to: no links (O_NOFOLLOW), no second names (a hard link made
    // into the work folder), no devices or pipes (checked before opening them).
    struct stat before {};
    // A missing path passes here because lstat fails. An existing folder, FIFO, device or symlink
    // is refused before open could block on it or follow it.
    if (::lstat(path.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        refuse(QStringLiteral("not a plain file"));
    TFd fd;
    bool created = false;
    QString lastFailure;
    for (int attempt = 0; attempt < 3 && fd.get() < 0; ++attempt) {
        fd.reset(
            ::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() >= 0)
            break;
        if (errno == ELOOP)
            refuse(QStringLiteral("a link"));
        if (errno == ENOENT) {
            // Everything that could refuse a new file is asked before it exists: a refused
            // write leaves nothing behind.
            if (out.size() > limits.maxFileSize)
                refuse(sizeRefusal);
            struct statvfs fs {};
            if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0) {
                if (freeBytes(fs) < limits.minFreeSpace)
                    refuse(spaceRefusal);
                // Refused when fewer than a hundredth of the inodes are free; for example, 50000
                // inodes need 500 free. A file system reporting no inode total skips the check.
                if (fs.f_files != 0 && fs.f_favail < fs.f_files / 100)
                    refuse(QStringLiteral("fewer than 1 % of the file system's inodes are free"));
            }
            // Asked last of the limits, since it may scan the whole folder.
            if (!genericFileCount().RoomForOneMore(folder, limits.refusedNames, limits.maxFiles))
                refuse(QStringLiteral("the work folder holds MaxFiles (") +
                       QString::number(limits.maxFiles) + QStringLiteral(") files"));
            // O_EXCL makes this fail with EEXIST rather than take over a file another writer made
            // after the first open failed.
            fd.reset(::open(path.constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd.get() >= 0) {
                created = true;
                genericFileCount().Add(1);
                break;
            }
            if (errno == EEXIST)
                continue; // made meanwhile: appended to on the next try
        }
        // Transient errors such as EINTR, EBUSY or EMFILE are retried after 20 ms. Any other error
        // ends the loop, and its text becomes the logged reason.
        lastFailure = errnoText(errno);
        if (!mayPass(errno))
            break;
        QThread::msleep(20);
    }
    if (fd.get() < 0) {
        fail(QStringLiteral("Append: "), lastFailure);
        throw EUlmex(QStringLiteral("File not open: ") + full);
    }
    // A file made here for a write that did not happen goes again.
    bool written = false;
    // Runs on every exit after the open, including the throws of refuse. It unlinks only a file
    // this call created and did not write, and only while the path still names the same inode and
    // device, so a replaced file is left alone.
    const auto removeMade = qScopeGuard([&] {
        struct stat made {
        }, now{};
        if (!created || written || ::fstat(fd.get(), &made) != 0 ||
            ::lstat(path.constData(), &now) != 0 || made.st_ino != now.st_ino ||
            made.st_dev != now.st_dev)
            return;
        if (::unlink(path.constData()) == 0)
            genericFileCount().Add(-1);
    });
    struct stat st {};
    // Checks the open descriptor, not the path: a non-regular file, or one with a second hard
    // link, is refused even if it was swapped in after lstat.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        refuse(QStringLiteral("not a plain file with one name"));
    // Any execute bit refuses the append.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        refuse(QStringLiteral("an executable file"));
    // For example, with the 16 MiB default (16777216 bytes), a 16777200-byte file and a 20-byte
    // line make 16777220, which is refused.
    if (int64_t(st.st_size) + out.size() > limits.maxFileSize)
        refuse(sizeRefusal);
    struct statvfs fs {};
    if (::fstatvfs(fd.get(), &fs) == 0 && freeBytes(fs) < limits.minFreeSpace)
        refuse(spaceRefusal);

    // write may take only part of the line; the loop resumes at done until all bytes are out, and
    // it retries after EINTR.
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd.get(), out.constData() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error, or a write of zero bytes, is logged and returns without throwing.
        // written stays false, so the guard removes a file made here, while a line partly appended
        // to an older file stays.
        if (n <= 0) {
            fail(QStringLiteral("WriteLn: "),
                 n < 0 ? errnoText(errno) : QStringLiteral("nothing written"));
            QThread::msleep(20);
            return;
        }
        done += n;
    }
    // Set before the guard runs, so the file is kept, whether it is new or old.
    written = true;
}
