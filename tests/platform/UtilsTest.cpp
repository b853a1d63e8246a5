/*
 * Checks the platform helpers one rule at a time: text to boolean, IP parsing, version text, date
 * strings and display formats, byte and text helpers, the halvex.ini readers and stamps, the
 * thread-global registry with its message-box sink, and the translation between local mount paths
 * and network share names. Settings tests point SetAppPath at a temporary folder that HalvexIni()
 * then writes in, and clear it afterwards. The mount tests hand the mount table in as text, so the
 * machine's own mounts play no part.
 */
#include "unitSharedSettings.h"
#include "unitThreadGlobal.h"
#include "unitUtils.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Only "true" and "yes" count, in any case. "1", "on", "y" and an empty string are false, and so
// is "truex", which only starts with a valid word.
TEST(UtilsTest, TextToBooleanAcceptsTrueAndYesInAnyCaseOnly) {
    for (const char* t : {"yes", "Yes", "TRUE", "true", "tRuE", "YES"})
        EXPECT_TRUE(StrToBool_b(QString::fromLatin1(t))) << t;
    for (const char* t : {"1", "on", "", "y", "-1", "truex"})
        EXPECT_FALSE(StrToBool_b(QString::fromLatin1(t))) << t;
}

// Only full, exact addresses pass. Leading zeros ("010"), the short form "127.1", names,
// out-of-range octets, masks and any surrounding blank or CR LF are refused. IPv4-mapped IPv6 is
// accepted.
TEST(UtilsTest, IPAddressAsInetPtonReadsIt) {
    const struct {
        const char* text;
        bool ok;
    } rows[] = {{"127.0.0.1", true},     {"::1", true},          {"fe80::1", true},
                {"::ffff:10.0.0.1", true}, {"127.0.0.010", false}, {"127.1", false},
                {"localhost", false},    {"", false},            {"10.0.0.1\r\n", false},
                {"10.0.0.1/24", false},  {"1.2.3.4 ", false},    {"256.0.0.1", false}};
    for (const auto& r : rows)
        EXPECT_EQ(IsIPAddress_b(QString::fromLatin1(r.text)), r.ok) << r.text;
}

