// Layout texts, key strings and printed texts in a field's charset from a station through their
// parsers.
#include "Errors.h"
#include "unitKeyPrintLayoutBase.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    TKeyPrintLayoutBase layout;
    (void)layout.SetCommString(text);
    TKeyStringData parts;
    try {
        (void)ParseHalvexKeyString_b(text, parts);
    } catch (const EUlmex&) {
    }
    if (size > 0)
        (void)CharsetText(int(data[0]), text.mid(1));
    return 0;
}
