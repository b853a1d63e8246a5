// Card printing into a private CUPS scheduler (scripts/cups-server.sh): each test adds its own
// raw queue whose socket device is a capture listener of the test.
#include "THalvexError.h"
#include "fixtures/CaseName.h"
#include "print/capture_listener.h"
#include "print/print_test_support.h"
#include "unitFargoWrite.h"
#include "unitKeyPrintLayoutBase.h"
#include "unitPrinterOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <thread>

using namespace print_test;

namespace {

// Each wait on the capture listener may take up to this long, because scheduling and delivery to
// the socket device happen asynchronously after the print call returns.
constexpr int kJobWaitMs = 30000;

// Bytes that open every magnetic job. The explicit length of 4 is needed because the embedded zero
// byte would otherwise end the literal after its first byte.
const QByteArray kEncode("\x1B\x00\x02M", 4);

// Builds the exact bytes one track should produce: the prefix, the track marker, the text, a "?"
// and one zero byte. For marker "1%" and text "B123" that is 4 + 2 + 4 + 1 + 1 = 12 bytes.
// Captured jobs are compared against this byte for byte, so any change to the emitted framing must
// be mirrored here.
QByteArray MagTrack(const char* marker, const QByteArray& text) {
    // The trailing zero is added as QByteArray(1, '\0'), because appending a char literal holding
    // only a zero would add nothing.
    return kEncode + marker + text + "?" + QByteArray(1, '\0');
}

// Joins items with byte 0x7F, the separator that SetCommString splits on.
QByteArray LayoutText(const QList<QByteArray>& items) {
    return items.join(char(0x7F));
}

// Two fields, portrait.
const QByteArray kTwoFieldLayout =
    LayoutText({"1", "1", "DejaVu Sans", "0", "1", "12", "1", "150", "150", //
                "1", "2", "DejaVu Sans", "0", "1", "10", "0", "150", "400", "2"});

// Titles of the queue's jobs, oldest first.
QStringList JobTitles(const QString& queue) {
    // If the connection fails the list stays empty, so a caller's value(0) gives an empty string
    // and the comparison fails instead of indexing out of range.
    QStringList titles;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                10000, nullptr);
    if (!http)
        return titles;
    cups_job_t* jobs = nullptr;
    // CUPS_WHICHJOBS_ALL also lists completed jobs, so jobs already delivered to the capture
    // listener still appear. Passing 0 for the user flag means jobs of all users.
    const int n = cupsGetJobs2(http, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    // Walks the array from its end so the result is oldest first. When n is not positive the loop
    // body never runs.
    for (int i = n - 1; i >= 0; --i)
        titles << QString::fromUtf8(jobs[i].title);
    // Frees the array that cupsGetJobs2 allocated before the connection is closed.
    cupsFreeJobs(n, jobs);
    httpClose(http);
    return titles;
}

// A card printer driver of 600 dpi whose page goes to the device as it is.
const QByteArray k600DpiPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VRQCARD.PPD"
*Manufacturer: "Vorqen Test"
*Product: "(Card Printer)"
*ModelName: "Vorqen Test Card Printer"
*ShortNickName: "Vorqen Test Card Printer"
*NickName: "Vorqen Test Card Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 20 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 300dpi/300 DPI: ""
*Resolution 600dpi/600 DPI: ""
*CloseUI: *Resolution
)PPD";

} // namespace

class CupsPrint : public ::testing::Test {
protected:
    // Runs once for the suite and copies the private scheduler's address into CUPS_SERVER, the
    // variable libcups reads, so that cupsServer() in JobTitles and the other libcups calls
    // address that scheduler.
    static void SetUpTestSuite() {
        const QByteArray server = qgetenv("VRQ_CUPS_SERVER");
        if (!server.isEmpty())
            qputenv("CUPS_SERVER", server);
    }

