// The main window driven as an operator drives it: offscreen, commands and clicks through QTest,
// the operator's logon and the station rows replaced by small fakes.
#include "UlmexBitBtn.h"
#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "formClientStationEdit.h"
#include "formLogon.h"
#include "formMain.h"
#include "formMultiDBList.h"
#include "formPasswordChange.h"
#include "formUlmexMsg.h"
#include "ui/ui_test_support.h"
#include "unitClientStationEditor.h"
#include "unitLanguage.h"
#include "unitSharedSettings.h"
#include "unitVRQMain.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

// Readable failures.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// One message box as the fake box function received it: title, centred and left texts, time-out
// and buttons. The icon, default button and remaining arguments are not kept, so tests cannot
// check them.
struct TBox {
    QString title;
    QString centred;
    QString left;
    int timeOutSecs = 0;
    TUlmexButtonsType buttons = UlmexMB_OK;
};

// Every shown button caption and every header text of the window that is cut by its control,
// as "name: text (needed > room)".
QStringList CutTexts(QWidget* w) {
    QStringList cut;
    // Records a text only when the needed width is strictly greater than the room. A caption that
    // exactly fills its control passes.
    const auto note = [&](const QObject* o, const QString& text, int need, int room) {
        if (need > room)
            cut << QStringLiteral("%1: %2 (%3 > %4)")
                       .arg(o->objectName(), text)
                       .arg(need)
                       .arg(room);
    };
    // Buttons without text and buttons that would stay hidden when w is shown are skipped. Because
    // isVisibleTo is relative to w, the check does not depend on where w sits on screen.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(w) || b->text().isEmpty())
            continue;
        // Ampersands mark mnemonics and are not drawn, so they are removed before measuring. For
        // example, "&Cancel" is measured as "Cancel".
        const QString caption = QString(b->text()).remove(u'&');
        // Push buttons are measured against their style's contents rectangle rather than their
        // full width, because frame and padding take part of the width.
        if (auto* p = qobject_cast<QPushButton*>(b)) {
            QStyleOptionButton o;
            o.initFrom(p);
            int need = p->fontMetrics().horizontalAdvance(caption);
            // A bitmap button's glyph adds one glyph cell plus the spacing. The cell is the pixmap
            // width in device-independent pixels divided by NumGlyphs, with at least 1 as divisor.
            // For example, a 64-pixel strip at ratio 2 holding 2 glyphs adds 16 plus Spacing.
            if (auto* bb = qobject_cast<TUlmexBitBtn*>(p); bb && !bb->Glyph().isNull()) {
                const QPixmap g = bb->Glyph();
                need += int(g.width() / g.devicePixelRatio()) / qMax(1, bb->NumGlyphs()) +
                        bb->Spacing();
            }
            // The room is the width of the style's contents rectangle, computed from an option
            // filled from the button itself.
            note(p, caption, need,
                 p->style()->subElementRect(QStyle::SE_PushButtonContents, &o, p).width());
        } else {
            // Other buttons, such as check boxes and radio buttons, compare their size-hint width
            // with their actual width.
            note(b, caption, b->sizeHint().width(), b->width());
        }
    }
    for (QHeaderView* h : w->findChildren<QHeaderView*>()) {
        // Only horizontal headers with a model carry column captions. Vertical headers and headers
        // without a model are skipped.
        if (h->orientation() != Qt::Horizontal || !h->model())
            continue;
        // The header margin lies on both sides of a caption, hence the factor of two.
        const int margins = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i))
                continue;
            const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
            // Header captions are reported under the header's parent widget, so the message names
            // the grid and not the header.
            note(h->parentWidget(), text, QFontMetrics(h->font()).horizontalAdvance(text) + margins,
                 h->sectionSize(i));
        }
    }
    return cut;
}

// Each test gets a fresh main window in a temporary application folder. Message boxes, the
// operator's logon and station deletion are routed into lambdas that write into the fields below,
// so tests read results from plain fields instead of dialogs or a database.
class MainWindowTest : public ::testing::Test {
protected:
    // Used as the application path and for the trace. QTemporaryDir removes it when the fixture is
    // destroyed.
    QTemporaryDir work;
    // Tests read the traced lines back through Text().
    TDebugFolder debug;
    std::unique_ptr<TfrmMain> window;
    // The fake logon: who is logged on, and who the logon window logs on next.
    int userID = 0;
    bool admin = false;
    int nextUser = 0;
    bool nextAdmin = false;
    // Returned for non-administrators only; an administrator always gets 99 from the fake.
    int vrqAuthorization = 1;
    // Counts every call to the fake LogOff, even when nobody was logged on.
    int logOffs = 0;
    // Boxes shown, and the answer each gets.
    QList<TBox> boxes;
    // Returned by every fake box. The tests use 1 for OK or Yes and -1 for Cancel or No.
    int answer = 1;
    // Deletions requested of the fake station services, as "station id/machine" or "machine id",
    // in call order.
    QStringList deleted;

