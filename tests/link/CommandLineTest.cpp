// The program answers --help and --version, and refuses a windowed start, without any display.
#include "unitRunMode.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Outcome of one run of the program. exitCode stays -1 when the process does not finish in time
// and becomes -2 when it ends abnormally, so neither can pass for a real 0 or 1.
struct TRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program's binary from the folder in VRQ_BIN_DIR. Every variable Qt could use to find
// a display is removed, and the work-folder variable points at a fresh temporary folder ending in
// a slash.
TRun RunWithoutDisplay(const QStringList& args) {
    QTemporaryDir work;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("HALVEX_WORK_FOLDER"), work.path() + u'/');
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("VRQ_BIN_DIR") + QStringLiteral("/Halvex_VRQ"), args);
    TRun r;
    // After 20 seconds the process is killed and the default TRun is returned, with empty output
    // and exit code -1.
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

TEST(CommandLine, HelpAndVersion_PrintAndExitWithoutDisplay) {
    const TRun help = RunWithoutDisplay({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--service"));
    EXPECT_TRUE(help.out.contains("--gui"));
    EXPECT_TRUE(help.err.isEmpty()) << help.err.constData();

    const TRun version = RunWithoutDisplay({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.contains(VRQ_VERSION)) << version.out.constData();
}

TEST(CommandLine, WindowedStartWithoutDisplay_RefusesInOneLine) {
    // Each of these counts as a windowed start: no arguments, a window switch alone, and an
    // explicit --gui.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("/MAXIMIZE")},
                                    QStringList{QStringLiteral("--gui")}}) {
        const TRun r = RunWithoutDisplay(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(u' ').toStdString();
        // Exactly one newline in standard error means the refusal is a single line.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_TRUE(r.err.contains("--service") && r.err.contains("make run")) << r.err.constData();
    }
}

TEST(CommandLine, Roles_ParsedAndNamedApart) {
    // A switch other than --service or --gui leaves the mode at Application. With both /MAXIMIZE
    // and --gui the mode is GUI.
    EXPECT_EQ(ParseCommandLine({QStringLiteral("/COMLOG")}).mode, TRunMode::Application);
    EXPECT_EQ(ParseCommandLine({QStringLiteral("--service")}).mode, TRunMode::Service);
    EXPECT_EQ(ParseCommandLine({QStringLiteral("/MAXIMIZE"), QStringLiteral("--gui")}).mode,
              TRunMode::GUI);
    // The instance names differ by role, so a service copy and a GUI copy run side by side.
    EXPECT_NE(RunModeInstanceSuffix(TRunMode::Service), RunModeInstanceSuffix(TRunMode::GUI));
    EXPECT_EQ(RunModeInstanceSuffix(TRunMode::Application), QString());
    // Only the service's instance lock is machine-wide: every start of it meets the one lock,
    // whatever runtime folder the starter has.
    EXPECT_TRUE(InstanceMutexName(TRunMode::Service, QStringLiteral("Halvex_VRQ"))
                    .startsWith(QStringLiteral("Global\\PREVINST:Halvex_VRQ")));
    // The Application and GUI names start without the Global prefix.
    for (const TRunMode m : {TRunMode::Application, TRunMode::GUI})
        EXPECT_TRUE(InstanceMutexName(m, QStringLiteral("Halvex_VRQ"))
                        .startsWith(QStringLiteral("PREVINST:Halvex_VRQ")));
    // The service copy never needs a display; offscreen counts as one.
    const auto none = [](const char*) { return QByteArray(); };
    // Each lambda is passed as the environment lookup. none answers empty for every variable;
    // offscreen answers "offscreen" for QT_QPA_PLATFORM alone.
    const auto offscreen = [](const char* v) {
        return QByteArray(v) == "QT_QPA_PLATFORM" ? QByteArray("offscreen") : QByteArray();
    };
    EXPECT_TRUE(NoDisplayRefusal(TRunMode::Service, none).isEmpty());
    EXPECT_FALSE(NoDisplayRefusal(TRunMode::Application, none).isEmpty());
    EXPECT_TRUE(NoDisplayRefusal(TRunMode::Application, offscreen).isEmpty());
}

} // namespace
