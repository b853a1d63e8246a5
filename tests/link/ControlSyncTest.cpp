// Controls by name and property as text: the map onto Qt's properties, the cache, and the
// mirror to the other copy over a link on loopback.
#include "unitControlSync.h"
#include "unitInterProcessComm.h"
#include "unitPumpEvents.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window with one control of each kind the controller addresses; never shown, as in the
// service copy.
class Window {
public:
    // Every control is made a direct child of form so that the loop over direct children can put
    // it in the layout. The two tab pages are created without a parent and handed to the tab
    // widget, and the action is not a widget, so neither goes through that loop. RegisterControls
    // runs last, once every name, combo item and spin range is in place.
    Window() {
        form.setObjectName(QStringLiteral("frmMain"));
        auto* l = new QVBoxLayout(&form);
        lbl = add<QLabel>("lblStarted");
        chk = add<QCheckBox>("chkAutoLogonCheck");
        edit = add<QLineEdit>("EditIPAddress");
        list = add<QListWidget>("ClientListBox");
        combo = add<QComboBox>("cboMode");
        spin = add<QSpinBox>("spnCount");
        memo = add<QPlainTextEdit>("memLog");
        button = add<QPushButton>("btnLogonCheck");
        group = add<QGroupBox>("grpInfo");
        status = add<QStatusBar>("StatusBar1");
        label3 = add<QLabel>("Label3");
        lblLabel3 = add<QLabel>("lblLabel3");
        tabs = add<QTabWidget>("pcTaskInfo");
        tsStatus = new QWidget;
        tsStatus->setObjectName(QStringLiteral("tsStatus"));
        tsSettings = new QWidget;
        tsSettings->setObjectName(QStringLiteral("tsSettings"));
        tabs->addTab(tsStatus, QStringLiteral("Status"));
        tabs->addTab(tsSettings, QStringLiteral("Settings"));
        action = new QAction(&form);
        action->setObjectName(QStringLiteral("mnuFileLogon"));
        for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            l->addWidget(w);
        // Two items make index 1 valid for the ItemIndex row, and the 0 to 100 range lets the
        // Value row set 42.
        combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
        spin->setRange(0, 100);
        sync.RegisterControls(&form);
    }
    // Creates a control owned by form, under the object name the controller addresses it by.
    template <class T> T* add(const char* name) {
        auto* w = new T(&form);
        w->setObjectName(QLatin1String(name));
        return w;
    }

    QWidget form;
    QLabel* lbl;
    QCheckBox* chk;
    QLineEdit* edit;
    QListWidget* list;
    QComboBox* combo;
    QSpinBox* spin;
    QPlainTextEdit* memo;
    QPushButton* button;
    QGroupBox* group;
    QStatusBar* status;
    QLabel* label3;
    QLabel* lblLabel3;
    QTabWidget* tabs;
    QWidget* tsStatus;
    QWidget* tsSettings;
    QAction* action;
    // Declared after form, so it is destroyed first, while the controls it registered still exist.
    TControlSync sync;
};

