// A service copy and a GUI copy on one site: the GUI mirrors the service's window, its buttons
// act at the service, its close leaves the stations alone and its Exit can stop the service.
#include "IniFile.h"
#include "ServiceCopyFixture.h"
#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "fixtures/FreePort.h"
#include "formMain.h"
#include "unitPumpEvents.h"
#include "unitRunMode.h"
#include "unitServerWiring.h"
#include "unitServiceManager.h"
#include "unitSharedSettings.h"
#include "unitVRQMain.h"
#include "unitVRQService.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// A service manager that finds the service running (the copy the test started).
class TRunningService : public IServiceControl {
public:
    int starts = 0;
    QString LocalMachineName() override { return QStringLiteral("localhost"); }
    bool DoesServiceExist(const QString&, const QString&) override { return true; }
    TServiceState GetServiceState(const QString&, const QString&) override {
        return TServiceState::RUNNING;
    }
    bool StartService(const QString&, const QString&, bool, QString*) override {
        ++starts;
        return true;
    }
};

class GuiCopyTest : public ServiceCopyFixture {};

TEST_F(GuiCopyTest, TwoPrograms_GUIMirrorsTheListAndItsCloseLeavesTheStations) {
    QProcess& gui = site.Start({QStringLiteral("--gui")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Attached to the service copy")))
        << site.DebugText().toStdString();
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("InitializeControls : End")));
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Connection list from the service: 0")));
    // The GUI copy neither listens for stations nor takes the application mutex.
    EXPECT_FALSE(site.DebugText().contains(QStringLiteral("Self.Mutex_Create=false")));

    TLoopbackStation station(site.Port());
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Connection list from the service: 1")))
        << site.DebugText().toStdString();

    // Closing the GUI closes its link only.
    ::kill(pid_t(gui.processId()), SIGTERM);
    ASSERT_TRUE(gui.waitForFinished(20000));
    EXPECT_EQ(gui.exitCode(), 0);
    EXPECT_EQ(service->state(), QProcess::Running);
    EXPECT_FALSE(station.Request("strAction=DATETIMEREQUEST").isEmpty());
    EXPECT_FALSE(
        site.IniValue(QStringLiteral("Process_Started"), QStringLiteral("ServiceVRQ")).isEmpty());
}

