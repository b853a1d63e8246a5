#pragma once
// A site served by `Halvex_VRQ --service`, its GUI link on a socket in the site's run folder (the
// work folder); the [IPCPort] key names a port of the test's own, which nothing may listen on.
#include "IniFile.h"
#include "ProgramFixture.h"
#include "fixtures/FreePort.h"

#include <QProcess>
#include <gtest/gtest.h>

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
