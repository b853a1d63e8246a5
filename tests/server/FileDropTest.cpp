/*
 * Tests the file drops a station can request: the inner-range file, whose layout follows the
 * configured format, and generic files named before the first caret in the request data.
 * InnerRangeFileWrite takes TInnerRangeSettings and a stamp format. GenericFileWrite takes the
 * request data, a stamp format and TGenericFileLimits, which set the file size, the free-space
 * reserve, the number of files and the names that are refused. Every test runs with the app path
 * at a temporary folder and reads back what was written there. Refused generic writes throw EUlmex
 * and leave existing files unchanged.
 */
#include "Errors.h"
#include "unitSharedSettings.h"
#include "untFileDrops.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDropTest : public ::testing::Test {
protected:
    QTemporaryDir work;
    // Bounds of their own, so no machine's free space decides a test.
    TGenericFileLimits limits{1024 * 1024, 0, {QStringLiteral("keys.txt")}};
    void SetUp() override { SetAppPath(work.path()); }
    // Writes through the fixture's limits with an empty stamp format. The stamp still appears, in
    // the form GenericFileSplitsAtTheFirstCaret checks.
    void write(const QByteArray& data) { GenericFileWrite(data, {}, limits); }
    void TearDown() override { SetAppPath(QString()); }
    // Returns empty bytes for a missing file, so a check on its content fails instead of erroring.
    QByteArray read(const QString& name) const {
        QFile f(work.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Builds enabled inner-range settings that name keys.txt. The folder is wrapped in spaces, yet
    // the writes still land in work, so that padding is accepted.
    TInnerRangeSettings settings(int format) const {
        TInnerRangeSettings s;
        s.bInnerRangeInterface = true;
        s.intInnerRangeFile_Format = format;
        s.strInnerRangeGenericFile_Name = QStringLiteral("keys.txt");
        s.strInnerRangeFilePath = QStringLiteral("  ") + work.path() + QStringLiteral("/  ");
        return s;
    }
};

TEST_F(FileDropTest, InnerRangeFileGetsItsHeaderOnceThenOneLinePerRequest) {
    // Format 3 separates the fields with tabs, as the expected header and lines show.
    InnerRangeFileWrite(settings(3), "101\tSMITH", QStringLiteral("dd/mm/yyyy hh:nn:ss:zzz"));
    InnerRangeFileWrite(settings(3), "102\tJONES", QStringLiteral("dd/mm/yyyy hh:nn:ss:zzz"));
    const QList<QByteArray> lines = read(QStringLiteral("keys.txt")).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the final line end
    EXPECT_EQ(lines[0],
              QByteArray("###\tsecondname\tusertype\tdirectnumber\texpiry\tkeygroup\tkeyname"
                         "\tdupid\tstatus\tdatecreated\r"));
    // The request line is followed by a tab, the stamp in day/month/year order with milliseconds,
    // and a closing CR.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^101\tSMITH\t\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3}\r$"))
            .match(QString::fromLatin1(lines[1]))
            .hasMatch())
        << lines[1].constData();
}

TEST_F(FileDropTest, InnerRangeFormatOneUsesItsOwnFileNameAndCommas) {
    // Format 1 ignores strInnerRangeGenericFile_Name and writes Insight001.dui, with commas as
    // separators.
    InnerRangeFileWrite(settings(1), "7", {});
    EXPECT_TRUE(read(QStringLiteral("Insight001.dui")).startsWith("###,secondname,"));
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("keys.txt"))));
}

TEST_F(FileDropTest, InnerRangeOffOrIncompleteWritesNothing) {
    TInnerRangeSettings off = settings(2);
    off.bInnerRangeInterface = false;
    // Three ways to write nothing: the interface is off, the file name is empty, or the data is
    // empty.
    InnerRangeFileWrite(off, "1", {});
    TInnerRangeSettings noName = settings(2);
    noName.strInnerRangeGenericFile_Name.clear();
    InnerRangeFileWrite(noName, "1", {});
    InnerRangeFileWrite(settings(2), "", {});
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("keys.txt"))));
}

TEST_F(FileDropTest, InnerRangeUnreachableFolderRaises) {
    TInnerRangeSettings s = settings(2);
    s.strInnerRangeFilePath = work.filePath(QStringLiteral("missing/"));
    // An unreachable folder throws instead of failing silently.
    EXPECT_THROW(InnerRangeFileWrite(s, "1", {}), std::exception);
}