// The second number is padded to two digits ("5.6" → "5.06") or cut to its last two ("123" →
// "23"). withBuild adds two blanks, "build" and the fourth part. In the short form the fourth part
// (build 1 → "01") replaces the second, after blanks are trimmed. "7" becomes "7.00", and empty
// input stays empty.
TEST(UtilsTest, VersionText) {
    struct {
        const char* version;
        bool withBuild, shortForm;
        const char* expected;
    } cases[] = {
        {"5.6.0.1", false, false, "5.06"},   {"5.6.0.1", true, false, "5.06  build 1"},
        {" 5.6.0.1 ", false, true, "5.01"},  {"5.12.3.45", false, false, "5.12"},
        {"7", false, false, "7.00"},         {"", true, false, ""},
        {"3.123.0.0", false, false, "3.23"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionText_str(QString::fromLatin1(c.version), c.withBuild, c.shortForm),
                  QString::fromLatin1(c.expected))
            << c.version;
}

// Strings are month, day and year, with an optional hours, minutes and seconds part. Month 13 or
// letters give false. With the third argument true, an impossible day (30 February) throws
// instead.
TEST(UtilsTest, LPIStrToDateTime) {
    TDateTime dt;
    ASSERT_TRUE(LPIStrToDateTime(QStringLiteral("07032024"), &dt));
    EXPECT_EQ(dt.ToQDateTime(), QDateTime(QDate(2024, 7, 3), QTime(0, 0, 0)));
    ASSERT_TRUE(LPIStrToDateTime(QStringLiteral("12312023235958"), &dt));
    EXPECT_EQ(dt.ToQDateTime(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
    EXPECT_FALSE(LPIStrToDateTime(QStringLiteral("13012024"), &dt));
    EXPECT_FALSE(LPIStrToDateTime(QStringLiteral("ab012024"), &dt));
    EXPECT_THROW(LPIStrToDateTime(QStringLiteral("02302024"), &dt, true), std::exception);
}

// Empty pieces are kept, the trailing one too, and an empty separator gives an empty list.
TEST(UtilsTest, SplitKeepsEmptyPieces) {
    EXPECT_EQ(Split(QStringLiteral("a,,b,"), QStringLiteral(",")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}));
    EXPECT_TRUE(Split(QStringLiteral("a,b"), QString()).isEmpty());
}

TEST(UtilsTest, SmallTextAndByteHelpers) {
    // HexDecode takes either case and drops a final odd digit: "02ab7F1" gives 3 bytes.
    EXPECT_EQ(HexEncode(QByteArray("\x02\xAB\x7f", 3)), QByteArray("02AB7F"));
    EXPECT_EQ(HexDecode("02ab7F1"), QByteArray("\x02\xAB\x7f", 3));
    EXPECT_EQ(XorCheck(QByteArray("\x31\x32\x03", 3)), 0x31 ^ 0x32 ^ 0x03);
    // Blanks are trimmed first, and an all-zero string keeps one "0".
    EXPECT_EQ(StripLeadingZeros(QStringLiteral(" 000120 ")), QStringLiteral("120"));
    EXPECT_EQ(StripLeadingZeros(QStringLiteral("0000")), QStringLiteral("0"));
    EXPECT_EQ(PadLeft(QStringLiteral("7"), 3, u'0'), QStringLiteral("007"));
    EXPECT_EQ(RightStr(QStringLiteral("abc"), 5), QStringLiteral("abc"));
    EXPECT_EQ(Reverse_str(QStringLiteral("abc")), QStringLiteral("cba"));
    // true becomes -1, not 1.
    EXPECT_EQ(BoolToInt_int(true), -1);
}

// "nn" stands for minutes and "ampm" appears only for 12-hour locales; the C locale gets the US
// date order but 24-hour time. setDefault changes the whole process, so the saved locale is put
// back.
TEST(UtilsTest, DisplayFormatsFollowTheLocale) {
    struct {
        QLocale locale;
        const char* date;
        const char* time;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "mm/dd/yyyy", "hh:nn:ss ampm"},
        {QLocale(QLocale::German, QLocale::Germany), "dd.mm.yyyy", "hh:nn:ss"},
        {QLocale::c(), "mm/dd/yyyy", "hh:nn:ss"},
    };
    const QLocale saved;
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(DateDisplayFormat_str(), QString::fromLatin1(c.date)) << c.locale.name().toStdString();
        EXPECT_EQ(TimeDisplayFormat_str(), QString::fromLatin1(c.time)) << c.locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

// "mm" means month except directly after "hh", where it means minutes, so "hh:mm" gives 09:05 and
// "zzz" gives 042. A TDateTime value counts days from 30 December 1899, so 1 January 1900 is 2.0.
TEST(UtilsTest, FormatDateTimeUsesMinutesAfterHours) {
    const TDateTime dt = TDateTime::FromQDateTime(QDateTime(QDate(2024, 7, 3), QTime(9, 5, 7, 42)));
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), dt),
              QStringLiteral("2024-07-03 09:05:07.042"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh:mm"), dt), QStringLiteral("09:05"));
    EXPECT_EQ(TDateTime::FromDate(1899, 12, 30).value, 0.0);
    EXPECT_EQ(TDateTime::FromDate(1900, 1, 1).value, 2.0);
}

// Set with false stamps the name, and with true clears it; both answer "(1) Success: ". After
// clearing, the key is still in [Process_Started]. With the app path cleared, the handle store
// returns an error text instead of writing.
TEST(SharedSettingsTest, ProcessStartedStampSetAndClear) {
    QTemporaryDir dir;
    SetAppPath(dir.path());
    EXPECT_TRUE(ProcessStarted_Cleared_b(QStringLiteral("APPLICATIONVRQ")));
    EXPECT_EQ(ProcessStarted_Set_str(QStringLiteral("APPLICATIONVRQ"), false),
              QStringLiteral("(1) Success: "));
    EXPECT_FALSE(ProcessStarted_Cleared_b(QStringLiteral("APPLICATIONVRQ")));
    EXPECT_EQ(ProcessStarted_Set_str(QStringLiteral("APPLICATIONVRQ"), true),
              QStringLiteral("(1) Success: "));
    EXPECT_TRUE(ProcessStarted_Cleared_b(QStringLiteral("APPLICATIONVRQ")));
    EXPECT_TRUE(HalvexIni().KeyExists(QStringLiteral("Process_Started"),
                                      QStringLiteral("APPLICATIONVRQ")));
    SetAppPath(QString());
    EXPECT_EQ(WindowsHandle_INIFile_Store_str(QStringLiteral("APPLICATIONVRQ"), 5),
              QStringLiteral("WindowsHandle_INIFile: g_strAppPath not set."));
}

// A translation that knows the two words the text-to-boolean rule also accepts.
class TBooleanWords : public QTranslator {
public:
    // The translator reports itself as not empty so that its answers are used.
    bool isEmpty() const override { return false; }
    // It answers only in context "Resource", turning "True" and "Yes" into the German words; every
    // other text gets an empty reply.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "Resource") != 0)
            return {};
        if (qstrcmp(source, "True") == 0)
            return QStringLiteral("Wahr");
        if (qstrcmp(source, "Yes") == 0)
            return QStringLiteral("Ja");
        return {};
    }
};

