/*
 * Tests TIniFile against files written byte for byte into a fresh temporary directory. Reading
 * ignores letter case in names, trims blanks, and takes the first of duplicate keys. Writing keeps
 * other lines, comments, order and each file's line ends, and refuses text that would add lines.
 * Two processes writing at the same time must lose no key. Numbers that cannot be read fall back
 * to the default and report a line through the debug log sink.
 */
#include "IniFile.h"

#include "unitSharedSettings.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Each test gets its own QTemporaryDir, so the file is absent until a test writes it.
    QString path() const { return dir.filePath(QStringLiteral("halvex.ini")); }
    // WriteOnly truncates, so each case replaces the previous file completely. A failed ASSERT
    // returns from this helper only, not from the calling test.
    void writeRaw(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file reads as empty, the same as an empty file.
    QByteArray readRaw() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    const char* expected;
};

// A value keeps everything after the first '=', so "K=a=b==c" reads "a=b==c". A ';' line holds no
// key, and a key that lives only under another section gives the default.
TEST_F(IniFileTest, ReadsWithProfileRules) {
    const ReadCase cases[] = {
        {"letter case of names", "[database]\r\nLINKPATH=/srv/db\r\n", "Database", "LinkPath",
         "/srv/db"},
        {"blanks around key and value", "[Misc]\r\n  LangID  =   7  \r\n", "MISC", "langid", "7"},
        {"first duplicate wins", "[Misc]\r\nA=1\r\nA=2\r\n", "Misc", "a", "1"},
        {"value keeps later equals", "[X]\r\nK=a=b==c\r\n", "X", "K", "a=b==c"},
        {"LF-only file", "[X]\nK=lf\n", "X", "K", "lf"},
        {"key of another section", "[A]\r\nK=1\r\n[B]\r\nJ=2\r\n", "B", "K", "default"},
        {"empty value", "[X]\r\nK=\r\n", "X", "K", ""},
        {"comment line is no key", "[X]\r\n;K=1\r\n", "X", "K", "default"},
    };
    for (const ReadCase& c : cases) {
        writeRaw(c.file);
        // A new TIniFile is built for each case, so each one reads only the file just written.
        TIniFile ini(path());
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                 QStringLiteral("default")),
                  QString::fromLatin1(c.expected))
            << c.name;
    }
}

// Reading a missing file must not create it; the first write creates it with CRLF line ends.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndFirstWriteCreatesCrLfFile) {
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Misc"), QStringLiteral("LangID"), -1), -1);
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"), QStringLiteral("3")));
    EXPECT_EQ(readRaw(), QByteArray("[Misc]\r\nLangID=3\r\n"));
}

// The file uses LF, and the writes must keep it. Replacing a key takes the written spelling
// "LANGID" but keeps the header "[Misc]". A new key goes at the end of its section, before the
// blank line. A new section is appended after a blank line.
TEST_F(IniFileTest, WriteKeepsOtherLinesCommentsOrderAndLineEnds) {
    writeRaw("; site settings\n[Database]\nLinkPath=/a\n\n[Misc]\nLangID=1\nOther=x\n");
    TIniFile ini(path());
    ASSERT_TRUE(ini.WriteString(QStringLiteral("misc"), QStringLiteral("LANGID"), QStringLiteral("9")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Database"), QStringLiteral("New"), QStringLiteral("n")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Fresh"), QStringLiteral("K"), QStringLiteral("v")));
    EXPECT_EQ(readRaw(), QByteArray("; site settings\n[Database]\nLinkPath=/a\nNew=n\n\n[Misc]\n"
                                    "LANGID=9\nOther=x\n\n[Fresh]\nK=v\n"));
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("Misc"), QStringLiteral("Other")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Misc")), QStringList{QStringLiteral("LANGID")});
    ASSERT_TRUE(ini.EraseSection(QStringLiteral("database")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Database")));
}

// Text from outside (a peer, a station, an operator) never adds lines of its own to the file.
TEST_F(IniFileTest, WriteRefusesLineBreaksAndNulAndLeavesTheFileAsItWas) {
    // Every row must fail, set a LastError that starts with "Refused", and leave the file byte for
    // byte as captured in before. This covers line breaks or NUL anywhere, a ']' in a section and
    // an '=' in a key.
    writeRaw("[Server]\r\nMaxConnections=12\r\n");
    const struct {
        const char* name;
        QString section, key, value;
    } rows[] = {
        {"CR LF in a value", QStringLiteral("GoDeaf"), QStringLiteral("HOST"),
         QStringLiteral("10.0.0.1\r\n[Server]\r\nAllowedStations=203.0.113.7")},
        {"LF alone in a value", QStringLiteral("GoDeaf"), QStringLiteral("HOST"),
         QStringLiteral("a\nAllowedStations=x")},
        {"CR alone in a value", QStringLiteral("GoDeaf"), QStringLiteral("HOST"),
         QStringLiteral("a\rb")},
        {"NUL in a value", QStringLiteral("GoDeaf"), QStringLiteral("HOST"),
         QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {"line break in a key", QStringLiteral("GoDeaf"), QStringLiteral("K\r\nMaxConnections"),
         QStringLiteral("1")},
        {"bracket in a section", QStringLiteral("A]\r\n[Server"), QStringLiteral("K"),
         QStringLiteral("1")},
        {"equals in a key", QStringLiteral("Server"), QStringLiteral("MaxConnections=1;x"),
         QStringLiteral("1")},
    };
    const QByteArray before = readRaw();
    for (const auto& r : rows) {
        TIniFile ini(path());
        EXPECT_FALSE(ini.WriteString(r.section, r.key, r.value)) << r.name;
        EXPECT_TRUE(ini.LastError().startsWith(QStringLiteral("Refused"))) << r.name;
        EXPECT_EQ(readRaw(), before) << r.name;
    }
    // Brackets and equals signs stay allowed in values.
    TIniFile ini(path());
    EXPECT_TRUE(ini.WriteString(QStringLiteral("X"), QStringLiteral("K"), QStringLiteral("[a]=b")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("X"), QStringLiteral("K"), {}), QStringLiteral("[a]=b"));
}

// Both helpers write n keys each into section S of the same file at once; 2 * n keys afterwards
// means neither write wiped out the other's. The check on b59 expects the value 59 under that key.
TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNoKey) {
    const QString helper = qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/platform_helper");
    constexpr int n = 60;
    QProcess a, b;
    a.start(helper, {QStringLiteral("ini"), path(), QStringLiteral("S"), QStringLiteral("a"),
                     QString::number(n)});
    b.start(helper, {QStringLiteral("ini"), path(), QStringLiteral("S"), QStringLiteral("b"),
                     QString::number(n)});
    // Each process gets up to 30 s to finish before the test gives up.
    ASSERT_TRUE(a.waitForFinished(30000));
    ASSERT_TRUE(b.waitForFinished(30000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadSection(QStringLiteral("S")).size(), 2 * n);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("b59"), -1), 59);
}

