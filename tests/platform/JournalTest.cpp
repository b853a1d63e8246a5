// The echo of the debug log: whether stderr is the journal's stream, which priority each kind of
// line takes, the thread's context as fields, and lines on the journal or stderr, never both.
#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitJournal.h"
#include "unitSafeCall.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The value must be exactly "device:inode" in unsigned decimal and equal both numbers: "64769:131"
// matches device 64769 and inode 131, while a missing part, an extra field, a sign or a non-digit
// refuses.
TEST(JournalStreamTest, TheVariableMustNameThisDeviceAndInode) {
    struct TCase {
        const char* value;
        bool names;
    };
    const TCase cases[] = {
        {"64769:131", true},   {"64769:132", false},   {"64770:131", false}, {"", false},
        {"64769", false},      {"64769:131:1", false}, {"x:131", false},     {"64769:13x", false},
        {"-64769:131", false}, {"64769:", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(JournalStreamNames(c.value, dev_t(64769), ino_t(131)), c.names) << c.value;
}

// Stderr pointed at a file of the test while the object lives.
class TStderrToFile {
public:
    // dup keeps the original fd 2 so it can be restored, and dup2 then points fd 2 at the
    // temporary file, which m_file.open() has just created.
    TStderrToFile() {
        m_file.open();
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    // Restores stderr if Text was never called.
    ~TStderrToFile() { restore(); }
    // Restores stderr before reading, so nothing more goes into the file and later lines go to the
    // real stderr.
    QString Text() {
        restore();
        QFile f(m_file.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Gives fd 2's device and inode in the form JOURNAL_STREAM uses; while the redirect is active,
    // that is the temporary file.
    QByteArray StreamName() const {
        struct stat st {};
        ::fstat(2, &st);
        return QByteArray::number(qulonglong(st.st_dev)) + ':' +
               QByteArray::number(qulonglong(st.st_ino));
    }

private:
    // m_saved at -1 marks stderr as restored, so a second restore, from Text and then the
    // destructor, does nothing.
    void restore() {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Checks that StderrIsJournalStream compares JOURNAL_STREAM with the real fd 2: unset is false,
// our redirected file is true, and another file is false. The saved value is put back, and isNull
// tells an unset variable from an empty one.
TEST(JournalStreamTest, OnlyAStreamNamingThisStderrCounts) {
    const QByteArray saved = qgetenv("JOURNAL_STREAM");
    TStderrToFile err;
    qunsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(StderrIsJournalStream());
    qputenv("JOURNAL_STREAM", err.StreamName());
    EXPECT_TRUE(StderrIsJournalStream());
    // Inherited from a parent whose stderr was the journal, while ours goes elsewhere.
    QTemporaryFile other;
    ASSERT_TRUE(other.open());
    struct stat st {};
    ASSERT_EQ(::fstat(other.handle(), &st), 0);
    qputenv("JOURNAL_STREAM", QByteArray::number(qulonglong(st.st_dev)) + ':' +
                                  QByteArray::number(qulonglong(st.st_ino)));
    EXPECT_FALSE(StderrIsJournalStream());
    if (saved.isNull())
        qunsetenv("JOURNAL_STREAM");
    else
        qputenv("JOURNAL_STREAM", saved);
}

// What the journal was given.
std::vector<TJournalEntry> g_entries;
// The writer's return value reports whether the journal took the entry; setting it false makes the
// echo fall back to stderr.
bool g_journalTakes = true;
bool captureEntry(const TJournalEntry& entry) {
    g_entries.push_back(entry);
    return g_journalTakes;
}

// SetUp points the app path and the trace at the temporary directory, installs captureEntry and
// then turns the echo on; TearDown undoes these steps in reverse order.
class JournalEchoTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override {
        qunsetenv("HALVEX_DEBUG_FOLDER");
        SetAppPath(dir.path());
        TraceInit(dir.filePath(QStringLiteral("Halvex_VRQ")), {});
        SetDebugLogFloor(-1);
        g_entries.clear();
        g_journalTakes = true;
        SetDebugLogJournalWriter(&captureEntry);
        SetDebugLogEcho(true);
    }
    void TearDown() override {
        SetDebugLogEcho(false);
        SetDebugLogJournalWriter(nullptr);
        SetAppPath(QString());
        TraceInit(QString(), {});
    }
};

// Each writer must give exactly one entry, with identifier "Halvex_VRQ" taken from the trace file
// name. Start and end lines are Debug. A message box shown without a user takes its priority from
// the icon: error gives Error, exclamation gives Warning, question gives Info.
TEST_F(JournalEchoTest, EachKindOfLineTakesItsPriority) {
    struct TCase {
        const char* kind;
        std::function<void()> write;
        TLogPriority priority;
        QString message;
    };
    const std::vector<TCase> cases = {
        {"plain line", [] { DebugLog(QStringLiteral("Before Listening")); }, TLogPriority::Info,
         QStringLiteral("Before Listening")},
        {"start of an operation", [] { DebugLogStart(QStringLiteral("Attach")); },
         TLogPriority::Debug, QStringLiteral("Attach : Start")},
        {"end of an operation", [] { DebugLogEnd(QStringLiteral("Attach")); }, TLogPriority::Debug,
         QStringLiteral("Attach : End")},
        {"failure", [] { DebugLog(TLogPriority::Error, QStringLiteral("Error - port")); },
         TLogPriority::Error, QStringLiteral("Error - port")},
        {"refusal from outside",
         [] {
             // The LF in the substituted value is logged as "\x0a", so outside text cannot split
             // the entry, whereas the CRLF in DebugLog's own text becomes a real "\n".
             DebugLog(TLogPriority::Warning, QStringLiteral("refused"),
                      QStringLiteral("Station connection refused: %1"), {QStringLiteral("a\nb")});
         },
         TLogPriority::Warning, QStringLiteral("Station connection refused: a\\x0ab")},
        {"caught failure",
         [] {
             const EUlmex e(QStringLiteral("boom"));
             ReportCaughtFailure(QStringLiteral("Worker:"), &e);
         },
         TLogPriority::Error, QStringLiteral("Worker:: An error occurred: boom")},
        {"error box nobody sees",
         [] {
             UlmexMsgBox(QStringLiteral("Database"), QStringLiteral("lost"), QString(), false, 0,
                         UlmexMB_ICONERROR);
         },
         TLogPriority::Error, QStringLiteral("UlmexMsgBox (unattended): Database\nlost\n")},
        {"warning box nobody sees",
         [] {
             UlmexMsgBox(QStringLiteral("Careful"), QString(), QString(), false, 0,
                         UlmexMB_IconExclamation);
         },
         TLogPriority::Warning, QStringLiteral("UlmexMsgBox (unattended): Careful\n\n")},
        {"question box nobody sees",
         [] {
             UlmexMsgBox(QStringLiteral("Sure?"), QString(), QString(), false, 0,
                         UlmexMB_IconQuestion, Ulmex_DefaultButton2, UlmexMB_YesNo);
         },
         TLogPriority::Info, QStringLiteral("UlmexMsgBox (unattended): Sure?\n\n")},
        {"line of another writer",
         [] { DebugLogMessage(QStringLiteral("99"), QStringLiteral("x")); }, TLogPriority::Info,
         QStringLiteral("99 x")},
        {"two lines in one entry", [] { DebugLog(QStringLiteral("first\r\nsecond")); },
         TLogPriority::Info, QStringLiteral("first\nsecond")},
    };
    // Opened before the loop: the journal takes every line here, so at the end stderr must hold
    // nothing.
    TStderrToFile err;
    for (const TCase& c : cases) {
        g_entries.clear();
        c.write();
        ASSERT_EQ(g_entries.size(), 1u) << c.kind;
        EXPECT_EQ(int(g_entries[0].priority), int(c.priority)) << c.kind;
        EXPECT_EQ(g_entries[0].message.toStdString(), c.message.toStdString()) << c.kind;
        EXPECT_EQ(g_entries[0].identifier.toStdString(), "Halvex_VRQ") << c.kind;
    }
    // The files' blank separator lines make no entries.
    g_entries.clear();
    DebugLog(QString());
    EXPECT_TRUE(g_entries.empty());
    EXPECT_EQ(err.Text().toStdString(), "") << "a line went to the journal and to stderr";
}

// Nested scopes: the inner context replaces the outer one and is undone on exit. The context is
// per thread, so the spawned thread's line carries none.
TEST_F(JournalEchoTest, TheThreadsContextBecomesTheEntrysFields) {
    {
        const TLogContextScope connection({QStringLiteral("0A1B2C3D"), {}, {}});
        DebugLog(QStringLiteral("closing"));
        {
            const TLogContextScope request(
                {QStringLiteral("0A1B2C3D"), QStringLiteral("FD1"), QStringLiteral("COMLINK")});
            DebugLog(TLogPriority::Error, QStringLiteral("Error - Com Open"));
            // Another thread's lines carry its own context, not this one's.
            std::thread([] { DebugLog(QStringLiteral("elsewhere")); }).join();
        }
        DebugLog(QStringLiteral("after the request"));
    }
    DebugLog(QStringLiteral("outside"));
    ASSERT_EQ(g_entries.size(), 5u);
    // message|connection|station|action
    const auto fields = [](const TJournalEntry& e) {
        return QStringList{e.message, e.context.connection, e.context.station, e.context.action}
            .join(u'|')
            .toStdString();
    };
    EXPECT_EQ(fields(g_entries[0]), "closing|0A1B2C3D||");
    EXPECT_EQ(fields(g_entries[1]), "Error - Com Open|0A1B2C3D|FD1|COMLINK");
    EXPECT_EQ(fields(g_entries[2]), "elsewhere|||");
    EXPECT_EQ(fields(g_entries[3]), "after the request|0A1B2C3D||");
    EXPECT_EQ(fields(g_entries[4]), "outside|||");
}

// A refused line still reaches the writer, which is why there are two entries, and then goes to
// stderr with its CRLF turned into " | ". With the echo off, a line goes to neither the journal
// nor stderr, yet the debug file keeps all three.
TEST_F(JournalEchoTest, ALineTheJournalRefusesGoesToStderrAndTheFilesKeepEveryLine) {
    TStderrToFile err;
    DebugLog(QStringLiteral("taken"));
    g_journalTakes = false;
    DebugLog(QStringLiteral("refused\r\nby the journal"));
    SetDebugLogEcho(false);
    DebugLog(QStringLiteral("not echoed"));
    EXPECT_EQ(g_entries.size(), 2u);
    EXPECT_EQ(err.Text().toStdString(), "0 refused | by the journal\n");
    QFile file(DebugMessageFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromLocal8Bit(file.readAll());
    for (const char* line : {"0 taken", "0 refused", "0 not echoed"})
        EXPECT_TRUE(written.contains(QLatin1String(line))) << line;
}

} // namespace
