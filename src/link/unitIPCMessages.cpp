/*
 * Builds, frames and parses the text messages that travel over the link. Each message carries
 * fixed base fields plus the properties that ClassProps declares for its class name. The writer
 * turns a message into "object Class" text with one "name = value" line per field and a closing
 * "end", hex-encodes it and wraps it in 0x02 and 0x03 bytes. The reader tokenizes that text, asks
 * the registry for a blank instance of the named class, then fills base fields and declared
 * properties by name. The registry must be populated, for example by IPC_RegisterAllClasses,
 * before a class can be read, and each message's ResponseFrame builds the frame that answers it.
 */
#include "unitIPCMessages.h"

#include "DateTime.h"

#include <QHash>
#include <QMutex>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// A name's index in each of these lists is the ordinal that is written and read. Reordering a list
// therefore changes what every stored or sent value means.
const QStringList kCommTypeNames{QStringLiteral("ctAsync"), QStringLiteral("ctSync"),
                                 QStringLiteral("ctNoResponse")};
const QStringList kButtonsNames{QStringLiteral("UlmexMB_OK"), QStringLiteral("UlmexMB_OKCancel"),
                                QStringLiteral("UlmexMB_Cancel"), QStringLiteral("UlmexMB_YesNo"),
                                QStringLiteral("UlmexMB_RetryCancel")};
const QStringList kDefaultButtonNames{QStringLiteral("Ulmex_DefaultButton1"),
                                      QStringLiteral("Ulmex_DefaultButton2")};
const QStringList kIconNames{
    QStringLiteral("UlmexMB_IconInformation"), QStringLiteral("UlmexMB_IconExclamation"),
    QStringLiteral("UlmexMB_IconQuestion"), QStringLiteral("UlmexMB_ICONERROR")};
const QStringList kStatusTypeNames{QStringLiteral("stUpdate"), QStringLiteral("stRelease"),
                                   QStringLiteral("stClose"), QStringLiteral("stCloseAll")};
const QStringList kSocketMessageTypeNames{
    QStringLiteral("smtEMSWSocket"), QStringLiteral("smtPMS1WSocket"),
    QStringLiteral("smtPMS2WSocket"), QStringLiteral("smtHalvexClient"),
    QStringLiteral("smtMsgrClient")};
const QStringList kMemoUpdateTypeNames{QStringLiteral("mutClear"), QStringLiteral("mutAdd"),
                                       QStringLiteral("mutInsert"), QStringLiteral("mutDelete")};

using K = TIPCPropKind;
// enumNames is set only for Enum kinds. It points at one of the namespace-scope lists above, which
// DeclaredProps copies by pointer into every message, so those lists must outlive all messages.
struct TPropDecl {
    const char* name;
    TIPCPropKind kind;
    const QStringList* enumNames = nullptr;
};

// What each class adds to the base properties, in wire order.
const QHash<QString, QList<TPropDecl>>& ClassProps() {
    // Built once on first use. A class with no row, such as TIPC_VersionTest, gets only the base
    // fields, because value() returns an empty list for it.
    static const QHash<QString, QList<TPropDecl>> table{
        {QStringLiteral("TIPC_ACK"),
         {{"strValue", K::String},
          {"intValue", K::Integer},
          {"blnValue", K::Bool},
          {"intFromMsgNo", K::Integer}}},
        {QStringLiteral("TIPC_VersionInvalid"), {{"strErrorMsg", K::String}}},
        {QStringLiteral("TIPC_ReadINI"), {{"strINIFile", K::String}}},
        {QStringLiteral("TIPC_StopService"), {{"blnForceRestart", K::Bool}}},
        {QStringLiteral("TIPC_StopGUI"), {{"blnForceRestart", K::Bool}}},
        {QStringLiteral("TIPC_UlmexMsgBox"),
         {{"strTitle", K::String},
          {"strCenteredText", K::String},
          {"strLeftJustText", K::String},
          {"enumButtonsType", K::Enum, &kButtonsNames},
          {"enumDefaultButtonType", K::Enum, &kDefaultButtonNames},
          {"enumIconType", K::Enum, &kIconNames},
          {"intTimerInterval", K::Integer},
          {"blnAutoSizeWidth", K::Bool}}},
        {QStringLiteral("TIPC_NotifyEvent"),
         {{"strSourceName", K::String}, {"SourceObject", K::Object}}},
        {QStringLiteral("TIPC_ThreadMessage"),
         {{"idThread", K::Cardinal},
          {"Msg", K::Cardinal},
          {"wParam", K::Integer},
          {"lParam", K::Integer}}},
        {QStringLiteral("TSocket_IPC"),
         {{"strUniqueID", K::String},
          {"strPeerAddr", K::String},
          {"strConnectTime", K::String},
          {"strPort", K::String},
          {"strStatus", K::String},
          {"StatusType", K::Enum, &kStatusTypeNames},
          {"Socket_MessageType", K::Enum, &kSocketMessageTypeNames}}},
        {QStringLiteral("TIPC_ExecuteMethod"), {{"strMethodName", K::String}}},
        {QStringLiteral("TListViewPopulate_IPC"),
         {{"strListViewName", K::String},
          {"strListViewData", K::String},
          {"strError_Create", K::String}}},
        {QStringLiteral("TIPC_ButtonClick"), {{"WhichButton", K::Object}}},
        {QStringLiteral("TIPC_ClearMemo"), {{"WhichMemo", K::Object}}},
        {QStringLiteral("TIPC_UlmexDebug"), {{"DebugButton", K::Object}}},
        {QStringLiteral("TMemoUpdate_IPC"),
         {{"strObject_Name", K::String},
          {"MemoUpdateType", K::Enum, &kMemoUpdateTypeNames},
          {"strValue", K::String},
          {"intValue", K::Integer}}},
        {QStringLiteral("TControlSync_ControlValue_IPC"),
         {{"strControlAndProperty", K::String}, {"strValue", K::String}}},
        {QStringLiteral("TControlSync_StringList"),
         {{"strComponentName", K::String},
          {"slStrings", K::String},
          {"LineCount", K::Integer},
          {"strCountFieldName", K::String},
          {"strCountFieldValue", K::String}}},
        {QStringLiteral("TControlSync_StringListAdd"),
         {{"strMemoFieldName", K::String}, {"strValue", K::String}}},
        {QStringLiteral("TControlSync_StringListInsert"),
         {{"strMemoFieldName", K::String}, {"strValue", K::String}, {"LineNbr", K::Integer}}},
        {QStringLiteral("TControlSync_StringListDelete"),
         {{"strMemoFieldName", K::String}, {"LineNbr", K::Integer}}},
        {QStringLiteral("TAutoLogonCheck_IPC"), {{"blnAutoLogonCheck", K::Bool}}},
        {QStringLiteral("TDisconnectBuf_IPC"), {{"strBuf", K::String}}},
        {QStringLiteral("TClientListBox_IPC"), {{"strList", K::String}}},
        {QStringLiteral("TNewIPAddress_IPC"), {{"NewIPAddress", K::String}}},
    };
    return table;
}

