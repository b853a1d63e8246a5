/*
 * Mirrors the state of a window's controls to another process as text items of the form
 * control.property. RegisterControls must run first: it indexes the named objects under a root by
 * upper-case name, and every lookup, read and write goes through that registry. ControlValue_get
 * and ControlValue_set translate the property part through ControlSyncPropertyTable into a Qt
 * property or an '@' pseudo-property handled by ReadVirtual and WriteVirtual. They also keep the
 * last written text in a cache and hand changes to Send_IPC, which filters by link state and
 * exclusions. InitializeControls walks the registry and pushes each control's current values,
 * lists and tree rows in one pass.
 */
#include "unitControlSync.h"

#include "unitInterProcessComm.h"
#include "unitTrace.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>
#include <exception>

const QList<TControlSyncProperty>& ControlSyncPropertyTable() {
    // Rows are tried in order and the first whose class the object inherits wins, so specific
    // classes must come before QWidget: a QLabel's CAPTION is its text, not the windowTitle row
    // listed after it. Names starting with '@' are not Qt properties; ReadVirtual and WriteVirtual
    // handle them.
    static const QList<TControlSyncProperty> table = {
        {"CAPTION", "QLabel", "text"},
        {"CAPTION", "QAbstractButton", "text"},
        {"CAPTION", "QGroupBox", "title"},
        {"CAPTION", "QAction", "text"},
        {"CAPTION", "QMenu", "title"},
        {"CAPTION", "QWidget", "windowTitle"},
        {"TEXT", "QLineEdit", "text"},
        {"TEXT", "QComboBox", "currentText"},
        {"TEXT", "QPlainTextEdit", "plainText"},
        {"TEXT", "QTextEdit", "plainText"},
        {"TEXT", "QLabel", "text"},
        {"TEXT", "QAbstractButton", "text"},
        {"LINES", "QPlainTextEdit", "plainText"},
        {"LINES", "QTextEdit", "plainText"},
        {"CHECKED", "QAbstractButton", "checked"},
        {"CHECKED", "QAction", "checked"},
        // A control's own flags: Qt's "enabled" and "visible" also answer for its parents (a
        // window never shown has no visible child), which a mirror must not copy.
        {"ENABLED", "QWidget", "@enabled"},
        {"ENABLED", "QAction", "enabled"},
        {"VISIBLE", "QWidget", "@visible"},
        {"VISIBLE", "QAction", "visible"},
        {"VISIBLE", "QSystemTrayIcon", "visible"},
        {"ITEMINDEX", "QListWidget", "currentRow"},
        {"ITEMINDEX", "QComboBox", "currentIndex"},
        {"ITEMS", "QListWidget", "@items"},
        {"ITEMS", "QComboBox", "@items"},
        {"VALUE", "QSpinBox", "value"},
        {"VALUE", "QDoubleSpinBox", "value"},
        {"VALUE", "QAbstractSlider", "value"},
        {"VALUE", "QProgressBar", "value"},
        {"HINT", "QWidget", "toolTip"},
        {"HINT", "QSystemTrayIcon", "toolTip"},
        {"SIMPLETEXT", "QStatusBar", "@message"},
        {"ACTIVEPAGE", "QTabWidget", "@page"},
        {"READONLY", "QLineEdit", "readOnly"},
        {"INTERVAL", "QTimer", "interval"},
    };
    return table;
}

QString ControlSyncQtProperty(const QObject& object, const QString& property) {
    // Property names match in any case with spaces trimmed. An empty result tells callers to try
    // the name itself as a Qt property.
    const QByteArray p = property.trimmed().toUpper().toLatin1();
    for (const TControlSyncProperty& row : ControlSyncPropertyTable())
        if (p == row.property && object.inherits(row.qtClass))
            return QString::fromLatin1(row.qtProperty);
    return {};
}