TEST(ControlSync, PropertyNames_MapOntoQtProperties) {
    Window w;
    using Qt = std::function<QString(Window&)>;
    const auto num = [](int n) { return QString::number(n); };
    // Item and value set; what Qt then reports; what the item reads back ("" = the value).
    const struct {
        const char* item;
        const char* value;
        Qt qt;
        const char* qtValue;
        const char* readBack;
    } rows[] = {
        {"lblStarted.Caption", "12/12/2026", [](Window& x) { return x.lbl->text(); }, "12/12/2026",
         ""},
        {"LBLSTARTED.caption", "any case", [](Window& x) { return x.lbl->text(); }, "any case", ""},
        {"btnLogonCheck.Caption", "Check", [](Window& x) { return x.button->text(); }, "Check", ""},
        {"grpInfo.Caption", "Computer", [](Window& x) { return x.group->title(); }, "Computer", ""},
        {"mnuFileLogon.Caption", "Log&off", [](Window& x) { return x.action->text(); }, "Log&off",
         ""},
        {"EditIPAddress.Text", "10.0.0.5", [](Window& x) { return x.edit->text(); }, "10.0.0.5",
         ""},
        {"chkAutoLogonCheck.Checked", "True", [&](Window& x) { return num(x.chk->isChecked()); },
         "1", ""},
        {"chkAutoLogonCheck.Checked", "false", [&](Window& x) { return num(x.chk->isChecked()); },
         "0", "False"},
        {"btnLogonCheck.Enabled", "False", [&](Window& x) { return num(x.button->isEnabled()); },
         "0", ""},
        {"btnLogonCheck.Visible", "False", [&](Window& x) { return num(x.button->isHidden()); },
         "1", ""},
        {"mnuFileLogon.Enabled", "False", [&](Window& x) { return num(x.action->isEnabled()); },
         "0", ""},
        {"cboMode.ItemIndex", "1", [&](Window& x) { return num(x.combo->currentIndex()); }, "1",
         ""},
        {"cboMode.Items", "x\r\ny\r\nz\r\n", [&](Window& x) { return num(x.combo->count()); }, "3",
         ""},
        {"spnCount.Value", "42", [&](Window& x) { return num(x.spin->value()); }, "42", ""},
        {"memLog.Lines", "one\r\ntwo", [](Window& x) { return x.memo->toPlainText(); }, "one\ntwo",
         "one\ntwo"},
        {"StatusBar1.SimpleText", "Ready", [](Window& x) { return x.status->currentMessage(); },
         "Ready", ""},
        {"lblStarted.Hint", "when", [](Window& x) { return x.lbl->toolTip(); }, "when", ""},
        // Not in the map: Qt's own property of that name, in any case.
        {"EditIPAddress.placeholderTEXT", "address",
         [](Window& x) { return x.edit->placeholderText(); }, "address", ""},
    };
    // For each row the value is set through the controller, the widget is checked directly, and
    // the item is read back. Worked cases: "false" reads back as "False". Visible False shows in
    // isHidden, because a never-shown window reports isVisible false anyway. Three CRLF-ended
    // lines give three combo items, with no empty fourth. Memo lines set with CRLF read back with
    // plain newlines. Names and property names match in any case. The ampersand of a menu caption
    // stays in the text.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.item);
        const QString item = QString::fromLatin1(r.item);
        w.sync.ControlValue_set(item, QString::fromLatin1(r.value));
        EXPECT_EQ(r.qt(w), QString::fromLatin1(r.qtValue));
        EXPECT_EQ(w.sync.ControlValue_get(item),
                  QString::fromLatin1(*r.readBack ? r.readBack : r.value));
    }
}

TEST(ControlSync, OwnFlagsOfControls_NotThoseOfTheirParents) {
    Window w;
    // The window was never shown and its group is disabled: a control still reports its own
    // flags, which is what the other copy must copy.
    w.form.setEnabled(false);
    // lblStarted was never touched and the form is disabled, yet it answers True for both. Qt's
    // isVisible and isEnabled would both be false here, so the answers come from the control's own
    // flags.
    EXPECT_EQ(w.sync.ControlValue_get(QStringLiteral("lblStarted.Visible")),
              QStringLiteral("True"));
    EXPECT_EQ(w.sync.ControlValue_get(QStringLiteral("lblStarted.Enabled")),
              QStringLiteral("True"));
    EXPECT_EQ(w.sync.ControlValue_get(QStringLiteral("frmMain.Enabled")), QStringLiteral("False"));
    // A page of a tab control is the tab control's business.
    w.sync.ControlValue_set(QStringLiteral("tsSettings.Visible"), QStringLiteral("False"));
    // The page was set to not visible through the controller, yet the tab widget can still make it
    // current.
    w.tabs->setCurrentWidget(w.tsSettings);
    EXPECT_EQ(w.tabs->currentWidget(), w.tsSettings);
}