// Each call yields a fresh copy of the declared properties, in table order, which is also the
// order the writer emits them in.
QList<TIPCProperty> DeclaredProps(const QString& className) {
    QList<TIPCProperty> props;
    for (const TPropDecl& d : ClassProps().value(className)) {
        TIPCProperty p;
        p.name = QString::fromLatin1(d.name);
        p.kind = d.kind;
        p.enumNames = d.enumNames;
        props.append(p);
    }
    return props;
}

// Both counters are shared by every message made in the process, on any thread.
std::atomic<int> g_messageNumber{0};
std::atomic<int> g_messageIdentity{0};
QMutex g_counterLock;

int NextMessageIdentity() {
    // Unique among the live messages of this process; 0 is "not given", so it is skipped.
    int id = ++g_messageIdentity;
    // Once the counter wraps to zero or below it is reset and bumped again. The loop repeats until
    // a positive identity comes out.
    while (id <= 0) {
        g_messageIdentity.store(0);
        id = ++g_messageIdentity;
    }
    return id;
}

} // namespace

// Returns the current number and then advances it, so numbers run 0, 1, … 65000 and back to 0. For
// example, n = 65000 stores 0 and returns 65000. The mutex makes the load and the store one step;
// the atomic alone would let two threads get the same number.
int IPC_NextMessageNumber() {
    const QMutexLocker lock(&g_counterLock);
    const int n = g_messageNumber.load();
    g_messageNumber.store(n + 1 > 65000 ? 0 : n + 1);
    return n;
}

// ---- Numbers -------------------------------------------------------------------------------

QString IPC_FloatText(double value) {
    // Zero, infinity and NaN all print as "0", so the text never holds a value the reader's
    // ToFloat would reject.
    if (value == 0.0 || !std::isfinite(value))
        return QStringLiteral("0");
    char buf[64];
    // Fifteen significant digits. For example, 1.5 prints as "1.50000000000000e+00".
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // d.dddddddddddddde[+-]xx
    QByteArray s(buf);
    // The sign is handled separately, so the digit handling below always sees a leading digit
    // followed by the point.
    const bool negative = s.startsWith('-');
    if (negative)
        s.remove(0, 1);
    const int e = s.indexOf('e');
    QByteArray digits = s.left(e);
    digits.remove(1, 1); // the decimal point
    const int exponent = s.mid(e + 1).toInt();
    // Trailing zeros are dropped but at least one digit is kept. For 1.5 the digits go from
    // "150000000000000" to "15", and for 100 they go to "1".
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    QByteArray out;
    // Values from 0.0001 up to below 1e15 are written in plain decimal; everything else in
    // mantissa-E-exponent form.
    if (std::fabs(value) >= 0.0001 && exponent < 15) {
        if (exponent >= 0) {
            // With exponent 2 and digits "1", the integer part is padded to "100". With exponent 0
            // and digits "15", the result is "1" + "." + "5" = "1.5".
            QByteArray intPart = digits.left(exponent + 1);
            while (intPart.size() < exponent + 1)
                intPart.append('0');
            const QByteArray frac = digits.mid(exponent + 1);
            out = frac.isEmpty() ? intPart : intPart + '.' + frac;
        } else {
            // For 0.00025 the exponent is -4 and the digits are "25", giving "0." + "000" + "25" =
            // "0.00025".
            out = "0." + QByteArray(-exponent - 1, '0') + digits;
        }
    } else {
        out = digits.left(1);
        if (digits.size() > 1)
            out += '.' + digits.mid(1);
        // The exponent has no plus sign and no leading zeros. For example, 1e20 gives "1E20" and
        // 1e-5 gives "1E-5".
        out += 'E' + QByteArray::number(exponent);
    }
    if (negative)
        out.prepend('-');
    return QString::fromLatin1(out);
}