namespace {

QString BoolText(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// The item's two halves: the control's name (at least one character) and the property.
bool SplitItem(const QString& item, QString* control, QString* property) {
    const qsizetype dot = item.indexOf(u'.');
    // dot < 1 rejects both an item without a dot and one starting with a dot. The split is at the
    // first dot, so "A.B.C" gives control "A" and property "B.C".
    if (dot < 1)
        return false;
    *control = item.left(dot);
    *property = item.mid(dot + 1);
    return true;
}

QString ControlName(const QString& item) {
    const QString upper = item.trimmed().toUpper();
    const qsizetype dot = upper.indexOf(u'.');
    // Without a dot, the whole item is the control name.
    return dot < 0 ? upper : upper.left(dot);
}

QStringList Lines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(u'\n');
    // Only one trailing empty line is dropped: "a\r\nb\r\n" gives ["a", "b"], and an empty text
    // gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString LinesText(const QStringList& lines) {
    QString out;
    for (const QString& l : lines)
        out += l + QStringLiteral("\r\n");
    return out;
}

QStringList ListItems(const QObject* o) {
    QStringList items;
    if (const auto* list = qobject_cast<const QListWidget*>(o)) {
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
    } else if (const auto* combo = qobject_cast<const QComboBox*>(o)) {
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    }
    return items;
}

bool OwnVisible(const QWidget* w) {
    // A window answers with Qt's own visibility, since it has no parent to inherit from.
    if (w->isWindow())
        return w->isVisible();
    // The pages of a tab control are shown and hidden by the tab control.
    if (qobject_cast<const QStackedWidget*>(w->parentWidget()))
        return true;
    // A child counts as visible unless it was explicitly hidden itself, whatever its parents'
    // state.
    return !(w->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
             w->testAttribute(Qt::WA_WState_Hidden));
}

// Reads a property the map names; found tells whether the object has it at all.
QString ReadVirtual(const QObject* o, const QString& qtProperty, bool* found) {
    *found = true;
    const auto* w = qobject_cast<const QWidget*>(o);
    // WA_ForceDisabled is set only by disabling the widget itself, so a child of a disabled parent
    // still reads True here.
    if (qtProperty == QStringLiteral("@enabled") && w)
        return BoolText(w->isWindow() ? w->isEnabled() : !w->testAttribute(Qt::WA_ForceDisabled));
    if (qtProperty == QStringLiteral("@visible") && w)
        return BoolText(OwnVisible(w));
    if (qtProperty == QStringLiteral("@items"))
        return LinesText(ListItems(o));
    if (qtProperty == QStringLiteral("@message")) {
        if (const auto* s = qobject_cast<const QStatusBar*>(o))
            return s->currentMessage();
    }
    if (qtProperty == QStringLiteral("@page")) {
        if (const auto* t = qobject_cast<const QTabWidget*>(o))
            return t->currentWidget() ? t->currentWidget()->objectName() : QString();
    }
    *found = false;
    return {};
}

QString VariantText(const QVariant& v) {
    // Booleans become "True" or "False", the spelling ControlValue_getBool and WriteProperty
    // accept; floats go through IPC_FloatText.
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return BoolText(v.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return IPC_FloatText(v.toDouble());
    default:
        return v.toString();
    }
}

QMetaProperty FindProperty(const QObject* o, const QString& name) {
    const QMetaObject* mo = o->metaObject();
    // A linear scan over all properties, inherited ones included, matching names in any case; the
    // first match is used.
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (QString::fromLatin1(p.name()).compare(name, Qt::CaseInsensitive) == 0)
            return p;
    }
    return {};
}

// Writes a property from text; false when the text does not fit its type.
bool WriteProperty(QObject* o, const QMetaProperty& p, const QString& value) {
    if (!p.isValid() || !p.isWritable())
        return false;
    // Enum properties are looked up by key name through the enumerator; a name it does not know
    // fails.
    if (p.isEnumType()) {
        bool ok = false;
        const int v = p.enumerator().keyToValue(value.toLatin1().constData(), &ok);
        return ok && p.write(o, v);
    }
    switch (p.metaType().id()) {
    case QMetaType::Bool: {
        const QString u = value.trimmed().toUpper();
        // Only TRUE or FALSE, in any case, is accepted; "1" or "yes" leaves the property
        // unchanged.
        if (u != QStringLiteral("TRUE") && u != QStringLiteral("FALSE"))
            return false;
        return p.write(o, u == QStringLiteral("TRUE"));
    }
    case QMetaType::Int: {
        bool ok = false;
        const int v = value.trimmed().toInt(&ok);
        return ok && p.write(o, v);
    }
    case QMetaType::Double: {
        bool ok = false;
        const double v = value.trimmed().toDouble(&ok);
        return ok && p.write(o, v);
    }
    case QMetaType::QString:
        return p.write(o, value);
    default: {
        // Other types rely on QVariant's string conversion; a failed conversion writes nothing.
        QVariant v(value);
        return v.convert(p.metaType()) && p.write(o, v);
    }
    }
}

