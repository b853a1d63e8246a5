// The multi-database list on real property sites: load order and mode, the entry checks and
// their refusals, edits and save, messenger versions, the logon window's property switch and
// its rollback, the configuration window's rules, share folders read through their mounts.
#include "MappedDrives.h"
#include "MultiDBFixture.h"
#include "fixtures/WindowDrive.h"
#include "formLogon.h"
#include "formMultiDBList.h"
#include "unitMultiDBConfig.h"
#include "unitMultiDBList.h"
#include "unitPropertyLogon.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

namespace {

QString Db(const QString& folder) {
    return folder + QStringLiteral("/halvexdatav2.GDB");
}

QList<int> Numbers(const TMultiDBList& list) {
    QList<int> n;
    for (const auto& item : list.Items())
        n << item->Number;
    return n;
}

QStringList Links(const TMultiDBList& list) {
    QStringList l;
    for (const auto& item : list.Items())
        l << item->LinkPath;
    return l;
}

using MultiDBListTest = MultiDBSiteTest;

// Sets up the ini so the test shows four load rules together: keys are matched without regard to
// case (linkpath1), entries end up ordered by number rather than file order (LINKPATH3 comes
// first), a key with no number (LINKPATHX) is ignored, and a blank value (LINKPATH2) is skipped.
// The expected numbers are therefore {0, 1, 3}. DAT.Actual is set to 42 before the load so the
// test can check that reading each entry's versions leaves the process's own values unchanged.
TEST_F(MultiDBListTest, LoadsDefaultThenEntriesByNumberAndLeavesProcessVersionsAlone) {
    const QString one = Property(QStringLiteral("one"), 11, QStringLiteral("North"));
    const QString three = Property(QStringLiteral("three"), 13, QStringLiteral("South"));
    WriteIni({QStringLiteral("USE_MULTI_DB=yes"), QStringLiteral("LinkPath=") + site,
              QStringLiteral("LINKPATH3=") + three + u'/', QStringLiteral("linkpath1=") + one,
              QStringLiteral("LINKPATHX=") + one, QStringLiteral("LINKPATH2= ")});
    g_DatabaseVersions().DAT.Actual = 42;
    TMultiDBList list;
    // Before any Load the list reports this text, so a caller can tell an unloaded list from an
    // empty one.
    EXPECT_EQ(list.LastError(), QStringLiteral("List Not Loaded."));
    EXPECT_EQ(list.Load(IniPath()), QString());
    EXPECT_TRUE(list.MultiDBMode());
    EXPECT_EQ(Numbers(list), (QList<int>{0, 1, 3}));
    // Every link comes back with one trailing '/', whether or not the ini had one: three already
    // ended in '/' and one did not.
    EXPECT_EQ(Links(list), (QStringList{site + u'/', one + u'/', three + u'/'}));
    const TMultiDBItem* south = list.Find(3);
    ASSERT_NE(south, nullptr);
    EXPECT_EQ(south->Error, QString());
    EXPECT_EQ(south->PropNum, 13);
    EXPECT_EQ(south->PropName, QStringLiteral("South"));
    EXPECT_EQ(south->ServerFolder, three + u'/');
    EXPECT_EQ(south->VersionProblem, QString());
    EXPECT_DOUBLE_EQ(south->Versions.DAT, 6.3);
    EXPECT_DOUBLE_EQ(g_DatabaseVersions().DAT.Actual, 42); // the process's values came back

    // LogonLines returns one display line per entry and sets selected to the index of the line
    // whose property number matches. 13 is South, at index 2. The default line carries the ":
    // Default" suffix.
    int selected = -1;
    EXPECT_EQ(list.LogonLines(13, selected),
              (QStringList{QStringLiteral("Demo Property (1) : Default"),
                           QStringLiteral("North (11)"), QStringLiteral("South (13)")}));
    EXPECT_EQ(selected, 2);
    // A property number that no entry has (99) falls back to index 0, the default.
    list.LogonLines(99, selected);
    EXPECT_EQ(selected, 0);

    g_Attach().LinkPath = one; // compared without the trailing separator
    EXPECT_EQ(list.CurrentPropertyName_str(), QStringLiteral("North"));
    // A link path that matches no entry gives the fixed text "[Unknown]" rather than an empty
    // string.
    g_Attach().LinkPath = dir.path();
    EXPECT_EQ(list.CurrentPropertyName_str(), QStringLiteral("[Unknown]"));

    // Rows(false) yields six columns per entry. For the default these are the label DEFAULT, the
    // site folder twice, "[None]" where no messenger folder is set, the property number and the
    // name.
    const QList<TMultiDBRow> rows = list.Rows(false);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].columns, (QStringList{QStringLiteral("DEFAULT"), site + u'/', site + u'/',
                                            QStringLiteral("[None]"), QStringLiteral("1"),
                                            QStringLiteral("Demo Property")}));
    EXPECT_EQ(rows[2].number, 3);
}