TEST_F(FileDropTest, InnerRangeStampUsesTheSystemDateSeparator) {
    // The default locale is saved and restored, so the German locale set here does not reach later
    // tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Under the German locale, the slashes in the format come out as dots, giving dd.mm.yyyy.
    InnerRangeFileWrite(settings(2), "1", QStringLiteral("dd/mm/yyyy hh:nn:ss:zzz"));
    QLocale::setDefault(saved);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\n1,\\d\\d\\.\\d\\d\\.\\d{4} "))
                    .match(QString::fromLatin1(read(QStringLiteral("keys.txt"))))
                    .hasMatch());
}

TEST_F(FileDropTest, GenericFileSplitsAtTheFirstCaret) {
    // Only the first caret separates name from line, so the line keeps its later carets.
    GenericFileWrite("log.txt^a^b^c", QStringLiteral("yyyy-mm-dd hh:nn:ss:zzz"), limits);
    write("log.txt^second");
    const QList<QByteArray> lines = read(QStringLiteral("log.txt")).split('\n');
    ASSERT_EQ(lines.size(), 3);
    // Each line is the stamp, a comma and a space, then the text, ending in CR.
    EXPECT_TRUE(lines[0].endsWith(", a^b^c\r"));
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}, second\r$"))
                    .match(QString::fromLatin1(lines[1]))
                    .hasMatch());
}

TEST_F(FileDropTest, GenericFileWithoutNameOrLineWritesNothingAndIsNoError) {
    // A missing name, a missing line, or both are each a no-op with no exception.
    for (const char* data : {"nocaret", "^line", "name.txt^"})
        EXPECT_NO_THROW(write(data)) << data;
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("name.txt"))));
}

// A refused write takes the path of a file that cannot be opened (no reply, error recorded)
// and leaves every file as it was.
TEST_F(FileDropTest, GenericFileRefusesTheServersOwnFilesAndEscapes) {
    // The refused names cover names that leave the folder or contain a path separator, the
    // server's own files in any letter case, log and lock names, and keys.txt, which the fixture's
    // limits refuse.
    const QStringList names = {QStringLiteral("../escape.txt"),
                               QStringLiteral("sub/a.txt"),
                               QStringLiteral("a\\b.txt"),
                               QStringLiteral("halvex.ini"),
                               QStringLiteral("HALVEX.INI"),
                               QStringLiteral("networkinfo.ini"),
                               QStringLiteral("RFIDKeys.ini"),
                               QStringLiteral("pellcom.log"),
                               QStringLiteral("DebugLogMessage_202612.txt"),
                               QStringLiteral("Halvex_VRQ_Trace_1_202612.txt"),
                               QStringLiteral("vrq-mutex-PREVINST_x.lock"),
                               QStringLiteral("site.lock"),
                               QStringLiteral("halvexdatav2.GDB"),
                               QStringLiteral("Insight001.DUI"),
                               QStringLiteral("KEYS.TXT")};
    for (const QString& name : names)
        EXPECT_THROW(write(name.toLocal8Bit() + "^refused line"), EUlmex) << name.toStdString();
    // The failures are logged (in the work folder), but no file got the line.
    for (const QString& file : QDir(work.path()).entryList(QDir::Files))
        EXPECT_FALSE(read(file).contains(", refused line\r\n")) << file.toStdString();
}

TEST_F(FileDropTest, GenericFileNeverFollowsALinkOrWritesASecondName) {
    // A second temporary folder, outside work, holds the file that the links point to.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("untouched");
    }
    ASSERT_TRUE(QFile::link(target, work.filePath(QStringLiteral("link.txt"))));
    // A hard link needs both folders on one file system, which the assertion message states.
    ASSERT_EQ(::link(QFile::encodeName(target).constData(),
                     QFile::encodeName(work.filePath(QStringLiteral("hard.txt"))).constData()),
              0)
        << "the temporary folders share a file system";
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("folder.txt")));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(work.filePath(QStringLiteral("pipe.txt"))).constData(), 0600),
        0);
    // A symbolic link, a hard link, a directory and a FIFO with valid names are all refused, and
    // the target keeps its content.
    for (const char* data : {"link.txt^x", "hard.txt^x", "folder.txt^x", "pipe.txt^x"})
        EXPECT_THROW(write(data), EUlmex) << data;
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("untouched"));
}