    void SetUp() override {
        // Skips rather than fails, so the suite still passes where no private scheduler is
        // running.
        if (qEnvironmentVariableIsEmpty("VRQ_CUPS_SERVER"))
            GTEST_SKIP() << "no private cupsd (run scripts/cups-server.sh start)";
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(capture.Start());
        // The counter persists across tests, and with the process id it gives each queue a name
        // unique among tests and among test processes sharing the scheduler. For example, pid
        // 4321's second test gets "VrqTest4321x2".
        static int counter = 0;
        queue =
            QStringLiteral("VrqTest%1x%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        // A "Model on Port" name, the form that FargoWrite and Print_Mag are given elsewhere in
        // these tests.
        description = queue + QStringLiteral(" on USB001");
        QByteArray out;
        // -E enables the queue and lets it accept jobs. The socket URI makes the scheduler deliver
        // each job to the capture listener's port, and -m raw means the bytes are sent without
        // filtering.
        ASSERT_TRUE(RunTool("lpadmin",
                            {"-p", queue, "-E", "-v",
                             QStringLiteral("socket://127.0.0.1:%1").arg(capture.Port()), "-m",
                             "raw", "-D", description},
                            &out))
            << "lpadmin could not add the queue";
        // Set only once lpadmin has succeeded, so TearDown never removes a queue that was not
        // created, for example after a skip or a failed assertion.
        added = true;
        // Each test starts with an empty selection, which FargoWriteSendsTheMagneticJobThenThePage
        // later expects to find restored.
        SelectPrinter(QString());
    }

    void TearDown() override {
        // The removal's result is ignored. A leftover queue does not break later tests, because
        // every queue name is unique.
        if (added)
            RunTool("lpadmin", {"-x", queue}, nullptr);
    }

    // Reads a captured page job as PDF.
    TPdfPage Page(const QByteArray& job) {
        // If the file cannot be written, an empty page is returned, so the caller's Has or Find
        // checks fail.
        TPdfPage page;
        // The counter gives each job its own file (job1.pdf, job2.pdf, …), so reading several
        // pages in one test never overwrites an earlier one.
        const QString file = dir.filePath(QStringLiteral("job%1.pdf").arg(++pdfCount));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(job);
            f.close();
            ReadPdf(file, page);
        }
        return page;
    }

    // Really sleeps, but only 20 ms on each side of the release, which keeps tests that print
    // pages quick.
    static TPrinterPauses ShortPauses() {
        TPrinterPauses p;
        p.beforeReleaseMs = p.afterReleaseMs = 20;
        p.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        return p;
    }

    // Holds the captured PDFs and the test driver file, and is deleted with the fixture.
    QTemporaryDir dir;
    // Acts as the queue's device. Jobs it receives are returned in arrival order and accumulate
    // over the whole test.
    CaptureListener capture;
    QString queue, description;
    // Guards TearDown against removing a queue that was never created.
    bool added = false;
    int pdfCount = 0;
};

// An empty track field means that track is not given. The expected value is the whole job the case
// produces.
struct MagCase {
    const char* name;
    QByteArray track1, track2, track3, expected;
};
VRQ_PRINT_CASE_NAME(MagCase)

TEST_F(CupsPrint, MagneticJobCarriesExactlyTheTrackBytes) {
    const MagCase cases[] = {
        {"track 1", "B123", {}, {}, MagTrack("1%", "B123")},
        {"track 2", {}, "1234=5", {}, MagTrack("2;", "1234=5")},
        {"track 3", {}, {}, "987", MagTrack("*", "987")},
        {"all tracks in order", "A", "2", "3",
         MagTrack("1%", "A") + MagTrack("2;", "2") + MagTrack("*", "3")},
    };
    // Jobs accumulate across cases, so each case waits for one more job than the last and checks
    // only the newest.
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Print_Mag(queue, c.track1, c.track2, c.track3), QString());
        // The pre-increment makes the count to wait for match the cases printed so far: 1 after
        // the first case, 4 after the last.
        const auto jobs = capture.WaitForJobs(++n, kJobWaitMs);
        ASSERT_EQ(jobs.size(), n);
        EXPECT_EQ(jobs.back().toHex(' '), c.expected.toHex(' '));
    }
    // value(0) is the oldest job's title and gives an empty string if no title was listed.
    EXPECT_EQ(JobTitles(queue).value(0), "MAG-Print");
}

TEST_F(CupsPrint, MagneticJobFindsTheQueueAndReportsWhatIsMissing) {
    // No track text: no job at all, so the next job captured is the real one.
    EXPECT_EQ(Print_Mag(queue, {}, {}, {}), QString());
    // "Model on Port": the spooler knows the model name alone.
    EXPECT_EQ(Print_Mag(queue + " on LPT9", "X", {}, {}), QString());
    // Only one job is expected although two calls were made: the call without track text submits
    // nothing, so the first captured job comes from the "X" call.
    const auto jobs = capture.WaitForJobs(1, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], MagTrack("1%", "X"));
    // An unknown printer is reported with the name exactly as given, port suffix included.
    EXPECT_EQ(Print_Mag("VrqNoSuchPrinter on USB001", "X", {}, {}),
              "CANNOT OPEN PRINTER: VrqNoSuchPrinter on USB001");
    // Only the last " on " is treated as the port separator, so an earlier " on " stays part of
    // the name: "Card on the desk on USB001" gives "Card on the desk".
    EXPECT_EQ(SpoolerName_str("Card on the desk on USB001"), "Card on the desk");
}

