/*
 * Applies the configuration window's actions to a TMultiDBList. Each edit may ask a Yes/No
 * question first, then passes to the list, and sets the changed mark only when the list returns no
 * error text. Save clears the mark and CloseQuery offers to save while it is set. UpdateDatabases
 * keeps only the ticked entries that NeedingUpdate reports. For each one it checks the
 * administrator against that entry's own database, rechecks the entry with updates on, and stops
 * at the first failure.
 */
#include "unitMultiDBConfig.h"

#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "unitPropertyLogon.h"
#include "unitSharedSettings.h"

#include <QCoreApplication>

namespace {

// No is the default button; only a result of 1 counts as yes, so any other result declines.
bool ask(const QString& text) {
    return UlmexMsgBox(QString(), text, QString(), false, 0, UlmexMB_IconQuestion,
                       Ulmex_DefaultButton2, UlmexMB_YesNo) == 1;
}

} // namespace

TMultiDBConfig::TMultiDBConfig(const QString& iniPath) {
    // A load failure is not shown here; it is kept for the window to read through LoadError().
    m_loadError = m_list.Load(iniPath.isEmpty() ? HalvexIniPath() : iniPath);
}

QString TMultiDBConfig::Add(const QString& folder) {
    if (const QString refusal = TMultiDBList::AddRefusal(folder); !refusal.isEmpty())
        return refusal;
    // A negative result from the list leaves the configuration unchanged and gives no error text.
    if (m_list.Add(folder) < 0)
        return {};
    m_changed = true;
    return {};
}

QString TMultiDBConfig::Delete(int number) {
    // Entries numbered 0 and below are refused before the question is asked.
    if (number <= 0)
        return QStringLiteral("You cannot delete the DEFAULT database.");
    if (!ask(QStringLiteral("Are you sure you want to delete the selected item?")))
        return {};
    const QString error = m_list.Delete(number);
    if (error.isEmpty())
        m_changed = true;
    return error;
}

QString TMultiDBConfig::SetAsDefault(int number) {
    // Entries numbered 0 and below give neither a change nor an error text.
    if (number <= 0)
        return {};
    const QString error = m_list.SetAsDefault(number);
    if (error.isEmpty())
        m_changed = true;
    return error;
}

QString TMultiDBConfig::Modify(int number, bool messenger, const QString& folder) {
    // A blank or whitespace-only folder is ignored silently, with no change mark.
    if (folder.trimmed().isEmpty())
        return {};
    const QString error = m_list.Modify(number, messenger, folder);
    if (error.isEmpty())
        m_changed = true;
    return error;
}

QString TMultiDBConfig::Clear(int number) {
    if (!ask(QStringLiteral("Are you sure you want to clear the Messenger database of the "
                            "selected item?")))
        return {};
    const QString error = m_list.ClearMessenger(number);
    if (error.isEmpty())
        m_changed = true;
    return error;
}

QString TMultiDBConfig::Save() {
    const QString error = m_list.Save();
    if (error.isEmpty())
        m_changed = false;
    return error;
}

bool TMultiDBConfig::CloseQuery(QString& error) {
    error.clear();
    if (!m_changed)
        return true;
    const int answer = UlmexMsgBox(
        QString(),
        QStringLiteral("Changes have been made to the database configuration.  Do you wish to "
                       "save these changes?"),
        QString(), false, 0, UlmexMB_IconQuestion, Ulmex_DefaultButton1, UlmexMB_YesNo);
    // A failed save puts its text in error and keeps the window open, so the changes are not lost.
    if (answer == 1) {
        error = Save();
        return error.isEmpty();
    }
    // Apart from a successful save, only a result of -1 lets the window close.
    return answer == -1;
}

QString TMultiDBConfig::VersionInformation(int number) const {
    const TMultiDBItem* item = m_list.Find(number);
    if (!item)
        return {};
    QString text =
        QStringLiteral("Version Information: ") + item->PropName + QStringLiteral("\r\n");
    // An entry's Error takes precedence over its version problems, matching NeedingUpdate, which
    // skips entries with an Error.
    if (!item->Error.isEmpty())
        text += item->Error;
    else if (item->NeedsUpdate())
        text += item->VersionProblem + item->MsgVersionProblem;
    else
        text += QStringLiteral("[No Errors - Database versions up to date]");
    return text;
}

QList<int> TMultiDBConfig::NeedingUpdate() const {
    QList<int> numbers;
    for (const auto& item : m_list.Items())
        if (item->Error.isEmpty() && item->NeedsUpdate())
            numbers << item->Number;
    return numbers;
}

QString TMultiDBConfig::UpdateDatabases(const QList<int>& ticked, const QString& userID,
                                        const QString& password, QStringList& progress,
                                        const TDBUpdateConfirm& confirm) {
    const QList<int> needing = NeedingUpdate();
    QList<int> chosen;
    // For example, ticked {1, 2, 3} with only 2 needing an update gives chosen {2}; an empty
    // result is reported instead of doing nothing.
    for (int n : ticked)
        if (needing.contains(n))
            chosen << n;
    if (chosen.isEmpty())
        return QStringLiteral("No databases that require updating have been selected.");
    for (int number : chosen) {
        TMultiDBItem* item = m_list.Find(number);
        if (!item)
            continue;
        progress << QStringLiteral("Updating: ") + item->PropName;
        {
            // The administrator is one of the property being updated.
            TdmSystem sys;
            sys.Database1.SetDatabase(item->ServerFolder + QStringLiteral("halvexdatav2.GDB"));
            const QString refusal = AdministratorCheck_str(sys, userID, password);
            if (!refusal.isEmpty())
                return item->PropName + QStringLiteral(": ") + refusal;
        }
        TMultiDBCheckOptions options;
        options.performUpdates = true;
        options.confirm = confirm;
        options.showVersions = true;
        // Recheck returns the entry afresh, so the earlier pointer is replaced. A null result
        // skips the entry, and UpdateError is reported before Error.
        item = m_list.Recheck(number, options);
        if (!item)
            continue;
        if (!item->UpdateError.isEmpty())
            return item->UpdateError;
        if (!item->Error.isEmpty())
            return item->Error;
    }
    return {};
}