void WriteVirtual(QObject* o, const QString& qtProperty, const QString& value,
                  const QMap<QString, QPointer<QObject>>& registry) {
    auto* w = qobject_cast<QWidget*>(o);
    // Anything other than True, in any case, counts as false.
    const bool flag = value.trimmed().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    if (qtProperty == QStringLiteral("@enabled") && w) {
        w->setEnabled(flag);
    } else if (qtProperty == QStringLiteral("@visible") && w) {
        // Pages of a tab control are left to the tab control, matching OwnVisible, which reads
        // them as always visible.
        if (!qobject_cast<QStackedWidget*>(w->parentWidget()))
            w->setVisible(flag);
    } else if (qtProperty == QStringLiteral("@items")) {
        // The list is replaced as a whole with the lines of the value.
        const QStringList lines = Lines(value);
        if (auto* list = qobject_cast<QListWidget*>(o)) {
            list->clear();
            list->addItems(lines);
        } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
            combo->clear();
            combo->addItems(lines);
        }
    } else if (qtProperty == QStringLiteral("@message")) {
        if (auto* s = qobject_cast<QStatusBar*>(o))
            s->showMessage(value);
    } else if (qtProperty == QStringLiteral("@page")) {
        // The value names a registered page of this tab control; any other name changes nothing.
        auto* tabs = qobject_cast<QTabWidget*>(o);
        auto* page = qobject_cast<QWidget*>(registry.value(value.trimmed().toUpper()).data());
        if (tabs && page && tabs->indexOf(page) >= 0)
            tabs->setCurrentWidget(page);
    }
}

} // namespace

void TControlSync::RegisterControls(QObject* root) {
    // Aliases are cleared along with the old registry, while exclusions and the value cache are
    // kept.
    m_registry.clear();
    m_aliases.clear();
    if (!root)
        return;
    // The root itself is registered along with all its descendants.
    QList<QObject*> all{root};
    all += root->findChildren<QObject*>();
    for (QObject* o : all) {
        const QString key = o->objectName().trimmed().toUpper();
        // Qt's own inner parts (qt_tabwidget_stackedwidget, a tab bar's scroll buttons) are no
        // controls of the window.
        if (key.isEmpty() || key.startsWith(QStringLiteral("QT_")) ||
            (o->parent() && o->parent()->inherits("QTabBar")))
            continue;
        // When a name repeats, the first object met keeps it.
        if (!m_registry.contains(key))
            m_registry.insert(key, o);
    }
}

QObject* TControlSync::FindControl(const QString& name) const {
    // The QPointer gives null once the registered object has been deleted.
    return m_registry.value(name.trimmed().toUpper()).data();
}

void TControlSync::AddAlias(const QString& componentName, const QString& alias, QObject* object) {
    const QString key = componentName.trimmed().toUpper();
    // Aliases attach only to registered names; a later alias for the same name replaces the
    // earlier one.
    if (!m_registry.contains(key)) {
        DebugLog(QStringLiteral("control pointer not found = ") + key);
        return;
    }
    m_aliases.insert(key, TControlAlias{alias, object});
}

const TControlAlias* TControlSync::FindAlias(const QString& componentName) const {
    const auto it = m_aliases.constFind(componentName.trimmed().toUpper());
    // The returned pointer refers into m_aliases and stays usable only while that map is
    // unchanged.
    return it == m_aliases.constEnd() ? nullptr : &it.value();
}

void TControlSync::AddExclusion(const QString& controlName) {
    m_exclusions.insert(controlName.trimmed().toUpper());
}

void TControlSync::AddItemExclusion(const QString& item) {
    m_itemExclusions.insert(item.trimmed().toUpper());
}

bool TControlSync::Excluded(const QString& controlName) const {
    return m_exclusions.contains(controlName.trimmed().toUpper());
}

void TControlSync::SetLink(TInterProcessComm* link) {
    m_link = link;
}

TInterProcessComm* TControlSync::Link() const {
    // qobject_cast gives null when the linked object is gone or is not a TInterProcessComm.
    return qobject_cast<TInterProcessComm*>(m_link.data());
}

QString TControlSync::CachedValue(const QString& item) const {
    return m_cache.value(item.trimmed().toUpper());
}

QString TControlSync::ControlValue_get(const QString& item) const {
    const QString upper = item.trimmed().toUpper();
    QString result;
    try {
        QString control, property;
        // An item without a usable dot reads as empty, so it falls back to the cache.
        if (SplitItem(upper, &control, &property)) {
            if (const QObject* o = FindControl(control)) {
                const QString qt = ControlSyncQtProperty(*o, property);
                bool found = false;
                if (qt.startsWith(u'@'))
                    result = ReadVirtual(o, qt, &found);
                if (!found) {
                    // When the table has no row for the property, the property part itself is
                    // looked up as a Qt property name.
                    const QMetaProperty p = FindProperty(o, qt.isEmpty() ? property : qt);
                    if (p.isValid() && p.isReadable())
                        result = VariantText(p.read(o));
                }
            }
        }
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("TControlSync.ControlValue_get ") +
                 QString::fromLocal8Bit(e.what()) + QStringLiteral("\r\nstrControlAndProperty=") +
                 upper);
        return {};
    }
    // An empty live value, including one from an unknown control, gives way to the last value
    // written for the item.
    return result.isEmpty() ? m_cache.value(upper) : result;
}