// Only one QCoreApplication may exist per process, so one is created only when none is running;
// the translator needs it.
TEST(SharedSettingsTest, GUIStopServiceReadsTextAsBoolean) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    TBooleanWords words;
    QCoreApplication::installTranslator(&words);
    QTemporaryDir dir;
    SetAppPath(dir.path());
    // A missing key reads as true.
    EXPECT_TRUE(GUIStopService_b()) << "missing: True";
    const struct {
        const char* text;
        bool stop;
    } rows[] = {{"True", true}, {"yes", true},  {"False", false}, {"1", false},
                {"", false},    {"Wahr", true}, {"JA", true},     {"Nein", false}};
    // Besides "True" and "yes", the translated words count too, in any case ("JA"). "1", an empty
    // string and "Nein" do not.
    for (const auto& r : rows) {
        HalvexIni().WriteString(QStringLiteral("Misc"), QStringLiteral("GUIStopService"),
                                QString::fromUtf8(r.text));
        EXPECT_EQ(GUIStopService_b(), r.stop) << r.text;
    }
    QCoreApplication::removeTranslator(&words);
    SetAppPath(QString());
}

// The last argument decides whether the default is written back: false leaves the key absent, true
// stores "-1".
TEST(SharedSettingsTest, IntegerReaderWritesDefaultBack) {
    QTemporaryDir dir;
    SetAppPath(dir.path());
    EXPECT_EQ(INIReadInteger_int(QStringLiteral("Misc"), QStringLiteral("DeafTimeOut"), 3600, false), 3600);
    EXPECT_FALSE(HalvexIni().KeyExists(QStringLiteral("Misc"), QStringLiteral("DeafTimeOut")));
    EXPECT_EQ(INIReadInteger_int(QStringLiteral("IPCPort"), QStringLiteral("HalvexVRQ"), -1, true), -1);
    EXPECT_EQ(HalvexIni().ReadString(QStringLiteral("IPCPort"), QStringLiteral("HalvexVRQ"), {}),
              QStringLiteral("-1"));
    SetAppPath(QString());
}

// Boxes of the platform layer, as the message box would receive them.
QStringList g_shown;
// Set with SetMessageBoxSink, it collects box texts in g_shown, so no dialog appears during the
// test.
void captureBox(const QString& text) {
    g_shown << text;
}

