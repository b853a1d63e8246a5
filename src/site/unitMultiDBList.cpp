/*
 * Builds and maintains the list of property database entries kept in the [DATABASE] section of an
 * INI file, where LINKPATH is the default entry (number 0), LINKPATHn keys give numbered ones, and
 * each may pair with a MSGLINKPATH key. Each TMultiDBItem is checked as soon as it is constructed:
 * it opens its main and log databases on connections of its own, reads the property configuration
 * row, and may open messenger databases and check or update versions, recording texts in its error
 * fields instead of throwing. TMultiDBList loads, edits and saves these entries, keeps them
 * ordered by number, and flags an entry whose property number repeats another's. Save writes to
 * the file name that ReadMode or Load stored, so one of them must run first.
 */
#include "unitMultiDBList.h"

#include "IniFile.h"
#include "UlmexMsgBox.h"
#include "dmodSystem.h"
#include "formVersions.h"
#include "unitPropertyConfigSettings.h"
#include "unitSharedSettings.h"
#include "unitSharedStuff.h"
#include "unitTrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// The INI section holding USE_MULTI_DB and every LINKPATH and MSGLINKPATH key read or written
// here.
const QString kSection = QStringLiteral("DATABASE");
// Largest property number an entry may have; check rejects anything above it and any negative
// number.
constexpr int kMaxPropNum = 9999;

// Looks the text up in the "Resource" translation context; Qt returns the source text when no
// translation exists.
QString res(const char* t) {
    return QCoreApplication::translate("Resource", t);
}

// The %s placeholder is filled by plain replacement, not arg, and the text is appended after a
// further colon.
QString errorOccurred(const QString& where, const QString& text) {
    return res("%s: An error occurred: ").replace(QStringLiteral("%s"), where) + u':' + text;
}

// The %1:s placeholder is filled by plain replacement with the file name.
QString notExist(const QString& file) {
    return res("%1:s does not exist!").replace(QStringLiteral("%1:s"), file);
}

// Trims the path and appends a separator unless the path is empty or already ends in one; e.g.
// "C:\data" gets "\" and "srv:/data" gets "/", while a path holding both kinds gets "/".
QString withTrailing(const QString& p) {
    const QString t = p.trimmed();
    // An empty path stays empty, so an entry without a messenger path keeps MsgLinkPath empty,
    // which check uses to skip the messenger databases.
    if (t.isEmpty() || t.endsWith(u'/') || t.endsWith(u'\\'))
        return t;
    // The path keeps its own separator style.
    return t + (t.contains(u'\\') && !t.contains(u'/') ? u'\\' : u'/');
}

// Link paths compared as the attachment keeps them: trimmed, upper-cased, no trailing separator.
QString comparable(const QString& p) {
    // fromNativeSeparators converts backslashes only on Windows, so the replace below makes the
    // comparison the same on every platform.
    QString t = QDir::fromNativeSeparators(p.trimmed()).toUpper();
    t.replace(u'\\', u'/');
    while (t.size() > 1 && t.endsWith(u'/'))
        t.chop(1);
    return t;
}

QString folderOf(const QString& name) {
    // Cuts after the last separator of either kind; e.g. "srv:/db/halvexdatav2.GDB" gives
    // "srv:/db/", and a name without any separator gives an empty folder.
    const int cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : name.left(cut + 1);
}

// Connects one database of the entry; the error text, empty when it opened.
QString connectOne(TFbConnection& db, const QString& file, TDBKind kind, const QString& physical,
                   QString* serverFolder) {
    // The name actually opened comes from HalvexInterbaseDatabasePath, given the link file, the
    // kind and any physical-path override; the reported folder is taken from that resolved name,
    // not from the link path.
    const QString name = HalvexInterbaseDatabasePath(&db, file, kind, physical, false);
    if (serverFolder)
        *serverFolder = folderOf(name);
    // Any earlier connection is closed first, so the new name takes effect in the Open below.
    db.Close();
    db.SetDatabase(name);
    // A std::exception from Open is only logged; success is decided by Connected() afterwards, so
    // every failure becomes the same "Cannot connect to" text naming the resolved database.
    try {
        db.Open();
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("TMultiDBItem: ") + ExceptionText(e));
    }
    if (!db.Connected())
        return QStringLiteral("Cannot connect to %1").arg(name);
    return {};
}