    // The application path and the trace are set before the window exists, and the box override is
    // installed before FormCreate, so a box raised during creation is recorded rather than shown.
    // The operator and station fakes are assigned after FormCreate, so only calls made after
    // set-up reach them.
    void SetUp() override {
        SetAppPath(work.path());
        TraceInit(work.filePath(QStringLiteral("Halvex_VRQ")), {});
        // Only the title, texts, time-out and buttons are recorded. The answer field is read at
        // call time, so a test may change it between clicks.
        g_UlmexMsgBox_Override.fn = [this](const QString& title, const QString& centred,
                                           const QString& left, bool, int timeOut, TUlmexIconType,
                                           TUlmexDefaultButtonType, TUlmexButtonsType buttons,
                                           void*) {
            boxes.append({title, centred, left, timeOut, buttons});
            return answer;
        };
        // FormCreate is called on the created window with true and an empty second argument; the
        // tests then reach its rule objects through Rules().
        window = std::make_unique<TfrmMain>();
        window->FormCreate(true, {});
        TOperatorServices& op = window->Rules().Operator;
        op.CurrentUserID = [this] { return userID; };
        op.IsAdministrator = [this] { return admin; };
        op.LoggedOnName = [] { return QStringLiteral("Ada Lovelace"); };
        // The logon succeeds only when nextUser is non-zero. With nextUser 0, userID becomes 0 and
        // false is returned.
        op.RunLogonWindow = [this] {
            userID = nextUser;
            admin = nextAdmin;
            return userID != 0;
        };
        // Administrators get 99 whatever vrqAuthorization holds, so setting vrqAuthorization to 0
        // refuses only non-administrators.
        op.VRQAuthorization = [this] { return admin ? 99 : vrqAuthorization; };
        // Clears both user and administrator flag and counts the call, so a test can tell that a
        // log-off happened.
        op.LogOff = [this] {
            userID = 0;
            admin = false;
            ++logOffs;
        };
        TStationRowServices& st = window->Rules().Stations;
        st.DeleteLocalStation = [this](const QString& id, int machine) {
            deleted << QStringLiteral("station %1/%2").arg(id).arg(machine);
        };
        st.DeleteMachine = [this](int machine) {
            deleted << QStringLiteral("machine %1").arg(machine);
        };
    }

    // The window is destroyed before the box override is cleared, so a box raised while it closes
    // still reaches the fake. The clock, language and application path are then reset so the next
    // test starts from the same state.
    void TearDown() override {
        window.reset();
        g_UlmexMsgBox_Override.fn = nullptr;
        SetUlmexClock({});
        ApplyLanguage_b(-1);
        SetAppPath(QString());
    }

    // Logon() toggles: with someone logged on it logs off, as the logon test shows. This helper
    // therefore expects nobody to be logged on, and the assertion catches a logon the window
    // refused.
    void LogOnAs(int user, bool administrator) {
        nextUser = user;
        nextAdmin = administrator;
        window->Logon();
        ASSERT_EQ(userID, user);
    }

    // Searches every descendant of the window by object name and returns null when none matches.
    template <class T> T* Find(const char* name) const {
        return window->findChild<T*>(QLatin1String(name));
    }
    QString LogonText() const { return Find<QLabel>("stxtLogon")->text(); }

    // One name list covers the idle timer, menu actions and widgets. The timer counts as enabled
    // while it runs, an action by its enabled flag, and anything else by its widget. A name
    // matching neither an action nor a widget is not handled.
    bool Enabled(const QString& name) const {
        if (name == QStringLiteral("UlmexETimer1"))
            return window->UlmexETimer1->isActive();
        if (auto* a = window->findChild<QAction*>(name))
            return a->isEnabled();
        return window->findChild<QWidget*>(name)->isEnabled();
    }

    // Two rows in each grid; the second system row is a computer running the server (type 0).
    void FillGrids() {
        // setItem ignores cells outside the column count. The headers, later counted as five and
        // six columns, are therefore set before any row is filled.
        window->SetGridHeaders();
        // One local row, ST01, whose fifth cell is left empty.
        QTableWidget* local = window->ThisStationGrid();
        local->setRowCount(1);
        const QStringList l = {QStringLiteral("ST01"), QStringLiteral("1"), QStringLiteral("9600"),
                               QStringLiteral("9600"), QString()};
        for (int c = 0; c < l.size(); ++c)
            local->setItem(0, c, new QTableWidgetItem(l[c]));
        // Row 0 has type 1 and machine 12 with station NE01. Row 1 has type 0 and machine 3. The
        // edit and delete tests rely on this order.
        QTableWidget* all = window->AllClientMachinesGrid();
        all->setRowCount(2);
        const QStringList rows[] = {
            {"NE01", "ENC-LOBBY", "1", "10.0.0.7", "1", "12"},
            {"ST01", "FRONTDESK", "1", "10.0.0.2", "0", "3"},
        };
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                all->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    }

    // Captions in column order, read from the header items that SetGridHeaders puts in each
    // column.
    QStringList Headers(QTableWidget* grid) const {
        QStringList out;
        for (int c = 0; c < grid->columnCount(); ++c)
            out << grid->horizontalHeaderItem(c)->text();
        return out;
    }
};

