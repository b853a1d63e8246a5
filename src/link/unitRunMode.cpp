/*
 * Keeps the process-wide run mode in an atomic, so any thread can read it. Setting the mode also
 * turns the message-box no-operator setting on for the service copy and off otherwise. The other
 * functions have no state: they turn arguments and environment values into a TCommandLine, the
 * help and version texts, a refusal to start without a display, and the name of the
 * single-instance mutex.
 */
#include "unitRunMode.h"

#include "UlmexMsgBox.h"

#include <atomic>

namespace {
// Application until SetRunMode is called.
std::atomic<TRunMode> g_mode{TRunMode::Application};
}

bool g_blnIsGUI() {
    return g_mode.load() == TRunMode::GUI;
}
bool g_blnIsService() {
    return g_mode.load() == TRunMode::Service;
}
TRunMode RunMode() {
    return g_mode.load();
}
void SetRunMode(TRunMode mode) {
    g_mode.store(mode);
    // Boxes of the service copy reach a person only through an attached GUI.
    SetNoOperator(mode == TRunMode::Service);
}

TCommandLine ParseCommandLine(const QStringList& args) {
    TCommandLine c;
    // Arguments are checked one by one and unknown ones are ignored. A later role flag overrides
    // an earlier one, so "--service --gui" gives GUI.
    for (const QString& a : args) {
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h"))
            c.help = true;
        else if (a == QStringLiteral("--version"))
            c.version = true;
        else if (a == QStringLiteral("--app-info"))
            c.appInfo = true;
        else if (a == QStringLiteral("--service"))
            c.mode = TRunMode::Service;
        else if (a == QStringLiteral("--gui"))
            c.mode = TRunMode::GUI;
        // "/MAXIMIZE", "/COMLOG" and the rest are read by the start-up sequence itself.
    }
    return c;
}

QString CommandLineHelpText(const QString& programName) {
    return QStringLiteral(
               "Usage: %1 [--service | --gui] [/MAXIMIZE] [/COMLOG]\n"
               "Halvex Vorqen card request server.\n\n"
               "  (no role)   the windowed server\n"
               "  --service   the service copy: serves stations without a window and\n"
               "              lets a GUI copy attach on the socket <run folder>/vrq-link\n"
               "  --gui       the GUI copy: attaches to the running service copy\n"
               "  /MAXIMIZE   keep the window shown after start\n"
               "  /COMLOG     write a serial trace (PellCom.Log) per connection\n"
               "  --version   print the version and exit\n"
               "  --help      print this text and exit\n\n"
               "Environment: HALVEX_WORK_FOLDER (work folder), QT_QPA_PLATFORM=offscreen\n"
               "(run windows without a display), VRQ_UNATTENDED=1 (boxes answer -2).\n")
        .arg(programName);
}

QString VersionLineText(const QString& programName) {
    return programName + QStringLiteral(" ") + QStringLiteral(VRQ_VERSION) + QStringLiteral(" (") +
           QStringLiteral(VRQ_DESCRIPTION) + QStringLiteral(")\n");
}

// The environment comes in as a function, so callers can supply values. The service copy opens no
// window and is never refused. Any one of the three variables being non-empty is enough to run.
QString NoDisplayRefusal(TRunMode mode, const std::function<QByteArray(const char*)>& env) {
    if (mode == TRunMode::Service)
        return {};
    if (!env("DISPLAY").isEmpty() || !env("WAYLAND_DISPLAY").isEmpty() ||
        !env("QT_QPA_PLATFORM").isEmpty())
        return {};
    return QStringLiteral("No display found (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are "
                          "unset): run headless with --service, or with `make run`.\n");
}

// Application gets an empty suffix, so each role ends up with its own mutex name.
QString RunModeInstanceSuffix(TRunMode mode) {
    switch (mode) {
    case TRunMode::Service:
        return QStringLiteral("-service");
    case TRunMode::GUI:
        return QStringLiteral("-gui");
    case TRunMode::Application:
        break;
    }
    return {};
}

QString InstanceMutexName(TRunMode mode, const QString& programBaseName) {
    const QString name =
        QStringLiteral("PREVINST:") + programBaseName + RunModeInstanceSuffix(mode);
    return mode == TRunMode::Service ? QStringLiteral("Global\\") + name : name;
}