// The process's version values, put back whatever happens while an entry is checked.
class TVersionsKeeper {
public:
    // The copy is taken at construction and written back by the destructor, so whatever version
    // values the entry's check leaves in g_DatabaseVersions are undone when check returns or
    // unwinds.
    TVersionsKeeper() : m_saved(g_DatabaseVersions()) {}
    ~TVersionsKeeper() { g_DatabaseVersions() = m_saved; }
    // Copying is deleted so that only one keeper writes the saved values back.
    TVersionsKeeper(const TVersionsKeeper&) = delete;
    TVersionsKeeper& operator=(const TVersionsKeeper&) = delete;

private:
    TDatabaseVersions m_saved;
};

// The default update confirmation: a Yes/No question box with the second button as default; only a
// return of 1 counts as consent.
bool askUpdate(const QString& text) {
    return UlmexMsgBox(QString(), text, QString(), false, 0, UlmexMB_IconQuestion,
                       Ulmex_DefaultButton2, UlmexMB_YesNo) == 1;
}

} // namespace

// ---- TMultiDBItem ------------------------------------------------------------------------

TMultiDBItem::TMultiDBItem(int number, const QString& linkPath, const QString& msgLinkPath,
                           const TMultiDBCheckOptions& options)
    : Number(number), LinkPath(withTrailing(linkPath)), MsgLinkPath(withTrailing(msgLinkPath)) {
    // The check runs inside the constructor, so each entry, including those built by Add, Modify
    // and Recheck, has opened its databases before the list stores it.
    check(options);
}

