#include "unitSafeCall.h"

#include "Errors.h"
#include "UlmexMsgBox.h"
#include "unitTrace.h"

#include <QCoreApplication>
#include <QThread>

void ReportStepError(const QString& step, const QString& text, int timeOutSecs) {
    const QString message = QCoreApplication::translate("Resource", "%s: An error occurred: ")
                                .replace(QStringLiteral("%s"), step) +
                            QStringLiteral("\r\n") + text + QStringLiteral("\r\n");
    MsgCatalogBox(0, timeOutSecs, {QString(), QString(), message});
}

void ReportCaughtFailure(const QString& where, const std::exception* e) {
    const QString text = e ? ExceptionText(*e) : QStringLiteral("unknown failure");
    // A failure may repeat on every event, and its text may come from outside: bounded.
    DebugLog(TLogPriority::Error, QStringLiteral("caught failure"),
             QCoreApplication::translate("Resource", "%s: An error occurred: ")
                     .replace(QStringLiteral("%s"), where) +
                 QStringLiteral("%1"),
             {text});
    // A worker's failure belongs to its connection; a box would wait on the main thread.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return;
    // The report itself must not raise out of a handler that exists to stop failures.
    try {
        ReportStepError(where, text);
    } catch (...) {
    }
}

bool TSafeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ReportCaughtFailure(QStringLiteral("QApplication.notify:"), &e);
    } catch (...) {
        ReportCaughtFailure(QStringLiteral("QApplication.notify:"), nullptr);
    }
    return false;
}
