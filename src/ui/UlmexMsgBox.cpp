/*
 * Routes each message box request. An installed override answers first. With no operator (the flag
 * or VRQ_UNATTENDED) or with no QApplication, the texts become a log line whose priority follows
 * the icon, and the call returns -2. Otherwise a modal TfrmUlmexMsg is shown. A call from another
 * thread is passed to the application's thread: an OK-only notice is queued and the caller gets -2
 * at once, with at most kMaxWorkerNotices counted at a time, while a question blocks the caller
 * until it is answered.
 */
#include "UlmexMsgBox.h"

#include "formUlmexMsg.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"

#include <QApplication>
#include <QThread>
#include <atomic>

// When fn is set it takes every box, even in unattended mode, and gets context back unchanged.
TUlmexMsgBoxOverrideSlot g_UlmexMsgBox_Override;

namespace {
// Atomic, so the flag can be set and read from any thread without a lock.
std::atomic<bool> g_noOperator{false};
}

void SetNoOperator(bool noOperator) {
    g_noOperator = noOperator;
}

bool UnattendedMode_b() {
    // The environment is read on every call, and only the exact value "1" (after trimming) counts.
    return g_noOperator.load() || qgetenv("VRQ_UNATTENDED").trimmed() == "1";
}

namespace {

// Notices from connection workers on screen or waiting for the main thread.
std::atomic<int> g_workerNotices{0};
constexpr int kMaxWorkerNotices = 8;
// Guard for one counted notice. It lives inside the queued lambda, so its destructor gives back
// the count taken by fetch_add once the box has closed. It cannot be copied, so it decrements only
// once.
struct TNoticeShown {
    TNoticeShown() = default;
    TNoticeShown(const TNoticeShown&) = delete;
    TNoticeShown& operator=(const TNoticeShown&) = delete;
    ~TNoticeShown() { --g_workerNotices; }
};

// A stack-local window run with exec(), so this returns whatever result ends the window's modal
// loop.
int ShowBox(const TUlmexMsgArgs& args) {
    TfrmUlmexMsg form;
    form.SetUp(args);
    form.setModal(true);
    return form.exec();
}

} // namespace

// Information, Question and any other value log as Info.
TLogPriority MsgBoxLogPriority(TUlmexIconType icon) {
    switch (icon) {
    case UlmexMB_ICONERROR:
        return TLogPriority::Error;
    case UlmexMB_IconExclamation:
        return TLogPriority::Warning;
    default:
        return TLogPriority::Info;
    }
}

int UlmexMsgBox(const TUlmexMsgArgs& args) {
    if (g_UlmexMsgBox_Override.fn)
        return g_UlmexMsgBox_Override.fn(
            args.title, args.centredText, args.leftText, args.autoSizeWidth, args.timeOutSecs,
            args.icon, args.defaultButton, args.buttons, g_UlmexMsgBox_Override.context);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (UnattendedMode_b() || !app) {
        DebugLog(MsgBoxLogPriority(args.icon), QStringLiteral("UlmexMsgBox (unattended): ") +
                                                   args.title + QStringLiteral("\r\n") +
                                                   args.centredText + QStringLiteral("\r\n") +
                                                   args.leftText);
        // The same "no answer" result the header documents.
        return -2;
    }
    if (QThread::currentThread() != app->thread()) {
        // Windows live in the main thread. A worker waits there only for a question: a notice
        // is left to the operator while the worker goes on, since it may hold a lock other
        // stations need (the printer, the reader). Notices beyond a few on screen are logged.
        if (args.buttons == UlmexMB_OK) {
            DebugLog(MsgBoxLogPriority(args.icon),
                     QStringLiteral("UlmexMsgBox (from a connection): ") + args.title +
                         QStringLiteral("\r\n") + args.centredText + QStringLiteral("\r\n") +
                         args.leftText);
            // fetch_add returns the count before its own increment. With 8 notices already
            // counted, the ninth sees 8, takes its increment back and is only logged.
            if (g_workerNotices.fetch_add(1) >= kMaxWorkerNotices) {
                --g_workerNotices;
                return -2;
            }
            // args is captured by value because this function returns before the lambda runs.
            QMetaObject::invokeMethod(
                app,
                [args]() {
                    const TNoticeShown shown;
                    ShowBox(args);
                },
                Qt::QueuedConnection);
            return -2;
        }
        // Capturing by reference is sound only because BlockingQueuedConnection keeps this thread
        // waiting until ShowBox has returned. The main thread never reaches this branch, so it
        // cannot wait on itself.
        int result = -2;
        QMetaObject::invokeMethod(
            app, [&args]() { return ShowBox(args); }, Qt::BlockingQueuedConnection, &result);
        return result;
    }
    return ShowBox(args);
}

void InstallPlatformMessageBox() {
    // An empty title; the window then falls back to the application display name.
    SetMessageBoxSink([](const QString& text) { UlmexMsgBox(QString(), text, QString()); });
}

int UlmexMsgBox(const QString& title, const QString& centredText, const QString& leftText,
                bool autoSizeWidth, int timeOutSecs, TUlmexIconType icon,
                TUlmexDefaultButtonType defaultButton, TUlmexButtonsType buttons) {
    const TUlmexMsgArgs args{title,       centredText, leftText,      autoSizeWidth,
                             timeOutSecs, icon,        defaultButton, buttons};
    return UlmexMsgBox(args);
}
