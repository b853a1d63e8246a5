// Halvex_VRQ --service: serves stations without a window, listens for a GUI on a Unix socket
// that admits only trusted local users, does what an attached GUI asks over the link, and goes
// on whatever a peer sends.
#include "IniFile.h"
#include "ServiceCopyFixture.h"
#include "fixtures/FreePort.h"
#include "unitInterProcessComm.h"
#include "unitPumpEvents.h"

#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(ServiceCopyTest, ServesStationsAndListensForTheGUIOnItsSocketOnly) {
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    EXPECT_FALSE(ReadGreeting(site.Port()).isEmpty()) << "the service copy serves stations";
    EXPECT_TRUE(ListeningAddresses(ipcPort).isEmpty()) << "no TCP port for the link";
    struct stat st {};
    ASSERT_EQ(lstat(QFile::encodeName(LinkPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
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
    QString error;
    ASSERT_TRUE(gui.Connect(LinkPath(), &error)) << error.toStdString();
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
    ASSERT_TRUE(again.Connect(LinkPath(), &error)) << error.toStdString();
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

// Each row is one thing a local peer does on the link; afterwards the service still answers
// a station's LINK and a GUI's version test, and halvex.ini is as it was.
TEST_F(ServiceCopyTest, WhatAPeerSends_NeitherEndsFreezesNorRewiresTheService) {
    IPC_RegisterAllClasses();
    const QString iniPath = site.WorkPath() + QStringLiteral("/halvex.ini");
    const auto iniText = [&] {
        QFile f(iniPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TIPC_UlmexMsgBox box({QStringLiteral("T"), QStringLiteral("C"), QString(), false, 100000,
                          UlmexMB_IconQuestion, Ulmex_DefaultButton1, UlmexMB_YesNo});
    TNewIPAddress_IPC crlf;
    crlf.SetStr(QStringLiteral("NewIPAddress"),
                QStringLiteral("127.0.0.1\r\n[Server]\r\nAllowedStations=203.0.113.7"));
    QByteArray thousand;
    for (int i = 0; i < 1000; ++i)
        thousand += "\x02" "AB" "\x03";
    QByteArray garbage;
    for (unsigned i = 0; i < 2000000; ++i)
        garbage += "\x02\x03AZ9\r"[(i * 7919u) % 6u];
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"a thousand frames and a close", thousand},
        {"a garbage flood", garbage},
        {"a message box with a huge time-out, then bytes of another frame",
         IPC_MessageToFrame(box) + "\x02" "4142"},
        {"a new address with a line break", IPC_MessageToFrame(crlf)},
    };
    const QByteArray iniBefore = iniText();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            QLocalSocket peer;
            peer.connectToServer(LinkPath());
            ASSERT_TRUE(peer.waitForConnected(5000));
            peer.write(row.bytes);
            peer.waitForBytesWritten(5000);
            PumpEventsUntil([] { return false; }, 300);
            peer.disconnectFromServer();
        }
        TLoopbackStation station(site.Port());
        EXPECT_EQ(ReplyField(station.Request("strAction=LINK", 5000), "strResult"), "Success")
            << site.DebugText().right(3000).toStdString();
        TInterProcessComm gui(true, {}, {});
        QString error;
        EXPECT_TRUE(gui.Connect(LinkPath(), &error)) << error.toStdString();
        gui.Disconnect();
        ASSERT_EQ(service->state(), QProcess::Running);
    }
    EXPECT_EQ(iniText(), iniBefore);
    EXPECT_TRUE(site.DebugText().contains(
        QStringLiteral("TNewIPAddress_IPC: not an IPv4 or IPv6 address, ignored")));
}

// A local user outside the service's user and group cannot act on it: the socket's mode
// stops the connect, and with the mode opened the credential check closes the connection
// before a byte is read. Needs root, to run the peer as another user.
TEST_F(ServiceCopyTest, UserOutsideTheGroup_RefusedByModeAndByCredentials) {
    const TNobodyPeer nobody;
    if (const QString why = nobody.Missing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // The work folder is private to root; let others reach the socket inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(site.WorkPath()).constData(), 0711), 0);
    const QByteArray stop = IPC_MessageToFrame(TIPC_StopService());
    const auto asNobody = [&] {
        QProcess p;
        p.start(nobody.setpriv, TNobodyPeer::Arguments(
                                    nobody.socat, {QStringLiteral("-t2"), QStringLiteral("-"),
                                                   QStringLiteral("UNIX-CONNECT:") + LinkPath()}));
        p.waitForStarted(5000);
        p.write(stop);
        p.closeWriteChannel();
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardError());
    };
    EXPECT_TRUE(asNobody().contains(QStringLiteral("Permission denied")));

    ASSERT_EQ(::chmod(QFile::encodeName(LinkPath()).constData(), 0666), 0);
    asNobody();
    EXPECT_TRUE(site.WaitForDebugLine(QStringLiteral("IPC link: connection of uid 65534 refused"),
                                      5000));
    PumpEventsUntil([] { return false; }, 500);
    EXPECT_EQ(service->state(), QProcess::Running);
    EXPECT_FALSE(ReadGreeting(site.Port()).isEmpty());
}

} // namespace