TEST_F(CupsPrint, FargoWriteSendsTheMagneticJobThenThePage) {
    // The text record holds three quote-separated texts, but kTwoFieldLayout has two fields, so
    // the third text is expected to be left off the page.
    const QByteArray keyString = Track1Record("B123") + Record('4', "ROOM\"SMITH\"NOTPRINTED");
    QByteArray answer;
    THalvexError error;
    std::vector<int> pauses;
    TPrinterPauses recorder;
    recorder.pause = [&](int ms) { pauses.push_back(ms); };
    // The Windows-style name is found by its description, letter case ignored.
    ASSERT_TRUE(FargoWrite(description.toUpper().toLatin1(), keyString, answer, kTwoFieldLayout,
                           error, recorder))
        << error.Text().toStdString();
    EXPECT_EQ(answer, "39001001000");
    EXPECT_EQ(error.Code(), 0);
    EXPECT_EQ(pauses, (std::vector<int>{500, 500}));
    // The magnetic job must arrive before the page job.
    const auto jobs = capture.WaitForJobs(2, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].toHex(' '), MagTrack("1%", "B123").toHex(' '));
    // The raw queue passes the page through unchanged, so it arrives as the PDF that was
    // submitted.
    ASSERT_TRUE(jobs[1].startsWith("%PDF"));
    const TPdfPage page = Page(jobs[1]);
    EXPECT_TRUE(page.Has("ROOM"));
    EXPECT_TRUE(page.Has("SMITH"));
    EXPECT_FALSE(page.Has("NOTPRINTED"));
    // The orientation is the last item of kTwoFieldLayout, "2".
    EXPECT_LT(page.width, page.height) << "layout orientation 2 is portrait";
    // FargoWrite selects the target printer itself and afterwards puts back the empty selection
    // made in SetUp.
    EXPECT_EQ(SelectedPrinter_str(), QString()) << "the previous selection is restored";
}

TEST_F(CupsPrint, KeyStringWithoutTracksPrintsThePageOnly) {
    QByteArray answer;
    THalvexError error;
    ASSERT_TRUE(FargoWrite(queue.toLatin1(), Record('4', "ONLYTEXT"), answer, kTwoFieldLayout,
                           error, ShortPauses()));
    // With no track record there is no magnetic job, so the single captured job is the page.
    const auto jobs = capture.WaitForJobs(1, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].startsWith("%PDF"));
    EXPECT_TRUE(Page(jobs[0]).Has("ONLYTEXT"));
}

