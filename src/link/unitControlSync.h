#pragma once
// The controller's handle on its window's controls by name and property as text
// ("lblStarted.Caption", "chkAutoLogonCheck.Checked"): reads and writes them through Qt's
// properties, keeps the last value set per item, and mirrors values to the other copy over the
// link (each change as it happens, the whole window when a GUI attaches).

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class TInterProcessComm;

// One row of the map from the names the controller uses to Qt's: the first row whose property
// matches and whose class the object inherits wins. Qt properties beginning with "@" are read
// and written by TControlSync itself (no Qt property says it).
struct TControlSyncProperty {
    const char* property; // upper case, as items are compared
    const char* qtClass;
    const char* qtProperty;
};
const QList<TControlSyncProperty>& ControlSyncPropertyTable();
// The Qt property an item's property names on this object; empty when the table has no row
// (the property name is then looked up among the object's own, in any case).
QString ControlSyncQtProperty(const QObject& object, const QString& property);

// What an alias stands for: another name on the wire, and an object whose items are sent.
struct TControlAlias {
    QString name;
    QPointer<QObject> object;
};

class TControlSync {
public:
    TControlSync() = default;

    // The root and every object it holds, recursively, by upper-case name (the first wins).
    void RegisterControls(QObject* root);
    QObject* FindControl(const QString& name) const;
    void AddAlias(const QString& componentName, const QString& alias, QObject* object = nullptr);
    const TControlAlias* FindAlias(const QString& componentName) const;
    void AddExclusion(const QString& controlName);
    bool Excluded(const QString& controlName) const;
    // One property of a control that is never sent ("btnLogonCheck.Enabled"), its other
    // properties still are.
    void AddItemExclusion(const QString& item);

    QString ControlValue_get(const QString& item) const;
    void ControlValue_set(const QString& item, const QString& value);
    bool ControlValue_getBool(const QString& item) const;
    void ControlValue_setBool(const QString& item, bool value);
    // The value last set for the item (any case), from the cache alone.
    QString CachedValue(const QString& item) const;

    // To the other copy, when sending is on, the link is up and the control not excluded.
    void Send_IPC(const QString& item, const QString& value);
    void SendCurrentValue(const QString& item);
    // Pushes the state of every control to a GUI that has just attached; false when the walk
    // stopped on a failure.
    bool InitializeControls();

    void SetSendEnabled(bool on) { m_send = on; }
    bool SendEnabled() const { return m_send; }
    void SetLink(TInterProcessComm* link);
    TInterProcessComm* Link() const;

    // Whether a component is left out of InitializeControls for carrying a designer's default
    // name: the class name without its first letter and a number above 0 (Label3, GroupBox12).
    static bool DefaultComponentName_b(const QString& name, const QString& className);

private:
    // Sends whatever the switch says (the walk's own messages).
    void SendDirect(const QString& item, const QString& value);
    void SendStringList(const QString& name, const QStringList& lines);
    void SendListView(const QString& name, const QString& data);

    QMap<QString, QPointer<QObject>> m_registry;
    QMap<QString, TControlAlias> m_aliases;
    QHash<QString, QString> m_cache;
    QSet<QString> m_exclusions;
    QSet<QString> m_itemExclusions;
    QPointer<QObject> m_link;
    bool m_send = true;
};

// A list's items as the list-population message carries them: caption and sub-items of an item
// each followed by "~" (the last one dropped), "^" and "~" removed from the texts, non-empty
// items joined by "^".
QString ListViewData_str(const QList<QStringList>& items);