void TMultiDBItem::check(const TMultiDBCheckOptions& options) {
    Error.clear();
    VersionProblem.clear();
    MsgError.clear();
    MsgVersionProblem.clear();
    UpdateError.clear();
    Updated = false;
    // Every section returns to -1, the value meaning not read.
    Versions = {};
    // Modules of its own, freed on return: never the process's.
    TdmSystem system;
    TdmTransLog transLog;
    TdmMsgrSystem msgrSystem;
    TdmMsgrLog msgrLog;
    // Declared after the data modules, so it is destroyed before them and the versions are
    // restored ahead of the modules' destruction.
    const TVersionsKeeper keepVersions;
    // The label put in front of every error text this check records.
    const QString where = QStringLiteral("TMultiDBItem.create");

    // Runs one version pass over the main and log connections plus the given messenger pair (null
    // when messenger databases are left out): an update is tried first when requested, then the
    // actual versions are copied from g_DatabaseVersions into Versions and the problem text is
    // returned.
    auto versionCheck = [&](TFbConnection* msg, TFbConnection* msgLog) {
        TPropertyConnections c{&system.Database1, &transLog.dbTransLog, msg, msgLog};
        if (options.performUpdates) {
            // The default entry (Number 0) passes an empty property name; a confirm callback from
            // the options replaces the message box.
            const TDBUpdateOutcome outcome =
                DBVersionUpdate(Number == 0 ? QString() : PropName, c,
                                options.confirm ? options.confirm : TDBUpdateConfirm(askUpdate));
            UpdateError = outcome.error;
            Updated = Updated || outcome.updated;
        }
        VersionDatabase_SetAll_b(system.Database1, transLog.dbTransLog, msg, msgLog);
        const QString text = VersionDatabase_Check_str(msg != nullptr, msgLog != nullptr);
        // The versions window appears only when an update was requested as well.
        if (options.performUpdates && options.showVersions)
            ShowVersionsWindow(UpdateError, Updated, false, msg != nullptr);
        const TDatabaseVersions& v = g_DatabaseVersions();
        // Versions holds the values of the latest pass; when both passes run, the messenger pass
        // overwrites those of the main one.
        Versions = {v.DAT.Actual, v.DSN.Actual, v.LOG.Actual, v.SYS.Actual,
                    v.MSG.Actual, v.MLG.Actual, v.ARCH.Actual};
        return text;
    };

    try {
        // The immediately invoked lambda turns a connect failure into an exception, so the catch
        // below records it in Error; it yields the resolved main database name used in later
        // messages.
        const QString mainName = [&] {
            const QString e =
                connectOne(system.Database1, LinkPath + QStringLiteral("halvexdatav2.GDB"), dbkZeth,
                           PhysicalPath, &ServerFolder);
            if (!e.isEmpty())
                throw EUlmex(e);
            return system.Database1.Database();
        }();
        // An empty PropertyConfig result makes the entry unusable, with a message naming the main
        // database.
        const TRowSet config = qryPropertyConfig(system.Database1);
        if (config.IsEmpty())
            throw EUlmex(QStringLiteral("PropertyConfig record does not exist - %1").arg(mainName));
        // Property number, name and EMSID come from the first row; the name is trimmed.
        PropNum = int(config.Int(0, QStringLiteral("lngPropNum")));
        PropName = config.Str(0, QStringLiteral("STRPROPNAME")).trimmed();
        EMSID = int(config.Int(0, QStringLiteral("idxEMSID")));
        // The log database is opened only after the configuration row was read, and without a
        // folder out-parameter, so ServerFolder always names the main database's folder.
        const QString logError =
            connectOne(transLog.dbTransLog, LinkPath + QStringLiteral("halvexlogv2.GDB"), dbkZeth,
                       PhysicalPath, nullptr);
        if (!logError.isEmpty())
            throw EUlmex(logError);
        // The range test reads the global g_PropertyConfig, not the entry's own row: PropNum 0
        // passes only when bAllowPropZero is set there, while 10000 and -1 always fail.
        const bool allowZero = g_PropertyConfig().bAllowPropZero;
        if (PropNum > kMaxPropNum || PropNum < 0 || (PropNum == 0 && !allowZero))
            throw EUlmex(QStringLiteral("Invalid Property Number: %1").arg(PropNum) +
                         QStringLiteral(" - ") + mainName);
    } catch (const std::exception& e) {
        // Any std::exception ends the main check; fields read before the failure, such as PropNum,
        // keep their values.
        Error = errorOccurred(where, ExceptionText(e));
    }

    // The plain version pass runs only on an error-free entry; when updates are requested and a
    // messenger path exists, it is left to the messenger pass below, so the update runs once with
    // all four connections.
    if (Error.isEmpty() && (MsgLinkPath.isEmpty() || !options.performUpdates))
        VersionProblem = versionCheck(nullptr, nullptr);

    // Messenger databases are tried only when the main ones succeeded; their failure goes to
    // MsgError and leaves Error untouched.
    if (!MsgLinkPath.isEmpty() && Error.isEmpty()) {
        try {
            QString e =
                connectOne(msgrSystem.dbMessenger, MsgLinkPath + QStringLiteral("halvexmsgrV2.GDB"),
                           dbkMSGR, MsgPhysicalPath, &MsgServerFolder);
            // The messenger log is opened only when the messenger database opened, so either
            // failure yields one message.
            if (e.isEmpty())
                e = connectOne(msgrLog.dbMsgrLog,
                               MsgLinkPath + QStringLiteral("HalvexMsgrLogV2.GDB"), dbkMSGR,
                               MsgPhysicalPath, nullptr);
            if (!e.isEmpty())
                throw EUlmex(e);
        } catch (const std::exception& e) {
            MsgError = errorOccurred(where, ExceptionText(e));
        }
        // A failed messenger connect skips the second version pass, so MsgVersionProblem stays
        // empty.
        if (MsgError.isEmpty())
            MsgVersionProblem = versionCheck(&msgrSystem.dbMessenger, &msgrLog.dbMsgrLog);
    }
    // All four connections are closed whether they opened or not; a failing Close is only logged,
    // so the others still close.
    for (TFbConnection* c :
         {&system.Database1, &transLog.dbTransLog, &msgrSystem.dbMessenger, &msgrLog.dbMsgrLog}) {
        try {
            c->Close();
        } catch (const std::exception& e) {
            DebugLog(QStringLiteral("TMultiDBItem close: ") + ExceptionText(e));
        }
    }
}

