// vrq_admin: the site administrator's tool (see AdminVerbs.h).
#include "AdminVerbs.h"
#include "FbConnection.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Questions go to stderr, never to a window.
    qputenv("VRQ_UNATTENDED", "1");
    QCoreApplication app(argc, argv);
    FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    TAdminStreams io{out, err, in};
    return AdminRun(QCoreApplication::arguments().mid(1), io);
}