// Registering an id twice is refused, and a new entry's strValues start empty. Only a Find that
// must succeed and fails shows a box and throws. The list's mutex name carries a fixed prefix.
TEST(ThreadGlobalTest, RegisterFindAndDemand) {
    TThreadGlobalList list;
    EXPECT_TRUE(list.Register(42));
    EXPECT_FALSE(list.Register(42));
    ASSERT_NE(list.Find(42), nullptr);
    EXPECT_EQ(list.Find(42)->strValues[1], QString());
    EXPECT_EQ(list.Find(43), nullptr);
    EXPECT_THROW(list.Find(43, true), std::exception);
    EXPECT_TRUE(list.MutexName().startsWith(QStringLiteral("THREAD_LOCKLIST_MUTEX_NAME_")));

    // What a demand shows and raises.
    SetMessageBoxSink(&captureBox);
    struct {
        int64_t thread;
        bool mustExist;
        bool found;
        const char* shown;  // nullptr: no box
        const char* raised; // nullptr: no exception
    } cases[] = {
        {42, true, true, nullptr, nullptr},
        {43, false, false, nullptr, nullptr},
        {43, true, false, "Could not find 43", "TThreadGlobal object is not assigned!"},
    };
    for (const auto& c : cases) {
        g_shown.clear();
        QString raised;
        TThreadGlobal* found = nullptr;
        try {
            found = list.Find(c.thread, c.mustExist);
        } catch (const std::exception& e) {
            raised = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(found != nullptr, c.found) << c.thread << c.mustExist;
        EXPECT_EQ(g_shown, c.shown ? QStringList{QString::fromLatin1(c.shown)} : QStringList())
            << c.thread << c.mustExist;
        EXPECT_EQ(raised, QString::fromLatin1(c.raised ? c.raised : "")) << c.thread << c.mustExist;
    }
    // The sink is cleared so that later boxes do not land in g_shown.
    SetMessageBoxSink(nullptr);
}

#include "MappedDrives.h"

// The table follows the /proc/self/mountinfo layout: the mount point in field 5, then the type and
// source after " - ". A cifs source is used as written, and an nfs4 "host:/path" becomes
// //host/path. "\040" in a mount point is an escaped blank. Matching goes by whole path parts, so
// /mnt/halvexother is not under /mnt/halvex, and paths already in backslash form pass unchanged.
TEST(MappedDrivesTest, NetworkMountsBecomeServerNames) {
    const QString table = QStringLiteral(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/halvex rw,relatime shared:2 - cifs //FILESRV/Halvex rw,vers=3.0\n"
        "41 22 0:51 / /mnt/nfs\\040data rw - nfs4 nas1:/export/data rw\n");
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/mnt/halvex/db/halvexdatav2.GDB", "//FILESRV/Halvex/db/halvexdatav2.GDB"},
        {"/mnt/halvex", "//FILESRV/Halvex"},
        {"/mnt/halvexother/x", "/mnt/halvexother/x"},
        {"/mnt/nfs data/site", "//nas1/export/data/site"},
        {"/home/site", "/home/site"},
        {"\\\\SRV\\share\\x", "\\\\SRV\\share\\x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandMappedPath(QString::fromLatin1(c.path), table), QString::fromLatin1(c.expected))
            << c.path;
}

// Going back, share names match in any case and backslashes count as slashes, with a trailing
// separator kept. The longest matching share wins, so /mnt/halvex/deep is used over /mnt/halvex. A
// source written with a trailing slash ("//ROOTSRV/all/") still matches.
TEST(MappedDrivesTest, ShareNamesLeadBackToTheirMount) {
    const QString table = QStringLiteral(
        "40 22 0:50 / /mnt/halvex rw,relatime shared:2 - cifs //FILESRV/Halvex rw,vers=3.0\n"
        "42 40 0:52 / /mnt/halvex/deep rw - cifs //FILESRV/Halvex/deep rw\n"
        "41 22 0:51 / /mnt/nfs\\040data rw - nfs4 nas1:/export/data rw\n"
        "43 22 0:53 / /srv/root rw - cifs //ROOTSRV/all/ rw\n");
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"//FILESRV/Halvex/db", "/mnt/halvex/db"},
        {"\\\\filesrv\\halvex\\db\\", "/mnt/halvex/db/"},
        {"//FILESRV/Halvex", "/mnt/halvex"},
        {"//FILESRV/Halvex/deep/x", "/mnt/halvex/deep/x"}, // the longest share wins
        {"//FILESRV/Halvexother/x", "//FILESRV/Halvexother/x"},
        {"//nas1/export/data/site", "/mnt/nfs data/site"},
        {"//ROOTSRV/all/x", "/srv/root/x"},
        {"//OTHER/share/x", "//OTHER/share/x"},
        {"/home/site", "/home/site"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalMountPath(QString::fromLatin1(c.path), table),
                  QString::fromLatin1(c.expected))
            << c.path;
}