// ---- TMultiDBList ------------------------------------------------------------------------

TMultiDBList::TMultiDBList() : m_lastError(QStringLiteral("List Not Loaded.")) {}

// A function-local static, built on the first call and shared by every caller afterwards; it
// starts unloaded, with the "List Not Loaded." error.
TMultiDBList& g_MultiDBList() {
    static TMultiDBList list;
    return list;
}

// The file name is stored even when the file is missing, so a later Load reports it as not
// existing; the mode then stays off.
void TMultiDBList::ReadMode(const QString& iniPath) {
    m_fileName = iniPath;
    m_multiDBMode = false;
    if (!QFileInfo(iniPath).isFile())
        return;
    const QString v =
        TIniFile(iniPath).ReadString(kSection, QStringLiteral("USE_MULTI_DB"), QString()).trimmed();
    // Any other value, including an absent key (read as empty), leaves multi-database mode off;
    // surrounding spaces are ignored.
    m_multiDBMode = v.compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0 ||
                    v.compare(QStringLiteral("YES"), Qt::CaseInsensitive) == 0;
}

// Linear search by entry number; -1 when absent.
int TMultiDBList::indexOf(int number) const {
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)]->Number == number)
            return i;
    return -1;
}

TMultiDBItem* TMultiDBList::Find(int number) const {
    const int i = indexOf(number);
    return i < 0 ? nullptr : m_items[size_t(i)].get();
}

// Inserts before the first entry with a greater number, so the vector stays ascending and equal
// numbers keep their arrival order.
void TMultiDBList::insertSorted(std::unique_ptr<TMultiDBItem> item) {
    auto at = std::find_if(m_items.begin(), m_items.end(),
                           [&](const auto& other) { return other->Number > item->Number; });
    m_items.insert(at, std::move(item));
}

// Only the given item is marked: an error-free item gets an error when another entry already has
// its PropNum. A failed entry counts unless its PropNum is 0, e.g. a failed entry with PropNum 0
// does not block a usable property 0, but a failed entry with PropNum 12 does block another 12.
void TMultiDBList::markDuplicate(TMultiDBItem& item) const {
    if (!item.Error.isEmpty())
        return;
    for (const auto& other : m_items)
        if (other.get() != &item && other->PropNum == item.PropNum &&
            !(other->PropNum == 0 && !other->Error.isEmpty())) {
            item.Error = QStringLiteral("PropNum already in use");
            return;
        }
}