// The fake's state is set directly and only SetControlStates is called, without Logon, so only the
// mapping from logon state to controls is tested.
TEST_F(MainWindowTest, ControlStatesFollowTheLogon) {
    const struct {
        const char* name;
        int user;
        bool admin;
        bool operatorControls;
        bool logoffAllVisible;
        const char* menu;
        const char* label;
    } cases[] = {
        {"nobody", 0, false, false, false, "&Log on", "Must Logon"},
        {"operator", 5, false, true, false, "&Log off", "Ada Lovelace is logged on"},
        {"administrator", 1, true, true, true, "&Log off", "Ada Lovelace is logged on"},
    };
    // The cases run in sequence on one window, so each case also checks that the controls change
    // back from the previous one.
    for (const auto& c : cases) {
        userID = c.user;
        admin = c.admin;
        window->SetControlStates();
        for (const QString& name : TMainWindowRules::OperatorControlNames())
            EXPECT_EQ(Enabled(name), c.operatorControls) << c.name << ": " << name.toStdString();
        // The log-off-all button is checked by its own hidden flag, not by being on screen,
        // because the window is never shown here.
        EXPECT_EQ(!Find<QWidget>("btnLogoffAll")->isHidden(), c.logoffAllVisible) << c.name;
        EXPECT_EQ(Find<QAction>("mnuFileLogon")->text(), QLatin1String(c.menu)) << c.name;
        EXPECT_EQ(LogonText(), QLatin1String(c.label)) << c.name;
    }
}

TEST_F(MainWindowTest, LogonCommandLogsOnAndOffAndRefusesWithout601) {
    // Operator 5 with authorisation 1 logs on without any box.
    LogOnAs(5, false);
    EXPECT_TRUE(Enabled(QStringLiteral("mnuFileExit")));
    EXPECT_TRUE(boxes.isEmpty());
    // Chosen again it logs the operator off.
    window->Logon();
    // The second Logon() takes the log-off branch: userID returns to 0 and the operator controls
    // are disabled again.
    EXPECT_EQ(userID, 0);
    EXPECT_FALSE(Enabled(QStringLiteral("mnuFileExit")));
    EXPECT_EQ(LogonText(), QStringLiteral("Must Logon"));

    // A user without authorisation 601 is told so and left logged off.
    vrqAuthorization = 0;
    // The fake logon succeeds as user 8, but the window refuses because the authorisation is 0. It
    // shows exactly one box and leaves the operator logged off.
    nextUser = 8;
    window->Logon();
    EXPECT_EQ(userID, 0);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QString());
    EXPECT_EQ(boxes[0].centred,
              QStringLiteral("VRQ\r\nYou are not authorized to log into this application!"));
    // The refusal box is expected with a time-out value of 20000.
    EXPECT_EQ(boxes[0].timeOutSecs, 20000);
    EXPECT_FALSE(Enabled(QStringLiteral("BitBtnAdd")));
    // A refused logon does not leave periodic work switched off.
    EXPECT_TRUE(window->VRQMain()->PeriodicWorkEnabled());
}

TEST_F(MainWindowTest, MinimizeLogsOffAndShowingAgainSaysMustLogon) {
    // With a notification area the window hides to its icon; without one it stays in the
    // task bar, minimised, so that it can be brought back.
    for (const bool tray : {true, false}) {
        // Labels every failure with the round it happened in.
        SCOPED_TRACE(tray ? "notification area" : "no notification area");
        // Replaces the window's check for a notification area, so both branches can be tested on
        // one machine.
        window->TrayAvailable = [tray] { return tray; };
        window->showNormal();
        LogOnAs(5, false);
        // Reset after logging on, so the count covers only the minimise.
        logOffs = 0;
        Find<QAction>("mnuFileMinimize")->trigger();
        // With a tray the window hides (not visible, not minimised). Without one it stays visible
        // and minimised.
        EXPECT_EQ(window->isVisible(), !tray);
        EXPECT_EQ(window->isMinimized(), !tray);
        EXPECT_EQ(userID, 0);
        EXPECT_EQ(logOffs, 1);
        EXPECT_FALSE(window->UlmexETimer1->isActive());
        // Showing the window again must present the logged-off state, with the station controls
        // disabled.
        window->showNormal();
        EXPECT_EQ(LogonText(), QStringLiteral("Must Logon"));
        EXPECT_FALSE(Find<QWidget>("DisconnectAllButton")->isEnabled());
    }
    // The two rounds run on one window and one trace, and the note is expected exactly once.
    EXPECT_EQ(debug.Text().count(QStringLiteral("No notification area")), 1);
}

TEST_F(MainWindowTest, OperatorIsLoggedOffAfter120SecondsWithoutInput) {
    // Above the wall clock, so that input noted by earlier tests lies in the past.
    int64_t now = QDateTime::currentMSecsSinceEpoch() + 10'000'000;
    // The window's clock reads now by reference, so advancing now moves time without waiting.
    SetUlmexClock([&now] { return now; });
    LogOnAs(5, false);
    ASSERT_TRUE(window->UlmexETimer1->isActive());
    // The idle period is 120 seconds.
    EXPECT_EQ(window->UlmexETimer1->SnoozeSecs(), 120);

    // Timeline from logon at T: the tick at T+119 s keeps the operator. Input at T+119 s restarts
    // the period. The tick at T+219 s is 100 s after the input and keeps the operator. The tick at
    // T+240 s is 121 s after the input and logs off.
    now += 119'000;
    // Ticks are called directly, not left to the running timer, so the test controls exactly when
    // the check happens.
    window->UlmexETimer1Timer();
    EXPECT_EQ(userID, 5) << "119 s are not enough";
    NoteUserInput(); // any key or mouse input starts the period again
    now += 100'000;
    window->UlmexETimer1Timer();
    EXPECT_EQ(userID, 5) << "100 s after the last input";
    now += 21'000;
    window->UlmexETimer1Timer();
    // The log-off also stops the timer and disables the operator controls.
    EXPECT_EQ(userID, 0);
    EXPECT_FALSE(window->UlmexETimer1->isActive());
    EXPECT_EQ(LogonText(), QStringLiteral("Must Logon"));
    EXPECT_FALSE(Enabled(QStringLiteral("btnSystemDelete")));
}

