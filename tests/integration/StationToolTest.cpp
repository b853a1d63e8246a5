// vrq_station finds a station in the site's database and reaches its simulated encoder through
// the running server.
#include "IniFile.h"
#include "ProgramFixture.h"
#include "SiteDatabase.h"

#include <gtest/gtest.h>

namespace {

// Runs vrq_station on the fixture's work folder with the fixture's environment and waits up to 60
// s for it. The exit code goes through exitCode, and stdout comes back followed by stderr in one
// buffer, so a check can search both streams for a text.
QByteArray runStation(const TProgramFixture& site, const QStringList& args, int* exitCode) {
    QProcess p;
    p.setProcessEnvironment(site.Environment());
    p.start(site.BinDir() + QStringLiteral("/vrq_station"),
            QStringList{QStringLiteral("--work"), site.WorkPath()} + args);
    p.waitForFinished(60000);
    *exitCode = p.exitCode();
    return p.readAllStandardOutput() + p.readAllStandardError();
}

TEST(StationToolTest, StatusOfARegisteredStationAndAnUnknownOne) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    // The 5 given here is the lngPort of station FD1 in the row inserted below. No simulator is
    // started for port 9, which FD9 uses.
    const QString device = site.StartEncoderSim(5);
    ASSERT_TRUE(device.startsWith(QStringLiteral("/dev/"))) << device.toStdString();
    site.Start({QStringLiteral("/MAXIMIZE")});
    // Stations are only added and the tool only run once the server has logged that it listens.
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    {
        // Scoped so that the test's own attachment is destroyed before vrq_station looks the
        // station up.
        TSiteDatabase db(site);
        db.Exec(QStringLiteral(
            "INSERT INTO ClientStation (idxMachineID, strStationID, lngPort, lngEncoder_Baud, "
            "lngInterfaceType) VALUES (1, 'FD1', 5, 115200, 1)"));
    }
    // Each runStation call below overwrites rc.
    int rc = -1;
    const QByteArray status = runStation(
        site, {QStringLiteral("--station"), QStringLiteral("FD1"), QStringLiteral("status")}, &rc);
    EXPECT_EQ(rc, 0) << status.constData();
    EXPECT_TRUE(status.contains("intDeviceKind=1\n")) << status.constData();
    EXPECT_TRUE(status.contains("datVersion1=2001-11-27\n"));
    const QByteArray unknown = runStation(
        site, {QStringLiteral("--station"), QStringLiteral("NOPE"), QStringLiteral("link")}, &rc);
    // An unregistered station ID makes the tool exit 1. Its output carries the server's error code
    // and the text the code stands for.
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(unknown.contains("strErrorCode=161")) << unknown.constData();
    // The failure says what the code means, as the window's box does.
    EXPECT_TRUE(unknown.contains("STATION ID NOPE IS NOT ASSIGNED TO A COMPUTER IN THE VRQ."))
        << unknown.constData();
    // A station whose port the server cannot open: the server's own words come with the code.
    {
        TSiteDatabase db(site);
        db.Exec(QStringLiteral(
            "INSERT INTO ClientStation (idxMachineID, strStationID, lngPort, lngEncoder_Baud, "
            "lngInterfaceType) VALUES (1, 'FD9', 9, 115200, 1)"));
    }
    const QByteArray noPort = runStation(
        site, {QStringLiteral("--station"), QStringLiteral("FD9"), QStringLiteral("comlink")}, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(noPort.contains("comlink failed: error 184: ")) << noPort.constData();
    // Serial numbers come from the server's counter, one after the other.
    const QByteArray first = runStation(
        site, {QStringLiteral("--station"), QStringLiteral("FD1"), QStringLiteral("serial")}, &rc);
    EXPECT_EQ(rc, 0) << first.constData();
    const QByteArray second = runStation(
        site, {QStringLiteral("--station"), QStringLiteral("FD1"), QStringLiteral("serial")}, &rc);
    // Takes the integer after "strRecv=" up to the end of its line, with spaces trimmed. For
    // example "strRecv= 42\r\n" gives 42. The result is -1 when the field is missing, and 0 when
    // the text is not a number.
    const auto number = [](const QByteArray& out) {
        const qsizetype at = out.indexOf("strRecv=");
        return at < 0 ? -1 : out.mid(at + 8).split('\n').value(0).trimmed().toInt();
    };
    EXPECT_GT(number(first), 0) << first.constData();
    // The second request on the same station must get exactly the next value of the counter.
    EXPECT_EQ(number(second), number(first) + 1) << second.constData();
}

} // namespace