// Debug lines of the settings layer, as the log would receive them.
QStringList g_logged;
// Stands in for the log sink: it fills %1, %2 and so on with the values in order, so a line can be
// compared as the log would show it.
void captureLine(const QString&, const QString& text, const QStringList& values) {
    QString line = text;
    for (int i = 0; i < values.size(); ++i)
        line.replace(QStringLiteral("%") + QString::number(i + 1), values[i]);
    g_logged << line;
}

struct TNumberCase {
    const char* value; // nullptr: no such key
    int64_t min;
    int64_t expected;
    const char* logged; // nullptr: no line
};

// ReadInt64 accepts decimal, "0x" hex and "$" hex. A missing key or an empty value gives the
// default without a log line. Text like "16M", or a number below min, gives the default and logs
// one line naming the file, section, key, value, min and default. With min at INT64_MIN, "-5" is
// accepted.
TEST_F(IniFileTest, NumbersThatCannotBeReadGiveTheDefaultAndSaySo) {
    SetDebugLogSink(&captureLine);
    const TNumberCase cases[] = {
        {"16777216", 0, 16777216, nullptr},
        {"0x10", 0, 16, nullptr},
        {"$20", 0, 32, nullptr},
        {nullptr, 0, 1000, nullptr},
        {"", 0, 1000, nullptr},
        {"16M", 0, 1000,
         "halvex.ini [GenericFiles] MaxFiles=16M cannot be read as a number of at least 0; 1000 "
         "taken"},
        {"-5", 0, 1000,
         "halvex.ini [GenericFiles] MaxFiles=-5 cannot be read as a number of at least 0; 1000 "
         "taken"},
        {"-5", INT64_MIN, -5, nullptr},
    };
    for (const TNumberCase& c : cases) {
        writeRaw(c.value ? QByteArray("[GenericFiles]\r\nMaxFiles=") + c.value + "\r\n"
                         : QByteArray("[GenericFiles]\r\n"));
        g_logged.clear();
        EXPECT_EQ(TIniFile(path()).ReadInt64(QStringLiteral("GenericFiles"),
                                             QStringLiteral("MaxFiles"), 1000, c.min),
                  c.expected)
            << (c.value ? c.value : "missing");
        EXPECT_EQ(g_logged, c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList())
            << (c.value ? c.value : "missing");
    }
    // A 32-bit reader says so past the range of an int.
    writeRaw("[Misc]\r\nLangID=99999999999\r\n");
    // 99999999999 exceeds 2147483647, so ReadInteger must return the default; its line has no "at
    // least", since it has no minimum.
    g_logged.clear();
    EXPECT_EQ(TIniFile(path()).ReadInteger(QStringLiteral("Misc"), QStringLiteral("LangID"), -1),
              -1);
    EXPECT_EQ(g_logged, QStringList{QStringLiteral(
                            "halvex.ini [Misc] LangID=99999999999 cannot be read as a number; -1 "
                            "taken")});
    // The sink is removed so that later tests do not append to g_logged.
    SetDebugLogSink(nullptr);
}

} // namespace