// ---- Messages ------------------------------------------------------------------------------

TIPC_BaseMessage::TIPC_BaseMessage(const QString& className, int responseWait, TCommType commType,
                                   TIPCResponseHandler onResponse, int ownerID, int messageID,
                                   double created)
    : OnResponse(std::move(onResponse)), m_className(className), m_props(DeclaredProps(className)) {
    // Each constructed message takes the next number. Owner, identity and creation time default
    // when passed as 0: to the process id, to a fresh identity and to the current time.
    intMessageNo = IPC_NextMessageNumber();
    dblVersion = kIPCProtocolVersion;
    intOwnerID = ownerID != 0 ? ownerID : int(::getpid());
    intMessageID = messageID != 0 ? messageID : NextMessageIdentity();
    dtmCreated = created != 0.0 ? created : TDateTime::Now().value;
    intResponseWait = responseWait;
    CommType = commType;
    // With a wait, the list time is twice the wait converted to days (86400 seconds per day). For
    // example, a 10-second wait gives 20/86400 ≈ 0.000231; without a wait the default constant is
    // used.
    dtmMaxListTime = responseWait > 0 ? 2.0 * responseWait / 86400.0 : kDefaultMaxListTime;
    blnRespondAfterProcess = false;
}

// The blank constructor used by the registry factories. It sets only the class name and declared
// properties and takes no number or identity from the counters, because the reader fills the base
// fields from the text.
TIPC_BaseMessage::TIPC_BaseMessage(const QString& className, TBlank)
    : m_className(className), m_props(DeclaredProps(className)) {}