void TControlSync::ControlValue_set(const QString& item, const QString& value) {
    const QString upper = item.trimmed().toUpper();
    // The cache is keyed by the normalized item and is updated even when no control is found or
    // the write fails.
    if (!upper.isEmpty())
        m_cache.insert(upper, value);
    QString control, property;
    if (SplitItem(upper, &control, &property)) {
        if (QObject* o = FindControl(control)) {
            const QString qt = ControlSyncQtProperty(*o, property);
            if (qt.startsWith(u'@'))
                WriteVirtual(o, qt, value, m_registry);
            else
                WriteProperty(o, FindProperty(o, qt.isEmpty() ? property : qt), value);
        }
    }
    // The item is sent as the caller wrote it, not in the upper-cased form used for the cache.
    if (m_send)
        Send_IPC(item, value);
}

bool TControlSync::ControlValue_getBool(const QString& item) const {
    return ControlValue_get(item).compare(QStringLiteral("TRUE"), Qt::CaseInsensitive) == 0;
}

void TControlSync::ControlValue_setBool(const QString& item, bool value) {
    ControlValue_set(item, BoolText(value));
}

void TControlSync::Send_IPC(const QString& item, const QString& value) {
    TInterProcessComm* link = Link();
    // Nothing is sent while sending is off, without a link, or while the link reports no
    // connection.
    if (!m_send || !link || !link->Connected())
        return;
    // Both a whole control and a single item can be excluded.
    if (Excluded(ControlName(item)) || m_itemExclusions.contains(item.trimmed().toUpper()))
        return;
    SendDirect(item, value);
}

void TControlSync::SendCurrentValue(const QString& item) {
    Send_IPC(item, ControlValue_get(item));
}

// Skips m_send, the connection check and the exclusions, so only a missing link stops it; the
// send's error text is not used.
void TControlSync::SendDirect(const QString& item, const QString& value) {
    TInterProcessComm* link = Link();
    if (!link)
        return;
    auto m = std::make_shared<TControlSync_ControlValue_IPC>();
    m->SetStr(QStringLiteral("strControlAndProperty"), item);
    m->SetStr(QStringLiteral("strValue"), value);
    QString error;
    link->MessageSend(m, &error);
}

void TControlSync::SendStringList(const QString& name, const QStringList& lines) {
    TInterProcessComm* link = Link();
    if (!link)
        return;
    auto m = std::make_shared<TControlSync_StringList>();
    m->SetStr(QStringLiteral("strComponentName"), name);
    m->SetStr(QStringLiteral("slStrings"), LinesText(lines));
    m->SetInt(QStringLiteral("LineCount"), lines.size());
    QString error;
    link->MessageSend(m, &error);
}

void TControlSync::SendListView(const QString& name, const QString& data) {
    TInterProcessComm* link = Link();
    if (!link)
        return;
    auto m = std::make_shared<TListViewPopulate_IPC>();
    m->SetStr(QStringLiteral("strListViewName"), name);
    m->SetStr(QStringLiteral("strListViewData"), data);
    QString error;
    link->MessageSend(m, &error);
}

bool TControlSync::DefaultComponentName_b(const QString& name, const QString& className) {
    // The class name minus its first letter is the stem: class QLabel gives "Label", so "Label3"
    // is a default name while "Label0", "Label+3" and "LabelX" are not. The '+' test is needed
    // because the number parse accepts a sign.
    const QString stem = className.mid(1);
    if (stem.isEmpty() || !name.startsWith(stem, Qt::CaseInsensitive))
        return false;
    bool ok = false;
    const qlonglong n = name.mid(stem.size()).toLongLong(&ok);
    return ok && n > 0 && !name.mid(stem.size()).startsWith(u'+');
}

