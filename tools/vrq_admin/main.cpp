// vrq_admin: the site administrator's tool (see AdminVerbs.h).
#include "AdminVerbs.h"
#include "FbConnection.h"
#include "unitSharedSettings.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    // Questions go to stderr, never to a window.
    qputenv("VRQ_UNATTENDED", "1");
    QCoreApplication app(argc, argv);
    FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
    // The server's work folder by default, so that halvex.ini's serial port map and reader
    // settings apply to "station test" as they do in the server.
    InitAppPath(QCoreApplication::applicationFilePath());
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    TAdminStreams io{out, err, in, ::isatty(STDOUT_FILENO) == 1};
    return AdminRun(QCoreApplication::arguments().mid(1), io);
}
