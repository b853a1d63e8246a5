/*
 * Talks to the CUPS scheduler to list print queues, resolve a printer name or description to a
 * queue, keep a process-wide selected queue, report a queue's state and resolution, and send raw
 * magnetic-stripe jobs. Each public call opens its own connection with bounded connect and I/O
 * timeouts. The selection is filled lazily from the default queue under a mutex, and
 * NewSelectedPrinter builds a QPrinter from it. PrintCard_b runs the whole card: select the queue,
 * parse the layout, encode the stripe, print the text fields, then restore the earlier selection.
 */
#include "unitPrinterOutput.h"

#include "Errors.h"
#include "unitKeyPrintLayoutBase.h"
#include "unitTrace.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPrinter>
#include <cups/cups.h>

namespace {

// Bounds for every exchange with the scheduler.
constexpr int kConnectTimeoutMs = 10000;
constexpr double kIoTimeoutSecs = 30.0;

// One connection to the scheduler, closed on scope exit.
class TCupsConnection {
public:
    // Server, port and encryption come from the CUPS client settings. A failed connect leaves
    // get() null, which every caller here either checks or passes to DestinationsOf, which then
    // lists nothing.
    TCupsConnection()
        : m_http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kConnectTimeoutMs, nullptr)) {
        if (m_http)
            httpSetTimeout(m_http, kIoTimeoutSecs, nullptr, nullptr);
        else
            DebugLog(QStringLiteral("CUPS: cannot connect to %1").arg(cupsServer()));
    }
    ~TCupsConnection() {
        if (m_http)
            httpClose(m_http);
    }
    TCupsConnection(const TCupsConnection&) = delete;
    TCupsConnection& operator=(const TCupsConnection&) = delete;
    http_t* get() const { return m_http; }

private:
    http_t* m_http;
};

// Instances are skipped, so each queue appears once under its base name. A missing printer-info
// option gives an empty description. defaultName is written only when a default queue exists.
QList<TInstalledPrinter> DestinationsOf(http_t* http, QString* defaultName) {
    QList<TInstalledPrinter> printers;
    if (!http)
        return printers;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(http, &dests);
    for (int i = 0; i < n; ++i) {
        if (dests[i].instance)
            continue;
        TInstalledPrinter p;
        p.name = QString::fromUtf8(dests[i].name);
        p.description = QString::fromUtf8(
            cupsGetOption("printer-info", dests[i].num_options, dests[i].options));
        if (dests[i].is_default && defaultName)
            *defaultName = p.name;
        printers << p;
    }
    cupsFreeDests(n, dests);
    return printers;
}

// Name matches win over description matches: with queue A described as "B" and a queue named B,
// the text "B" resolves to B. Both comparisons ignore case. No match gives an empty string.
QString FindIn(const QList<TInstalledPrinter>& printers, const QString& printerName) {
    for (const TInstalledPrinter& p : printers)
        if (p.name.compare(printerName, Qt::CaseInsensitive) == 0)
            return p.name;
    for (const TInstalledPrinter& p : printers)
        if (!p.description.isEmpty() &&
            p.description.compare(printerName, Qt::CaseInsensitive) == 0)
            return p.name;
    return {};
}

QMutex g_selectionMutex;
// Separates "never asked" from "nothing selected": once set, an empty selection is kept and the
// scheduler is not asked again.
bool g_selectionKnown = false;
QString g_selectedPrinter;

QMutex g_writerMutex;
// When set, replaces the scheduler write in Print_Mag. It has its own mutex.
TRawJobWriter g_rawJobWriter;

// All or nothing: the full size on HTTP_STATUS_CONTINUE, otherwise -1. The short-write message in
// Print_Mag can therefore come only from a replacement writer.
qint64 WriteToScheduler(http_t* http, const char* data, qint64 size) {
    return cupsWriteRequestData(http, data, size_t(size)) == HTTP_STATUS_CONTINUE ? size : -1;
}