TEST_F(FileDropTest, GenericFileStopsAtItsSizeAndAtTheFreeSpaceReserve) {
    // With a 100-byte bound, the first 40 bytes plus the stamp fit, but a second 40 would go past
    // it.
    limits.maxFileSize = 100;
    write("small.txt^" + QByteArray(40, 'a'));
    const QByteArray first = read(QStringLiteral("small.txt"));
    EXPECT_THROW(write("small.txt^" + QByteArray(40, 'b')), EUlmex)
        << "the file would pass 100 bytes";
    // The refused write left the file unchanged, byte for byte.
    EXPECT_EQ(read(QStringLiteral("small.txt")), first);
    EXPECT_THROW(write("big.txt^" + QByteArray(200, 'c')), EUlmex) << "too big a first line";
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("big.txt"))))
        << "a refused write left an empty file";

    limits.maxFileSize = 1024 * 1024;
    // Half of int64's maximum is far more free space than any disk has, so the reserve check
    // refuses the write.
    limits.minFreeSpace = std::numeric_limits<int64_t>::max() / 2;
    EXPECT_THROW(write("other.txt^x"), EUlmex) << "no disk has that much free";
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("other.txt"))))
        << "a refused write left an empty file";
}

TEST_F(FileDropTest, NewNamesStopAtMaxFilesWhileExistingFilesGrow) {
    // Files of the server's own names do not count; a station's earlier file does.
    for (const char* own : {"halvex.ini", "DebugLogMessage_202612.txt", "earlier.txt"}) {
        QFile f(work.filePath(QString::fromLatin1(own)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A folder does not count either, leaving earlier.txt as the only file counted.
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("folder")));
    EXPECT_EQ(GenericFiles_Count(work.path(), limits.refusedNames), 1);

    // The count starts at 1 (earlier.txt); a.txt and b.txt bring it to 3, so c.txt would be a
    // fourth and is refused.
    limits.maxFiles = 3;
    write("a.txt^1");
    write("b.txt^1");
    EXPECT_THROW(write("c.txt^1"), EUlmex) << "a fourth file past MaxFiles";
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("c.txt"))));
    EXPECT_NO_THROW(write("a.txt^2")) << "an existing file may still grow";
    EXPECT_NO_THROW(write("earlier.txt^2"));
    // Growing existing files adds none, so the count is still three.
    EXPECT_EQ(GenericFiles_Count(work.path(), limits.refusedNames), 3);

    limits.maxFiles = 0;
    // With maxFiles at 0, new names are refused, yet the existing b.txt can still grow.
    EXPECT_THROW(write("d.txt^1"), EUlmex) << "MaxFiles=0 makes no new file";
    EXPECT_NO_THROW(write("b.txt^2"));
}

TEST_F(FileDropTest, NamesLongerThanTheFileSystemTakesAreRefusedAtOnce) {
    // A 300-character name is refused before any file is made, so no name containing nnn exists
    // afterwards.
    EXPECT_THROW(write(QByteArray(300, 'n') + "^x"), EUlmex);
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).filter(QStringLiteral("nnn")).isEmpty());
}

TEST_F(FileDropTest, GenericFileLimitsComeFromHalvexIni) {
    // The ini is written in the work folder, which is the app path GenericFileLimits_Load reads
    // from.
    QFile ini(work.filePath(QStringLiteral("halvex.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[GenericFiles]\r\nMaxFileSize=2048\r\nMinFreeSpace=bad\r\nMaxFiles=12\r\n");
    ini.close();
    const TGenericFileLimits l = GenericFileLimits_Load();
    EXPECT_EQ(l.maxFileSize, 2048);
    EXPECT_EQ(l.minFreeSpace, 64ll * 1024 * 1024) << "a bad value keeps the default";
    EXPECT_EQ(l.maxFiles, 12);
    // Limits built with defaults allow 1000 files.
    EXPECT_EQ(TGenericFileLimits().maxFiles, 1000);
}

TEST_F(FileDropTest, ExistingFileIsNeverEmptied) {
    {
        QFile f(work.filePath(QStringLiteral("log.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\r\n");
    }
    write("log.txt^new");
    // Writing appends, so the earlier content stays at the start.
    EXPECT_TRUE(read(QStringLiteral("log.txt")).startsWith("kept\r\n"));
}

} // namespace
