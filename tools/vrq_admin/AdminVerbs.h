#pragma once
// vrq_admin, the site administrator's tool: one class per "noun verb", a table that dispatches
// them, streams that tests replace. The verbs call the same rule classes as the windows.
//
// Exit codes: 0 done; 1 refused by a rule (its text on stderr); 2 wrong invocation (usage on
// stderr); 3 database or service unreachable.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>
#include <utility>

enum TAdminExit { aeDone = 0, aeRefused = 1, aeUsage = 2, aeUnreachable = 3 };

struct TAdminStreams {
    QTextStream& out;
    QTextStream& err;
    QTextStream& in;
    // out is a terminal: lists get a header and aligned columns (else TAB-separated lines).
    bool terminal = false;
};

class TdmSystem;
class TdmTransLog;

// The site the verbs work on, attached before a verb runs.
struct TAdminSite {
    TdmSystem* System = nullptr;
    TdmTransLog* Log = nullptr;
    // The entry's folders as this computer sees them (messenger: empty without one).
    QString LinkPath;
    QString MsgLinkPath;
    // The messenger folder's name on the database server where halvex.ini gives one.
    QString MsgPhysicalPath;
};

// The options a verb may be given, after the common ones (--work, --site, --yes, --property).
struct TAdminOptions {
    QString password;
    bool passwordSet = false;
    bool passwordStdin = false;
    bool admin = false;
    QString first, last;
    // The station options given (--type, --port, ...; --usb as "usb" with an empty value).
    QHash<QString, QString> station;
    // --yes given.
    bool yes = false;
    // The multi-database entry (--property N, default 0) and halvex.ini of the work folder.
    int property = 0;
    QString iniPath;
    // --site DIR, when given.
    QString siteDir;
    // The values of the backup verbs' options (--keep, --to, --serial-margin; --replace empty).
    QHash<QString, QString> values;
    // --json given.
    bool json = false;
};

// How a verb is written on the command line; a command of one word has no verb.
struct TAdminVerbForm {
    QString noun;
    QString verb;
    QString synopsis; // the argument part of the usage line ("USERID --password PW")
    int minArgs = 0;
    int maxArgs = 0;
};

class TAdminVerb {
public:
    explicit TAdminVerb(TAdminVerbForm form) : m_form(std::move(form)) {}
    virtual ~TAdminVerb() = default;
    const QString& Noun() const { return m_form.noun; }
    const QString& Verb() const { return m_form.verb; }
    const QString& Synopsis() const { return m_form.synopsis; }
    int MinArgs() const { return m_form.minArgs; }
    int MaxArgs() const { return m_form.maxArgs; }
    // Option names (without "--") this verb accepts.
    virtual QStringList Options() const { return {}; }
    // Whether the verb works on a site's databases (attached before it runs).
    virtual bool NeedsSite() const { return true; }
    virtual int Execute(TAdminSite& site, const QStringList& args, const TAdminOptions& options,
                        TAdminStreams& io) = 0;

private:
    TAdminVerbForm m_form;
};

// The full usage text.
QString AdminUsage();

// Runs one command line (arguments without the program name). env: HALVEX_WORK_FOLDER.
int AdminRun(const QStringList& arguments, TAdminStreams& io);