// Case-insensitive linear search, where the first match wins. The pointer aims into m_props and is
// valid only until that list changes.
TIPCProperty* TIPC_BaseMessage::FindProp(const QString& name) {
    for (TIPCProperty& p : m_props)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Reuses the non-const search, which does not modify the message.
const TIPCProperty* TIPC_BaseMessage::FindProp(const QString& name) const {
    return const_cast<TIPC_BaseMessage*>(this)->FindProp(name);
}

// A name the class does not declare reads as an empty string, 0 or false. The setters below
// silently ignore such a name.
QString TIPC_BaseMessage::Str(const QString& name) const {
    const TIPCProperty* p = FindProp(name);
    return p ? p->s : QString();
}
qint64 TIPC_BaseMessage::Int(const QString& name) const {
    const TIPCProperty* p = FindProp(name);
    return p ? p->i : 0;
}
bool TIPC_BaseMessage::Bool(const QString& name) const {
    return Int(name) != 0;
}
void TIPC_BaseMessage::SetStr(const QString& name, const QString& value) {
    if (TIPCProperty* p = FindProp(name))
        p->s = value;
}
void TIPC_BaseMessage::SetInt(const QString& name, qint64 value) {
    if (TIPCProperty* p = FindProp(name))
        p->i = value;
}
void TIPC_BaseMessage::SetBool(const QString& name, bool value) {
    SetInt(name, value ? 1 : 0);
}

// The key is owner, identity and creation time, for example "1234-7-" followed by the time text.
// An ACK or VersionInvalid copies all three from the message it answers, so both produce the same
// key.
QString TIPC_BaseMessage::MessageKey() const {
    return QString::number(intOwnerID) + u'-' + QString::number(intMessageID) + u'-' +
           IPC_FloatText(dtmCreated);
}

// The default answer is a plain ACK of this message, already framed.
QByteArray TIPC_BaseMessage::ResponseFrame() {
    const TIPC_ACK ack(*this);
    return IPC_MessageToFrame(ack);
}

TIPC_ACK::TIPC_ACK(const TIPC_BaseMessage& answered)
    : TIPC_BaseMessage(QStringLiteral("TIPC_ACK"), 0, ctNoResponse, {}, answered.intOwnerID,
                       answered.intMessageID, answered.dtmCreated) {
    // Copied as they are: a zero in the answered message must stay zero to keep the key.
    intOwnerID = answered.intOwnerID;
    intMessageID = answered.intMessageID;
    dtmCreated = answered.dtmCreated;
    // The ACK still takes its own intMessageNo from the counter. The answered message's number is
    // carried in intFromMsgNo.
    SetInt(QStringLiteral("intFromMsgNo"), answered.intMessageNo);
}
TIPC_ACK::TIPC_ACK(TBlank b) : TIPC_BaseMessage(QStringLiteral("TIPC_ACK"), b) {}

TIPC_VersionTest::TIPC_VersionTest(int responseWait, TCommType commType)
    : TIPC_BaseMessage(QStringLiteral("TIPC_VersionTest"), responseWait, commType) {}
TIPC_VersionTest::TIPC_VersionTest(TBlank b)
    : TIPC_BaseMessage(QStringLiteral("TIPC_VersionTest"), b) {}

QByteArray TIPC_VersionTest::ResponseFrame() {
    // Versions are compared to two decimals. For example, 1.004 and 1.0 both round to 100 and
    // match, while 1.01 rounds to 101 and gets a VersionInvalid answer. dblVersion here holds the
    // sender's value read from the text.
    if (std::lround(dblVersion * 100.0) == std::lround(kIPCProtocolVersion * 100.0))
        return TIPC_BaseMessage::ResponseFrame();
    const TIPC_VersionInvalid invalid(*this);
    return IPC_MessageToFrame(invalid);
}

TIPC_VersionInvalid::TIPC_VersionInvalid(const TIPC_BaseMessage& answered)
    : TIPC_BaseMessage(QStringLiteral("TIPC_VersionInvalid"), 0, ctNoResponse, {},
                       answered.intOwnerID, answered.intMessageID, answered.dtmCreated) {
    // Copied after base construction for the same reason as in TIPC_ACK: zeros in the answered
    // message must survive.
    intOwnerID = answered.intOwnerID;
    intMessageID = answered.intMessageID;
    dtmCreated = answered.dtmCreated;
    SetStr(QStringLiteral("strErrorMsg"),
           QStringLiteral("Client/Server communication versions do not match."));
}
TIPC_VersionInvalid::TIPC_VersionInvalid(TBlank b)
    : TIPC_BaseMessage(QStringLiteral("TIPC_VersionInvalid"), b) {}

TIPC_UlmexMsgBox::TIPC_UlmexMsgBox(const TUlmexMsgArgs& a)
    : TIPC_BaseMessage(QStringLiteral("TIPC_UlmexMsgBox"), a.timeOutSecs + 5, ctSync) {
    SetStr(QStringLiteral("strTitle"), a.title);
    SetStr(QStringLiteral("strCenteredText"), a.centredText);
    SetStr(QStringLiteral("strLeftJustText"), a.leftText);
    SetInt(QStringLiteral("enumButtonsType"), a.buttons);
    SetInt(QStringLiteral("enumDefaultButtonType"), a.defaultButton);
    SetInt(QStringLiteral("enumIconType"), a.icon);
    SetInt(QStringLiteral("intTimerInterval"), a.timeOutSecs);
    SetBool(QStringLiteral("blnAutoSizeWidth"), a.autoSizeWidth);
}
TIPC_UlmexMsgBox::TIPC_UlmexMsgBox(TBlank b)
    : TIPC_BaseMessage(QStringLiteral("TIPC_UlmexMsgBox"), b) {}

// The inverse of the constructor. Enum fields come back as plain ordinals cast to their types.
TUlmexMsgArgs TIPC_UlmexMsgBox::Args() const {
    TUlmexMsgArgs a;
    a.title = Str(QStringLiteral("strTitle"));
    a.centredText = Str(QStringLiteral("strCenteredText"));
    a.leftText = Str(QStringLiteral("strLeftJustText"));
    a.buttons = TUlmexButtonsType(Int(QStringLiteral("enumButtonsType")));
    a.defaultButton = TUlmexDefaultButtonType(Int(QStringLiteral("enumDefaultButtonType")));
    a.icon = TUlmexIconType(Int(QStringLiteral("enumIconType")));
    a.timeOutSecs = int(Int(QStringLiteral("intTimerInterval")));
    a.autoSizeWidth = Bool(QStringLiteral("blnAutoSizeWidth"));
    return a;
}

QByteArray TIPC_UlmexMsgBox::ResponseFrame() {
    // The GUI copy shows the box while it builds the answer; the ACK carries the result.
    const int result = UlmexMsgBox(Args());
    TIPC_ACK ack(*this);
    // The box result is returned to the sender in the ACK's intValue.
    ack.SetInt(QStringLiteral("intValue"), result);
    return IPC_MessageToFrame(ack);
}

void TClientListBox_IPC::Add(const QString& entry) {
    const QString list = Str(QStringLiteral("strList"));
    // Entries are joined with "*", and the first one has no separator. Adding "a" and then "b"
    // gives "a*b".
    SetStr(QStringLiteral("strList"), list.isEmpty() ? entry : list + u'*' + entry);
}

// ---- Registry ------------------------------------------------------------------------------

namespace {
// This one lock guards both the factory map and the registration order.
QMutex g_registryLock;
QHash<QString, TIPCFactory>& Registry() {
    static QHash<QString, TIPCFactory> r;
    return r;
}
// Holds each class name in the order of its first registration. Registering a name again replaces
// its factory but keeps its position.
QStringList& RegistryOrder() {
    static QStringList order;
    return order;
}
// Registers T under the name with a factory that builds a blank instance for the reader to fill.
template <class T> void Reg(const char* name) {
    IPC_RegisterClass(QString::fromLatin1(name),
                      [] { return std::make_unique<T>(TIPC_BaseMessage::TBlank{}); });
}
} // namespace

void IPC_RegisterClass(const QString& className, TIPCFactory blankFactory) {
    const QMutexLocker lock(&g_registryLock);
    if (!Registry().contains(className))
        RegistryOrder().append(className);
    Registry().insert(className, std::move(blankFactory));
}

void IPC_RegisterLinkClasses() {
    // The base class is registered by hand because its blank constructor also needs the class
    // name.
    IPC_RegisterClass(QStringLiteral("TIPC_BaseMessage"), [] {
        return std::make_unique<TIPC_BaseMessage>(QStringLiteral("TIPC_BaseMessage"),
                                                  TIPC_BaseMessage::TBlank{});
    });
    Reg<TIPC_VersionTest>("TIPC_VersionTest");
    Reg<TIPC_VersionInvalid>("TIPC_VersionInvalid");
    Reg<TIPC_ACK>("TIPC_ACK");
    Reg<TIPC_ReadINI>("TIPC_ReadINI");
    Reg<TIPC_ConnectionMade>("TIPC_ConnectionMade");
    Reg<TIPC_StopService>("TIPC_StopService");
    Reg<TIPC_StopGUI>("TIPC_StopGUI");
    Reg<TIPC_GUIRefresh>("TIPC_GUIRefresh");
    Reg<TIPC_UlmexMsgBox>("TIPC_UlmexMsgBox");
    Reg<TIPC_NotifyEvent>("TIPC_NotifyEvent");
    Reg<TIPC_ThreadMessage>("TIPC_ThreadMessage");
    Reg<TSocket_IPC>("TSocket_IPC");
    Reg<TIPC_ExecuteMethod>("TIPC_ExecuteMethod");
    Reg<TIPC_SendHistory>("TIPC_SendHistory");
    Reg<TListViewPopulate_IPC>("TListViewPopulate_IPC");
    Reg<TIPC_ButtonClick>("TIPC_ButtonClick");
    Reg<TIPC_ClearMemo>("TIPC_ClearMemo");
    Reg<TIPC_UlmexDebug>("TIPC_UlmexDebug");
    Reg<TMemoUpdate_IPC>("TMemoUpdate_IPC");
}

void IPC_RegisterControlSyncClasses() {
    Reg<TControlSync_ControlValue_IPC>("TControlSync_ControlValue_IPC");
    Reg<TControlSync_StringList>("TControlSync_StringList");
    Reg<TControlSync_StringListAdd>("TControlSync_StringListAdd");
    Reg<TControlSync_StringListInsert>("TControlSync_StringListInsert");
    Reg<TControlSync_StringListDelete>("TControlSync_StringListDelete");
}

void IPC_RegisterServerClasses() {
    Reg<TAutoLogonCheck_IPC>("TAutoLogonCheck_IPC");
    Reg<TLogonCheck_IPC>("TLogonCheck_IPC");
    Reg<TLogOffAll_IPC>("TLogOffAll_IPC");
    Reg<TRefresh_ComputerInformation_IPC>("TRefresh_ComputerInformation_IPC");
    Reg<TDisconnectAll_IPC>("TDisconnectAll_IPC");
    Reg<TDisconnectBuf_IPC>("TDisconnectBuf_IPC");
    Reg<TClientListBox_IPC>("TClientListBox_IPC");
    Reg<TNewIPAddress_IPC>("TNewIPAddress_IPC");
}

void IPC_RegisterAllClasses() {
    IPC_RegisterLinkClasses();
    IPC_RegisterControlSyncClasses();
    IPC_RegisterServerClasses();
}

bool IPC_ClassRegistered(const QString& className) {
    const QMutexLocker lock(&g_registryLock);
    return Registry().contains(className);
}

// Returns a copy taken under the lock, so the caller can iterate without holding it.
QStringList IPC_RegisteredClasses() {
    const QMutexLocker lock(&g_registryLock);
    return RegistryOrder();
}

// ---- Writer --------------------------------------------------------------------------------

namespace {

// The maximum number of source characters on one line of a string value before it continues with "
// +".
constexpr int kLineLength = 64;

// A string value: quoted runs of printable characters, "#" + code for the others and for the
// apostrophe, broken after every 64 characters with " +" when it is longer than that.
QString StringValue(const QString& s, int indent) {
    // An empty string is written as two apostrophes. The writer below never calls this for empty
    // strings, because it omits them.
    if (s.isEmpty())
        return QStringLiteral("''");
    // Continuation lines start with CR LF and the given indent.
    const QString continuation = QStringLiteral("\r\n") + QString(indent, u' ');
    QString out;
    const qsizetype l = s.size();
    // A string longer than one line starts on its own indented line instead of after "=".
    if (l > kLineLength)
        out += continuation;
    qsizetype i = 0;
    // k is the index in s where the current output line began. Both quoted characters and #codes
    // count toward the 64-character limit.
    qsizetype k = 0;
    while (i < l) {
        bool lineBreak = false;
        // Control codes below 32 and the apostrophe go out as #codes. For example, "it's" becomes
        // 'it'#39's', and CR LF becomes #13#10.
        if (s[i].unicode() >= 32 && s[i] != u'\'') {
            const qsizetype j = i;
            do {
                ++i;
            } while (i < l && s[i].unicode() >= 32 && s[i] != u'\'' && (i - k) < kLineLength);
            if (i - k >= kLineLength)
                lineBreak = true;
            out += u'\'' + s.mid(j, i - j) + u'\'';
        } else {
            out += u'#' + QString::number(s[i].unicode());
            ++i;
            if (i - k >= kLineLength)
                lineBreak = true;
        }
        // A line break is added only when more text follows, so the value never ends with " +".
        if (lineBreak && i < l) {
            out += QStringLiteral(" +") + continuation;
            k = i;
        }
    }
    return out;
}

// Two-space indent and CR LF line ends.
void Line(QString& text, const QString& name, const QString& value) {
    text += QStringLiteral("  ") + name + QStringLiteral(" = ") + value + QStringLiteral("\r\n");
}

QString EnumText(const QStringList* names, qint64 ordinal) {
    // An ordinal outside the list, or a missing list, is written as a plain number.
    if (names && ordinal >= 0 && ordinal < names->size())
        return names->at(int(ordinal));
    return QString::number(ordinal);
}

} // namespace

// Base fields come first in a fixed order, followed by the declared properties in table order.
// Zero floats and times and empty strings and objects are left out, while integers, bools and
// enums are always written. The reader leaves omitted fields at their blank values.
QByteArray IPC_MessageToText(const TIPC_BaseMessage& m) {
    QString t = QStringLiteral("object ") + m.ClassName() + QStringLiteral("\r\n");
    Line(t, QStringLiteral("intMessageNo"), QString::number(m.intMessageNo));
    if (m.dblVersion != 0.0)
        Line(t, QStringLiteral("dblVersion"), IPC_FloatText(m.dblVersion));
    Line(t, QStringLiteral("intOwnerID"), QString::number(m.intOwnerID));
    Line(t, QStringLiteral("intMessageID"), QString::number(m.intMessageID));
    if (m.dtmCreated != 0.0)
        Line(t, QStringLiteral("dtmCreated"), IPC_FloatText(m.dtmCreated));
    Line(t, QStringLiteral("intResponseWait"), QString::number(m.intResponseWait));
    Line(t, QStringLiteral("CommType"), EnumText(&kCommTypeNames, m.CommType));
    if (m.dtmMaxListTime != 0.0)
        Line(t, QStringLiteral("dtmMaxListTime"), IPC_FloatText(m.dtmMaxListTime));
    Line(t, QStringLiteral("blnRespondAfterProcess"),
         m.blnRespondAfterProcess ? QStringLiteral("True") : QStringLiteral("False"));
    for (const TIPCProperty& p : m.Props()) {
        switch (p.kind) {
        case K::Integer:
        case K::Cardinal:
            Line(t, p.name, QString::number(p.i));
            break;
        case K::Bool:
            Line(t, p.name, p.i ? QStringLiteral("True") : QStringLiteral("False"));
            break;
        case K::Enum:
            Line(t, p.name, EnumText(p.enumNames, p.i));
            break;
        case K::Float:
        case K::DateTime:
            if (p.f != 0.0)
                Line(t, p.name, IPC_FloatText(p.f));
            break;
        case K::String:
            if (!p.s.isEmpty())
                Line(t, p.name, StringValue(p.s, 4));
            break;
        case K::Object:
            if (!p.s.isEmpty())
                Line(t, p.name, p.s);
            break;
        }
    }
    t += QStringLiteral("end\r\n");
    // Printable non-ASCII characters stay inside the quotes and are encoded here as UTF-8.
    return t.toUtf8();
}

QByteArray IPC_MessageToFrame(const TIPC_BaseMessage& message) {
    // Uppercase hex of the UTF-8 text between a 0x02 and a 0x03 byte. For example, "end" becomes
    // "656E64".
    return '\x02' + IPC_MessageToText(message).toHex().toUpper() + '\x03';
}

// Accepts either case of hex digits. It fails on an odd length or any non-hex character, and
// writes *bytes only on success.
bool IPC_HexToBytes(const QByteArray& hex, QByteArray* bytes) {
    if (hex.size() % 2 != 0)
        return false;
    QByteArray out;
    out.reserve(hex.size() / 2);
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.append(char(hi * 16 + lo));
    }
    *bytes = out;
    return true;
}

