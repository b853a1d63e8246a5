// The station editor as an operator meets it, offscreen: adding a serial station through the
// encoder type window and the editor's fields, "Advanced" with a Quil encoder on loopback, and
// the idle time-out driven by a test clock instead of two real minutes.
#include "FakeIPEncoder.h"
#include "IniFile.h"
#include "StationSiteFixture.h"
#include "UlmexETimer.h"
#include "UlmexEdit.h"
#include "formClientStationEdit.h"
#include "formIPEncoderConfig.h"
#include "unitPropertyConfigSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Acts on the next modal window of type W once it is up, from inside whatever exec() runs. A
// window that never comes fails the test, and the innermost modal window is closed.
template <class W> void OnNextModal(std::function<void(W*)> act, int timeoutMs = 15000) {
    // The poller is parented to qApp rather than to any window, so it outlives this call and keeps
    // running inside the nested event loop of whatever exec() the test is about to enter.
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, act] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (w && w->isVisible()) {
            timer->stop();
            // deleteLater rather than delete, because this runs inside the timer's own timeout
            // slot.
            timer->deleteLater();
            // A window the test leaves open by mistake ends by itself.
            QTimer::singleShot(30000, w, [w] { w->done(QDialog::Rejected); });
            // act runs inside this slot, so an OnNextModal registered within act is already
            // polling before act's button click ends the current window and the next one opens.
            act(w);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            // After recording the failure, the innermost modal window is closed so that its exec()
            // returns and the test ends instead of hanging.
            ADD_FAILURE() << "no " << W::staticMetaObject.className() << " came up";
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                open->done(QDialog::Rejected);
        }
    });
    // Polls every 20 ms; a window is seen at most about 20 ms after it becomes the active modal
    // widget.
    timer->start(20);
}

