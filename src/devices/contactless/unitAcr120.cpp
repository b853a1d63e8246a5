/*
 * Turns the reader library's result codes into operator texts and picks, once per process, the
 * backend that carries out the reader calls. Acr120Library reads the Contactless section of the
 * settings file under a function-local mutex. A Backend of auto or empty asks PcscHasRealReader. A
 * Backend of sim hands out the shared simulator, with an optional card file loaded. A Backend of
 * pcsc builds a PC/SC backend for the configured reader pattern. Later calls return the same
 * pointer and name, including a null pointer for an unknown setting.
 */
#include "unitAcr120.h"

#include "unitAcr120Pcsc.h"
#include "unitAcr120Sim.h"
#include "unitSharedSettings.h"
#include "unitTrace.h"

#include <mutex>

// Codes without a case fall to the default text, so -5 gives "Unknown Error (-5)". Only -1 and -2
// have no constant in Acr120.
QString Acr120ErrorText(int code) {
    switch (code) {
    case -1:
        return QStringLiteral("( X ) Unable to Read - Not a Halvex Key : -1");
    case -2:
        return QStringLiteral("( X ) Unable to Write - Invalid Key Data : -2");
    case -1000:
        return QStringLiteral("( X ) Unexpected Internal Library Error : -1000");
    case -2000:
        return QStringLiteral("( X ) Invalid Port : -2000");
    case -2010:
        return QStringLiteral("( X ) Port Occupied by Another Application : -2010");
    case -2020:
        return QStringLiteral("( X ) Invalid Handle : -2020");
    case -2030:
        return QStringLiteral("( X ) Incorrect Parameter : -2030");
    case -3000:
        return QStringLiteral("( X ) No TAG Selected or in Reachable Range : -3000");
    case -3010:
        return QStringLiteral("( X ) Read Failed after Operation : -3010");
    case -3020:
        return QStringLiteral("( X ) Block does not contain value : -3020");
    case -3030:
        return QStringLiteral("( X ) Operation Failed : -3030");
    case -3040:
        return QStringLiteral("( X ) Unknown Reader Error : -3040");
    case -4010:
        return QStringLiteral("( X ) Invalid stored key format in login process : -4010");
    case -4020:
        return QStringLiteral("( X ) Reader cannot read after write operation : -4020");
    case -4030:
        return QStringLiteral("( X ) Decrement Failure (Empty) : -4030");
    default:
        return QStringLiteral("Unknown Error (%1)").arg(code);
    }
}

std::shared_ptr<IAcr120> Acr120Library(QString* backendName) {
    // These statics are shared by every caller, and the lock below guards them. After the first
    // call they are only read.
    static std::mutex mutex;
    static bool created = false;
    static QString name;
    static std::shared_ptr<IAcr120> library;
    std::lock_guard lock(mutex);
    if (!created) {
        // Chosen once per run: a reader plugged in later does not switch a running server.
        created = true;
        const TIniFile ini = HalvexIni();
        const QString section = QStringLiteral("Contactless");
        const QString wanted =
            ini.ReadString(section, QStringLiteral("Backend"), QStringLiteral("auto"))
                .trimmed()
                .toLower();
        // The setting is trimmed and lowercased before it is compared, so " PCSC " selects pcsc.
        name = wanted;
        QString why = QStringLiteral("set in halvex.ini");
        if (wanted == QLatin1String("auto") || wanted.isEmpty())
            name = PcscHasRealReader(&why) ? QStringLiteral("pcsc") : QStringLiteral("sim");
        if (name == QLatin1String("sim")) {
            const std::shared_ptr<TSimAcr120> sim = SimAcr120();
            const QString cardFile =
                ini.ReadString(section, QStringLiteral("SimCardFile"), QString());
            QString error;
            // A card file that fails to load is only logged. The simulator is still used without
            // that file.
            if (!cardFile.isEmpty() && !sim->SetCardFile(cardFile, &error))
                DebugLog(QStringLiteral("Contactless: simulated card file not loaded: ") + error);
            library = sim;
        } else if (name == QLatin1String("pcsc")) {
            library = std::make_shared<TPcscAcr120>(
                ini.ReadString(section, QStringLiteral("Reader"), QString()).trimmed());
        } else {
            // Here library stays null, and every later call returns that null together with the
            // unknown name.
            why = QStringLiteral("unknown");
        }
        DebugLog(library ? QStringLiteral("Contactless: reader backend %1 (%2)").arg(name, why)
                         : QStringLiteral("Contactless: unknown reader backend \"%1\"").arg(name));
    }
    // The name is reported even when the library is null, so callers can show which setting
    // failed.
    if (backendName)
        *backendName = name;
    return library;
}