bool TControlSync::InitializeControls() {
    DebugLogStart(QStringLiteral("InitializeControls"));
    // The sync panel is shown on the other side before the pass and hidden after it.
    Send_IPC(QStringLiteral("pnlSynchronizingGUI.Visible"), QStringLiteral("True"));
    bool ok = true;
    QString form;
    try {
        for (auto it = m_registry.constBegin(); it != m_registry.constEnd(); ++it) {
            QObject* o = it.value().data();
            if (!o)
                continue;
            const auto* parentWidget = qobject_cast<const QWidget*>(o->parent());
            // The first control whose parent is a window names the form, which is disabled for the
            // pass and enabled again at the end.
            if (form.isEmpty() && parentWidget && parentWidget->isWindow()) {
                form = parentWidget->objectName();
                SendDirect(form + QStringLiteral(".Enabled"), QStringLiteral("False"));
            }
            const QString own = o->objectName();
            // Controls whose name from the fourth character on is SynchronizingGUI, such as
            // pnlSynchronizingGUI, are the sync indicator itself and are not sent.
            if (own.isEmpty() ||
                own.mid(3).compare(QStringLiteral("SynchronizingGUI"), Qt::CaseInsensitive) == 0)
                continue;
            const TControlAlias* alias = FindAlias(own);
            // Controls without an alias that still carry a default name are skipped.
            if (!alias &&
                DefaultComponentName_b(own, QString::fromLatin1(o->metaObject()->className())))
                continue;
            const QString used = alias ? alias->name : own;
            if (Excluded(used))
                continue;

            // The type tests below are not exclusive, so one control can send several items.
            if (auto* memo = qobject_cast<QPlainTextEdit*>(o))
                SendStringList(used, Lines(memo->toPlainText()));
            else if (auto* rich = qobject_cast<QTextEdit*>(o))
                SendStringList(used, Lines(rich->toPlainText()));
            if (qobject_cast<QCheckBox*>(o) || qobject_cast<QRadioButton*>(o))
                SendCurrentValue(used + QStringLiteral(".Checked"));
            if (auto* combo = qobject_cast<QComboBox*>(o)) {
                SendStringList(used, ListItems(combo));
                SendCurrentValue(used + QStringLiteral(".ItemIndex"));
            }
            if (qobject_cast<QListWidget*>(o)) {
                // A list box's items count as no items; its list travels by messages of its own.
                SendListView(used, QString());
                SendCurrentValue(used + QStringLiteral(".ItemIndex"));
            }
            if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
                QList<QStringList> items;
                // Only top-level tree items are sent, with one text per column.
                for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                    QStringList texts;
                    for (int c = 0; c < tree->columnCount(); ++c)
                        texts << tree->topLevelItem(i)->text(c);
                    items << texts;
                }
                SendListView(used, ListViewData_str(items));
            }
            if (qobject_cast<QLineEdit*>(o))
                SendCurrentValue(own + QStringLiteral(".Text"));
            if (qobject_cast<QAbstractSpinBox*>(o))
                SendCurrentValue(own + QStringLiteral(".Value"));
            if (qobject_cast<QStatusBar*>(o))
                SendCurrentValue(own + QStringLiteral(".SimpleText"));
            if (o->isWidgetType()) {
                SendCurrentValue(own + QStringLiteral(".Visible"));
                SendCurrentValue(own + QStringLiteral(".Caption"));
                SendCurrentValue(own + QStringLiteral(".Enabled"));
            }
            if (qobject_cast<QSystemTrayIcon*>(o)) {
                SendCurrentValue(own + QStringLiteral(".Visible"));
                SendCurrentValue(own + QStringLiteral(".ShowApplication"));
            }
        }
    } catch (const std::exception& e) {
        DebugLog(QStringLiteral("TControlSync.InitializeControls\r\n") +
                 QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    // This runs after a caught exception as well, so the panel is hidden and the form re-enabled
    // after a failed pass.
    Send_IPC(QStringLiteral("pnlSynchronizingGUI.Visible"), QStringLiteral("False"));
    if (!form.isEmpty())
        SendDirect(form + QStringLiteral(".Enabled"), QStringLiteral("True"));
    DebugLogEnd(QStringLiteral("InitializeControls"));
    return ok;
}

QString ListViewData_str(const QList<QStringList>& items) {
    QStringList joined;
    for (const QStringList& texts : items) {
        QString item;
        for (QString t : texts) {
            // '^' and '~' separate items and columns, so they are removed from the texts first.
            // For example, [["a","b"],["c"]] gives "a~b^c".
            t.remove(u'^');
            t.remove(u'~');
            item += t + u'~';
        }
        item.chop(1);
        // A row with no columns, or with a single empty column, adds nothing; two empty columns
        // still give "~".
        if (!item.isEmpty())
            joined << item;
    }
    return joined.join(u'^');
}