TEST(ControlSync, CacheAndPages_WhatIsSetIsKeptAndOnlyNamedPagesActivate) {
    Window w;
    // A status-bar panel has no property: what was set is read back from the cache.
    w.sync.ControlValue_set(QStringLiteral("StatusBar1.Panels[1]"), QStringLiteral("3 stations"));
    // The key was set as StatusBar1.Panels[1] and is read as statusbar1.panels[1], so cache keys
    // match in any case.
    EXPECT_EQ(w.sync.ControlValue_get(QStringLiteral("statusbar1.panels[1]")),
              QStringLiteral("3 stations"));
    // An empty property value falls back to the cache too.
    w.sync.ControlValue_set(QStringLiteral("lblStarted.Caption"), QString());
    EXPECT_EQ(w.sync.ControlValue_get(QStringLiteral("lblStarted.Caption")), QString());

    // ActivePage takes the object name of a page; the property name itself matches in any case.
    w.sync.ControlValue_set(QStringLiteral("pcTaskInfo.ACTIVEPAGE"), QStringLiteral("tsSettings"));
    EXPECT_EQ(w.tabs->currentWidget(), w.tsSettings);
    // An unknown page name leaves the current page as it was, but the text still goes to the
    // cache, as the next check shows.
    w.sync.ControlValue_set(QStringLiteral("pcTaskInfo.ACTIVEPAGE"), QStringLiteral("tsNowhere"));
    EXPECT_EQ(w.tabs->currentWidget(), w.tsSettings);
    EXPECT_EQ(w.sync.CachedValue(QStringLiteral("PCTASKINFO.ACTIVEPAGE")),
              QStringLiteral("tsNowhere"));

    // A control that is not registered: only the cache.
    w.sync.ControlValue_set(QStringLiteral("lblGone.Caption"), QStringLiteral("x"));
    EXPECT_EQ(w.sync.ControlValue_get(QStringLiteral("lblGone.Caption")), QStringLiteral("x"));
    // Text that fits no type changes nothing and breaks nothing.
    w.sync.ControlValue_set(QStringLiteral("spnCount.Value"), QStringLiteral("many"));
    // The spin box keeps its starting value of 0, since "many" is not a number.
    EXPECT_EQ(w.spin->value(), 0);
    // An item without a dot names no property and reads as empty.
    EXPECT_EQ(w.sync.ControlValue_get(QStringLiteral("noDot")), QString());
}

TEST(ControlSync, DesignerDefaultNames_RecognisedByClass) {
    const struct {
        const char* name;
        const char* cls;
        bool isDefault;
    } rows[] = {
        {"Label3", "QLabel", true},       {"label12", "QLabel", true},
        {"lblLabel3", "QLabel", false},   {"Label0", "QLabel", false},
        {"Label", "QLabel", false},       {"Label3x", "QLabel", false},
        {"GroupBox1", "QGroupBox", true}, {"UlmexETimer1", "TUlmexETimer", true},
        {"Panel12", "QLabel", false},
    };
    // The rule the rows show: the class name without its leading Q or T, in any case, followed by
    // a number, so label12 passes. A prefix such as lbl, a missing number, a trailing letter, the
    // number 0, or the name of another class all fail.
    for (const auto& r : rows)
        EXPECT_EQ(TControlSync::DefaultComponentName_b(QString::fromLatin1(r.name),
                                                       QString::fromLatin1(r.cls)),
                  r.isDefault)
            << r.name;
}

TEST(ControlSync, ListViewData_CaptionsAndSubItemsCleaned) {
    // Items are joined with ^, and an item's caption and sub-items with ~. Both signs are taken
    // out of the texts, so Front^Desk becomes FrontDesk and FD1~ becomes FD1. The item whose only
    // text is empty leaves nothing, not even a separator.
    EXPECT_EQ(ListViewData_str(
                  {{QStringLiteral("Front^Desk"), QStringLiteral("FD1~"), QStringLiteral("3")},
                   {QString()},
                   {QStringLiteral("Lobby")}}),
              QStringLiteral("FrontDesk~FD1~3^Lobby"));
    EXPECT_EQ(ListViewData_str({}), QString());
}