// The idle timers' clock, moved by the test; it starts at the real time so that input recorded
// earlier is not "in the future".
class TestClock {
public:
    // The installed clock reads m_now through this, so copying is deleted: a copy would leave the
    // clock reading the original object.
    TestClock() : m_now(QDateTime::currentMSecsSinceEpoch()) {
        SetUlmexClock([this] { return m_now; });
    }
    // Installs an empty function, so the clock no longer reads this object once it is gone.
    ~TestClock() { SetUlmexClock({}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    // Widens to 64 bits before multiplying into milliseconds; Advance(119) adds 119000.
    void Advance(int secs) { m_now += int64_t(secs) * 1000; }

private:
    int64_t m_now;
};

class StationEditorWindowTest : public StationSiteTest {
protected:
    void TearDown() override {
        // The serial test sets this to false; restoring it here keeps the next test from seeing
        // the legacy encoder types.
        g_PropertyConfig().bHideLegacyEncoders = true;
        // A window left behind by one test fails that test, not the next one.
        const QDeadlineTimer deadline(5000);
        // Gives deferred deletions up to 5 s to finish, polling every 20 ms.
        while (!QApplication::topLevelWidgets().isEmpty() && !deadline.hasExpired())
            QTest::qWait(20);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
};

TEST_F(StationEditorWindowTest, AddingASerialStationThroughTheWindow) {
    TBoxRecorder boxes;
    // With legacy encoders shown the type list has three entries, the third being the Halvex
    // proximity encoder.
    g_PropertyConfig().bHideLegacyEncoders = false;
    bool editorSeen = false;
    // Registered before ClientStationEdit_Open, because Open blocks in the type window's exec()
    // and only the poller can act there.
    OnNextModal<TfrmInterfaceType>([&](TfrmInterfaceType* types) {
        EXPECT_EQ(types->windowTitle(), QStringLiteral("Select The Encoder Type"));
        ASSERT_EQ(types->lstTypes->count(), 3);
        EXPECT_EQ(types->lstTypes->item(2)->text(), QStringLiteral("Halvex Proximity Encoder"));
        // Row 0 is the serial type; the stored row below has lngInterfaceType 1.
        types->lstTypes->setCurrentRow(0);
        OnNextModal<TfrmClientStationEdit>([&](TfrmClientStationEdit* w) {
            editorSeen = true;
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Client Station - Add Mode"));
            EXPECT_EQ(w->editComputerName->text(), QStringLiteral("SRV1"));
            EXPECT_TRUE(w->UlmexEditPort->isVisibleTo(w));
            EXPECT_TRUE(w->cbEncoderBaud->isVisibleTo(w));
            EXPECT_TRUE(w->chkUSBPort->isVisibleTo(w));
            EXPECT_FALSE(w->UlmexEditDriverName->isVisibleTo(w));
            EXPECT_FALSE(w->gbTCPIPType->isVisibleTo(w));

            // Typed in lower case, the station ID field shows it in upper case.
            QTest::keyClicks(w->UlmexEditStationID, QStringLiteral("fd2"));
            EXPECT_EQ(w->UlmexEditStationID->text(), QStringLiteral("FD2"));
            // The x is dropped, leaving 1, and port 1 on SRV1 is already taken at this site, so OK
            // is refused.
            QTest::keyClicks(w->UlmexEditPort, QStringLiteral("1x"));
            EXPECT_EQ(w->UlmexEditPort->text(), QStringLiteral("1")) << "the port takes digits";
            w->btnOK->click();
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].left, QStringLiteral("Port Number 1 is already used\r\n"));
            EXPECT_TRUE(w->isVisible()) << "a refusal keeps the window open";

            // Clearing first matters: keyClicks appends, so typing 3 onto 1 would give 13.
            w->UlmexEditPort->clear();
            QTest::keyClicks(w->UlmexEditPort, QStringLiteral("3"));
            w->cbEncoderBaud->setCurrentText(QStringLiteral("9600"));
            // The checked USB box is stored as -1 in bUSB_Port.
            w->chkUSBPort->click();
            w->btnOK->click();
        });
        types->btnOK->click();
    });
    const TStationEditOutcome out =
        ClientStationEdit_Open(nullptr, dm, QStringLiteral("10.0.0.5"), srv1, QString(), 0);
    ASSERT_TRUE(editorSeen);
    EXPECT_TRUE(out.accepted) << boxes.All().toStdString();
    EXPECT_FALSE(out.idleClosed);
    EXPECT_EQ(out.strStationID, QStringLiteral("FD2"));
    EXPECT_EQ(out.lngPort, 3);
    const TRowSet r = station(QStringLiteral("FD2"));
    ASSERT_EQ(r.RowCount(), 1);
    EXPECT_EQ(r.Str(0, QStringLiteral("strName")), QStringLiteral("SRV1"));
    EXPECT_EQ(r.Int(0, QStringLiteral("lngPort")), 3);
    EXPECT_EQ(r.Int(0, QStringLiteral("lngEncoder_Baud")), 9600);
    // The test never touches the LPI baud, so 19200 is the value an added serial station gets on
    // its own.
    EXPECT_EQ(r.Int(0, QStringLiteral("lngLPI_Baud")), 19200);
    EXPECT_EQ(r.Int(0, QStringLiteral("lngInterfaceType")), 1);
    EXPECT_EQ(r.Int(0, QStringLiteral("bUSB_Port")), -1);
}

TEST_F(StationEditorWindowTest, AdvancedConfiguresAQuilEncoderAndNamesTheMachineByItsMAC) {
    TBoxRecorder boxes;
    // The discovery of this test stays on loopback: its "broadcast" goes to 127.0.0.1.
    QTemporaryDir work;
    // halvex.ini is read from the application path, so the settings below only take effect with it
    // set to the temporary directory.
    SetAppPath(work.path() + u'/');
    const quint16 listenPort = FreeUdpPort();
    ASSERT_GT(listenPort, 0);
    FakeEncoder fake(listenPort);
    // The fake answers discovery with this line and answers the configure command with
    // configReply.
    fake.iam = {"IAM*01-0A-22-33-44-55*0.0.0.0*0.0.0.0*0*QUILEN 2.1"};
    fake.configReply = "ACK*01-0A-22-33-44-55*10.0.0.88*";
    TIniFile ini(work.filePath(QStringLiteral("halvex.ini")));
    ini.WriteString(QStringLiteral("IPEncoder"), QStringLiteral("BroadcastAddress"),
                    QStringLiteral("127.0.0.1"));
    ini.WriteString(QStringLiteral("IPEncoder"), QStringLiteral("QueryPort"),
                    QString::number(fake.Port()));
    ini.WriteString(QStringLiteral("IPEncoder"), QStringLiteral("ListenPort"),
                    QString::number(listenPort));
    // Checks the ini was read back before relying on it for the loopback broadcast.
    ASSERT_EQ(IPEncoderSettings_Read().BroadcastAddress, QHostAddress(QHostAddress::LocalHost));

    bool configSeen = false;
    OnNextModal<TfrmClientStationEdit>([&](TfrmClientStationEdit* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Network Station - Add Mode"));
        // The address mask starts with the host's 10.0.0. prefix, which Advanced refuses as an
        // unfinished address.
        EXPECT_EQ(w->mskIPAddr->text(), QStringLiteral("10.0.0."));
        ASSERT_TRUE(w->btnAdvanced->isVisibleTo(w));
        w->btnAdvanced->click();
        ASSERT_EQ(boxes.shown.size(), 1) << "no window for an unfinished address";
        EXPECT_EQ(boxes.shown[0].left, QStringLiteral("Invalid Format of Encoder IP Address!"));

        w->mskIPAddr->setText(QStringLiteral("10.0.0.88"));
        QTest::keyClicks(w->UlmexEditStationID, QStringLiteral("Q7"));
        // Registered before the second Advanced click, which opens the configuration window
        // modally from inside this slot.
        OnNextModal<TfrmIPEncoderConfig>([&, w](TfrmIPEncoderConfig* cfg) {
            configSeen = true;
            EXPECT_FALSE(w->UlmexETimer1->isActive()) << "the editor's idle timer waits";
            EXPECT_FALSE(w->isEnabled());
            EXPECT_EQ(cfg->mskIPAddr->text(), QStringLiteral("10.0.0.88"));
            EXPECT_EQ(cfg->mskHostIPAddr->text(), QStringLiteral("10.0.0.5"));
            EXPECT_EQ(cfg->edtHostPort->text(), QStringLiteral("8264"));
            // Binds the exchange to loopback so discovery and the fake encoder talk on 127.0.0.1.
            cfg->Exchange().LocalAddress = QStringLiteral("127.0.0.1");
            cfg->spnWait->setValue(2);
            // Waits the 2 s set above for the fake's IAM reply; the MAC is then chosen by hand
            // before Configure.
            cfg->FindAll();
            cfg->mskMACAddr->setText(QStringLiteral("01-0A-22-33-44-55"));
            // The fake's ACK produces the accepted-command box checked after Open returns.
            cfg->Configure();
            cfg->btnClose->click();
        });
        w->btnAdvanced->click();
        EXPECT_TRUE(w->UlmexETimer1->isActive()) << "the idle timer runs again";
        EXPECT_TRUE(w->isEnabled());
        w->btnOK->click();
    });
    const TStationEditOutcome out =
        ClientStationEdit_Open(nullptr, dm, QStringLiteral("10.0.0.5"), 0, QString(), 1);
    // Reset straight after Open and before any ASSERT, which would return early and leave the path
    // pointing at a deleted directory.
    SetAppPath(QString());
    ASSERT_TRUE(configSeen);
    EXPECT_TRUE(boxes.Contains(QStringLiteral("Quil Encoder accepted command!")))
        << boxes.All().toStdString();
    EXPECT_TRUE(out.accepted) << boxes.All().toStdString();
    const TRowSet r = station(QStringLiteral("Q7"));
    ASSERT_EQ(r.RowCount(), 1);
    // The new machine is named QUIL plus the encoder's MAC, with machine type 2.
    EXPECT_EQ(r.Str(0, QStringLiteral("strName")), QStringLiteral("QUIL 01-0A-22-33-44-55"));
    EXPECT_EQ(r.Int(0, QStringLiteral("lngMachineType")), 2);
    EXPECT_EQ(r.Str(0, QStringLiteral("strIPAddr")), QStringLiteral("10.0.0.88"));
}

// The refusals vrq_admin shares with the window, met in the window: the Datacard choices greyed
// out while the site does not allow them, a port above 65535 refused with the window open.
TEST_F(StationEditorWindowTest, NetworkStationRefusesAPortBeyondSixteenBitsAndGreysDatacard) {
    TBoxRecorder boxes;
    const bool allowed = g_bAllowDatacardCP60();
    // Saved above and restored right after Open, before any ASSERT could return early.
    g_bAllowDatacardCP60() = false;
    bool editorSeen = false;
    OnNextModal<TfrmClientStationEdit>([&](TfrmClientStationEdit* w) {
        editorSeen = true;
        EXPECT_FALSE(w->rbDatacard->isEnabled());
        EXPECT_FALSE(w->rbDatacardRFID->isEnabled());
        EXPECT_TRUE(w->rbStandard->isEnabled());
        w->mskIPAddr->setText(QStringLiteral("10.0.0.77"));
        QTest::keyClicks(w->UlmexEditStationID, QStringLiteral("W1"));
        w->UlmexEditPort->clear();
        // 70000 exceeds the 16-bit limit of 65535, which the editor refuses while keeping the
        // window open.
        QTest::keyClicks(w->UlmexEditPort, QStringLiteral("70000"));
        w->btnOK->click();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].left, QStringLiteral("Port must not be greater than 65535!\r\n"));
        EXPECT_TRUE(w->isVisible()) << "a refusal keeps the window open";
        w->UlmexEditPort->clear();
        QTest::keyClicks(w->UlmexEditPort, QStringLiteral("5265"));
        w->btnOK->click();
    });
    const TStationEditOutcome out =
        ClientStationEdit_Open(nullptr, dm, QStringLiteral("10.0.0.5"), 0, QString(), 1);
    g_bAllowDatacardCP60() = allowed;
    ASSERT_TRUE(editorSeen);
    EXPECT_TRUE(out.accepted) << boxes.All().toStdString();
    const TRowSet r = station(QStringLiteral("W1"));
    ASSERT_EQ(r.RowCount(), 1);
    EXPECT_EQ(r.Int(0, QStringLiteral("lngPort")), 5265);
}