// Each field's text in its own charset: Cyrillic, Greek and Western bytes on one card.
TEST_F(CupsPrint, PrintedTextsUseTheirFieldsCharset) {
    // The fourth item of each field is its charset. Each field here names a different one, and the
    // trailing "2" sets portrait.
    const QByteArray layout =
        LayoutText({"1", "1", "DejaVu Sans", "204", "1", "12", "0", "150", "150", //
                    "1", "2", "DejaVu Sans", "161", "1", "12", "0", "150", "400", //
                    "1", "3", "DejaVu Sans", "0",   "1", "12", "0", "150", "650", "2"});
    // Three texts separated by double quotes, one for each field in order. Each byte run reads
    // correctly only in the charset of the field it lands in.
    const QByteArray texts = "\xCA\xEE\xEC\xED\xE0\xF2\xE0\"\xE1\xE2\xE3\"Caf\xE9";
    QByteArray answer;
    THalvexError error;
    ASSERT_TRUE(
        FargoWrite(queue.toLatin1(), Record('4', texts), answer, layout, error, ShortPauses()))
        << error.Text().toStdString();
    const auto jobs = capture.WaitForJobs(1, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_TRUE(jobs[0].startsWith("%PDF"));
    const TPdfPage page = Page(jobs[0]);
    EXPECT_TRUE(page.Has(QStringLiteral("\u041A\u043E\u043C\u043D\u0430\u0442\u0430")));
    EXPECT_TRUE(page.Has(QStringLiteral("\u03B1\u03B2\u03B3")));
    EXPECT_TRUE(page.Has(QStringLiteral("Caf\u00E9")));
}

// A printer whose driver says 600 dpi: 600 layout units are one inch on its page.
TEST_F(CupsPrint, PositionsAreInThePrintersOwnDots) {
    // The driver file is written into the fixture's temporary directory, so it is removed with the
    // fixture.
    const QString ppd = dir.filePath(QStringLiteral("card600.ppd"));
    QFile f(ppd);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(k600DpiPpd);
    f.close();
    // lpadmin -P attaches the driver to the existing queue, and PrinterResolution_int then reads
    // its default resolution.
    ASSERT_TRUE(RunTool("lpadmin", {"-p", queue, "-P", ppd}, nullptr));
    EXPECT_EQ(PrinterResolution_int(queue), 600);
    // Position 600, 300 in 600-dpi dots is 1 inch by half an inch, which is 72 by 36 points. The
    // tolerances in the checks below allow for glyph bearing and ascent.
    const QByteArray layout =
        LayoutText({"1", "1", "DejaVu Sans", "0", "1", "10", "0", "600", "300", "1"});
    QByteArray answer;
    THalvexError error;
    ASSERT_TRUE(
        FargoWrite(queue.toLatin1(), Record('4', "ROOM"), answer, layout, error, ShortPauses()))
        << error.Text().toStdString();
    const auto jobs = capture.WaitForJobs(1, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 1u);
    const TPdfPage page = Page(jobs[0]);
    const TPdfWord* room = page.Find("ROOM");
    ASSERT_TRUE(room);
    EXPECT_NEAR(room->xMin, 72, 3);
    EXPECT_NEAR(room->yMin, 36, 4);
    // A raw queue reports no resolution: the print system's own is kept.
    RunTool("lpadmin", {"-p", queue, "-m", "raw"}, nullptr);
    EXPECT_EQ(PrinterResolution_int(queue), 0);
}

// A write that stops short is reported and its job ended: the printer gets what was written.
TEST_F(CupsPrint, ShortRawWriteIsReportedAndTheJobEnded) {
    // The 40-byte track gives a job of 4 + 2 + 40 + 1 + 1 = 48 bytes, of which the half writer
    // sends 24.
    const QByteArray track = QByteArray(40, 'A');
    // Replaces how raw job bytes are sent. This writer sends only the first half and reports that
    // count, or reports -1 if libcups does not answer HTTP_STATUS_CONTINUE.
    SetRawJobWriter([](http_t* http, const char* data, qint64 size) -> qint64 {
        const qint64 half = size / 2;
        return cupsWriteRequestData(http, data, size_t(half)) == HTTP_STATUS_CONTINUE ? half : -1;
    });
    const QString result = Print_Mag(queue, track, {}, {});
    // The default writer is put back before any assertion, so a failing assertion cannot leave the
    // hook in place for later tests.
    SetRawJobWriter({});
    EXPECT_EQ(result, "WRITE PRINTER - NOT ALL CHARACTERS WRITTEN");
    const auto jobs = capture.WaitForJobs(1, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 1u) << "the job was ended, not cancelled";
    // The scheduler still received the 24 bytes that were written, so the job was closed rather
    // than dropped.
    EXPECT_EQ(jobs[0], MagTrack("1%", track).left(MagTrack("1%", track).size() / 2));

    // A writer that fails at once yields a different message from a short write.
    SetRawJobWriter([](http_t*, const char*, qint64) -> qint64 { return -1; });
    EXPECT_EQ(Print_Mag(queue, track, {}, {}), "CANNOT WRITE PRINTER");
    SetRawJobWriter({});
}

// An empty errorText means the case must record no error and must clear the answer.
struct FailureCase {
    const char* name;
    QByteArray deviceName, keyString, layout;
    bool result;
    QString errorText; // empty: no error recorded
};
VRQ_PRINT_CASE_NAME(FailureCase)

TEST_F(CupsPrint, FargoWriteFailuresAreReportedAndPrintNothing) {
    const FailureCase cases[] = {
        {"printer not installed", "VrqNoSuchPrinter", Track1Record("1"), kTwoFieldLayout, false,
         "Error - TClientThread.FargoWrite->VrqNoSuchPrinter; PRINTER NOT FOUND"},
        {"invalid layout", "", Track1Record("1"), LayoutText({"1", "2"}), false,
         "Error - TClientThread.FargoWrite->INVALID PRINT LAYOUT COMM STRING"},
        {"unknown record type", "", Record('7', "00"), kTwoFieldLayout, true, {}},
        {"malformed key string", "", "1000", kTwoFieldLayout, false,
         "Error - TClientThread.FargoWrite->Error - ParseHalvexKeyString_b "},
    };
    // The queue is selected first so that each case can check that a failure leaves the selection
    // untouched.
    SelectPrinter(queue);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty so the test can see whether FargoWrite clears the answer.
        QByteArray answer = "old";
        THalvexError error;
        // An empty deviceName stands for the test's own queue.
        const QByteArray device = c.deviceName.isEmpty() ? queue.toLatin1() : c.deviceName;
        EXPECT_EQ(FargoWrite(device, c.keyString, answer, c.layout, error, ShortPauses()),
                  c.result);
        if (c.errorText.isEmpty()) {
            EXPECT_FALSE(error.IsSet());
            EXPECT_EQ(answer, QByteArray());
        } else {
            EXPECT_EQ(error.Code(), -99);
            // startsWith is used because the text may carry further detail after the expected
            // heading.
            EXPECT_TRUE(error.Text().startsWith(c.errorText)) << error.Text().toStdString();
        }
        EXPECT_EQ(SelectedPrinter_str(), queue);
    }
    // Every failure above stops before the scheduler is given a job.
    ASSERT_EQ(Print_Mag(queue, "END", {}, {}), QString());
    const auto jobs = capture.WaitForJobs(1, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], MagTrack("1%", "END"));
}

