/*
 * Switches the process's database attachment to a property picked from the logon list, and puts
 * the previous attachment back when no logon follows. It also checks that a user ID and password
 * belong to an administrator. TPropertyLogon wraps a TMultiDBList. ReadMode and Reload fill that
 * list from the file at HalvexIniPath(), and ItemAt and LineError read its entries. Switch saves
 * the global attachment paths once, then points them at the chosen entry and attaches. Rollback
 * restores the saved paths and runs AppInit again. Both go through mainConnection and
 * logConnection, which prefer the connections set in g_PropertyLogonConnections over the data
 * modules' own.
 */
#include "unitPropertyLogon.h"

#include "dmodSystem.h"
#include "unitAuthorization.h"
#include "unitPasswordForms.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitTrace.h"

#include <QCoreApplication>

namespace {

QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// Fallback order: the connection set for the switch, then the logon environment's system module,
// then the process's system module.
TFbConnection& mainConnection() {
    if (TFbConnection* c = g_PropertyLogonConnections().main)
        return *c;
    if (TdmSystem* s = g_LogonEnvironment().System)
        return s->Database1;
    return DataModules().dmSystem->Database1;
}

// The log connection has a single fallback, the process's transaction-log module.
TFbConnection& logConnection() {
    if (TFbConnection* c = g_PropertyLogonConnections().log)
        return *c;
    return DataModules().dmTransLog->dbTransLog;
}

} // namespace

// A function-local static, so there is one instance per process, created on the first call.
// Setting main or log on it redirects where Switch and Rollback attach.
TPropertyLogonConnections& g_PropertyLogonConnections() {
    static TPropertyLogonConnections c;
    return c;
}

TPropertyLogon::TPropertyLogon(TMultiDBList& list) : m_list(list) {}

bool TPropertyLogon::ReadMode() {
    m_list.ReadMode(HalvexIniPath());
    // Multi-database mode needs both the attachment state's flag and the list's flag. If either is
    // false, the mode stays off and Rollback does nothing.
    m_multiDBMode = g_Attach().MultiDBMode && m_list.MultiDBMode();
    return m_multiDBMode;
}

QStringList TPropertyLogon::Reload(int& selected) {
    const QString error = m_list.Load(HalvexIniPath());
    if (!error.isEmpty())
        DebugLog(error);
    // A load error is only logged. The lines are still built, and the last selected property
    // decides which index is written to selected.
    return m_list.LogonLines(g_Logon().LastSelectedProperty, selected);
}

TMultiDBItem* TPropertyLogon::ItemAt(int line) const {
    if (line < 0 || line >= m_list.Count())
        return nullptr;
    return m_list.Items()[size_t(line)].get();
}

QString TPropertyLogon::LineError(int line) const {
    const TMultiDBItem* item = ItemAt(line);
    return item ? item->Error : QString();
}

QString TPropertyLogon::Switch(int line, bool& attachFailed) {
    attachFailed = false;
    // Every refusal below comes before any global state changes, so a refused line leaves the
    // current attachment untouched.
    if (line < 0)
        return QStringLiteral("No database selected.");
    const TMultiDBItem* item = ItemAt(line);
    if (!item)
        return QStringLiteral("TfrmLogon.btnOKClick: MultiDBItem not assigned.");
    if (!item->Error.isEmpty())
        return item->Error;
    if (item->NeedsUpdate())
        return res("Selected property needs database version update");
    TAttachState& st = g_Attach();
    // Only the first switch remembers the paths. After switching to A and then to B, Rollback
    // returns to the paths held before A, not to A.
    if (!m_remembered) {
        m_remembered = true;
        m_linkPath = st.LinkPath;
        m_msgLinkPath = st.MsgLinkPath;
        m_cache[0] = st.ServerPathCache[0];
        m_cache[1] = st.ServerPathCache[1];
    }
    st.LinkPath = item->LinkPath;
    st.MsgLinkPath = item->MsgLinkPath;
    // The caches belong to the previous paths. They are emptied here and come back together with
    // those paths in Rollback.
    st.ServerPathCache[0].clear();
    st.ServerPathCache[1].clear();
    // This server gives no messenger connection: the messenger part does nothing.
    attachFailed = !DatabasesAttached_b(mainConnection(), logConnection(), nullptr, nullptr, 1);
    // As after the start-up attachment, the main connection is opened around each operation.
    try {
        mainConnection().Close();
    } catch (const std::exception& e) {
        // A failing close is only logged; it does not turn into a refusal.
        DebugLog(QStringLiteral("TfrmLogon: ") + ExceptionText(e));
    }
    // Returns empty even when attachFailed is true, so the caller must read the attach result from
    // that flag, not from the text.
    return {};
}

QString TPropertyLogon::Rollback() {
    // Nothing to undo unless a switch happened while multi-database mode was on.
    if (!m_multiDBMode || !m_remembered)
        return {};
    TAttachState& st = g_Attach();
    QStringList errors;
    const auto restore = [&](QString& current, const QString& remembered, QString& cache,
                             const QString& rememberedCache) {
        // A path that was empty before the first switch, or that already equals the current one,
        // is left alone, and so is its cache.
        if (remembered.isEmpty() || remembered == current)
            return;
        current = remembered;
        cache = rememberedCache;
        try {
            // The configuration record of the previous property is read again as well.
            if (!AppInit(mainConnection(), logConnection(), false, QCoreApplication::arguments(),
                         nullptr, nullptr, 1))
                errors << res("%s: An error occurred: ")
                                  .replace(QStringLiteral("%s"),
                                           QStringLiteral("TfrmLogon.FormClose")) +
                              QStringLiteral("Databases Attached Failed!");
        } catch (const std::exception& e) {
            errors << res("%s: An error occurred: ")
                              .replace(QStringLiteral("%s"),
                                       QStringLiteral("TfrmLogon.FormClose")) +
                          ExceptionText(e);
        }
    };
    // The link path is restored first, then the message link path. Each restore runs AppInit
    // separately, so both can add an error.
    restore(st.LinkPath, m_linkPath, st.ServerPathCache[0], m_cache[0]);
    restore(st.MsgLinkPath, m_msgLinkPath, st.ServerPathCache[1], m_cache[1]);
    // Cleared even after errors, so the next Switch remembers whatever paths are current at that
    // time.
    m_remembered = false;
    return errors.join(QStringLiteral("\r\n"));
}

QString AdministratorCheck_str(TdmSystem& sys, const QString& userID, const QString& password) {
    // A blank or whitespace-only password is refused before any database work.
    if (password.trimmed().isEmpty())
        return QStringLiteral("INVALID LOGON");
    try {
        const TConnectionGuard open(sys.Database1);
        recPropertyConfig_PCICompliance policy;
        const QString policyError = recPropertyConfig_PCICompliance_Load(sys.Database1, policy);
        if (!policyError.isEmpty())
            return policyError;
        // Guessing an administrator's password here counts like a failed logon.
        const TLogonMatch match = UserLogon_Match(sys, userID, password, policy);
        // A match with no error and no admin flag becomes this refusal. A match error is returned
        // unchanged, and an empty error with admin set means success.
        if (match.error.isEmpty() && !match.admin)
            return QStringLiteral("Only an administrator of the property can update its "
                                  "databases.");
        return match.error;
    } catch (const std::exception& e) {
        return res("%s: An error occurred: ")
                   .replace(QStringLiteral("%s"), QStringLiteral("AdministratorCheck_str")) +
               ExceptionText(e);
    }
}