// USE_MULTI_DB turns the mode on only for yes or true, in any case and with surrounding spaces
// trimmed. "1" and an empty value leave it off.
TEST_F(MultiDBListTest, ModeNeedsYesOrTrue) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"yes", true}, {"YES", true}, {" True ", true},
                 {"1", false},  {"", false},   {"no", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WriteIni({QStringLiteral("USE_MULTI_DB=") + QLatin1String(c.value)});
        TMultiDBList list;
        list.ReadMode(IniPath());
        EXPECT_EQ(list.MultiDBMode(), c.on);
    }
    // A missing ini leaves the mode off, and Load returns an error text that ends with the missing
    // path.
    TMultiDBList missing;
    missing.ReadMode(dir.path() + QStringLiteral("/none.ini"));
    EXPECT_FALSE(missing.MultiDBMode());
    EXPECT_EQ(missing.Load(dir.path() + QStringLiteral("/none.ini")),
              QStringLiteral("TMultiDBList.LoadList: An error occurred: :") + dir.path() +
                  QStringLiteral("/none.ini does not exist!"));
}

// The site and the copy both hold property number 1. The first entry loaded (the default) keeps
// it, and the later one is marked with an error instead of being dropped.
TEST_F(MultiDBListTest, SecondEntryWithTheSamePropertyNumberIsRefused) {
    const QString copy = Property(QStringLiteral("copy"), 1, QStringLiteral("Twin"));
    WriteIni({QStringLiteral("LINKPATH=") + site, QStringLiteral("LINKPATH1=") + copy});
    TMultiDBList list;
    ASSERT_EQ(list.Load(IniPath()), QString());
    EXPECT_EQ(list.Find(0)->Error, QString());
    EXPECT_EQ(list.Find(1)->Error, QStringLiteral("PropNum already in use"));
    // A refused entry is listed by its link path rather than its name. Asking for property 1
    // therefore selects index 0, the default, not the refused copy.
    int selected = -1;
    EXPECT_EQ(list.LogonLines(1, selected),
              (QStringList{QStringLiteral("Demo Property (1) : Default"), copy + u'/'}));
    EXPECT_EQ(selected, 0);
}

// Each folder fails a different constructor check: number 10000, number 0, a PropertyConfig table
// with no rows, and a folder with no NetworkInfo.INI. Each refusal text starts with the same
// prefix.
TEST_F(MultiDBListTest, EntryChecksRefuseWithTheirTexts) {
    const QString big = Property(QStringLiteral("big"), 10000, QStringLiteral("Big"));
    const QString zero = Property(QStringLiteral("zero"), 0, QStringLiteral("Zero"));
    const QString empty = Property(QStringLiteral("empty"), 5, QStringLiteral("Empty"));
    // Removes every row so that the item finds no PropertyConfig record to read.
    ExecOn(empty, {QStringLiteral("DELETE FROM PropertyConfig")});
    const QString head = QStringLiteral("TMultiDBItem.create: An error occurred: :");
    const struct {
        QString folder;
        QString error;
    } cases[] = {
        {big, head + QStringLiteral("Invalid Property Number: 10000 - ") + Db(big)},
        {zero, head + QStringLiteral("Invalid Property Number: 0 - ") + Db(zero)},
        {empty, head + QStringLiteral("PropertyConfig record does not exist - ") + Db(empty)},
        {dir.path() + QStringLiteral("/nowhere"),
         head + QStringLiteral("NetworkInfo.INI does not exist!")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.folder));
        // Building the item directly runs the same checks that Load runs. A refused item never
        // reports that it needs a version update.
        const TMultiDBItem item(1, c.folder, QString());
        EXPECT_EQ(item.Error, c.error);
        EXPECT_FALSE(item.NeedsUpdate());
    }
    // Property 0 is fine where the running configuration allows it.
    g_PropertyConfig().bAllowPropZero = true;
    EXPECT_EQ(TMultiDBItem(1, zero, QString()).Error, QString());
}