// The idle timer is tied to periodic work, not only to the logon: switching work off stops it and
// switching it on starts it again.
TEST_F(MainWindowTest, IdleTimerRunsOnlyWithPeriodicWork) {
    LogOnAs(5, false);
    // The operator stays logged on throughout; only the periodic-work switch changes.
    window->VRQMain()->EnablePeriodicWork(false);
    EXPECT_FALSE(window->UlmexETimer1->isActive());
    window->VRQMain()->EnablePeriodicWork(true);
    EXPECT_TRUE(window->UlmexETimer1->isActive());
}

// A controller listening on loopback with one station connected.
class MainWindowExitTest : public MainWindowTest {
protected:
    // Client end of the one connection. Its state shows whether the server closed the connection.
    QTcpSocket station;

    // Builds on the base fixture and adds a listening server with one connected client, a
    // process-started stamp and an administrator logon, so that Exit is enabled.
    void SetUp() override {
        MainWindowTest::SetUp();
        TVRQMain* vrq = window->VRQMain();
        // Port 0 lets the system choose a free port, which is read back through ServerPort().
        ASSERT_TRUE(vrq->Listen(QHostAddress::LocalHost, 0));
        station.connectToHost(QHostAddress::LocalHost, vrq->ServerPort());
        // Waits up to five seconds until the server has accepted the station, so every test starts
        // with exactly one connection.
        ASSERT_TRUE(WaitFor([vrq] { return vrq->ConnectionList().size() == 1; }, 5000));
        // Writes the stamp that a completed close sequence is expected to clear and that Cancel
        // must leave in place.
        ProcessStarted_Set_str(QStringLiteral("APPLICATIONVRQ"), false);
        window->show();
        // Logged on as an administrator; the frame-close test logs this user off to disable Exit.
        LogOnAs(1, true);
    }
    // Reads the stamp from the Process_Started section of the ini, or an empty string when there
    // is none.
    QString ProcessStarted() const {
        return HalvexIni().ReadString(QStringLiteral("Process_Started"),
                                      QStringLiteral("APPLICATIONVRQ"), QString());
    }
};

TEST_F(MainWindowExitTest, ExitOkClosesAfterDisconnectingAllStations) {
    // Counts FormClosed signals, which are emitted only when the close sequence runs.
    QSignalSpy closed(window.get(), &TfrmMain::FormClosed);
    answer = 1;
    Find<QAction>("mnuFileExit")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].centred.startsWith(
        QStringLiteral("IF YOU EXIT AND CLOSE THE PROGRAM, NO COMMUNICATIONS\r\nWITH THE")));
    EXPECT_EQ(boxes[0].buttons, UlmexMB_OKCancel);
    // Box, close, log-off and disconnect are all done by the time trigger() returns. Only the
    // client noticing the disconnect needs the event loop, hence the wait below.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->VRQMain()->ConnectionList().isEmpty());
    // The station sees the connection closed by the server.
    EXPECT_TRUE(
        WaitFor([this] { return station.state() == QAbstractSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(userID, 0) << "the close sequence logs the operator off";
    // The close sequence removes the stamp and traces that it was not a termination.
    EXPECT_EQ(ProcessStarted(), QString());
    EXPECT_TRUE(debug.Text().contains(QStringLiteral("CloseVRQ Terminate = False")));
}

TEST_F(MainWindowExitTest, ExitCancelLeavesEverythingRunning) {
    QSignalSpy closed(window.get(), &TfrmMain::FormClosed);
    // With Cancel, no part of the close sequence may have run.
    answer = -1;
    Find<QAction>("mnuFileExit")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->VRQMain()->ConnectionList().size(), 1);
    // The connection stays open on both ends.
    EXPECT_EQ(station.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(window->VRQMain()->PeriodicWorkEnabled());
    EXPECT_EQ(userID, 1);
    EXPECT_FALSE(ProcessStarted().isEmpty());
}

TEST_F(MainWindowExitTest, TheWindowsServerAsksTheStoppingQuestionWhateverGUIStopServiceSays) {
    // GUIStopService chooses the text only for a window attached to a separate service; the
    // server's own window always stops the server, and says so.
    HalvexIni().WriteString(QStringLiteral("Misc"), QStringLiteral("GUIStopService"),
                            QStringLiteral("False"));
    // Even with GUIStopService set to False, the server's own window still asks the stopping
    // question and stops the server on OK.
    QSignalSpy closed(window.get(), &TfrmMain::FormClosed);
    answer = 1;
    Find<QAction>("mnuFileExit")->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].centred.startsWith(QStringLiteral("IF YOU EXIT AND CLOSE THE PROGRAM")))
        << boxes[0].centred.toStdString();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(window->VRQMain()->ConnectionList().isEmpty());

    // Of the three combinations checked, ExitStopsServer is false only for true, false.
    // ExitQuestion_str(false) gives the text for closing the window only.
    EXPECT_TRUE(TMainWindowRules::ExitStopsServer(false, false));
    EXPECT_TRUE(TMainWindowRules::ExitStopsServer(true, true));
    EXPECT_FALSE(TMainWindowRules::ExitStopsServer(true, false));
    EXPECT_TRUE(TMainWindowRules::ExitQuestion_str(false).startsWith(
        QStringLiteral("YOU ARE CLOSING THIS WINDOW ONLY.")));
}

