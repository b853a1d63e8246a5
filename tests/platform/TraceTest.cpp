/*
 * Exercises the trace and debug logs: file names and folders, the Start/End indent, the on/off
 * switch in halvex.ini, and the bounds on DebugLog. TraceTest points the app path at a temporary
 * folder, so halvex.ini and the logs land there, and it resets the indent. BoundedTraceTest adds a
 * clock moved by hand and resets the floor. Every check reads the files back through bodies(),
 * which strips each line's stamp.
 */
#include "IniFile.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Lines of a log with the 23-character time stamp and its blank cut off.
QStringList bodies(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    const QString text = QString::fromLocal8Bit(f.readAll());
    // The logs are split on CR LF, so their lines end that way. Empty pieces, such as the one
    // after the last line, are dropped.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line.isEmpty())
            continue;
        // A line counts as stamped when it is longer than 24 characters with '-' at index 4; its
        // first 24 characters (23 of stamp, one blank) are cut. Other lines stay whole, such as
        // the continuation line of a two-line message.
        out << (line.size() > 24 && line[4] == u'-' ? line.mid(24) : line);
    }
    return out;
}

class TraceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        qunsetenv("HALVEX_DEBUG_FOLDER");
        SetAppPath(dir.path());
        TraceResetIndent();
    }
    void TearDown() override {
        SetAppPath(QString());
        // The fixture's folder is removed after TearDown, so the app path and trace settings are
        // cleared first and no later test writes into a removed folder.
        TraceInit(QString(), {});
    }
};

TEST_F(TraceTest, NestedStartLineEndAndTwoLineMessage) {
    TIniFile(dir.filePath(QStringLiteral("halvex.ini")))
        .WriteString(QStringLiteral("Trace"), QStringLiteral("Halvex_VRQ"), QStringLiteral("yes"));
    // The switch is read from [Trace] under the name's last part. Writing "yes" before TraceInit
    // is what turns the trace on.
    TraceInit(dir.filePath(QStringLiteral("Halvex_VRQ")), {});
    ASSERT_TRUE(TraceSwitchOn());
    DebugLogStart(QStringLiteral("Op"));
    DebugLog(QStringLiteral("line"));
    DebugLogEnd(QStringLiteral("Op"));
    DebugLog(QStringLiteral("first\r\nsecond"));

    EXPECT_TRUE(TraceFileName().endsWith(QStringLiteral("Halvex_VRQ_Trace_App_") +
                                         QDate::currentDate().toString(QStringLiteral("yyyyMM")) +
                                         QStringLiteral(".txt")));
    const QStringList trace = bodies(TraceFileName());
    // Trace lines carry the run tag "App", and a line inside Start/End is indented 3 more blanks.
    // The second line of a CR LF message carries no stamp and starts with 28 blanks = 24 for stamp
    // and blank + 4 for "App ", so it lines up under the text above it.
    const QStringList expected = {
        QStringLiteral("App Op : Start"),
        QStringLiteral("App    line"),
        QStringLiteral("App Op : End"),
        QStringLiteral("App first"),
        QString(28, u' ') + QStringLiteral("second"),
    };
    EXPECT_EQ(trace, expected);
    // The debug file gets "0" in place of the run tag and no indent.
    const QStringList debug = bodies(DebugMessageFileName());
    EXPECT_EQ(debug.value(0), QStringLiteral("0 Op : Start"));
    EXPECT_EQ(debug.value(1), QStringLiteral("0 line"));
    EXPECT_EQ(debug.value(2), QStringLiteral("0 Op : End"));
}

TEST_F(TraceTest, SwitchOffWritesOnlyTheDebugFileAndTheSwitchBack) {
    // A name ending in SVC gets run tag "Svc". With no switch in halvex.ini the trace stays off
    // and "False" is written back, while DebugLog still writes the debug file.
    TraceInit(dir.filePath(QStringLiteral("VorqenSVC")), {});
    EXPECT_EQ(TraceRunTag(), QStringLiteral("Svc"));
    EXPECT_FALSE(TraceSwitchOn());
    EXPECT_EQ(TIniFile(dir.filePath(QStringLiteral("halvex.ini")))
                  .ReadString(QStringLiteral("Trace"), QStringLiteral("VorqenSVC"), {}),
              QStringLiteral("False"));
    DebugLog(QStringLiteral("only debug"));
    EXPECT_FALSE(QFile::exists(TraceFileName()));
    EXPECT_EQ(bodies(DebugMessageFileName()), QStringList{QStringLiteral("0 only debug")});
}

TEST_F(TraceTest, TraceSubfolderDropsTheRunTagFromTheName) {
    // With a Trace subfolder the file goes there, and its name loses the run tag: "_Trace_" is
    // followed directly by the date.
    QDir(dir.path()).mkdir(QStringLiteral("Trace"));
    TraceInit(dir.filePath(QStringLiteral("Halvex_VRQ")), {});
    EXPECT_TRUE(TraceFileName().contains(QStringLiteral("/Trace/Halvex_VRQ_Trace_2")));
    // A leading "start" or "END", in either case, becomes a " : Start" or " : End" suffix, and the
    // indent goes up by 3 and then back to 0.
    EXPECT_EQ(DebugLogStartEnd(QStringLiteral("start Attach")), QStringLiteral("Attach : Start"));
    EXPECT_EQ(TraceIndent(), 3);
    EXPECT_EQ(DebugLogStartEnd(QStringLiteral("END Attach")), QStringLiteral("Attach : End"));
    EXPECT_EQ(TraceIndent(), 0);
}

// A clock the test moves by hand, so the once-a-second bound is seen without waiting.
int64_t g_fakeNowMs = 0;
int64_t fakeNow() {
    return g_fakeNowMs;
}

