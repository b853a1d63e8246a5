#pragma once
// The rules of the multi-database configuration window without widgets: the edited list, the
// changed mark, the questions, the version information of an entry and the version update of
// the ticked entries (guarded by an administrator's user ID and password of each property).

#include "unitMultiDBList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TMultiDBConfig {
public:
    // Loads the list from the file (empty: halvex.ini of the work folder).
    explicit TMultiDBConfig(const QString& iniPath = {});

    TMultiDBList& List() { return m_list; }
    const TMultiDBList& List() const { return m_list; }
    bool Changed() const { return m_changed; }
    const QString& LoadError() const { return m_loadError; }

    // Each returns the text to show in an error box, empty when done (or when declined).
    QString Add(const QString& folder);
    QString Delete(int number);
    QString SetAsDefault(int number);
    QString Modify(int number, bool messenger, const QString& folder);
    QString Clear(int number);
    QString Save();

    // The close question when there are unsaved changes: true when the window may close.
    // Yes saves (an error keeps it open), No closes, no answer keeps it open.
    bool CloseQuery(QString& error);

    // "Version Information: " + name, then the error, the version problems or the all-clear.
    QString VersionInformation(int number) const;

    // Entries whose databases are behind.
    QList<int> NeedingUpdate() const;
    // Updates the ticked entries that need it, each after its administrator check; one line per
    // step in progress. The text of the first failure, empty when every one succeeded.
    QString UpdateDatabases(const QList<int>& ticked, const QString& userID,
                            const QString& password, QStringList& progress,
                            const TDBUpdateConfirm& confirm = {});

private:
    TMultiDBList m_list;
    QString m_loadError;
    bool m_changed = false;
};
