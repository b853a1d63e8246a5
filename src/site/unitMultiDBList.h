#pragma once
// The property databases of one installation: the list kept in halvex.ini [DATABASE]
// (LINKPATH, LINKPATHn, MSGLINKPATH, MSGLINKPATHn), each entry checked by connecting to its
// databases. Rules only: the configuration window, the logon window and vrq_admin share them.

#include "unitDBUpdate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Versions read by an entry's check (-1: not read).
struct TMultiDBVersions {
    double DAT = -1, DSN = -1, LOG = -1, SYS = -1, MSG = -1, MLG = -1, ARCH = -1;
};

// How an entry is checked. Loading never updates; the configuration window's update page and
// `vrq_admin db update` ask for updates.
struct TMultiDBCheckOptions {
    bool performUpdates = false;
    // Asked before anything changes; empty: a Yes/No message box.
    TDBUpdateConfirm confirm;
    // Shows the versions window after an update (the configuration window does).
    bool showVersions = false;
};

class TMultiDBItem {
public:
    // Checks the entry at once. The check works on connections of its own: the process's data
    // modules stay in place, since connection workers read the main database meanwhile.
    TMultiDBItem(int number, const QString& linkPath, const QString& msgLinkPath,
                 const TMultiDBCheckOptions& options = {});

    int Number = 0;
    QString LinkPath;     // with trailing separator
    QString ServerFolder; // server-side folder of the main databases
    QString Error;        // empty when usable
    QString VersionProblem;
    int PropNum = 0;
    QString PropName;
    TMultiDBVersions Versions;
    QString MsgLinkPath; // with trailing separator when not empty
    QString MsgServerFolder;
    QString MsgVersionProblem;
    QString MsgError;
    int EMSID = 0;
    QString PhysicalPath, MsgPhysicalPath; // overrides; never read from the file
    // The result of a requested update: its error text (empty when it succeeded or nothing
    // was asked) and whether some section was brought forward.
    QString UpdateError;
    bool Updated = false;

    bool NeedsUpdate() const { return !VersionProblem.isEmpty() || !MsgVersionProblem.isEmpty(); }

private:
    void check(const TMultiDBCheckOptions& options);
};

// One row of the configuration window's list and of `vrq_admin property list`.
struct TMultiDBRow {
    int number = 0;
    QStringList columns; // caption, path, server folder, error, property number, property name
};

class TMultiDBList {
public:
    TMultiDBList();

    // Sets the file and the multi-database mode from USE_MULTI_DB ("TRUE" / "YES", any case).
    void ReadMode(const QString& iniPath);
    // Rebuilds the list from the file (empty: the known file, else halvex.ini of the work
    // folder). Returns the error text, empty on success.
    QString Load(const QString& iniPath = {});
    // Writes every entry back to the file; the error text, empty on success.
    QString Save();

    // Appends a checked entry for the folder; its number, or -1 when the folder is empty.
    int Add(const QString& folder);
    // Why a folder cannot become an entry: it holds no main database. Empty when it may; an entry
    // that fails for another reason is still added and shows its error.
    static QString AddRefusal(const QString& folder);
    // Removes entry number (> 0) and renumbers the later ones; the error text or empty.
    QString Delete(int number);
    // Entry number (> 0) becomes the default; the former default takes its number.
    QString SetAsDefault(int number);
    // Replaces the entry by one with a new main (or messenger) link path; the error text or empty.
    QString Modify(int number, bool messenger, const QString& folder);
    // Forgets the messenger databases of the entry: path and check results.
    QString ClearMessenger(int number);
    // Rechecks entry number with the options (an update when asked); null when absent.
    TMultiDBItem* Recheck(int number, const TMultiDBCheckOptions& options);

    TMultiDBItem* Find(int number) const;
    QString ErrorText(int number) const;
    // The name of the error-free entry whose link path is the attached one, else "[Unknown]".
    QString CurrentPropertyName_str() const;

    // The logon window's lines; selected = the line of lastProperty when usable, else the
    // default entry, else 0 (-1 when empty).
    QStringList LogonLines(int lastProperty, int& selected) const;
    // The configuration window's rows (main or messenger view).
    QList<TMultiDBRow> Rows(bool messengerView) const;
    // "TMultiDBList.Fill_ListView" + CR LF + text + CR LF.
    static QString FillError(const QString& text);

    const std::vector<std::unique_ptr<TMultiDBItem>>& Items() const { return m_items; }
    int Count() const { return int(m_items.size()); }
    const QString& FileName() const { return m_fileName; }
    bool Loaded() const { return m_loaded; }
    const QString& LastError() const { return m_lastError; }
    bool MultiDBMode() const { return m_multiDBMode; }

private:
    void insertSorted(std::unique_ptr<TMultiDBItem> item);
    void markDuplicate(TMultiDBItem& item) const;
    int indexOf(int number) const;

    std::vector<std::unique_ptr<TMultiDBItem>> m_items;
    QString m_fileName;
    bool m_loaded = false;
    QString m_lastError;
    bool m_multiDBMode = false;
};

// The process-wide list.
TMultiDBList& g_MultiDBList();