// The service's window and the GUI's window, joined by a link on loopback.
class MirrorTest : public ::testing::Test {
protected:
    // The end constructed with false listens on a socket in the temporary folder, and the one with
    // true attaches to it. The GUI end's handler records each message as one line: the class name,
    // a space, the three name fields run together, an equals sign and the value. Control values
    // are also applied to the GUI window.
    void SetUp() override {
        IPC_RegisterAllClasses();
        service = std::make_unique<TInterProcessComm>(false, TInterProcessComm::TSessionClosed{},
                                                      TInterProcessComm::TOnMessage{});
        gui = std::make_unique<TInterProcessComm>(
            true, TInterProcessComm::TSessionClosed{}, [this](TIPC_BaseMessage& m) {
                received << m.ClassName() + u' ' + m.Str(QStringLiteral("strControlAndProperty")) +
                                m.Str(QStringLiteral("strListViewName")) +
                                m.Str(QStringLiteral("strComponentName")) + u'=' +
                                m.Str(QStringLiteral("strValue"));
                if (m.ClassName() == QStringLiteral("TControlSync_ControlValue_IPC"))
                    guiWindow.sync.ControlValue_set(m.Str(QStringLiteral("strControlAndProperty")),
                                                    m.Str(QStringLiteral("strValue")));
            });
        ASSERT_TRUE(m_folder.isValid());
        const QString path = m_folder.filePath(QStringLiteral("vrq-link"));
        QString error;
        // The listener must exist before the GUI end connects to its path.
        ASSERT_TRUE(service->Connect(path, &error)) << error.toStdString();
        ASSERT_TRUE(gui->Connect(path, &error)) << error.toStdString();
        // Waits until the listening end has seen the GUI end, before any message is sent.
        ASSERT_TRUE(PumpEventsUntil([this] { return service->Connected(); }, 5000));
        serviceWindow.sync.SetLink(service.get());
        serviceWindow.sync.AddExclusion(QStringLiteral("frmMain"));
        // The list box's contents and index travel under fClientListBox, while its flags keep its
        // own name.
        serviceWindow.sync.AddAlias(QStringLiteral("ClientListBox"),
                                    QStringLiteral("fClientListBox"), serviceWindow.list);
        // The GUI window only applies what arrives and sends nothing back.
        guiWindow.sync.SetSendEnabled(false);
    }
    // Pumps events for up to five seconds until the exact line has been recorded.
    bool Got(const QString& line) {
        return PumpEventsUntil([&] { return received.contains(line); }, 5000);
    }
    // Declared first, so the socket's folder outlives both links. The links are declared after the
    // windows, so they are destroyed first and the GUI handler cannot reach a destroyed window.
    QTemporaryDir m_folder;
    Window serviceWindow;
    Window guiWindow;
    std::unique_ptr<TInterProcessComm> service;
    std::unique_ptr<TInterProcessComm> gui;
    QStringList received;
};

TEST_F(MirrorTest, ChangesAtTheService_ShowInTheGUIExceptExcludedOnes) {
    serviceWindow.sync.ControlValue_set(QStringLiteral("lblStarted.Caption"),
                                        QStringLiteral("Deaf"));
    serviceWindow.sync.ControlValue_set(QStringLiteral("frmMain.Caption"),
                                        QStringLiteral("Vorqen"));
    // The exclusion covers this one item: the Enabled change stays in the service window, while
    // Checked on the same control still travels.
    serviceWindow.sync.AddItemExclusion(QStringLiteral("chkAutoLogonCheck.Enabled"));
    // setBool sends its value as True or False, as the awaited line shows.
    serviceWindow.sync.ControlValue_setBool(QStringLiteral("chkAutoLogonCheck.Enabled"), false);
    serviceWindow.sync.ControlValue_setBool(QStringLiteral("chkAutoLogonCheck.Checked"), true);
    // The Checked change is the last one made, so it is awaited before the earlier results are
    // checked.
    ASSERT_TRUE(
        Got(QStringLiteral("TControlSync_ControlValue_IPC chkAutoLogonCheck.Checked=True")));
    EXPECT_EQ(guiWindow.lbl->text(), QStringLiteral("Deaf"));
    EXPECT_TRUE(guiWindow.chk->isChecked());
    EXPECT_FALSE(received.join(u'\n').contains(QStringLiteral("frmMain.Caption")));
    EXPECT_TRUE(guiWindow.chk->isEnabled()) << "an excluded property stays in its window";

    // With sending off (the GUI's own changes) nothing travels.
    serviceWindow.sync.SetSendEnabled(false);
    serviceWindow.sync.ControlValue_set(QStringLiteral("lblStarted.Caption"), QStringLiteral("x"));
    // The predicate is never true, so this is a fixed 200 ms wait that gives a stray message time
    // to arrive.
    PumpEventsUntil([] { return false; }, 200);
    EXPECT_EQ(guiWindow.lbl->text(), QStringLiteral("Deaf"));
}

