// A printer-encoder station prints and encodes a card through a running Halvex_VRQ into a
// private CUPS queue whose device is a capture listener of this test.
#include "ProgramFixture.h"
#include "print/capture_queue.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace print_test;

namespace {

TEST(PrintThroughServerTest, PrinterEncoderStationPrintsAndEncodesACard) {
    // The test is skipped rather than failed when no private CUPS server runs, because the capture
    // queue needs one.
    if (!CaptureQueue::Available())
        GTEST_SKIP() << "no private cupsd (scripts/cups-server.sh start)";
    // The queue is started before the site, so it already exists when the request below names it.
    CaptureQueue printer(QStringLiteral("VrqServer"));
    ASSERT_TRUE(printer.Start());
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    const QString& queue = printer.Name();
    site.Start({QStringLiteral("/MAXIMIZE")});
    // No station connects until the server's debug log reports that it is listening.
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));

    // The layout fields are joined with the 0x7F byte into a single strPrintLayout value.
    const QByteArray layout =
        QByteArrayList{"1", "1",           "DejaVu Sans", "0", "1",  "12", "1",   "150", "150", "1",
                       "2", "DejaVu Sans", "0",           "1", "10", "0",  "150", "400", "2"}
            .join(char(0x7F));
    // The key data is a track-1 record followed by record '4', whose value holds two quoted
    // strings.
    const QByteArray keyString = Track1Record("B123") + Record('4', "\"ROOM 101\"\"SMITH\"");
    // A fresh station sends CRLF-separated name=value lines in one frame. It waits up to 60 s,
    // because the reply comes only after printing through CUPS.
    const QByteArray reply = TLoopbackStation(site.Port())
                                 .Request("strAction=DEVICETRANSACTION\r\nbytCommand="
                                          "36\r\nintDelay=20\r\nintInterfaceType=2\r\n"
                                          "strDeviceName=" +
                                              queue.toLatin1() + "\r\nstrPrintLayout=" + layout +
                                              "\r\nstrData=" + keyString,
                                          60000);
    EXPECT_EQ(ReplyField(reply, "strResult"), "Success") << reply.constData();
    EXPECT_EQ(ReplyField(reply, "strRecv"), "39001001000");
    // Two jobs are expected at the capture device: the magnetic job and then the page.
    const auto jobs = printer.Capture().WaitForJobs(2, 60000);
    ASSERT_EQ(jobs.size(), 2u);
    // The length 11 and the separately appended trailing NUL are needed because the expected bytes
    // contain NULs that would end a plain literal.
    EXPECT_EQ(jobs[0], QByteArray("\x1B\x00\x02M1%B123?", 11) + QByteArray(1, '\0'));
    EXPECT_TRUE(jobs[1].startsWith("%PDF")) << "the page follows the magnetic job";

    // The same request, but naming a queue that does not exist, must fail with a PRINTER NOT FOUND
    // error.
    const QByteArray missing = TLoopbackStation(site.Port())
                                   .Request("strAction=DEVICETRANSACTION\r\nbytCommand="
                                            "36\r\nintDelay=20\r\nintInterfaceType=2\r\n"
                                            "strDeviceName=NoSuchPrinter\r\nstrPrintLayout=" +
                                                layout + "\r\nstrData=" + keyString,
                                            60000);
    EXPECT_EQ(ReplyField(missing, "strResult"), "Failure");
    EXPECT_TRUE(ReplyField(missing, "strErrorData").contains("; PRINTER NOT FOUND"))
        << missing.constData();
}

} // namespace