// The ini gives the default plus three entries, and entry 3 also has a messenger link, so the save
// can show that the messenger key moves with its entry.
TEST_F(MultiDBListTest, EditsRenumberAndSaveWritesTheListBack) {
    const QString a = Property(QStringLiteral("a"), 11, QStringLiteral("A"));
    const QString b = Property(QStringLiteral("b"), 12, QStringLiteral("B"));
    const QString c = Property(QStringLiteral("c"), 13, QStringLiteral("C"));
    WriteIni({QStringLiteral("USE_MULTI_DB=True"), QStringLiteral("LINKPATH=") + site,
              QStringLiteral("LINKPATH1=") + a, QStringLiteral("LINKPATH2=") + b,
              QStringLiteral("LINKPATH3=") + c, QStringLiteral("MSGLINKPATH3=") + c});
    TMultiDBList list;
    ASSERT_EQ(list.Load(IniPath()), QString());
    EXPECT_EQ(list.Delete(0), QStringLiteral("You cannot delete the DEFAULT database."));
    // Deleting entry 1 renumbers the entries after it, so B becomes 1 and C becomes 2, and the
    // numbers stay contiguous.
    EXPECT_EQ(list.Delete(1), QString());
    EXPECT_EQ(Numbers(list), (QList<int>{0, 1, 2}));
    EXPECT_EQ(Links(list), (QStringList{site + u'/', b + u'/', c + u'/'}));
    EXPECT_EQ(list.Save(), QString());

    // The default "?" tells a key that is absent from one written as empty. The expected empty
    // values below mean that Save wrote LINKPATH3 and MSGLINKPATH3 as blank rather than leaving
    // the old values in place.
    const TIniFile ini(IniPath());
    const auto key = [&](const char* k) {
        return ini.ReadString(QStringLiteral("Database"), QLatin1String(k), QStringLiteral("?"));
    };
    EXPECT_EQ(key("LINKPATH1"), b + u'/');
    EXPECT_EQ(key("LINKPATH2"), c + u'/');
    EXPECT_EQ(key("MSGLINKPATH2"), c + u'/');
    EXPECT_EQ(key("LINKPATH3"), QString());
    EXPECT_EQ(key("MSGLINKPATH3"), QString());
    EXPECT_EQ(key("USE_MULTI_DB"), QStringLiteral("True"));

    TMultiDBList again;
    ASSERT_EQ(again.Load(IniPath()), QString());
    EXPECT_EQ(Links(again), Links(list));

    // SetAsDefault(2) swaps C with the default. The numbers stay 0, 1, 2 while the links trade
    // places.
    EXPECT_EQ(again.SetAsDefault(2), QString());
    EXPECT_EQ(Numbers(again), (QList<int>{0, 1, 2}));
    EXPECT_EQ(Links(again), (QStringList{c + u'/', b + u'/', site + u'/'}));
    // Add returns the number it gave the new entry: one past the highest, here 3.
    EXPECT_EQ(again.Add(a), 3);

    TMultiDBList single;
    // The ini is rewritten after single is built but before its Load, so only the new content is
    // read.
    WriteIni({QStringLiteral("LINKPATH=") + site});
    ASSERT_EQ(single.Load(IniPath()), QString());
    EXPECT_EQ(single.Add(a), 2); // after the default alone the next entry is number 2
    // An empty folder is refused with -1.
    EXPECT_EQ(single.Add(QString()), -1);
}

TEST_F(MultiDBListTest, MessengerVersionsAreReadAndChecked) {
    // With idxEMSID set to 3 the site accepts a messenger folder in these checks. Later in this
    // test, value 1 makes Modify refuse one.
    ExecOn(site, {QStringLiteral("UPDATE PropertyConfig SET idxEMSID = 3")});
    // The two numbers are read back as the MSG and MLG versions of the messenger databases.
    const QString good = MessengerSite(QStringLiteral("msg-good"), 1.5, 2.25);
    const QString old = MessengerSite(QStringLiteral("msg-old"), 1.5, 0.5);
    TMultiDBItem ok(0, site, good);
    EXPECT_EQ(ok.MsgError, QString());
    EXPECT_EQ(ok.MsgServerFolder, good + u'/');
    EXPECT_DOUBLE_EQ(ok.Versions.MSG, 1.5);
    EXPECT_DOUBLE_EQ(ok.Versions.MLG, 2.25);
    EXPECT_FALSE(ok.NeedsUpdate());

    // An MLG version of 0.5 is reported with two decimals, and that marks the entry as needing an
    // update.
    const TMultiDBItem behind(0, site, old);
    EXPECT_EQ(behind.MsgVersionProblem,
              QStringLiteral("Version 0.50 of MSG LOG database is invalid\r\n"));
    EXPECT_TRUE(behind.NeedsUpdate());

    const TMultiDBItem missing(0, site, dir.path() + QStringLiteral("/no-msg"));
    EXPECT_TRUE(missing.MsgError.contains(QStringLiteral("NetworkInfo.INI does not exist!")));

    // Clear forgets the messenger databases and their results; Modify sets them again.
    WriteIni({QStringLiteral("LINKPATH=") + site, QStringLiteral("MSGLINKPATH=") + old});
    // TMultiDBConfig loads the list from the ini. Here the default's messenger folder is the old
    // one, so the default needs an update before Clear.
    TMultiDBConfig config(IniPath());
    ASSERT_TRUE(config.List().Find(0)->NeedsUpdate());
    EXPECT_EQ(config.List().Rows(true)[0].columns[3], QStringLiteral("[None]"));
    // Answers the Clear confirmation with Yes, so Clear goes ahead instead of doing nothing.
    boxes.answer = 1;
    EXPECT_EQ(config.Clear(0), QString());
    EXPECT_FALSE(config.List().Find(0)->NeedsUpdate());
    EXPECT_EQ(config.List().Rows(true)[0].columns[1], QString());
    // Modify with true sets the messenger folder, stores it with a trailing '/', and marks the
    // configuration changed until Save.
    EXPECT_EQ(config.Modify(0, true, good), QString());
    EXPECT_EQ(config.List().Find(0)->MsgLinkPath, good + u'/');
    EXPECT_TRUE(config.Changed());
    EXPECT_EQ(config.Save(), QString());
    EXPECT_EQ(TIniFile(IniPath()).ReadString(QStringLiteral("Database"),
                                             QStringLiteral("MSGLINKPATH"), {}),
              good + u'/');
    // Only a messenger property takes a messenger folder.
    ExecOn(site, {QStringLiteral("UPDATE PropertyConfig SET idxEMSID = 1")});
    TMultiDBConfig plain(IniPath());
    EXPECT_EQ(plain.Modify(0, true, old),
              QStringLiteral("This pProperty not set to use Messanger."));
}