TEST_F(StationEditorWindowTest, TwoIdleMinutesCloseTheEditorAndInputPostponesThem) {
    TBoxRecorder boxes;
    TestClock clock;
    bool stillOpenAfterInput = false;
    OnNextModal<TfrmClientStationEdit>([&](TfrmClientStationEdit* w) {
        // The editor closes after 120 idle seconds.
        EXPECT_EQ(w->UlmexETimer1->SnoozeSecs(), 120);
        EXPECT_TRUE(w->UlmexETimer1->isActive());
        clock.Advance(100);
        // This input falls at second 100 of the test clock, which now restarts the idle count.
        NoteUserInput(); // the operator types at second 100
        clock.Advance(119);
        // start(1) forces a tick in 1 ms; the clock stands at 219 s after opening but 119 s after
        // the input, under 120, so the editor stays open.
        w->UlmexETimer1->start(1); // a tick now: 119 s since the input
        // Run with w as context, so the lambda is dropped if the editor is destroyed first; one
        // more second makes 120 since the input, and the next tick closes the window.
        QTimer::singleShot(300, w, [&, w] {
            stillOpenAfterInput = w->isVisible();
            clock.Advance(1);
            w->UlmexETimer1->start(1);
        });
    });
    // Opening with station S1 on srv1 edits that station rather than adding one.
    const TStationEditOutcome out = ClientStationEdit_Open(nullptr, dm, QStringLiteral("10.0.0.5"),
                                                           srv1, QStringLiteral("S1"), 0);
    EXPECT_TRUE(stillOpenAfterInput) << "input postpones the time-out by a full period";
    EXPECT_FALSE(out.accepted);
    EXPECT_TRUE(out.idleClosed);
    EXPECT_TRUE(out.strStationID.isEmpty()) << "nothing was saved";

    // Cancel is not idleness.
    OnNextModal<TfrmClientStationEdit>([](TfrmClientStationEdit* w) { w->btnCancel->click(); });
    const TStationEditOutcome cancelled = ClientStationEdit_Open(
        nullptr, dm, QStringLiteral("10.0.0.5"), srv1, QStringLiteral("S1"), 0);
    EXPECT_FALSE(cancelled.accepted);
    EXPECT_FALSE(cancelled.idleClosed);
}

} // namespace
