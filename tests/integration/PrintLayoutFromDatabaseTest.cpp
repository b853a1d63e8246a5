// A printer station's layout comes from the database: vrq_station loads it by the station's
// idxKeyPrintLayoutID, sends its layout text with the card, and the running server prints into
// a private CUPS queue whose device is a capture listener of this test.
#include "ProgramFixture.h"
#include "SiteDatabase.h"
#include "print/capture_queue.h"

#include <gtest/gtest.h>

using namespace print_test;

namespace {

TEST(PrintLayoutFromDatabaseTest, APrinterStationPrintsWithItsStoredLayout) {
    if (!CaptureQueue::Available())
        GTEST_SKIP() << "no private cupsd (scripts/cups-server.sh start)";
    CaptureQueue printer(QStringLiteral("VrqLayoutDb"));
    ASSERT_TRUE(printer.Start());
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    const QString& queue = printer.Name();
    site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));
    // Machine 1 is this computer, registered by the server as it started.
    {
        // The block ends the database handle's scope before the station program starts.
        TSiteDatabase db(site);
        db.Exec(QStringLiteral("INSERT INTO KeyPrintLayout (idxKeyPrintLayoutID, strName, "
                               "lngOrientation) VALUES (7, 'Guest card', 2)"));
        // Both field definitions belong to layout 7, the one the station row below names by
        // idxKeyPrintLayoutID.
        db.Exec(QStringLiteral("INSERT INTO KeyPrintFieldDef VALUES (7, 1, 'DejaVu Sans', 0, 1, "
                               "12, 1, 150, 150)"));
        db.Exec(QStringLiteral("INSERT INTO KeyPrintFieldDef VALUES (7, 2, 'DejaVu Sans', 0, 1, "
                               "10, 0, 150, 400)"));
        // The device name is bound to the capture queue's name, so whatever the server prints for
        // PR1 lands in this test's listener.
        db.Exec(QStringLiteral("INSERT INTO ClientStation (idxMachineID, strStationID, lngPort, "
                               "lngInterfaceType, strDeviceName, idxKeyPrintLayoutID) VALUES (1, "
                               "'PR1', -1, 2, :Q, 7)"),
                {{QStringLiteral("Q"), queue}});
    }

    // The card data is a track 1 record holding B123, followed by a record of type '4' that holds
    // two quoted strings.
    const QByteArray keyString = Track1Record("B123") + Record('4', "\"ROOM 101\"\"SMITH\"");
    QProcess station;
    station.setProcessEnvironment(site.Environment());
    station.start(site.BinDir() + QStringLiteral("/vrq_station"),
                  {QStringLiteral("--work"), site.WorkPath(), QStringLiteral("--station"),
                   QStringLiteral("PR1"), QStringLiteral("--data"), QString::fromLatin1(keyString),
                   QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("transaction"),
                   QStringLiteral("36")});
    // The timeout is long because the transaction includes printing and a delay of 20.
    ASSERT_TRUE(station.waitForFinished(90000));
    const QByteArray out = station.readAllStandardOutput() + station.readAllStandardError();
    EXPECT_EQ(station.exitCode(), 0) << out.constData();
    // The reply passes either framed by the two control bytes or bare.
    EXPECT_TRUE(out.contains("strRecv=\x02"
                             "39001001000\x03") ||
                out.contains("strRecv=39001001000"))
        << out.constData();
    // Exactly two jobs are expected, gathered within 60 seconds.
    const auto jobs = printer.Capture().WaitForJobs(2, 60000);
    ASSERT_EQ(jobs.size(), 2u);
    // The length 11 is given explicitly because the literal holds a NUL byte, which a plain
    // char-pointer constructor would stop at; one more NUL is then appended.
    EXPECT_EQ(jobs[0], QByteArray("\x1B\x00\x02M1%B123?", 11) + QByteArray(1, '\0'));
    EXPECT_TRUE(jobs[1].startsWith("%PDF")) << "the page follows the magnetic job";
}

} // namespace