TEST_F(GuiCopyTest, ServiceEndsInOrder_GUIClosesToo) {
    QProcess& gui = site.Start({QStringLiteral("--gui")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Attached to the service copy")));
    ::kill(pid_t(service->processId()), SIGTERM);
    ASSERT_TRUE(gui.waitForFinished(20000));
    EXPECT_EQ(gui.exitCode(), 0);
    EXPECT_TRUE(
        site.DebugText().contains(QStringLiteral("The VRQ service ended; closing this GUI")));
}

TEST_F(GuiCopyTest, ServiceDies_GUIEndsForARestart) {
    QProcess& gui = site.Start({QStringLiteral("--gui")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("Attached to the service copy")));
    // Killed: the service's start stamp stays, so the GUI knows the end was not in order.
    service->kill();
    ASSERT_TRUE(gui.waitForFinished(20000));
    EXPECT_NE(gui.exitCode(), 0);
    EXPECT_TRUE(site.DebugText().contains(
        QStringLiteral("The VRQ server has disconnected.  This GUI will now initiate a restart.")));
}

// The GUI copy's window in this process, attached to the service copy started by the test, so
// that its real buttons can be pressed.
class GuiWindowTest : public GuiCopyTest {
protected:
    void SetUp() override {
        GuiCopyTest::SetUp();
        if (HasFatalFailure())
            return;
        // This process finds the link where the service copy made it.
        qputenv("HALVEX_RUN_FOLDER", site.WorkPath().toLocal8Bit());
        SetRunMode(TRunMode::GUI);
        SetAppPath(site.WorkPath() + u'/');
        ASSERT_TRUE(wiring.CreateDataModules());
        DataModules().dmSystem->Database1.SetDatabase(site.SitePath() +
                                                      QStringLiteral("/halvexdatav2.GDB"));
        window = std::make_unique<TfrmMain>(&wiring.Dispatcher());
        window->FormCreate(true, {});
        wiring.Attach(*window);
        vrq = window->VRQMain();
        vrq->RunStartupDialog = [](int* code) {
            *code = 0;
            return true;
        };
        vrq->FormCreate({});
        ASSERT_FALSE(vrq->Startup().startupFailed);
        ASSERT_EQ(vrq->Startup().ipcPort, ipcPort);
        // An operator is logged on in this window: its station buttons are usable.
        TOperatorServices& op = window->Rules().Operator;
        op.CurrentUserID = [] { return 1; };
        op.IsAdministrator = [] { return true; };
        window->SetControlStates();
        gui = std::make_unique<TGUICopy>(&services);
        gui->Start(*window, *vrq);
        ASSERT_TRUE(PumpEventsUntil([this] { return gui->Attached(); }, 30000))
            << site.DebugText().toStdString();
    }
    void TearDown() override {
        g_UlmexMsgBox_Override = {};
        // The window's own close sequence, as when the operator closes it.
        if (window)
            window->close();
        gui.reset();
        window.reset();
        SetRunMode(TRunMode::Application);
        qunsetenv("HALVEX_RUN_FOLDER");
        SetAppPath(QString());
    }
    QListWidget* List() const {
        return window->findChild<QListWidget*>(QStringLiteral("ClientListBox"));
    }
    bool ListHas(int entries) const {
        return PumpEventsUntil([&] { return List()->count() == entries; }, 10000);
    }
    void Press(const char* button) {
        auto* b = window->findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }

    TRunningService services;
    TServerWiring wiring;
    std::unique_ptr<TfrmMain> window;
    TVRQMain* vrq = nullptr;
    std::unique_ptr<TGUICopy> gui;
};

TEST_F(GuiWindowTest, ButtonsActAtTheServiceAndExitStopsIt) {
    EXPECT_EQ(services.starts, 0) << "a running service is not started again";
    // The service's window state arrived: its listening state and port.
    auto* socketState = window->findChild<QLabel*>(QStringLiteral("lblSocket_State"));
    EXPECT_TRUE(PumpEventsUntil([&] { return !socketState->text().isEmpty(); }, 10000));
    EXPECT_EQ(socketState->text(), QStringLiteral("Listening"));
    // The window is disabled while the service's values come in.
    ASSERT_TRUE(PumpEventsUntil([&] { return window->isEnabled(); }, 10000));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("EditPort"))->text(),
              QString::number(site.Port()));

    // The automatic logon check box is the service's: a click goes there and comes back.
    auto* autoCheck = window->findChild<QCheckBox*>(QStringLiteral("chkAutoLogonCheck"));
    ASSERT_FALSE(autoCheck->isChecked());
    autoCheck->click();
    autoCheck->setChecked(false);
    EXPECT_TRUE(PumpEventsUntil([&] { return autoCheck->isChecked(); }, 10000));

    // Disconnect All at the GUI closes the station at the service.
    TLoopbackStation first(site.Port());
    ASSERT_TRUE(ListHas(1));
    Press("DisconnectAllButton");
    ASSERT_TRUE(ListHas(0));
    EXPECT_TRUE(first.Request("strAction=DATETIMEREQUEST", 3000).isEmpty());

    // Disconnect of the selected entry closes that one only.
    TLoopbackStation second(site.Port());
    TLoopbackStation third(site.Port());
    ASSERT_TRUE(ListHas(2));
    const QString chosen = List()->item(0)->text();
    List()->setCurrentRow(0);
    Press("DisconnectButton");
    ASSERT_TRUE(ListHas(1));
    EXPECT_NE(List()->item(0)->text(), chosen);

    // Exit, confirmed, with GUIStopService at its default (True): the service copy stops and
    // the window closes after it.
    g_UlmexMsgBox_Override.fn = [](const QString&, const QString&, const QString&, bool, int,
                                   TUlmexIconType, TUlmexDefaultButtonType, TUlmexButtonsType,
                                   void*) { return 1; };
    bool closed = false;
    QObject::connect(window.get(), &TfrmMain::FormClosed, window.get(),
                     [&closed] { closed = true; });
    window->Exit();
    ASSERT_TRUE(PumpEventsUntil([&] { return service->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(service->exitCode(), 0);
    EXPECT_TRUE(
        site.IniValue(QStringLiteral("Process_Started"), QStringLiteral("ServiceVRQ")).isEmpty());
    EXPECT_TRUE(PumpEventsUntil([&] { return closed; }, 10000));
    EXPECT_TRUE(site.DebugText().contains(QStringLiteral("Stopping service at operator request")));
}

} // namespace
