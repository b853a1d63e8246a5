/*
 * Maps a stored language identifier to a locale through one table, finds the folder of the .qm
 * files and installs or removes the one translator of the process. Once an application object
 * exists, ApplyLanguage_b first removes and deletes the previous translator, then either keeps the
 * built-in English texts or loads vorqen_<locale> from TranslationsFolder_str. g_installed tracks
 * what is in place and reads -1 after any failed apply. AvailableLanguages and
 * TranslationsAvailable_b check the same table against the files on disk. LangID_Store only writes
 * the choice to halvex.ini; applying it is a separate call.
 */
#include "unitLanguage.h"

#include "unitSharedSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTranslator>
#include <memory>

namespace {

struct TLanguage {
    int langID; // Windows language identifier, as the language dialog stores it
    const char* locale;
    const char* name; // in its own language
};

// The first entry of a locale is the LangID the language dialog stores for it.
const TLanguage kLanguages[] = {
    {1033, "en", "English"},   {2057, "en", "English"},   {1031, "de", "Deutsch"},
    {1036, "fr", "Français"},  {3084, "fr", "Français"},  {1034, "es", "Español"},
    {3082, "es", "Español"},   {1040, "it", "Italiano"},  {1043, "nl", "Nederlands"},
    {2070, "pt", "Português"}, {1046, "pt", "Português"}, {1053, "sv", "Svenska"},
};
constexpr int kEnglish = 1033;

// QPointer turns null if the translator is destroyed with its parent application, so the removal
// in ApplyLanguage_b never touches a freed object.
QPointer<QTranslator> g_translator;
// -1 stands for the built-in texts, and also follows any apply that failed.
int g_installed = -1;

QString qmFile(const QString& locale) {
    return QDir(TranslationsFolder_str())
        .filePath(QStringLiteral("vorqen_") + locale + QStringLiteral(".qm"));
}

} // namespace

// The first table entry with this ID wins; -1 and unknown IDs match none and give an empty string.
QString LangIDLocale_str(int langID) {
    for (const TLanguage& l : kLanguages) {
        if (l.langID == langID)
            return QLatin1String(l.locale);
    }
    return {};
}

QString TranslationsFolder_str(const QString& programDir) {
    // The build tree keeps the .qm files beside the programs; an installed program finds them
    // under share/ of its prefix.
    const QString beside = programDir + QStringLiteral("/translations");
    // Example: for /opt/x/bin with no bin/translations, cleanPath gives
    // /opt/x/share/halvex/translations; if neither exists, the path beside the program is still
    // returned.
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(programDir + QStringLiteral("/../share/halvex/translations"));
    return QFileInfo::exists(installed) ? installed : beside;
}

QString TranslationsFolder_str() {
    return TranslationsFolder_str(QCoreApplication::applicationDirPath());
}

int& g_LangID() {
    static int langID = -1;
    return langID;
}

int CurrentLangID() {
    return g_installed;
}

bool ApplyLanguage_b(int langID) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator.data();
    }
    // Reset before the lookup so every early false leaves CurrentLangID at -1, matching the
    // built-in texts now shown.
    g_installed = -1;
    const QString locale = LangIDLocale_str(langID);
    if (locale == QStringLiteral("en")) {
        // The built-in texts are English; removing the translator sent the change already.
        g_installed = langID;
        return true;
    }
    if (locale.isEmpty())
        return false;
    auto translator = std::make_unique<QTranslator>();
    // On a failed load the unique_ptr deletes the translator, and nothing is installed.
    if (!translator->load(QStringLiteral("vorqen_") + locale, TranslationsFolder_str()))
        return false;
    // The application becomes the owner; release() only drops the unique_ptr's hold, and
    // g_translator watches the object.
    translator->setParent(app);
    g_translator = translator.release();
    QCoreApplication::installTranslator(g_translator);
    g_installed = langID;
    return true;
}

bool TranslationsAvailable_b() {
    for (const TLanguage& l : kLanguages)
        if (QFileInfo::exists(qmFile(QLatin1String(l.locale))))
            return true;
    return false;
}

QList<TLanguageChoice> AvailableLanguages() {
    QList<TLanguageChoice> out;
    QStringList seen;
    for (const TLanguage& l : kLanguages) {
        const QString locale = QLatin1String(l.locale);
        // Deduplicated by locale, so 2057 is never offered: 1033 comes first and registers "en".
        if (seen.contains(locale))
            continue;
        // English needs no file; every other locale is listed only when its .qm file exists.
        if (l.langID != kEnglish && !QFileInfo::exists(qmFile(locale)))
            continue;
        seen << locale;
        out.append({l.langID, QString::fromUtf8(l.name)});
    }
    return out;
}

bool LangID_Store(int langID) {
    return HalvexIni().WriteString(QStringLiteral("Misc"), QStringLiteral("LangID"),
                                   QString::number(langID));
}