TEST_F(MultiDBListTest, ConfigurationRulesAskBeforeDeleteAndOnClose) {
    const QString a = Property(QStringLiteral("a"), 11, QStringLiteral("A"));
    WriteIni({QStringLiteral("LINKPATH=") + site, QStringLiteral("LINKPATH1=") + a});
    TMultiDBConfig config(IniPath());
    // With No the delete returns no error but leaves the list unchanged, so Changed stays false
    // and both entries remain.
    boxes.answer = -1; // No
    EXPECT_EQ(config.Delete(1), QString());
    EXPECT_FALSE(config.Changed());
    EXPECT_EQ(config.List().Count(), 2);
    boxes.answer = 1;
    EXPECT_EQ(config.Delete(1), QString());
    EXPECT_TRUE(config.Changed());
    EXPECT_TRUE(
        boxes.Contains(QStringLiteral("Are you sure you want to delete the selected item?")));
    // CloseQuery reports any save error through this argument. Its boolean result says whether the
    // window may close.
    QString error;
    boxes.answer = -2; // no answer: stay open
    EXPECT_FALSE(config.CloseQuery(error));
    boxes.answer = -1; // No: close without saving
    EXPECT_TRUE(config.CloseQuery(error));
    // Closing with No skipped the save, so the ini still holds the deleted entry's link.
    EXPECT_EQ(
        TIniFile(IniPath()).ReadString(QStringLiteral("Database"), QStringLiteral("LINKPATH1"), {}),
        a);
    boxes.answer = 1; // Yes: saved
    EXPECT_TRUE(config.CloseQuery(error));
    EXPECT_EQ(error, QString());
    EXPECT_FALSE(config.Changed());
    EXPECT_EQ(
        TIniFile(IniPath()).ReadString(QStringLiteral("Database"), QStringLiteral("LINKPATH1"), {}),
        QString());
    // An entry with no version problems gets the fixed "No Errors" line after its heading.
    EXPECT_EQ(config.VersionInformation(0),
              QStringLiteral("Version Information: Demo Property\r\n[No Errors - Database "
                             "versions up to date]"));
}

TEST_F(MultiDBListTest, VersionUpdateNeedsAnAdministratorOfTheProperty) {
    // CLERK is a valid user of the property but not an administrator, so it can reach the
    // administrator check.
    AddUser(7, QStringLiteral("CLERK"), QStringLiteral("clerk1"));
    // Setting DAT to 3.5 puts the default below the required 3.60, so NeedingUpdate returns {0}.
    Exec(QStringLiteral("UPDATE Version_DAT SET sngVersion = 3.5"));
    WriteIni({QStringLiteral("LINKPATH=") + site});
    TMultiDBConfig config(IniPath());
    ASSERT_EQ(config.NeedingUpdate(), (QList<int>{0}));
    EXPECT_EQ(config.VersionInformation(0),
              QStringLiteral("Version Information: Demo Property\r\nVersion 3.50 of DAT database "
                             "is less than the required 3.60\r\n"));
    QStringList progress;
    // An empty selection is refused before any logon is checked.
    EXPECT_EQ(
        config.UpdateDatabases({}, QStringLiteral("ADMIN"), QStringLiteral("SECRET"), progress),
        QStringLiteral("No databases that require updating have been selected."));
    const struct {
        const char* user;
        const char* password;
        const char* refusal;
    } refused[] = {{"ADMIN", "wrong", "INVALID LOGON"},
                   {"CLERK", "clerk1", "Only an administrator of the property"}};
    int asked = 0;
    // The confirmation callback counts its calls. Both refusals are expected to happen before it
    // is asked, so asked must stay 0.
    const TDBUpdateConfirm confirm = [&](const QString&) {
        ++asked;
        return true;
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.user);
        const QString error = config.UpdateDatabases({0}, QLatin1String(r.user),
                                                     QLatin1String(r.password), progress, confirm);
        // Each refusal is prefixed with the property name and ": " so the message names the entry
        // it came from.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Demo Property: ") + QLatin1String(r.refusal)))
            << S(error);
    }
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(g_Logon().CurrentUserID, 0); // the check logs nobody on
    // Cleared so that only the lines from the administrator run are compared.
    progress.clear();
    const QString error = config.UpdateDatabases({0}, QStringLiteral("ADMIN"),
                                                 QStringLiteral("SECRET"), progress, confirm);
    // The run adds one "Updating: <name>" line per selected entry.
    EXPECT_EQ(progress, QStringList{QStringLiteral("Updating: Demo Property")});
    // A failed update keeps the entry behind; a successful one leaves nothing to update.
    EXPECT_EQ(error.isEmpty(), config.NeedingUpdate().isEmpty()) << S(error);
}

