#pragma once
// Card printer output through CUPS: the installed printers, the process-wide selected printer,
// the magnetic stripe job and the whole card print.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cups/cups.h>
#include <functional>
#include <memory>

class QPrinter;
struct TKeyStringData;

struct TInstalledPrinter {
    QString name;        // the CUPS queue
    QString description; // printer-info, where a Windows-style "Model on Port" name is kept
};

// The CUPS destinations of the scheduler (CUPS_SERVER or the system's).
QList<TInstalledPrinter> InstalledPrinters();
// The queue whose name or description equals printerName (letter case ignored); empty if none.
QString FindInstalledPrinter_str(const QString& printerName);

// The process-wide printer selection; starts at the CUPS default destination.
QString SelectedPrinter_str();
void SelectPrinter(const QString& queue);
// The state of the queue of a printer (name or description, as FindInstalledPrinter_str) as the
// scheduler reports it, for a person: "idle", "printing" or "stopped", whether it accepts jobs,
// and its reasons and message when it gives any; *queue gets the queue's name. Empty with *error
// when the scheduler cannot be reached or has no such queue.
QString PrinterQueueState_str(const QString& printerName, QString* queue, QString* error);
// A printer for the page on the selected queue (raises EUlmex when there is none). Its device
// units are dots of the printer's own resolution, so layout positions mean what they mean on
// that printer.
std::unique_ptr<QPrinter> NewSelectedPrinter();
// The queue's default resolution in dots per inch as the scheduler reports it; 0 when it
// reports none (a raw queue), and the page keeps the print system's resolution.
int PrinterResolution_int(const QString& queue);

// Hands raw job bytes to the scheduler; returns how many were written, -1 when none could be.
using TRawJobWriter = std::function<qint64(http_t* http, const char* data, qint64 size)>;
// Replaces the writer (tests stop a write short); an empty writer restores the scheduler's.
void SetRawJobWriter(TRawJobWriter writer);

// The raw bytes of the magnetic stripe job; empty when every track text is empty.
QByteArray MagStripeData(const QByteArray& track1, const QByteArray& track2,
                         const QByteArray& track3);
// The printer name without everything from its last " on ".
QString SpoolerName_str(const QString& printerName);

// Sends the magnetic tracks as the raw job "MAG-Print". Returns the error text. With no track
// text at all no job is sent (a printer would take an empty job for a blank encode). A job once
// created is always ended, also after a failure, never cancelled.
QString Print_Mag(const QString& printerName, const QByteArray& track1, const QByteArray& track2,
                  const QByteArray& track3);

// The whole print: printer look-up and selection, layout, magnetic job, page, selection
// restored. Raises EUlmex with the error text on failure.
bool PrintCard_b(const QString& printerName, const QByteArray& layoutText,
                 const TKeyStringData& keyData);