class BoundedTraceTest : public TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        TraceInit(dir.filePath(QStringLiteral("Halvex_VRQ")), {});
        SetDebugLogFloor(-1);
        g_fakeNowMs = 1000000;
        SetDebugLogClock(&fakeNow);
    }
    void TearDown() override {
        SetDebugLogClock(nullptr);
        SetDebugLogFloor(-1);
        TraceTest::TearDown();
    }
    // One refused request as a station flood would cause it, from one call site.
    static void refused(const QString& reason, const QString& name) {
        DebugLog(reason, QStringLiteral("Refused %1"), {name});
    }
};

// The first "own file" line is written at t; the next 999 and the one at t+999 are held back, 1000
// in all. At exactly t+1000 a line passes again and reports "(1000 more)". "left out" is held, and
// "last", a second later, reports "(1 more)".
TEST_F(BoundedTraceTest, AFloodOfOneReasonCostsALineASecondAndSaysHowManyWereLeftOut) {
    for (int i = 0; i < 1000; ++i)
        refused(QStringLiteral("own file"), QStringLiteral("name%1").arg(i));
    refused(QStringLiteral("a link"), QStringLiteral("link"));
    DebugLog(QStringLiteral("plain line"));
    DebugLog(QStringLiteral("plain line"));
    g_fakeNowMs += 999;
    refused(QStringLiteral("own file"), QStringLiteral("still within the second"));
    g_fakeNowMs += 1;
    refused(QStringLiteral("own file"), QStringLiteral("next"));
    refused(QStringLiteral("own file"), QStringLiteral("left out"));
    g_fakeNowMs += 1000;
    refused(QStringLiteral("own file"), QStringLiteral("last"));
    EXPECT_EQ(bodies(DebugMessageFileName()),
              (QStringList{
                  QStringLiteral("0 Refused name0"),
                  QStringLiteral("0 Refused link"), // another reason has its own second
                  QStringLiteral("0 plain line"),   // lines without a reason are never held back
                  QStringLiteral("0 plain line"),
                  QStringLiteral("0 Refused next \u2026 (1000 more)"),
                  QStringLiteral("0 Refused last \u2026 (1 more)"),
              }));
}

// A value is cut to kDebugLogValueBytes, with its full size in bytes added. CR, LF and control
// characters become \x escapes, so nothing can start a fake line. "%2" inside a value is not
// filled in again, and %1 used twice gets the cut value both times.
TEST_F(BoundedTraceTest, ValuesFromOutsideAreCutAndCannotBreakTheLine) {
    const QString longName(60000, u'n');
    DebugLog(QStringLiteral("long"), QStringLiteral("name=%1 line=%2 again=%1"),
             {longName, QStringLiteral("a\r\nFAKE LINE\x01 %2")});
    const QStringList lines = bodies(DebugMessageFileName());
    ASSERT_EQ(lines.size(), 1) << "a value broke the line";
    const QString cut = QString(kDebugLogValueBytes, u'n') + QStringLiteral("\u2026 (60000 bytes)");
    EXPECT_EQ(lines[0], QStringLiteral("0 name=") + cut +
                            QStringLiteral(" line=a\\x0d\\x0aFAKE LINE\\x01 %2 again=") + cut);

    // Multi-byte characters are never split.
    DebugLog(QStringLiteral("wide"), QStringLiteral("%1"), {QString(400, QChar(0x00E9))});
    const QString wide = bodies(DebugMessageFileName()).value(1);
    EXPECT_TRUE(wide.startsWith(QStringLiteral("0 ") + QString(256, QChar(0x00E9)) +
                                QStringLiteral("\u2026 (800 bytes)")))
        << wide.toStdString();

    // Any line at all has a bound.
    DebugLog(QString(100000, u'x'));
    // A plain line has a cap as well: after three lines, one of them 100000 characters, the file
    // is still under three times kDebugLogLineBytes.
    EXPECT_LT(QFileInfo(DebugMessageFileName()).size(), 3 * kDebugLogLineBytes);
}

TEST_F(BoundedTraceTest, BelowMinFreeSpaceTheLogFilesStopAndStderrSaysSoOnce) {
    // Where stderr goes while the test runs.
    QTemporaryFile err;
    ASSERT_TRUE(err.open());
    // stderr is pointed at a temporary file with dup/dup2 and restored before reading, so the stop
    // and resume notices can be counted.
    const int saved = ::dup(2);
    ::dup2(err.handle(), 2);
    // A MinFreeSpace far above any disk's free space makes TraceInit's floor stop the log files at
    // the first line.
    TIniFile(dir.filePath(QStringLiteral("halvex.ini")))
        .WriteString(QStringLiteral("GenericFiles"), QStringLiteral("MinFreeSpace"),
                     QStringLiteral("9000000000000000000"));
    TraceInit(dir.filePath(QStringLiteral("Halvex_VRQ")), {}); // takes the floor from halvex.ini
    DebugLog(QStringLiteral("not written"));
    // Five seconds later the log is still stopped, and the stop notice is still not repeated.
    // Floor 0 resumes writing and prints "resumed" once.
    g_fakeNowMs += 5000;
    DebugLog(QStringLiteral("not written either"));
    SetDebugLogFloor(0);
    DebugLog(QStringLiteral("written again"));
    DebugLog(QStringLiteral("and again"));
    ::dup2(saved, 2);
    ::close(saved);

    EXPECT_EQ(bodies(DebugMessageFileName()),
              (QStringList{QStringLiteral("0 written again"), QStringLiteral("0 and again")}));
    QFile written(err.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(written.readAll());
    EXPECT_EQ(said.count(QStringLiteral("Debug log stopped: less than MinFreeSpace")), 1)
        << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("Debug log resumed")), 1) << said.toStdString();
}

} // namespace
