// The service link's receive path on arbitrary bytes: framing, hex decoding and the
// object-notation reader, as a GUI peer would feed them in chunks.
#include "unitInterProcessComm.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_link_frames";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Both ends: the listening end also knows the beacon and never shows a box it receives.
    for (const bool client : {true, false}) {
        TInterProcessComm link(client, {}, [](TIPC_BaseMessage& m) { (void)m.MessageKey(); });
        // Fed in two chunks, so that a frame split over reads is taken as well.
        const qsizetype half = bytes.size() / 2;
        link.SocketDataAvailable(nullptr, bytes.left(half));
        link.SocketDataAvailable(nullptr, bytes.mid(half));
    }
    // The reader on its own, for texts that need no hex layer to reach it.
    QString why;
    (void)IPC_TextToMessage(bytes, &why);
    return 0;
}