// ---- The logon window's property switch ----------------------------------------------------

class PropertyLogonTest : public MultiDBSiteTest {
protected:
    // Folder of the second property (number 2, "Second House"), built in SetUp.
    QString second;

    // Runs the application start-up on a multi-database ini so that each test begins logged off on
    // property 1, with the switch able to move both connections.
    void SetUp() override {
        MultiDBSiteTest::SetUp();
        second = Property(QStringLiteral("second"), 2, QStringLiteral("Second House"));
        WriteIni({QStringLiteral("USE_MULTI_DB=Yes"), QStringLiteral("LINKPATH=") + site,
                  QStringLiteral("LINKPATH1=") + second});
        // The property switch repoints these two connections. They are cleared in TearDown so that
        // no later test sees them.
        g_PropertyLogonConnections() = {&sys.Database1, &logDm.dbTransLog};
        ASSERT_TRUE(AppInit(sys.Database1, logDm.dbTransLog, false, {})) << S(boxes.All());
        ASSERT_EQ(g_PropertyConfig().lngPropNum, 1);
    }
    // Any top-level window still visible means a modal window was never closed by its handler.
    // Reporting it here ties the leak to the test that caused it.
    void TearDown() override {
        g_PropertyLogonConnections() = {};
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << S(w->objectName());
        MultiDBSiteTest::TearDown();
    }
};

