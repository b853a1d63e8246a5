// Program entry of the request server.
#include "AppInfo.h"
#include "unitRunMode.h"
#include "unitVRQProgram.h"

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const TCommandLine cl = ParseCommandLine(args);
    // The role first: a service copy's boxes must never wait, from here on.
    SetRunMode(cl.mode);
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    // These answer before Qt looks for a display, so they work on a bare console.
    if (cl.appInfo) {
        std::fputs(AppInfoText(OwnAppInfo()).toUtf8().constData(), stdout);
        return 0;
    }
    if (cl.help) {
        std::fputs(CommandLineHelpText(name).toUtf8().constData(), stdout);
        return 0;
    }
    if (cl.version) {
        std::fputs(VersionLineText(name).toUtf8().constData(), stdout);
        return 0;
    }
    const QString refusal = NoDisplayRefusal(cl.mode, [](const char* var) { return qgetenv(var); });
    if (!refusal.isEmpty()) {
        std::fputs((name + QStringLiteral(": ") + refusal).toUtf8().constData(), stderr);
        return 1;
    }
    return RunVRQProgram(argc, argv);
}