TEST_F(CupsPrint, PrinterCommands) {
    QByteArray answer;
    THalvexError error;
    // Command 1 succeeds even with a printer name that does not exist, and answers with a fixed
    // framed string.
    EXPECT_TRUE(PrinterDispatch(1, "VrqNoSuchPrinter", {}, {}, answer, error, ShortPauses()));
    EXPECT_EQ(answer, "\x02"
                      "320010010000000BFEA0001127A11127A1"
                      "\x03");
    // Command 2 fails with a valid queue and layout and leaves the answer empty.
    EXPECT_FALSE(PrinterDispatch(2, queue.toLatin1(), kTwoFieldLayout, Track1Record("1"), answer,
                                 error, ShortPauses()));
    EXPECT_EQ(answer, QByteArray());
    // Command 36 prints like FargoWrite: a track 2 job followed by a page, with FargoWrite's
    // answer.
    EXPECT_TRUE(PrinterDispatch(36, queue.toLatin1(), kTwoFieldLayout, Track2Record("42"), answer,
                                error, ShortPauses()));
    EXPECT_EQ(answer, "39001001000");
    const auto jobs = capture.WaitForJobs(2, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 2u) << "commands 1 and 2 sent nothing";
    EXPECT_EQ(jobs[0], MagTrack("2;", "42"));
}

TEST_F(CupsPrint, TwoStationsPrintingAtOnceDoNotInterleave) {
    const QByteArray names[] = {"ALPHA", "BRAVO"};
    bool results[2] = {false, false};
    THalvexError errors[2];
    std::vector<std::thread> stations;
    for (int i = 0; i < 2; ++i)
        stations.emplace_back([&, i] {
            QByteArray answer;
            results[i] =
                FargoWrite(queue.toLatin1(), Track1Record(names[i]) + Record('4', names[i]), answer,
                           kTwoFieldLayout, errors[i], ShortPauses());
        });
    for (auto& t : stations)
        t.join();
    ASSERT_TRUE(results[0]) << errors[0].Text().toStdString();
    ASSERT_TRUE(results[1]) << errors[1].Text().toStdString();
    const auto jobs = capture.WaitForJobs(4, kJobWaitMs);
    ASSERT_EQ(jobs.size(), 4u);
    // Jobs 0 and 1, and jobs 2 and 3, must each be one station's magnetic job followed directly by
    // that station's own page, whichever station spooled first.
    for (size_t pair = 0; pair < 2; ++pair) {
        const QByteArray& mag = jobs[2 * pair];
        const QByteArray& pageJob = jobs[2 * pair + 1];
        // The station of a pair is taken from its magnetic job, and the page must then carry the
        // same name.
        const QByteArray name = mag.contains("ALPHA") ? "ALPHA" : "BRAVO";
        EXPECT_EQ(mag, MagTrack("1%", name)) << "job " << 2 * pair;
        ASSERT_TRUE(pageJob.startsWith("%PDF")) << "job " << 2 * pair + 1;
        EXPECT_TRUE(Page(pageJob).Has(QString::fromLatin1(name)));
    }
    // Guards against both pairs coming from the same station.
    EXPECT_NE(jobs[0], jobs[2]);
}
