#pragma once
// A site served by `Halvex_VRQ --service`, its GUI link on a socket in the site's run folder (the
// work folder); the [IPCPort] key names a port of the test's own, which nothing may listen on.
#include "IniFile.h"
#include "ProgramFixture.h"
#include "fixtures/FreePort.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

// A local peer run as another user (uid and gid 65534, no groups) through setpriv, socat as a
// raw socket client. Missing() says why that cannot be done here (not root, a tool missing).
struct TNobodyPeer {
    QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    QString Missing() const {
        if (geteuid() != 0)
            return QStringLiteral("runs the peer as uid 65534 through setpriv; needs root");
        if (setpriv.isEmpty() || socat.isEmpty())
            return QStringLiteral("setpriv or socat is missing");
        return {};
    }
    // setpriv's arguments that run `program args` as that user.
    static QStringList Arguments(const QString& program, const QStringList& args) {
        return QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), program} +
               args;
    }
};

class ServiceCopyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!site.Ok())
            GTEST_FAIL() << site.Error().toStdString();
        ipcPort = FreeLoopbackPort();
        TIniFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
        ini.WriteInteger(QStringLiteral("IPCPort"), QStringLiteral("HalvexVRQ"), ipcPort);
        service = &site.Start({QStringLiteral("--service")});
        ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("IPC listening on")))
            << site.DebugText().toStdString();
    }
    QString LinkPath() const { return site.WorkPath() + QStringLiteral("/vrq-link"); }
    TProgramFixture site;
    quint16 ipcPort = 0;
    QProcess* service = nullptr;
};