TEST_F(MirrorTest, InitializeControls_PushesTheWholeWindowAndSkipsDefaultNames) {
    serviceWindow.sync.SetSendEnabled(true);
    // These changes are made straight on the widgets, not through the controller, so only
    // InitializeControls can carry them to the GUI.
    serviceWindow.lbl->setText(QStringLiteral("12:00"));
    serviceWindow.edit->setText(QStringLiteral("10.1.1.1"));
    serviceWindow.button->setEnabled(false);
    serviceWindow.chk->setChecked(true);
    serviceWindow.label3->setText(QStringLiteral("designer default"));
    serviceWindow.lblLabel3->setText(QStringLiteral("named"));
    serviceWindow.memo->setPlainText(QStringLiteral("a\nb"));
    ASSERT_TRUE(serviceWindow.sync.InitializeControls());
    // frmMain.Enabled=True is the last line sent, so once it arrives the whole window has been
    // pushed.
    ASSERT_TRUE(Got(QStringLiteral("TControlSync_ControlValue_IPC frmMain.Enabled=True")));
    const QString all = received.join(u'\n');
    // The window is disabled while the values come, whatever the send switch says.
    ASSERT_GE(received.size(), 2);
    EXPECT_EQ(received.at(0),
              QStringLiteral("TControlSync_ControlValue_IPC pnlSynchronizingGUI.Visible=True"));
    // frmMain is excluded, yet its Enabled flag is still sent around the push.
    EXPECT_EQ(received.at(1),
              QStringLiteral("TControlSync_ControlValue_IPC frmMain.Enabled=False"));
    EXPECT_EQ(received.last(),
              QStringLiteral("TControlSync_ControlValue_IPC frmMain.Enabled=True"));
    EXPECT_FALSE(all.contains(QStringLiteral("ScrollLeftButton"))) << "Qt's inner parts stay out";
    EXPECT_EQ(guiWindow.lbl->text(), QStringLiteral("12:00"));
    EXPECT_EQ(guiWindow.edit->text(), QStringLiteral("10.1.1.1"));
    EXPECT_FALSE(guiWindow.button->isEnabled());
    EXPECT_TRUE(guiWindow.chk->isChecked());
    EXPECT_EQ(guiWindow.lblLabel3->text(), QStringLiteral("named"));
    // Label3 matches the designer-default rule, so its text is never sent and the GUI's label
    // stays empty.
    EXPECT_TRUE(guiWindow.label3->text().isEmpty()) << "Label3 carries a designer's name";
    // The aliased list box: its list and index under the alias, its flags under its own name.
    EXPECT_TRUE(all.contains(QStringLiteral("TListViewPopulate_IPC fClientListBox=")));
    EXPECT_TRUE(all.contains(QStringLiteral("fClientListBox.ItemIndex=")));
    EXPECT_TRUE(all.contains(QStringLiteral("ClientListBox.Enabled=True")));
    EXPECT_FALSE(all.contains(QStringLiteral("fClientListBox.Enabled")));
    // The memo's text travels as a string-list message keyed by its component name, not as a
    // control value.
    EXPECT_TRUE(all.contains(QStringLiteral("TControlSync_StringList memLog=")));
    // pnlSynchronizingGUI is no control of Window, so on the GUI side it is set the way lblGone
    // was, through the cache.
    EXPECT_TRUE(all.contains(QStringLiteral("pnlSynchronizingGUI.Visible=True")));
}

} // namespace