// ---- Reader --------------------------------------------------------------------------------

namespace {

struct TToken {
    // End marks the end of the text. Symbol is any single character that starts no other token,
    // such as "=" or ":".
    enum Kind { End, Ident, Number, String, Symbol } kind = End;
    QString text; // identifier, number text, decoded string, or the symbol
};

class TTokenizer {
public:
    explicit TTokenizer(const QString& text) : m_t(text) {}
    bool Next(TToken& tok, QString& error) {
        SkipBlanks();
        tok = {};
        // At the end of the text, Next still succeeds and returns an End token. Callers test for
        // that kind rather than for failure.
        if (m_i >= m_t.size())
            return true;
        const QChar c = m_t[m_i];
        // Dots are allowed inside identifiers, so a name such as "Form1.Button1" is one token.
        // This is how Object values are read.
        if (c.isLetter() || c == u'_') {
            const qsizetype j = m_i;
            while (m_i < m_t.size() &&
                   (m_t[m_i].isLetterOrNumber() || m_t[m_i] == u'_' || m_t[m_i] == u'.'))
                ++m_i;
            tok.kind = TToken::Ident;
            tok.text = m_t.mid(j, m_i - j);
            return true;
        }
        // A number may start with a sign and may contain a point and an exponent. A sign inside it
        // is taken only right after E or e, so "-1.5E-3" is one token.
        if (c.isDigit() || c == u'-' || c == u'+') {
            const qsizetype j = m_i;
            ++m_i;
            while (m_i < m_t.size() && (m_t[m_i].isDigit() || m_t[m_i] == u'.' ||
                                        m_t[m_i] == u'E' || m_t[m_i] == u'e' ||
                                        ((m_t[m_i] == u'-' || m_t[m_i] == u'+') &&
                                         (m_t[m_i - 1] == u'E' || m_t[m_i - 1] == u'e'))))
                ++m_i;
            tok.kind = TToken::Number;
            tok.text = m_t.mid(j, m_i - j);
            // A lone "+" is a symbol, the one that joins the parts of a string.
            if (tok.text == QStringLiteral("+")) {
                tok.kind = TToken::Symbol;
            }
            return true;
        }
        if (c == u'\'' || c == u'#')
            return ReadString(tok, error);
        tok.kind = TToken::Symbol;
        tok.text = c;
        ++m_i;
        return true;
    }

private:
    void SkipBlanks() {
        // Every code up to 32 counts as blank, including tabs, CR and LF.
        while (m_i < m_t.size() && m_t[m_i].unicode() <= 32)
            ++m_i;
    }
    // Quoted runs and #codes joined directly, parts joined by "+" across lines.
    bool ReadString(TToken& tok, QString& error) {
        QString s;
        for (;;) {
            if (m_i < m_t.size() && m_t[m_i] == u'\'') {
                ++m_i;
                for (;;) {
                    if (m_i >= m_t.size()) {
                        error = QStringLiteral("unterminated string");
                        return false;
                    }
                    if (m_t[m_i] == u'\'') {
                        // A doubled apostrophe inside quotes stands for one apostrophe. The writer
                        // uses #39 instead, and both read the same.
                        if (m_i + 1 < m_t.size() && m_t[m_i + 1] == u'\'') {
                            s += u'\'';
                            m_i += 2;
                            continue;
                        }
                        ++m_i;
                        break;
                    }
                    s += m_t[m_i++];
                }
            } else if (m_i < m_t.size() && m_t[m_i] == u'#') {
                ++m_i;
                const qsizetype j = m_i;
                // At most six digits are read. "#" with no digits, or a code above 0xFFFF, is
                // rejected.
                while (m_i < m_t.size() && m_t[m_i].isDigit() && m_i - j < 6)
                    ++m_i;
                bool ok = false;
                const int code = m_t.mid(j, m_i - j).toInt(&ok);
                if (!ok || code > 0xFFFF) {
                    error = QStringLiteral("bad character code");
                    return false;
                }
                s += QChar(code);
            } else {
                // A "+" continues the string after blanks and line breaks.
                const qsizetype save = m_i;
                SkipBlanks();
                if (m_i < m_t.size() && m_t[m_i] == u'+') {
                    ++m_i;
                    SkipBlanks();
                    if (m_i < m_t.size() && (m_t[m_i] == u'\'' || m_t[m_i] == u'#'))
                        continue;
                    error = QStringLiteral("string expected after +");
                    return false;
                }
                // Without a "+", the position goes back to just after the string so that the next
                // token is read from there.
                m_i = save;
                break;
            }
        }
        tok.kind = TToken::String;
        tok.text = s;
        return true;
    }