// Ends a job whose document never started: the scheduler is told no document will come, so
// the job finishes instead of waiting.
void CloseJob(http_t* http, const QByteArray& queue, int job) {
    // The printer URI always names localhost. The reply is deleted unread and only the last status
    // is checked; anything above the successful range is logged.
    ipp_t* request = ippNewRequest(IPP_OP_CLOSE_JOB);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippDelete(cupsDoRequest(http, request, "/jobs/"));
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        DebugLog(QStringLiteral("CUPS: job %1 could not be closed: %2")
                     .arg(job)
                     .arg(QString::fromUtf8(cupsLastErrorString())));
}

} // namespace

QList<TInstalledPrinter> InstalledPrinters() {
    const TCupsConnection http;
    return DestinationsOf(http.get(), nullptr);
}

QString FindInstalledPrinter_str(const QString& printerName) {
    return FindIn(InstalledPrinters(), printerName);
}

// The mutex makes concurrent first callers share a single scheduler query. A SelectPrinter call
// overrides the default from then on.
QString SelectedPrinter_str() {
    QMutexLocker lock(&g_selectionMutex);
    if (!g_selectionKnown) {
        const TCupsConnection http;
        QString defaultName;
        DestinationsOf(http.get(), &defaultName);
        g_selectedPrinter = defaultName;
        g_selectionKnown = true;
    }
    return g_selectedPrinter;
}

// The name is stored unchecked; NewSelectedPrinter is where an unknown queue is rejected.
void SelectPrinter(const QString& queue) {
    QMutexLocker lock(&g_selectionMutex);
    g_selectedPrinter = queue;
    g_selectionKnown = true;
}