QString TMultiDBList::Load(const QString& iniPath) {
    // The list is emptied and the mode re-read before anything can fail; on a failure the list
    // keeps only the entries read up to that point, and Loaded still becomes true.
    m_items.clear();
    m_loaded = false;
    // File choice: the explicit path, else the file used last, else HalvexIniPath().
    if (!iniPath.isEmpty())
        ReadMode(iniPath);
    else if (m_fileName.isEmpty())
        ReadMode(HalvexIniPath());
    else
        ReadMode(m_fileName);
    QString error;
    try {
        if (!QFileInfo(m_fileName).isFile())
            throw EUlmex(notExist(m_fileName));
        const TIniFile ini(m_fileName);
        // Section key order decides the order of checking, while insertSorted orders by number;
        // e.g. keys LINKPATH3, LINKPATH, LINKPATH1 give entries 0, 1, 3.
        for (const QString& key : ini.ReadSection(kSection)) {
            const QString upper = key.trimmed().toUpper();
            if (!upper.startsWith(QStringLiteral("LINKPATH")))
                continue;
            const QString value = ini.ReadString(kSection, key, QString());
            // A key with a blank value is skipped entirely, so it reserves no number.
            if (value.trimmed().isEmpty())
                continue;
            bool numeric = false;
            // The text after the eight characters of "LINKPATH" gives the number: "LINKPATH" alone
            // gives 0, the default entry, and "LINKPATH05" gives 5.
            int number = upper.mid(8).toInt(&numeric);
            if (!numeric)
                number = 0;
            // "LINKPATHX" and the like name no entry; neither does a number below 1.
            if (upper != QStringLiteral("LINKPATH") && number <= 0)
                continue;
            if (indexOf(number) >= 0)
                continue; // the same key twice in other letter cases: the first one counts
            // The messenger key takes the same suffix, so LINKPATH7 pairs with MSGLINKPATH7 and
            // LINKPATH with MSGLINKPATH.
            const QString msgKey = number > 0 ? QStringLiteral("MSGLINKPATH%1").arg(number)
                                              : QStringLiteral("MSGLINKPATH");
            // Constructing the entry connects to its databases, so Load waits for every entry's
            // connections in turn.
            auto item = std::make_unique<TMultiDBItem>(number, value,
                                                       ini.ReadString(kSection, msgKey, QString()));
            // Duplicates are judged against the entries already loaded, so of two entries with the
            // same PropNum, the one whose key comes later in the section gets the error.
            markDuplicate(*item);
            insertSorted(std::move(item));
        }
    } catch (const std::exception& e) {
        error = errorOccurred(QStringLiteral("TMultiDBList.LoadList"), ExceptionText(e));
    }
    m_loaded = true;
    m_lastError = error;
    return error;
}

// Writes to the stored file name; a blank name and a file that does not exist are both refused
// rather than creating a file.
QString TMultiDBList::Save() {
    try {
        if (m_fileName.trimmed().isEmpty())
            throw EUlmex(QStringLiteral("INI File ") + res("cannot be blank!"));
        if (!QFileInfo(m_fileName).isFile())
            throw EUlmex(notExist(m_fileName));
        TIniFile ini(m_fileName);
        // Old LINKPATH and MSGLINKPATH keys are blanked, not removed; Load skips blank values, so
        // an entry deleted from the list does not come back.
        for (const QString& key : ini.ReadSection(kSection)) {
            const QString upper = key.trimmed().toUpper();
            if (upper.startsWith(QStringLiteral("LINKPATH")) ||
                upper.startsWith(QStringLiteral("MSGLINKPATH")))
                if (!ini.WriteString(kSection, key, QString()))
                    throw EUlmex(ini.LastError());
        }
        for (const auto& item : m_items) {
            // The default entry (0) is written as the bare key and the others with their number,
            // e.g. entry 2 as LINKPATH2 and MSGLINKPATH2.
            const QString suffix = item->Number > 0 ? QString::number(item->Number) : QString();
            if (!ini.WriteString(kSection, QStringLiteral("LINKPATH") + suffix, item->LinkPath))
                throw EUlmex(ini.LastError());
            // A blank messenger path is not written, so its key keeps the blank value from the
            // clearing pass.
            if (!item->MsgLinkPath.trimmed().isEmpty() &&
                !ini.WriteString(kSection, QStringLiteral("MSGLINKPATH") + suffix,
                                 item->MsgLinkPath))
                throw EUlmex(ini.LastError());
        }
    } catch (const std::exception& e) {
        return errorOccurred(QStringLiteral("TMultiDBList.SaveList"), ExceptionText(e));
    }
    return {};
}