TEST_F(PropertyLogonTest, LogonToTheSecondPropertyThroughTheWindow) {
    // The handler runs once the logon window is shown modally. It picks the second entry and logs
    // on with valid credentials.
    WhenModal("frmLogon", [&](QWidget* w) {
        EXPECT_TRUE(Child<QWidget>(w, "pnlMultiDBControls")->isVisible());
        EXPECT_EQ(Child<QLabel>(w, "lblCurrentDB")->text(), QStringLiteral("Demo Property"));
        auto* list = Child<QComboBox>(w, "cbDB_Available");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->itemText(1), QStringLiteral("Second House (2)"));
        list->setCurrentIndex(1);
        Type(w, "EditUserID", QStringLiteral("ADMIN"));
        Type(w, "EditPassword", QStringLiteral("SECRET"));
        QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
    });
    // After OK the user is logged on, the chosen property is remembered, and both connections
    // point at the second property's two database files.
    EXPECT_TRUE(formLogon_Execute(nullptr)) << S(boxes.All());
    EXPECT_EQ(g_Logon().CurrentUserID, 1);
    EXPECT_EQ(g_Logon().LastSelectedProperty, 2);
    EXPECT_EQ(g_Attach().LinkPath, second + u'/');
    EXPECT_EQ(sys.Database1.Database(), Db(second));
    EXPECT_EQ(logDm.dbTransLog.Database(), second + QStringLiteral("/halvexlogv2.GDB"));
    // The logon was written to the second property's database.
    TFbConnection c;
    c.SetDatabase(Db(second));
    c.Open();
    EXPECT_FALSE(c.Query(QStringLiteral("SELECT datLoggedOn_VRQ FROM Users WHERE idxUserID = 1"))
                     .Value(0, QStringLiteral("datLoggedOn_VRQ"))
                     .isNull());
    c.Close();
    // The next window offers the last property first.
    WhenModal("frmLogon", [&](QWidget* w) {
        EXPECT_EQ(Child<QComboBox>(w, "cbDB_Available")->currentIndex(), 1);
        EXPECT_EQ(Child<QLabel>(w, "lblCurrentDB")->text(), QStringLiteral("Second House"));
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(formLogon_Execute(nullptr));
}

TEST_F(PropertyLogonTest, CancelAfterSwitchingPutsThePreviousDatabasesBack) {
    // The switch happens as soon as OK is pressed, before the password is checked. The wrong
    // password keeps the window open with the second property still attached.
    WhenModal("frmLogon", [&](QWidget* w) {
        Child<QComboBox>(w, "cbDB_Available")->setCurrentIndex(1);
        Type(w, "EditUserID", QStringLiteral("ADMIN"));
        Type(w, "EditPassword", QStringLiteral("wrong"));
        QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(sys.Database1.Database(), Db(second)); // switched, logon refused
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    // Cancel puts back the link path, both connections and the property configuration that were in
    // place before the switch.
    EXPECT_FALSE(formLogon_Execute(nullptr));
    EXPECT_EQ(g_Logon().CurrentUserID, 0);
    EXPECT_EQ(g_Attach().LinkPath, site + u'/');
    EXPECT_EQ(sys.Database1.Database(), Db(site));
    EXPECT_EQ(logDm.dbTransLog.Database(), site + QStringLiteral("/halvexlogv2.GDB"));
    EXPECT_EQ(g_PropertyConfig().lngPropNum, 1); // the configuration was read again
}

TEST_F(PropertyLogonTest, RefusedPropertiesShowTheirReason) {
    // The site's DAT version 3.5 makes the default need an update. Giving the second property
    // number 1 makes it collide with the default, so it is refused with "PropNum already in use".
    Exec(QStringLiteral("UPDATE Version_DAT SET sngVersion = 3.5"));
    ExecOn(second, {QStringLiteral("UPDATE PropertyConfig SET lngPropNum = 1")});
    WhenModal("frmLogon", [&](QWidget* w) {
        auto* list = Child<QComboBox>(w, "cbDB_Available");
        // The refused entry shows its link path, and selecting it shows the reason in
        // lblDBListError.
        EXPECT_EQ(list->itemText(1), second + u'/');
        list->setCurrentIndex(1);
        EXPECT_EQ(Child<QLabel>(w, "lblDBListError")->text(),
                  QStringLiteral("PropNum already in use"));
        Type(w, "EditUserID", QStringLiteral("ADMIN"));
        Type(w, "EditPassword", QStringLiteral("SECRET"));
        // OK on the refused entry brings up a box made of the fixed heading, "||" and the reason.
        // OK on the default is then refused for its version, so the window stays open.
        QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
        list->setCurrentIndex(0);
        QTest::mouseClick(Child<QPushButton>(w, "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(formLogon_Execute(nullptr));
    EXPECT_TRUE(boxes.Contains(
        QStringLiteral("YOU CANNOT LOG ON USING THE SELECTED DATABASE||PropNum already in use")))
        << S(boxes.All());
    EXPECT_TRUE(boxes.Contains(QStringLiteral("Selected property needs database version update")));
    EXPECT_EQ(sys.Database1.Database(), Db(site));
}

TEST_F(PropertyLogonTest, WithoutTheModeTheWindowHasNoPropertyList) {
    // "1" does not turn the mode on, so the property controls are hidden. The window's height is
    // kept to compare against the mode-on layout.
    WriteIni({QStringLiteral("USE_MULTI_DB=1"), QStringLiteral("LINKPATH=") + site});
    int withoutHeight = 0;
    WhenModal("frmLogon", [&](QWidget* w) {
        EXPECT_FALSE(Child<QWidget>(w, "pnlMultiDBControls")->isVisible());
        EXPECT_FALSE(Child<QWidget>(w, "lblCurrentDB")->isVisible());
        withoutHeight = w->height();
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(formLogon_Execute(nullptr));
    WriteIni({QStringLiteral("USE_MULTI_DB=yes"), QStringLiteral("LINKPATH=") + site});
    WhenModal("frmLogon", [&](QWidget* w) {
        EXPECT_GT(w->height(), withoutHeight);
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(formLogon_Execute(nullptr));
}

TEST_F(PropertyLogonTest, ConfigurationWindowOpensFromTheLogonWindowAndTheListIsReadAgain) {
    const QString third = Property(QStringLiteral("third"), 3, QStringLiteral("Third"));
    int linesAfter = 0;
    WhenModal("frmLogon", [&](QWidget* w) {
        // The inner handler is set for the configuration window that BitBtnDB_add opens. It adds
        // and saves the third property through the window's rules, then cancels.
        WhenModal("frmMultiDBList", [&](QWidget* c) {
            auto* form = static_cast<TfrmMultiDBList*>(c);
            EXPECT_EQ(form->Rules().Add(third), QString());
            EXPECT_EQ(form->Rules().Save(), QString());
            QTest::mouseClick(Child<QPushButton>(c, "btnCancel"), Qt::LeftButton);
        });
        QTest::mouseClick(Child<QPushButton>(w, "BitBtnDB_add"), Qt::LeftButton);
        // Once the configuration window closes, the logon window reads the ini again, so the list
        // grows from 2 to 3 lines.
        linesAfter = Child<QComboBox>(w, "cbDB_Available")->count();
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(formLogon_Execute(nullptr));
    EXPECT_EQ(linesAfter, 3);
    EXPECT_EQ(sys.Database1.Database(), Db(site)); // nothing was switched
}

TEST_F(PropertyLogonTest, ConfigurationWindowShowsBothViews) {
    // Builds the configuration window directly on the ini, with no logon window around it.
    TfrmMultiDBList w(nullptr, IniPath());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Halvex Multi-Database Configuration"));
    ASSERT_EQ(w.lvDatabases->topLevelItemCount(), 2);
    EXPECT_EQ(w.lvDatabases->topLevelItem(0)->text(0), QStringLiteral("DEFAULT"));
    EXPECT_EQ(w.lvDatabases->topLevelItem(1)->text(5), QStringLiteral("Second House"));
    // Selecting entry 1 fills the version text for that entry. Save stays disabled while nothing
    // has changed.
    w.SelectNumber(1);
    EXPECT_TRUE(w.memVersionInformation1->toPlainText().startsWith(
        QStringLiteral("Version Information: Second House")));
    EXPECT_FALSE(w.btnSave->isEnabled());
    // The messenger view shows Modify and hides Set As Default. The Zeth view brings Set As
    // Default back.
    w.rbMSGRDatabase->setChecked(true);
    EXPECT_TRUE(w.btnModify->isVisibleTo(&w));
    EXPECT_FALSE(w.btnSetDefault->isVisibleTo(&w));
    w.rbZeth->setChecked(true);
    w.SelectNumber(1);
    // Making the second property the default changes the list, so it moves to row 0 and Save is
    // enabled until the save that follows writes LINKPATH.
    w.btnSetDefaultClick();
    EXPECT_TRUE(w.btnSave->isEnabled());
    EXPECT_EQ(w.lvDatabases->topLevelItem(0)->text(5), QStringLiteral("Second House"));
    w.btnSaveClick();
    EXPECT_FALSE(w.btnSave->isEnabled());
    EXPECT_EQ(
        TIniFile(IniPath()).ReadString(QStringLiteral("Database"), QStringLiteral("LINKPATH"), {}),
        second + u'/');
}

TEST_F(PropertyLogonTest, UpdatePageListsThePropertiesBehindAndAsksForAnAdministrator) {
    // Only the second property is behind, so the update page lists exactly one line in the form
    // "<entry number>: <name> (<property number>)".
    ExecOn(second, {QStringLiteral("UPDATE Version_DAT SET sngVersion = 3.5")});
    TfrmMultiDBList w(nullptr, IniPath());
    ASSERT_TRUE(w.btnPerformUpdates->isEnabled());
    w.btnPerformUpdatesClick();
    EXPECT_EQ(w.pages->currentIndex(), 1);
    ASSERT_EQ(w.lstUpdate->count(), 1);
    EXPECT_EQ(w.lstUpdate->item(0)->text(), QStringLiteral("1: Second House (2)"));
    // A wrong password still reaches the update step: the progress line appears, the refusal is
    // shown as a box prefixed with the name, and the password field is emptied.
    QTest::keyClicks(w.EditUpdateUserID, QStringLiteral("ADMIN"));
    QTest::keyClicks(w.EditUpdatePassword, QStringLiteral("wrong"));
    w.btnUpdateDatabasesClick();
    EXPECT_EQ(w.memUpdateProgress->toPlainText(), QStringLiteral("Updating: Second House"));
    EXPECT_TRUE(boxes.Contains(QStringLiteral("Second House: INVALID LOGON"))) << S(boxes.All());
    EXPECT_TRUE(w.EditUpdatePassword->text().isEmpty());
    // With the only line unchecked, the update is refused as having nothing selected.
    w.lstUpdate->item(0)->setCheckState(Qt::Unchecked);
    w.btnUpdateDatabasesClick();
    EXPECT_TRUE(
        boxes.Contains(QStringLiteral("No databases that require updating have been selected.")));
}

// ---- Share folders: read through the mount, named by the server ---------------------------

TEST_F(MultiDBListTest, ShareFoldersAreReadThroughTheirMount) {
    // Builds two fake shares under one folder. The first copy sits two levels down in its share,
    // while the second keeps NetworkInfo.INI in the data folder itself.
    const QString mnt = dir.path() + QStringLiteral("/mnt");
    const QString cifs = mnt + QStringLiteral("/halvex");
    const QString nfs = mnt + QStringLiteral("/nfs");
    ASSERT_TRUE(CopySiteTo(cifs + QStringLiteral("/Lock/Data")));
    ASSERT_TRUE(CopySiteTo(nfs + QStringLiteral("/site")));
    // The share's NetworkInfo.INI lies at its top; the data folder's own is left out.
    QFile::remove(cifs + QStringLiteral("/Lock/Data/NetworkInfo.INI"));
    // The share's PhysicalPath is the folder on the server that the share exports. It becomes the
    // start of the server-side database name below.
    ASSERT_TRUE(TIniFile(cifs + QStringLiteral("/NetworkInfo.INI"))
                    .WriteString(QStringLiteral("PathInfo"), QStringLiteral("PhysicalPath"),
                                 QStringLiteral("D:\\Shared")));
    ASSERT_TRUE(TIniFile(nfs + QStringLiteral("/site/NetworkInfo.INI"))
                    .WriteString(QStringLiteral("PathInfo"), QStringLiteral("PhysicalPath"),
                                 QStringLiteral("/export/halvex/site")));
    // The table follows the /proc/self/mountinfo line layout: ids, root, mount point and options,
    // then "-", then the filesystem type and the source. Only the two network mounts point into
    // the test folder.
    const QString table = dir.path() + QStringLiteral("/mountinfo");
    {
        QFile f(table);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                 "40 22 0:50 / " +
                 cifs + " rw,relatime shared:2 - cifs //FILESRV/Halvex rw\n" + "41 22 0:51 / " +
                 nfs + " rw - nfs4 nas1:/export/halvex rw\n")
                    .toUtf8());
    }
    // Points the mount lookup at this table rather than the system's own, until the reset at the
    // end of the test.
    SetMountInfoFile(table);
    g_Attach().ServerType = 1; // no probe: the servers exist only in the table
    // The first three links name the same share in different ways: through the local mount, as
    // //server/share, and as a lower-case backslash path. All three must give the same name, so
    // the server and share match regardless of case and separator. The server name comes from the
    // mount source, the physical path from the share's ini, and the rest of the link is appended
    // with backslashes.
    const struct {
        QString link;
        QString name;
        bool infoInFolder;
    } cases[] = {
        {cifs + QStringLiteral("/Lock/Data/"),
         QStringLiteral("FILESRV:D:\\Shared\\Lock\\Data\\halvexdatav2.GDB"), false},
        {QStringLiteral("//FILESRV/Halvex/Lock/Data/"),
         QStringLiteral("FILESRV:D:\\Shared\\Lock\\Data\\halvexdatav2.GDB"), false},
        {QStringLiteral("\\\\filesrv\\halvex\\Lock\\Data\\"),
         QStringLiteral("FILESRV:D:\\Shared\\Lock\\Data\\halvexdatav2.GDB"), false},
        {QStringLiteral("//nas1/export/halvex/site"),
         QStringLiteral("nas1:/export/halvex/site/halvexdatav2.GDB"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.link));
        // Both database files are found through the mount; NetworkInfo.INI only where it is.
        EXPECT_TRUE(QFileInfo::exists(LocalMountPath(c.link) + QStringLiteral("/halvexlogv2.GDB")));
        EXPECT_EQ(DatabaseFilesCheck_b(c.link, dbkZeth, false), c.infoInFolder);
        // The nfs link has no trailing separator, so one is added before the file name.
        QString link = c.link;
        if (!link.endsWith(u'/') && !link.endsWith(u'\\'))
            link += u'/';
        EXPECT_EQ(HalvexInterbaseDatabasePath(nullptr, link + QStringLiteral("halvexdatav2.GDB"),
                                              dbkZeth, QString(), false),
                  c.name);
    }
    // The share root maps to its mount point. A share missing from the table comes back unchanged.
    EXPECT_EQ(LocalMountPath(QStringLiteral("//FILESRV/Halvex")), cifs);
    EXPECT_EQ(LocalMountPath(QStringLiteral("//FILESRV/Other/x")),
              QStringLiteral("//FILESRV/Other/x"));
    SetMountInfoFile(QString());
}

// ---- The same list on the Firebird server --------------------------------------------------

TEST_F(MultiDBListTest, EntryOnTheFirebirdServer) {
    // The test runs only where both variables name a reachable server and a data folder that it
    // can see.
    const QString server = qEnvironmentVariable("VRQ_FB_SERVER");
    const QString data = qEnvironmentVariable("VRQ_FB_DATA");
    if (server.isEmpty() || data.isEmpty())
        GTEST_SKIP() << "VRQ_FB_SERVER / VRQ_FB_DATA not set";
    QTemporaryDir siteDir(data + QStringLiteral("/multidb-XXXXXX"));
    ASSERT_TRUE(siteDir.isValid());
    OpenToServer(siteDir.path());
    const QString served = siteDir.path() + QStringLiteral("/site");
    QString out;
    ASSERT_EQ(RunInitDb({QStringLiteral("--site"), served, QStringLiteral("--server"), server,
                         QStringLiteral("--property-number"), QStringLiteral("7"),
                         QStringLiteral("--property-name"), QStringLiteral("Served")},
                        &out),
              0)
        << S(out);
    WriteIni({QStringLiteral("LINKPATH=") + served});
    g_Attach().ServerType = 0;
    TMultiDBList list;
    ASSERT_EQ(list.Load(IniPath()), QString());
    const TMultiDBItem* item = list.Find(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Error, QString());
    EXPECT_EQ(item->PropNum, 7);
    EXPECT_EQ(item->PropName, QStringLiteral("Served"));
    EXPECT_EQ(item->ServerFolder, QStringLiteral("127.0.0.1:") + served + u'/');
    EXPECT_EQ(item->VersionProblem, QString());
}

} // namespace