TEST_F(MainWindowExitTest, ClosingByTheFrameAsksExitsQuestion) {
    QSignalSpy closed(window.get(), &TfrmMain::FormClosed);
    // Cancel: everything goes on.
    answer = -1;
    // Closing by the frame raises the same exit question as the menu command.
    window->close();
    // The question is waited for, so it may be raised after close() returns rather than inside it.
    ASSERT_TRUE(WaitFor([this] { return boxes.size() == 1; }, 5000));
    EXPECT_TRUE(boxes[0].centred.startsWith(QStringLiteral("IF YOU EXIT AND CLOSE THE PROGRAM")));
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->VRQMain()->ConnectionList().size(), 1);
    EXPECT_EQ(userID, 1);
    EXPECT_TRUE(window->VRQMain()->PeriodicWorkEnabled());
    EXPECT_FALSE(ProcessStarted().isEmpty());
    // OK: the close sequence.
    answer = 1;
    window->close();
    // On OK the close sequence runs in the same way, and the second box is the only new one.
    ASSERT_TRUE(WaitFor([&closed] { return closed.count() == 1; }, 5000));
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->VRQMain()->ConnectionList().isEmpty());
    EXPECT_EQ(ProcessStarted(), QString()) << "the start stamp is not left behind";
    EXPECT_EQ(userID, 0);
}

TEST_F(MainWindowExitTest, ClosingByTheFrameDoesNothingWhileExitIsDisabled) {
    QSignalSpy closed(window.get(), &TfrmMain::FormClosed);
    window->Logon(); // logs the administrator off: Exit is disabled
    ASSERT_FALSE(Enabled(QStringLiteral("mnuFileExit")));
    // Both close() and Alt+F4 are tried while Exit is disabled. Neither may raise a box or close
    // the window.
    window->close();
    QTest::keyClick(window.get(), Qt::Key_F4, Qt::AltModifier);
    QCoreApplication::processEvents(); // a queued Exit would run here
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->VRQMain()->ConnectionList().size(), 1);
    EXPECT_EQ(station.state(), QAbstractSocket::ConnectedState);
}

TEST_F(MainWindowExitTest, TerminationClosesInOrderWithoutAsking) {
    QSignalSpy closed(window.get(), &TfrmMain::FormClosed);
    // CloseInOrder runs the close sequence without any box: it disconnects, removes the stamp and
    // logs off.
    window->CloseInOrder();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(window->VRQMain()->ConnectionList().isEmpty());
    EXPECT_EQ(ProcessStarted(), QString());
    EXPECT_EQ(userID, 0);
}

TEST_F(MainWindowTest, ChangePasswordIsForTheLoggedOnOperator) {
    int opened = 0;
    bool periodicWorkWhileOpen = true;
    // The fake records whether periodic work was running while the dialog was open.
    window->Rules().Operator.ChangePassword = [&] {
        ++opened;
        periodicWorkWhileOpen = window->VRQMain()->PeriodicWorkEnabled();
    };
    auto* action = Find<QAction>("mnuFileChangePassword");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(Find<QMenu>("mnuFile")->actions().contains(action));
    EXPECT_FALSE(action->isEnabled());
    // Called directly with nobody logged on, the command must not open the dialog, even though the
    // action is disabled only in the menu.
    window->ChangePassword();
    EXPECT_EQ(opened, 0) << "nobody logged on";

    LogOnAs(5, false);
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(opened, 1);
    // Periodic work is off while the dialog runs and on again afterwards.
    EXPECT_FALSE(periodicWorkWhileOpen);
    EXPECT_TRUE(window->VRQMain()->PeriodicWorkEnabled());
    EXPECT_EQ(userID, 5) << "the operator stays logged on";
}