    const QString m_t;
    qsizetype m_i = 0;
};

// The token must be a number in integer form; for example, "1.5" fails.
bool ToInt(const TToken& v, qint64* out) {
    if (v.kind != TToken::Number)
        return false;
    bool ok = false;
    *out = v.text.toLongLong(&ok);
    return ok;
}
// Infinite and NaN results are rejected, as is any non-number token.
bool ToFloat(const TToken& v, double* out) {
    if (v.kind != TToken::Number)
        return false;
    bool ok = false;
    *out = v.text.toDouble(&ok);
    return ok && std::isfinite(*out);
}
// Only the identifiers True and False are accepted, in any case.
bool ToBool(const TToken& v, bool* out) {
    if (v.kind != TToken::Ident)
        return false;
    if (v.text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        *out = true;
    else if (v.text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        *out = false;
    else
        return false;
    return true;
}
// The enum is matched by name, in any case, and its list index becomes the value. Numbers are not
// accepted.
bool ToEnum(const TToken& v, const QStringList* names, qint64* out) {
    if (v.kind != TToken::Ident || !names)
        return false;
    for (int i = 0; i < names->size(); ++i)
        if (names->at(i).compare(v.text, Qt::CaseInsensitive) == 0) {
            *out = i;
            return true;
        }
    return false;
}

// Returns true when name is a base field and its value was stored. Otherwise *known tells the
// caller whether the name was a base field with a bad value, which the caller treats as an error,
// or a non-base name, which the caller looks up among the declared properties.
bool AssignBase(TIPC_BaseMessage& m, const QString& name, const TToken& v, bool* known) {
    *known = true;
    const auto is = [&name](const char* n) {
        return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0;
    };
    qint64 i = 0;
    bool b = false;
    if (is("intMessageNo") && ToInt(v, &i))
        return m.intMessageNo = int(i), true;
    if (is("intOwnerID") && ToInt(v, &i))
        return m.intOwnerID = int(i), true;
    if (is("intMessageID") && ToInt(v, &i))
        return m.intMessageID = int(i), true;
    if (is("intResponseWait") && ToInt(v, &i))
        return m.intResponseWait = int(i), true;
    // The float fields return the conversion result directly. *known is already true, so a bad
    // value such as "dblVersion = x" is reported as a bad value, not as an unknown property.
    if (is("dblVersion"))
        return ToFloat(v, &m.dblVersion);
    if (is("dtmCreated"))
        return ToFloat(v, &m.dtmCreated);
    if (is("dtmMaxListTime"))
        return ToFloat(v, &m.dtmMaxListTime);
    if (is("CommType") && ToEnum(v, &kCommTypeNames, &i))
        return m.CommType = TCommType(i), true;
    if (is("blnRespondAfterProcess") && ToBool(v, &b))
        return m.blnRespondAfterProcess = b, true;
    *known = is("intMessageNo") || is("intOwnerID") || is("intMessageID") ||
             is("intResponseWait") || is("CommType") || is("blnRespondAfterProcess");
    return false;
}

// Checks the value token against the property's kind and stores it. Integers must fit 32-bit
// signed and Cardinals must fit 0 to UINT32_MAX; Strings need a string token and Objects need an
// identifier.
bool AssignOwn(TIPCProperty& p, const TToken& v) {
    bool b = false;
    switch (p.kind) {
    case K::Integer:
        return ToInt(v, &p.i) && p.i >= INT32_MIN && p.i <= INT32_MAX;
    case K::Cardinal:
        return ToInt(v, &p.i) && p.i >= 0 && p.i <= UINT32_MAX;
    case K::Bool:
        if (!ToBool(v, &b))
            return false;
        p.i = b ? 1 : 0;
        return true;
    case K::Enum:
        return ToEnum(v, p.enumNames, &p.i);
    case K::Float:
    case K::DateTime:
        return ToFloat(v, &p.f);
    case K::String:
        if (v.kind != TToken::String)
            return false;
        p.s = v.text;
        return true;
    case K::Object:
        if (v.kind != TToken::Ident)
            return false;
        p.s = v.text;
        return true;
    }
    return false;
}

} // namespace

// Parses one message's text, not a hex frame. On any error it returns null and, if error is given,
// stores the reason there. A property missing from the text keeps its blank value, and a property
// given twice keeps the later value.
std::unique_ptr<TIPC_BaseMessage> IPC_TextToMessage(const QByteArray& text, QString* error) {
    QString why;
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    TTokenizer tz(QString::fromUtf8(text));
    TToken tok;
    if (!tz.Next(tok, why) || tok.kind != TToken::Ident ||
        tok.text.compare(QStringLiteral("object"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("\"object\" expected"));
    // The class name token may contain dots, like any identifier.
    if (!tz.Next(tok, why) || tok.kind != TToken::Ident)
        return fail(QStringLiteral("class name expected"));
    QString className = tok.text;
    if (!tz.Next(tok, why))
        return fail(why);
    // "object Name: Class" names the component too; the link uses only the class.
    if (tok.kind == TToken::Symbol && tok.text == QStringLiteral(":")) {
        if (!tz.Next(tok, why) || tok.kind != TToken::Ident)
            return fail(QStringLiteral("class name expected"));
        className = tok.text;
        if (!tz.Next(tok, why))
            return fail(why);
    }
    // The factory is copied under the lock and called after it is released, so building the
    // message never holds the registry lock.
    TIPCFactory factory;
    {
        const QMutexLocker lock(&g_registryLock);
        factory = Registry().value(className);
    }
    if (!factory)
        return fail(QStringLiteral("class not registered: ") + className);
    std::unique_ptr<TIPC_BaseMessage> m = factory();
    for (;;) {
        if (tok.kind == TToken::Ident &&
            tok.text.compare(QStringLiteral("end"), Qt::CaseInsensitive) == 0)
            break;
        if (tok.kind != TToken::Ident)
            return fail(QStringLiteral("property name or \"end\" expected"));
        const QString name = tok.text;
        TToken eq;
        TToken value;
        if (!tz.Next(eq, why) || eq.kind != TToken::Symbol || eq.text != QStringLiteral("="))
            return fail(QStringLiteral("\"=\" expected after ") + name);
        if (!tz.Next(value, why))
            return fail(why);
        bool known = false;
        // Base fields are tried first and then the class's declared properties. A name matching
        // neither makes the whole message fail.
        if (AssignBase(*m, name, value, &known)) {
        } else if (known) {
            return fail(QStringLiteral("bad value of ") + name);
        } else if (TIPCProperty* p = m->FindProp(name)) {
            if (!AssignOwn(*p, value))
                return fail(QStringLiteral("bad value of ") + name);
        } else {
            return fail(QStringLiteral("unknown property ") + name);
        }
        if (!tz.Next(tok, why))
            return fail(why);
        // Text that runs out before "end" is rejected, so a truncated message never yields a
        // partly filled result.
        if (tok.kind == TToken::End)
            return fail(QStringLiteral("\"end\" missing"));
    }
    // Anything after "end" is never read.
    return m;
}