QString TMultiDBList::AddRefusal(const QString& folder) {
    // Only the main database file is looked for; the log and messenger databases are not needed
    // for a folder to be accepted.
    const QString file = QDir(folder).filePath(QStringLiteral("halvexdatav2.GDB"));
    if (!QFileInfo::exists(file))
        return file + QStringLiteral(" does not exist!");
    return {};
}

// Numbering: the first entry of an empty list becomes 0, the default; otherwise the new number is
// one more than the largest, except that a list holding only number 0 gives 2. E.g. {0} gives 2
// and {0, 2, 5} gives 6.
int TMultiDBList::Add(const QString& folder) {
    if (folder.trimmed().isEmpty())
        return -1;
    int number = 0;
    if (!m_items.empty()) {
        int largest = 0;
        for (const auto& item : m_items)
            largest = std::max(largest, item->Number);
        number = largest == 0 ? 2 : largest + 1;
    }
    // A failing entry is still added and carries its Error.
    auto item = std::make_unique<TMultiDBItem>(number, folder, QString());
    markDuplicate(*item);
    // Appending keeps the list ascending because the new number exceeds every existing one.
    m_items.push_back(std::move(item));
    return number;
}

// Later entries move down by one; e.g. deleting 2 from {0, 1, 2, 3} leaves {0, 1, 2}, and the
// former 3 is then saved as LINKPATH2.
QString TMultiDBList::Delete(int number) {
    if (number <= 0)
        return QStringLiteral("You cannot delete the DEFAULT database.");
    const int i = indexOf(number);
    if (i < 0)
        return QStringLiteral("TMultiDBList.Item_Delete\r\nCould not find element %1.").arg(number);
    m_items.erase(m_items.begin() + i);
    for (auto& item : m_items)
        if (item->Number > number)
            --item->Number;
    return {};
}

// A number of 0 or below needs no change and succeeds quietly. The two entries swap numbers, e.g.
// making 3 the default of {0, 1, 3} turns the former default into 3; a stable sort then restores
// ascending order.
QString TMultiDBList::SetAsDefault(int number) {
    if (number <= 0)
        return {};
    const int i = indexOf(number);
    if (i < 0)
        return QStringLiteral("TMultiDBList.Item_SetAsDefault\r\nCould not find element %1.")
            .arg(number);
    // Find runs before entry i is renumbered, so it returns the former default, not the chosen
    // entry.
    if (TMultiDBItem* former = Find(0))
        former->Number = number;
    m_items[size_t(i)]->Number = 0;
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const auto& a, const auto& b) { return a->Number < b->Number; });
    return {};
}

// An unknown number is an error, while an empty folder is a silent no-op. The entry is rebuilt,
// which rechecks it, taking the unchanged path from the old entry; the old entry's physical-path
// overrides and check results are not carried over.
QString TMultiDBList::Modify(int number, bool messenger, const QString& folder) {
    const int i = indexOf(number);
    if (i < 0)
        return QStringLiteral("TMultiDBList.Item_Modify\r\nCould not find element %1.").arg(number);
    if (folder.trimmed().isEmpty())
        return {};
    const TMultiDBItem& old = *m_items[size_t(i)];
    // A messenger path is accepted only for an entry whose EMSID, read by its last check, is 3.
    if (messenger && old.EMSID != 3)
        return QStringLiteral("This pProperty not set to use Messanger.");
    auto item = std::make_unique<TMultiDBItem>(number, messenger ? old.LinkPath : folder,
                                               messenger ? folder : old.MsgLinkPath);
    // old refers to the replaced entry and is no longer valid after this assignment; it is last
    // read in the construction above.
    m_items[size_t(i)] = std::move(item);
    // Marked after it is stored; markDuplicate skips the entry itself by address and compares it
    // with all others.
    markDuplicate(*m_items[size_t(i)]);
    return {};
}