TEST_F(MainWindowTest, LanguageSwitchSetsEveryGridHeaderAgain) {
    // Needs the translation files; the failure message shows the folder that was searched.
    ASSERT_TRUE(TranslationsAvailable_b()) << TranslationsFolder_str().toStdString();
    FillGrids();
    LogOnAs(5, false);
    const QStringList english[] = {Headers(window->ThisStationGrid()),
                                   Headers(window->AllClientMachinesGrid())};
    ASSERT_EQ(english[0].size(), 5);
    ASSERT_EQ(english[1].size(), 6);

    // The fake dialog writes the chosen ID through the reference and returns true, as if the user
    // had accepted.
    window->LanguageDialog = [](int& langID) {
        langID = 1031;
        return true;
    };
    Find<QAction>("mnuSwitchLanguage")->trigger();
    EXPECT_EQ(
        Headers(window->ThisStationGrid()),
        QStringList({"Stations-ID", "Anschluss", "Kodierer-Baud", "LPI-Baud", "Treibername"}));
    EXPECT_EQ(Headers(window->AllClientMachinesGrid()),
              QStringList({"Stations-ID", "Rechnername", "Anschluss", "IP-Adresse", "Typ", "Nr."}));
    EXPECT_EQ(LogonText(), QStringLiteral("Ada Lovelace ist angemeldet"));
    EXPECT_EQ(Find<QAction>("mnuFileLogon")->text(), QStringLiteral("&Abmelden"));
    EXPECT_EQ(Find<QPushButton>("BitBtnRefresh")->text(), QStringLiteral("Aktualisieren"));
    EXPECT_EQ(window->ThisStationGrid()->item(0, 0)->text(), QStringLiteral("ST01")) << "rows stay";
    // The new language is also stored in the ini under Misc/LangID, as checked below.
    EXPECT_EQ(g_LangID(), 1031);
    EXPECT_EQ(HalvexIni().ReadString(QStringLiteral("Misc"), QStringLiteral("LangID"), {}),
              QStringLiteral("1031"));

    window->LanguageDialog = [](int& langID) {
        langID = 1033;
        return true;
    };
    window->SwitchLanguage();
    EXPECT_EQ(Headers(window->ThisStationGrid()), english[0]);
    EXPECT_EQ(Headers(window->AllClientMachinesGrid()), english[1]);
    EXPECT_EQ(LogonText(), QStringLiteral("Ada Lovelace is logged on"));

    // A cancelled dialog changes nothing.
    window->LanguageDialog = [](int&) { return false; };
    // A false return keeps the previous language, here 1033 from the switch above.
    window->SwitchLanguage();
    EXPECT_EQ(g_LangID(), 1033);
}

TEST_F(MainWindowTest, GermanBoxButtonsShowTheirWholeCaption) {
    ASSERT_TRUE(ApplyLanguage_b(1031));
    TfrmUlmexMsg form;
    TUlmexMsgArgs args;
    // The German exit question gives the box a long text next to OK and Cancel buttons.
    args.centredText = TMainWindowRules::ExitQuestion_str(true);
    args.buttons = UlmexMB_OKCancel;
    form.SetUp(args);
    form.show(); // the layout is made at show time
    const QString caption = form.BitBtnCancel->text().remove(u'&');
    EXPECT_EQ(caption, QStringLiteral("Abbrechen"));
    const QPixmap glyph = form.BitBtnCancel->Glyph();
    // The whole glyph width is added here, without dividing by NumGlyphs as CutTexts does, so this
    // check is at least as strict as CutTexts.
    EXPECT_GT(form.BitBtnCancel->width(),
              form.BitBtnCancel->fontMetrics().horizontalAdvance(caption) +
                  int(glyph.width() / glyph.devicePixelRatio()));
    // OK must end at or before the point where Cancel starts, and Cancel must end within the form.
    EXPECT_LE(form.BitBtnOK->geometry().right(), form.BitBtnCancel->x()) << "no overlap";
    EXPECT_LE(form.BitBtnCancel->geometry().right(), form.width());
    form.hide();
}

