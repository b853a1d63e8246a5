#pragma once
// Failures never end the program: every slot and rule call of a window runs through SafeCall,
// which writes the error report (the message box; in a service without a GUI, the debug log
// and -2 at once) and goes on. TSafeApplication's notify is only the last net, for a handler
// nobody wrapped: by then the failure has unwound through Qt's own frames.

#include <QApplication>
#include <QString>
#include <exception>
#include <type_traits>
#include <utility>

// The error report: "%s: An error occurred: " filled with step, then the failure's text, in the
// message box, and the same in the debug log.
void ReportStepError(const QString& step, const QString& text, int timeOutSecs = 65);

// The report of a failure caught at an event boundary.
void ReportCaughtFailure(const QString& where, const std::exception* e);

// Runs fn; true when it ended without raising.
template <class F> bool SafeCall(const QString& where, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (const std::exception& e) {
        ReportCaughtFailure(where, &e);
    } catch (...) {
        ReportCaughtFailure(where, nullptr);
    }
    return false;
}

// A slot that runs fn through SafeCall, for connect().
template <class F> auto Guarded(const char* where, F fn) {
    return [where, fn = std::move(fn)](auto&&... args) {
        SafeCall(QString::fromLatin1(where), [&] {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                fn(std::forward<decltype(args)>(args)...);
            else
                fn();
        });
    };
}

class TSafeApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
