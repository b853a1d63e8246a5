// Halvex_VRQ --service: serves stations without a window, listens for a GUI on 127.0.0.1 only,
// and does what an attached GUI asks over the link.
#include "IniFile.h"
#include "ServiceCopyFixture.h"
#include "fixtures/FreePort.h"
#include "unitInterProcessComm.h"
#include "unitPumpEvents.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Local addresses of listening TCP sockets on the port, as /proc/net/tcp writes them.
QStringList ListeningAddresses(quint16 port) {
    QStringList found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            if (cols.size() < 4 || cols[3] != "0A")
                continue;
            const QList<QByteArray> local = cols[1].split(':');
            if (local.size() == 2 && local[1].toUShort(nullptr, 16) == port)
                found << QString::fromLatin1(local[0]);
        }
    }
    return found;
}

class ServiceCopyTest : public ServiceCopyFixture {};

TEST_F(ServiceCopyTest, ServesStationsAndListensForTheGUIOnLoopbackOnly) {
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    EXPECT_FALSE(ReadGreeting(site.Port()).isEmpty()) << "the service copy serves stations";
    EXPECT_EQ(ListeningAddresses(ipcPort), QStringList{QStringLiteral("0100007F")});
    EXPECT_EQ(site.IniValue(QStringLiteral("Mutexes"), QStringLiteral("ServiceVRQ")),
              QStringLiteral("Global\\MUTEX_NAME_VRQ_SERVICE"));
    EXPECT_FALSE(
        site.IniValue(QStringLiteral("Process_Started"), QStringLiteral("ServiceVRQ")).isEmpty());
    // Its log lines reach stderr as well (the journal under systemd).
    service->waitForReadyRead(2000);
    EXPECT_TRUE(service->readAll().contains("After Listening"));
}

TEST_F(ServiceCopyTest, AttachedGUI_SeesConnectionsClosesThemAndStopsTheService) {
    QStringList guiList;
    int lists = 0;
    TInterProcessComm gui(true, {}, [&](TIPC_BaseMessage& m) {
        if (m.ClassName() != QStringLiteral("TClientListBox_IPC"))
            return;
        ++lists;
        const QString s = m.Str(QStringLiteral("strList"));
        guiList = s.isEmpty() ? QStringList() : s.split(u'*');
    });
    QString address;
    QString error;
    ASSERT_TRUE(gui.Connect(address, QString::number(ipcPort), &error)) << error.toStdString();
    QString sendError;
    gui.MessageSend(std::make_shared<TIPC_ConnectionMade>(), &sendError);
    ASSERT_TRUE(PumpEventsUntil([&] { return lists > 0; }, 10000))
        << site.DebugText().right(6000).toStdString();
    EXPECT_TRUE(guiList.isEmpty());

    // The service's list is its own: a list or control values sent by a GUI change nothing.
    auto bogus = std::make_shared<TClientListBox_IPC>();
    bogus->Add(QStringLiteral("DEADBEEF"));
    bogus->Add(QStringLiteral("CAFEBABE"));
    gui.MessageSend(bogus, &sendError);
    auto value = std::make_shared<TControlSync_ControlValue_IPC>();
    value->SetStr(QStringLiteral("strControlAndProperty"),
                  QStringLiteral("UlmexETimer_IPCheck.Interval"));
    value->SetStr(QStringLiteral("strValue"), QStringLiteral("1"));
    gui.MessageSend(value, &sendError);
    ASSERT_TRUE(PumpEventsUntil(
        [&] {
            return site.DebugText().contains(
                QStringLiteral("Ignored from the GUI: TControlSync_ControlValue_IPC"));
        },
        10000));

    // A station connects: the GUI's copy of the list follows.
    TLoopbackStation station(site.Port());
    ASSERT_TRUE(PumpEventsUntil([&] { return guiList.size() == 1; }, 10000));
    EXPECT_EQ(guiList.first().size(), 8);

    // Disconnect All from the GUI closes the station at the service.
    gui.MessageSend(std::make_shared<TDisconnectAll_IPC>(), &sendError);
    EXPECT_TRUE(PumpEventsUntil([&] { return guiList.isEmpty(); }, 10000));

    // The GUI going away leaves the service's stations alone.
    TLoopbackStation second(site.Port());
    ASSERT_TRUE(PumpEventsUntil([&] { return guiList.size() == 1; }, 10000));
    gui.Disconnect();
    PumpEventsUntil([] { return false; }, 500);
    EXPECT_FALSE(second.Request("strAction=DATETIMEREQUEST").isEmpty());

    // Stop from a GUI: the service closes in order and clears its start stamp.
    TInterProcessComm again(true, {}, {});
    ASSERT_TRUE(again.Connect(address, QString::number(ipcPort), &error)) << error.toStdString();
    auto stop = std::make_shared<TIPC_StopService>();
    again.MessageSend(stop, &sendError);
    ASSERT_TRUE(PumpEventsUntil([&] { return service->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(service->exitCode(), 0);
    EXPECT_TRUE(
        site.IniValue(QStringLiteral("Process_Started"), QStringLiteral("ServiceVRQ")).isEmpty());
}

TEST_F(ServiceCopyTest, SecondServiceCopyEndsAndTheFirstGoesOn) {
    QProcess& second = site.Start({QStringLiteral("--service")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("Another copy of"), 5000));
    EXPECT_EQ(service->state(), QProcess::Running);
    EXPECT_FALSE(ReadGreeting(site.Port()).isEmpty());
}

TEST_F(ServiceCopyTest, WindowedServerBesideTheService_EndsOnTheApplicationMutex) {
    EXPECT_EQ(site.IniValue(QStringLiteral("Programs"), QStringLiteral("ServiceVRQ")),
              QStringLiteral("Halvex_VRQ --service"));
    QProcess& plain = site.Start({});
    ASSERT_TRUE(plain.waitForFinished(30000));
    EXPECT_NE(plain.exitCode(), 0);
    EXPECT_TRUE(site.DebugText().contains(QStringLiteral("Self.Mutex_Create=false")));
    EXPECT_EQ(service->state(), QProcess::Running);
    EXPECT_FALSE(ReadGreeting(site.Port()).isEmpty());
}

} // namespace