TEST_F(MainWindowTest, GermanTextsFitTheirControlsInEveryWindow) {
    ASSERT_TRUE(ApplyLanguage_b(1031));
    // The data objects are declared before windows, so they are destroyed after the windows that
    // were built from them.
    TdmSystem sys;
    TdmClientMachineInfo machines(sys);
    TClientStationEditor editor(machines, QStringLiteral("127.0.0.1"), 0, QString(), 1);
    TPasswordChange password;
    // Each window is owned here and destroyed at the end of the test, without a parent.
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.emplace_back(new TfrmLogon(nullptr, QStringLiteral("ADMIN"), 1));
    windows.emplace_back(new TfrmPasswordChange(nullptr, password));
    windows.emplace_back(new TfrmMultiDBList(nullptr, work.filePath(QStringLiteral("halvex.ini"))));
    windows.emplace_back(new TfrmClientStationEdit(editor));
    windows.emplace_back(new TfrmInterfaceType);
    windows.emplace_back(new TfrmPrinters({QStringLiteral("Lobby")}));
    windows.emplace_back(new TfrmIP_Select(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")));
    // Each window is checked on its own while shown, then hidden before the next one.
    for (const auto& w : windows) {
        w->show(); // the layout is made at show time
        // The joined list must be empty. On failure the message lists each cut text with its
        // needed and available widths.
        EXPECT_EQ(CutTexts(w.get()).join(u'\n'), QString()) << w->objectName().toStdString();
        w->hide();
    }
    // The main window with rows in both grids, so that their headers show.
    FillGrids();
    // The headers are made visible explicitly, so CutTexts measures their captions.
    for (QTableWidget* g : {window->ThisStationGrid(), window->AllClientMachinesGrid()})
        g->horizontalHeader()->setVisible(true);
    window->show();
    EXPECT_EQ(CutTexts(window.get()).join(u'\n'), QString());
    window->hide();
}

TEST_F(MainWindowTest, GridHeadersKeepTheirFontWithARowSelected) {
    FillGrids();
    window->show();
    for (QTableWidget* g : {window->ThisStationGrid(), window->AllClientMachinesGrid()}) {
        // The second tab of pcTaskInfo is made current before each grab.
        window->findChild<QTabWidget*>(QStringLiteral("pcTaskInfo"))->setCurrentIndex(1);
        g->horizontalHeader()->setVisible(true);
        g->clearSelection();
        QCoreApplication::processEvents();
        // The header is grabbed without and then with a selected row; the two images must match
        // pixel for pixel.
        const QImage plain = g->horizontalHeader()->grab().toImage();
        g->selectRow(0);
        QCoreApplication::processEvents();
        // Events are processed before each grab so the selection has been painted.
        EXPECT_EQ(g->horizontalHeader()->grab().toImage(), plain) << g->objectName().toStdString();
    }
    window->hide();
}

TEST_F(MainWindowTest, SystemRowsOfType0AreRefused) {
    FillGrids();
    LogOnAs(5, false);
    QTableWidget* all = window->AllClientMachinesGrid();
    int editorCalls = 0;
    window->Rules().StationEditor = [&](const TStationEditorRequest&) {
        ++editorCalls;
        return TStationEditorResult{};
    };
    // Row 1 is the type-0 row. Both the edit and the delete buttons must refuse it with the same
    // box and touch neither the editor nor the delete fakes.
    all->selectRow(1);
    for (const char* button : {"btnSystemEdit", "btnSystemDelete"}) {
        boxes.clear();
        QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1) << button;
        EXPECT_EQ(boxes[0].centred,
                  QStringLiteral("This operation can only be performed on network encoders!"))
            << button;
    }
    // Neither the editor nor the delete services were reached.
    EXPECT_EQ(editorCalls, 0);
    EXPECT_TRUE(deleted.isEmpty());
}

TEST_F(MainWindowTest, DeleteButtonsAskAndTrace) {
    FillGrids();
    LogOnAs(5, false);
    window->ThisStationGrid()->selectRow(0);
    window->AllClientMachinesGrid()->selectRow(0);

    answer = -1; // No
    QTest::mouseClick(Find<QPushButton>("BitBtnDelete"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>("btnSystemDelete"), Qt::LeftButton);
    EXPECT_TRUE(deleted.isEmpty());
    // One box per click, each answered No, each asking "Delete Record?" with Yes and No buttons.
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm"));
    EXPECT_EQ(boxes[0].centred, QStringLiteral("Delete Record?"));
    EXPECT_EQ(boxes[0].buttons, UlmexMB_YesNo);

    answer = 1; // Yes
    QTest::mouseClick(Find<QPushButton>("BitBtnDelete"), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>("btnSystemDelete"), Qt::LeftButton);
    // The local row yields station ST01 with machine 0. The system row yields machine 12 from its
    // last column. Both are traced as deleted.
    EXPECT_EQ(deleted,
              QStringList({QStringLiteral("station ST01/0"), QStringLiteral("machine 12")}));
    const QString trace = debug.Text();
    EXPECT_TRUE(trace.contains(QStringLiteral("Local Station ID ST01 deleted")));
    EXPECT_TRUE(trace.contains(QStringLiteral("System Machine ID 12 deleted")));

    // A failing delete is reported, not traced as done.
    window->Rules().Stations.DeleteLocalStation = [](const QString&, int) {
        throw std::runtime_error("lock conflict");
    };
    boxes.clear();
    // The rule is called directly. It returns false and two boxes are expected, the second
    // reporting the click handler's name and the exception text.
    EXPECT_FALSE(window->Rules().DeleteLocalStation(QStringLiteral("ST09"), 0));
    ASSERT_EQ(boxes.size(), 2);
    // Only the error box is checked; its left text starts with the handler's name.
    EXPECT_TRUE(boxes[1].left.startsWith(QStringLiteral("TfrmMain.BitBtnDeleteClick:")));
    EXPECT_TRUE(boxes[1].left.contains(QStringLiteral("lock conflict")));
    EXPECT_FALSE(debug.Text().contains(QStringLiteral("Local Station ID ST09 deleted")));
}

TEST_F(MainWindowTest, StationButtonsOpenTheEditorWithTheRowAndAddress) {
    FillGrids();
    LogOnAs(5, false);
    // Spaces and a second address are typed. Only the first address, trimmed, reaches the Add
    // request.
    Find<QLineEdit>("EditIPAddress")->setText(QStringLiteral(" 10.0.0.2 , 10.0.0.3"));
    QList<TStationEditorRequest> requests;
    window->Rules().StationEditor = [&](const TStationEditorRequest& r) {
        requests << r;
        return TStationEditorResult{};
    };
    QTest::mouseClick(Find<QPushButton>("BitBtnEdit"), Qt::LeftButton);
    // Edit with no selected row does not open the editor.
    EXPECT_TRUE(requests.isEmpty()) << "no row selected";
    window->ThisStationGrid()->selectRow(0);
    window->AllClientMachinesGrid()->selectRow(0);
    for (const char* b : {"BitBtnAdd", "BitBtnEdit", "btnSystemAdd", "btnSystemEdit"})
        QTest::mouseClick(Find<QPushButton>(b), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 4);
    // In click order: local Add passes the address and no station, and local Edit passes ST01.
    // System Add passes machine 0 with type 1, and system Edit passes row 0's machine 12, type 1
    // and station NE01.
    EXPECT_EQ(requests[0].currentIPAddress, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(requests[0].stationID, QString());
    EXPECT_EQ(requests[1].stationID, QStringLiteral("ST01"));
    EXPECT_EQ(requests[2].machineID, 0);
    EXPECT_EQ(requests[2].machineType, 1);
    EXPECT_EQ(requests[3].machineID, 12);
    EXPECT_EQ(requests[3].machineType, 1);
    EXPECT_EQ(requests[3].stationID, QStringLiteral("NE01"));

    // An editor closed by its inactivity timer logs the operator off.
    window->Rules().StationEditor = [](const TStationEditorRequest&) {
        // A result whose second field is true makes the window log the operator off after the
        // editor returns.
        return TStationEditorResult{QString(), true};
    };
    QTest::mouseClick(Find<QPushButton>("BitBtnAdd"), Qt::LeftButton);
    EXPECT_EQ(userID, 0);
    EXPECT_EQ(LogonText(), QStringLiteral("Must Logon"));
}

// The database gone behind an operator's click: the failure is reported, the periodic work
// stays off until the next logon change, and the window and its server go on.
TEST_F(MainWindowTest, StationEditorFailure_ReportedAndTheServerGoesOn) {
    FillGrids();
    LogOnAs(5, false);
    window->Rules().StationEditor = [](const TStationEditorRequest&) -> TStationEditorResult {
        throw std::runtime_error("Unable to complete network request to host");
    };
    boxes.clear();
    // The editor throws from inside the click handler. The exception is caught there and reported
    // in one box.
    QTest::mouseClick(Find<QPushButton>("BitBtnAdd"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(
        boxes[0].left.contains(QStringLiteral("TfrmMain.OpenStationEditor:: An error occurred: ")))
        << boxes[0].left.toStdString();
    EXPECT_TRUE(boxes[0].left.contains(QStringLiteral("Unable to complete network request")));
    // After the failure, periodic work is left switched off.
    EXPECT_FALSE(window->VRQMain()->PeriodicWorkEnabled());

    // Any other slot that raises is caught at its boundary the same way.
    window->VRQMain()->Housekeeping.MachineID_Get = [](const QString&) -> int {
        throw std::runtime_error("database gone");
    };
    boxes.clear();
    QTest::mouseClick(Find<QPushButton>("BitBtnRefresh"), Qt::LeftButton);
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().left.contains(QStringLiteral("database gone")));
}

TEST_F(MainWindowTest, BothRefreshButtonsRefreshComputerInformationAndGrids) {
    int refreshes = 0;
    window->RefreshBrowseLists = [&refreshes] { ++refreshes; };
    // Each refresh must fill the machine ID field with 42.
    window->VRQMain()->Housekeeping.MachineID_Get = [](const QString&) { return 42; };
    for (const char* b : {"BitBtnRefresh_ComputerInformation", "BitBtnRefresh"}) {
        const int before = refreshes;
        // The field is cleared before each click, so the 42 seen afterwards must come from that
        // click.
        Find<QLineEdit>("EditMachineID")->clear();
        QTest::mouseClick(Find<QPushButton>(b), Qt::LeftButton);
        EXPECT_GT(refreshes, before) << b;
        EXPECT_EQ(Find<QLineEdit>("EditMachineID")->text(), QStringLiteral("42")) << b;
    }
}

TEST_F(MainWindowTest, ShowRequestDuringStartupDialogWaitsForStartup) {
    // The machine-wide mutex of this test lives in its own folder.
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    // Points the runtime folder at the test's temporary folder for the duration of the test.
    qputenv("XDG_RUNTIME_DIR", work.path().toUtf8());
    // Restores the previous value when the test ends, even on failure. If the variable was unset
    // or empty, it is removed instead.
    const auto restore = qScopeGuard([&runtimeDir] {
        if (runtimeDir.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtimeDir);
    });
    TVRQMain* vrq = window->VRQMain();
    bool shownDuringDialog = true;
    bool listeningDuringDialog = true;
    // Stands in for the startup dialog. It raises a show request from inside startup and records
    // whether the window was visible and listening at that moment; both must be false.
    vrq->RunStartupDialog = [&](int* code) {
        // A second copy asks this one to come forward now.
        Q_EMIT window->ActivateRequested();
        shownDuringDialog = window->isVisible();
        // Read while the dialog runs, before startup has finished.
        listeningDuringDialog = vrq->ServerWSocket()->isListening();
        *code = 0;
        return true;
    };
    // A listening port of 0 lets the system choose, so the test cannot collide with a running
    // server.
    vrq->ListeningPort = [] { return 0; };
    // FormCreate runs startup, including the fake dialog, before it returns.
    vrq->FormCreate({});
    EXPECT_FALSE(shownDuringDialog);
    EXPECT_FALSE(listeningDuringDialog);
    ASSERT_TRUE(vrq->Startup().startupFinished);
    // After startup the window title is the server's caption, and the tray tooltip repeats it.
    EXPECT_EQ(window->windowTitle(), vrq->Caption_str());
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Vorqen  (")));
    // The tray icon is found by object name like any other child.
    EXPECT_EQ(Find<QSystemTrayIcon>("kbTrayIcon1")->toolTip(), window->windowTitle());
    // Afterwards the request shows the window and the first show opens the listener.
    Q_EMIT window->ActivateRequested();
    // A request after startup shows the window, and that first show opens the listener.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(vrq->ServerWSocket()->isListening());
    window->close();
}

} // namespace