// Uses the queue's default resolution and otherwise the first supported one, horizontal value
// only. Dots per centimetre are rounded to dpi, so 118 gives int(299.72 + 0.5) = 300. No
// connection, an unknown queue or no attribute gives 0.
int PrinterResolution_int(const QString& queue) {
    const TCupsConnection http;
    if (!http.get())
        return 0;
    cups_dest_t* dest = cupsGetNamedDest(http.get(), queue.toUtf8().constData(), nullptr);
    if (!dest)
        return 0;
    int dpi = 0;
    if (cups_dinfo_t* info = cupsCopyDestInfo(http.get(), dest)) {
        ipp_attribute_t* attr = cupsFindDestDefault(http.get(), dest, info, "printer-resolution");
        if (!attr)
            attr = cupsFindDestSupported(http.get(), dest, info, "printer-resolution");
        if (attr && ippGetValueTag(attr) == IPP_TAG_RESOLUTION) {
            int y = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int x = ippGetResolution(attr, 0, &y, &units);
            dpi = units == IPP_RES_PER_CM ? int(x * 2.54 + 0.5) : x;
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    // A resolution outside 72 to 4800 dpi is not believed.
    return dpi >= 72 && dpi <= 4800 ? dpi : 0;
}

// queue and error must point to strings. Failure sets error and returns an empty text; otherwise
// queue holds the resolved name. For example, state 4, accepting true, reason media-empty-error
// and message X give "printing, accepting jobs, media-empty-error: X".
QString PrinterQueueState_str(const QString& printerName, QString* queue, QString* error) {
    const TCupsConnection http;
    if (!http.get()) {
        *error = QStringLiteral("the print system at %1:%2 does not answer")
                     .arg(QString::fromUtf8(cupsServer()))
                     .arg(ippPort());
        return {};
    }
    *queue = FindIn(DestinationsOf(http.get(), nullptr), printerName);
    cups_dest_t* dest = queue->isEmpty()
                            ? nullptr
                            : cupsGetNamedDest(http.get(), queue->toUtf8().constData(), nullptr);
    if (!dest) {
        *error = QStringLiteral("no print queue of that name or description");
        return {};
    }
    const auto option = [&](const char* name) {
        return QString::fromUtf8(cupsGetOption(name, dest->num_options, dest->options)).trimmed();
    };
    // printer-state: 3 idle, 4 processing, 5 stopped.
    const QString state = option("printer-state");
    QString text = state == QLatin1String("3")   ? QStringLiteral("idle")
                   : state == QLatin1String("4") ? QStringLiteral("printing")
                   : state == QLatin1String("5") ? QStringLiteral("stopped")
                                                 : QStringLiteral("state unknown");
    const QString accepting = option("printer-is-accepting-jobs");
    if (!accepting.isEmpty())
        text += accepting.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                    ? QStringLiteral(", accepting jobs")
                    : QStringLiteral(", not accepting jobs");
    // "none" stands for no reason, so it is left out.
    const QString reasons = option("printer-state-reasons");
    if (!reasons.isEmpty() && reasons != QLatin1String("none"))
        text += QStringLiteral(", ") + reasons;
    const QString message = option("printer-state-message");
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    cupsFreeDests(1, dest);
    // The scheduler's texts go to a terminal: one bounded line.
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text.left(500);
}

// The output format, validity and resulting name are all checked after setPrinterName, so a queue
// Qt did not take as a native printer is rejected. A believable CUPS resolution replaces the
// high-resolution default. Full-page mode measures positions from the paper's corner rather than
// the printable area.
std::unique_ptr<QPrinter> NewSelectedPrinter() {
    const QString queue = SelectedPrinter_str();
    if (queue.isEmpty())
        throw EUlmex(QStringLiteral("No printer is selected"));
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(queue);
    if (printer->outputFormat() != QPrinter::NativeFormat || !printer->isValid() ||
        printer->printerName() != queue)
        throw EUlmex(QStringLiteral("Printer \"%1\" is not available").arg(queue));
    if (const int dpi = PrinterResolution_int(queue); dpi > 0)
        printer->setResolution(dpi);
    printer->setFullPage(true);
    return printer;
}

void SetRawJobWriter(TRawJobWriter writer) {
    QMutexLocker lock(&g_writerMutex);
    g_rawJobWriter = std::move(writer);
}

// Adds one record per non-empty track, in track order. For example, only track2 "123" gives the 4
// command bytes, "2;123?" and a zero byte: 11 bytes. All tracks empty give an empty result.
QByteArray MagStripeData(const QByteArray& track1, const QByteArray& track2,
                         const QByteArray& track3) {
    static const QByteArray kEncode("\x1B\x00\x02M", 4);
    const QByteArray* tracks[] = {&track1, &track2, &track3};
    const char* markers[] = {"1%", "2;", "*"};
    QByteArray raw;
    for (int i = 0; i < 3; ++i) {
        if (tracks[i]->isEmpty())
            continue;
        raw += kEncode;    // the printer's magnetic encode command
        raw += markers[i]; // track number and start sentinel
        raw += *tracks[i]; // track text
        raw += '?';        // end sentinel
        raw += char(0x00); // end of the track record
    }
    return raw;
}

// Cuts at the last " on ", so "Card 1 on host" gives "Card 1"; a name without it is returned
// whole.
QString SpoolerName_str(const QString& printerName) {
    const qsizetype on = printerName.lastIndexOf(QStringLiteral(" on "));
    return on < 0 ? printerName : printerName.left(on);
}

// The queue is looked up by the name with any " on " part removed, then by the full name. A failed
// connection leaves queueName empty, so http is never used null below. The job runs create, start
// raw document, write, finish. After a failed start the job is closed; after any write it is
// finished. No track data returns an empty text, the same as success.
QString Print_Mag(const QString& printerName, const QByteArray& track1, const QByteArray& track2,
                  const QByteArray& track3) {
    try {
        const QByteArray raw = MagStripeData(track1, track2, track3);
        if (raw.isEmpty()) {
            DebugLog(QStringLiteral("Print_Mag: no track data, no magnetic job"));
            return {};
        }
        const TCupsConnection http;
        QString queueName;
        if (http.get()) {
            const QList<TInstalledPrinter> printers = DestinationsOf(http.get(), nullptr);
            queueName = FindIn(printers, SpoolerName_str(printerName));
            if (queueName.isEmpty())
                queueName = FindIn(printers, printerName);
        }
        if (queueName.isEmpty())
            return QStringLiteral("CANNOT OPEN PRINTER: ") + printerName;
        const QByteArray queue = queueName.toUtf8();
        const int job = cupsCreateJob(http.get(), queue.constData(), "MAG-Print", 0, nullptr);
        if (job == 0) {
            DebugLog(QStringLiteral("CUPS: create job: %1")
                         .arg(QString::fromUtf8(cupsLastErrorString())));
            return QStringLiteral("CANNOT START DOC PRINTER");
        }
        if (cupsStartDocument(http.get(), queue.constData(), job, "MAG-Print", CUPS_FORMAT_RAW,
                              1) != HTTP_STATUS_CONTINUE) {
            CloseJob(http.get(), queue, job);
            return QStringLiteral("CANNOT START PAGE PRINTER");
        }
        TRawJobWriter writer;
        {
            QMutexLocker lock(&g_writerMutex);
            // The writer is copied under the lock, so the write itself runs without holding it.
            writer = g_rawJobWriter;
        }
        const qint64 written = writer ? writer(http.get(), raw.constData(), raw.size())
                                      : WriteToScheduler(http.get(), raw.constData(), raw.size());
        QString error;
        if (written < 0)
            error = QStringLiteral("CANNOT WRITE PRINTER");
        else if (written < raw.size())
            error = QStringLiteral("WRITE PRINTER - NOT ALL CHARACTERS WRITTEN");
        // The job is ended, never cancelled, also after a failed or short write.
        if (cupsFinishDocument(http.get(), queue.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE &&
            error.isEmpty())
            error = QStringLiteral("CANNOT WRITE PRINTER");
        if (!error.isEmpty())
            DebugLog(QStringLiteral("CUPS: job %1: %2 (%3)")
                         .arg(job)
                         .arg(error, QString::fromUtf8(cupsLastErrorString())));
        return error;
    } catch (const std::exception& e) {
        return ErrorOccurred_str(QStringLiteral("dmodKeyPrintLayout.Print_Mag"), 1,
                                 ExceptionText(e));
    }
}

// Steps stop at the first error, which is thrown, so the result is true or an exception, never
// false. The text pass prints on the selected printer with the layout's own orientation. The
// stripe job goes by printerName through Print_Mag's own lookup.
bool PrintCard_b(const QString& printerName, const QByteArray& layoutText,
                 const TKeyStringData& keyData) {
    // Restores the selection on every way out.
    struct TRestoreSelection {
        // Reading the selection here also fills it from the default queue if it was not yet known.
        QString previous = SelectedPrinter_str();
        ~TRestoreSelection() {
            if (SelectedPrinter_str() != previous)
                SelectPrinter(previous);
        }
    } restore;

    QString error;
    const QString queue = FindInstalledPrinter_str(printerName);
    if (queue.isEmpty()) {
        error = printerName + QStringLiteral("; PRINTER NOT FOUND");
    } else {
        // Print_Lines below uses NewSelectedPrinter, so the resolved queue has to be selected
        // before it runs.
        SelectPrinter(queue);
        TKeyPrintLayoutBase layout;
        error = layout.SetCommString(layoutText);
        if (error.isEmpty())
            error = Print_Mag(printerName, keyData.track1, keyData.track2, keyData.track3);
        if (error.isEmpty())
            error = layout.Print_Lines(keyData.printTexts, layout.lngOrientation());
    }
    if (!error.isEmpty())
        throw EUlmex(error);
    return true;
}
