#pragma once
// The program's user-interface language: LangID (halvex.ini [Misc]) -> locale -> .qm file.
// One table maps LangID to a locale; the texts without a translation are the built-in English.

#include <QList>
#include <QString>

// "" for -1 (the built-in texts) and for an unknown LangID.
QString LangIDLocale_str(int langID);
// The .qm folder of the running program: <program folder>/translations in the build tree,
// <program folder>/../share/halvex/translations when installed.
QString TranslationsFolder_str();
QString TranslationsFolder_str(const QString& programDir);
// Installs the translation of langID (replacing the previous one); English and -1 take the
// built-in texts. False when langID has no translation (the built-in texts are used then).
bool ApplyLanguage_b(int langID);
// The LangID whose translation is installed; -1 for the built-in texts.
int CurrentLangID();
// The process-wide LangID (read at start, changed by the language switch).
int& g_LangID();
// True when at least one translation is installed beside the program.
bool TranslationsAvailable_b();

struct TLanguageChoice {
    int langID;
    QString name; // in its own language
};
// The languages the operator can choose: English and every installed translation.
QList<TLanguageChoice> AvailableLanguages();
// Writes LangID to halvex.ini [Misc].
bool LangID_Store(int langID);