// Only the in-memory entry changes, and Save then leaves MSGLINKPATH blank. MSG and MLG return to
// -1, meaning not read, while Updated and UpdateError are kept.
QString TMultiDBList::ClearMessenger(int number) {
    TMultiDBItem* item = Find(number);
    if (!item)
        return QStringLiteral("TMultiDBList.Item_Modify\r\nCould not find element %1.").arg(number);
    item->MsgLinkPath.clear();
    item->MsgServerFolder.clear();
    item->MsgError.clear();
    item->MsgVersionProblem.clear();
    item->Versions.MSG = -1;
    item->Versions.MLG = -1;
    return {};
}

// The entry is rebuilt with the same number and paths, so its check runs again with the given
// options; the returned pointer is owned by the list and stays valid until the entry is replaced
// or removed.
TMultiDBItem* TMultiDBList::Recheck(int number, const TMultiDBCheckOptions& options) {
    const int i = indexOf(number);
    if (i < 0)
        return nullptr;
    const TMultiDBItem& old = *m_items[size_t(i)];
    m_items[size_t(i)] =
        std::make_unique<TMultiDBItem>(number, old.LinkPath, old.MsgLinkPath, options);
    markDuplicate(*m_items[size_t(i)]);
    return m_items[size_t(i)].get();
}

QString TMultiDBList::ErrorText(int number) const {
    const TMultiDBItem* item = Find(number);
    return item ? item->Error : QString();
}

// Normalized paths are compared, so case, separator style and trailing separators do not matter;
// entries with an Error never match.
QString TMultiDBList::CurrentPropertyName_str() const {
    const QString current = comparable(g_Attach().LinkPath);
    for (const auto& item : m_items)
        if (item->Error.isEmpty() && comparable(item->LinkPath) == current)
            return item->PropName;
    return u'[' + res("Unknown") + u']';
}

QStringList TMultiDBList::LogonLines(int lastProperty, int& selected) const {
    QStringList lines;
    int last = -1, def = -1;
    for (const auto& item : m_items) {
        if (item->Error.isEmpty()) {
            QString line =
                item->PropName + QStringLiteral(" (") + QString::number(item->PropNum) + u')';
            if (item->Number == 0)
                line += QStringLiteral(" : Default");
            lines << line;
            if (item->PropNum == lastProperty && last < 0)
                last = int(lines.size()) - 1;
        } else {
            lines << item->LinkPath;
        }
        if (item->Number == 0)
            def = int(lines.size()) - 1;
    }
    selected = last >= 0 ? last : def >= 0 ? def : lines.isEmpty() ? -1 : 0;
    return lines;
}

// Each row gets six columns. The status column shows "[None]" when there is no error; in the
// messenger view, an entry without a messenger path shows an empty status instead.
QList<TMultiDBRow> TMultiDBList::Rows(bool messengerView) const {
    QList<TMultiDBRow> rows;
    const QString none = u'[' + res("None") + u']';
    for (const auto& item : m_items) {
        TMultiDBRow row;
        row.number = item->Number;
        row.columns << (item->Number == 0 ? QStringLiteral("DEFAULT")
                                          : QString::number(item->Number));
        if (!messengerView) {
            row.columns << item->LinkPath << item->ServerFolder
                        << (item->Error.isEmpty() ? none : item->Error);
        } else {
            row.columns << item->MsgLinkPath << item->MsgServerFolder
                        << (!item->MsgError.isEmpty()      ? item->MsgError
                            : !item->MsgLinkPath.isEmpty() ? none
                                                           : QString());
        }
        row.columns << QString::number(item->PropNum) << item->PropName;
        rows << row;
    }
    return rows;
}

QString TMultiDBList::FillError(const QString& text) {
    return QStringLiteral("TMultiDBList.Fill_ListView\r\n") + text + QStringLiteral("\r\n");
}
