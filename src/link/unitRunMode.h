#pragma once
// The two process-wide role switches and the command line that sets them.

#include <QString>
#include <QStringList>
#include <functional>

enum class TRunMode { Application, Service, GUI };

// This copy is the GUI attached to a service copy.
bool g_blnIsGUI();
// This copy is the server running as a system service.
bool g_blnIsService();
TRunMode RunMode();
void SetRunMode(TRunMode mode);

// What main() does before the application object exists.
struct TCommandLine {
    TRunMode mode = TRunMode::Application;
    bool help = false;
    bool version = false;
    bool appInfo = false;
};
TCommandLine ParseCommandLine(const QStringList& args);
QString CommandLineHelpText(const QString& programName);
QString VersionLineText(const QString& programName);
// The one-line refusal when a windowed copy starts without any display; empty when it may start.
// env returns the value of an environment variable.
QString NoDisplayRefusal(TRunMode mode, const std::function<QByteArray(const char*)>& env);
// The role's part of the previous-instance name ("" for the plain server).
QString RunModeInstanceSuffix(TRunMode mode);
// The instance mutex of a copy of programBaseName in this role: "PREVINST:" + base name + the
// role's part. The service copy's is machine-wide ("Global\" first): it runs without a runtime
// folder of its own, and every start of it, whoever makes it, must meet the one lock.
QString InstanceMutexName(TRunMode mode, const QString& programBaseName);
