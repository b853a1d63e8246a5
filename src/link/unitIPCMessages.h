#pragma once
// The messages of the link between the service copy and the GUI copy, their object-notation
// text and the registry that finds a class by name when a frame is read.

#include "UlmexMsgBox.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalSocket;

enum TCommType { ctAsync = 0, ctSync = 1, ctNoResponse = 2 };
enum TStatusType { stUpdate = 0, stRelease = 1, stClose = 2, stCloseAll = 3 };
enum TSocket_MessageType {
    smtEMSWSocket = 0,
    smtPMS1WSocket = 1,
    smtPMS2WSocket = 2,
    smtHalvexClient = 3,
    smtMsgrClient = 4
};
enum TMemoUpdateType { mutClear = 0, mutAdd = 1, mutInsert = 2, mutDelete = 3 };

// The protocol version both ends must carry.
inline constexpr double kIPCProtocolVersion = 1.1;
// Ten minutes in days: how long an unanswered message stays listed by default.
inline constexpr double kDefaultMaxListTime = 10.0 / (24.0 * 60.0);

// Floating-point and date-time values in the wire text: 15 significant digits, "." as decimal
// separator, trailing zeros dropped, "E" notation below 0.0001 or beyond 15 integer digits.
QString IPC_FloatText(double value);

// One streamed property a class adds to the base ones.
enum class TIPCPropKind { Integer, Cardinal, Bool, Float, DateTime, Enum, String, Object };
struct TIPCProperty {
    QString name;
    TIPCPropKind kind = TIPCPropKind::Integer;
    const QStringList* enumNames = nullptr; // identifiers of an enumeration, by ordinal
    qint64 i = 0;                           // integers, flags, enumeration ordinals
    double f = 0.0;
    QString s; // strings; object references by component name
};

class TIPC_BaseMessage;
using TIPCMessagePtr = std::shared_ptr<TIPC_BaseMessage>;
using TIPCResponseHandler = std::function<void(TIPC_BaseMessage&)>;

class TIPC_BaseMessage {
public:
    struct TBlank {};
    // A message to send: number from the counter, version 1.1, owner = this process, a message
    // id unique among this process's messages, created now (unless given).
    explicit TIPC_BaseMessage(const QString& className, int responseWait = 0,
                              TCommType commType = ctNoResponse,
                              TIPCResponseHandler onResponse = {}, int ownerID = 0,
                              int messageID = 0, double created = 0.0);
    // A received message: every field empty, the text fills in what it carries.
    TIPC_BaseMessage(const QString& className, TBlank);
    virtual ~TIPC_BaseMessage() = default;
    TIPC_BaseMessage(const TIPC_BaseMessage&) = delete;
    TIPC_BaseMessage& operator=(const TIPC_BaseMessage&) = delete;

    const QString& ClassName() const { return m_className; }

    // Streamed, in wire order.
    int intMessageNo = 0;
    double dblVersion = 0.0;
    int intOwnerID = 0;
    int intMessageID = 0;
    double dtmCreated = 0.0;
    int intResponseWait = 0;
    TCommType CommType = ctAsync;
    double dtmMaxListTime = 0.0;
    bool blnRespondAfterProcess = false;

    // Not streamed.
    QPointer<QLocalSocket> Socket;
    TIPCMessagePtr Response;
    bool blnTimedOut = false;
    TIPCResponseHandler OnResponse;

    // The class's own properties, in wire order.
    QList<TIPCProperty>& Props() { return m_props; }
    const QList<TIPCProperty>& Props() const { return m_props; }
    TIPCProperty* FindProp(const QString& name);
    const TIPCProperty* FindProp(const QString& name) const;
    QString Str(const QString& name) const;
    qint64 Int(const QString& name) const;
    bool Bool(const QString& name) const;
    void SetStr(const QString& name, const QString& value);
    void SetInt(const QString& name, qint64 value);
    void SetBool(const QString& name, bool value);

    // intOwnerID "-" intMessageID "-" dtmCreated: the key of the pending list.
    QString MessageKey() const;
    // The framed answer the receiver sends back; empty for none.
    virtual QByteArray ResponseFrame();

private:
    QString m_className;
    QList<TIPCProperty> m_props;
};

// Acknowledgement: answers any message that is not ctNoResponse, with the same key.
class TIPC_ACK : public TIPC_BaseMessage {
public:
    explicit TIPC_ACK(const TIPC_BaseMessage& answered);
    explicit TIPC_ACK(TBlank);
    QByteArray ResponseFrame() override { return {}; }
};

// Sent by the GUI copy right after connecting; answered by an ACK or a TIPC_VersionInvalid.
class TIPC_VersionTest : public TIPC_BaseMessage {
public:
    TIPC_VersionTest(int responseWait, TCommType commType);
    explicit TIPC_VersionTest(TBlank);
    QByteArray ResponseFrame() override;
};

class TIPC_VersionInvalid : public TIPC_BaseMessage {
public:
    explicit TIPC_VersionInvalid(const TIPC_BaseMessage& answered);
    explicit TIPC_VersionInvalid(TBlank);
    QByteArray ResponseFrame() override { return {}; }
};

// A message box of the service copy, shown on the GUI's desktop while answering.
class TIPC_UlmexMsgBox : public TIPC_BaseMessage {
public:
    explicit TIPC_UlmexMsgBox(const TUlmexMsgArgs& args);
    explicit TIPC_UlmexMsgBox(TBlank);
    TUlmexMsgArgs Args() const;
    QByteArray ResponseFrame() override;
};

// Classes whose behaviour is the base one; constructed with response wait 0 and ctNoResponse
// unless told otherwise, their added fields set through SetStr / SetInt / SetBool.
#define VRQ_IPC_PLAIN_CLASS(Name)                                                                  \
    class Name : public TIPC_BaseMessage {                                                         \
    public:                                                                                        \
        explicit Name(int responseWait = 0, TCommType commType = ctNoResponse)                     \
            : TIPC_BaseMessage(QStringLiteral(#Name), responseWait, commType) {}                   \
        explicit Name(TBlank b) : TIPC_BaseMessage(QStringLiteral(#Name), b) {}                    \
    };
VRQ_IPC_PLAIN_CLASS(TIPC_ReadINI)
VRQ_IPC_PLAIN_CLASS(TIPC_ConnectionMade)
VRQ_IPC_PLAIN_CLASS(TIPC_StopService)
VRQ_IPC_PLAIN_CLASS(TIPC_StopGUI)
VRQ_IPC_PLAIN_CLASS(TIPC_GUIRefresh)
VRQ_IPC_PLAIN_CLASS(TIPC_NotifyEvent)
VRQ_IPC_PLAIN_CLASS(TIPC_ThreadMessage)
VRQ_IPC_PLAIN_CLASS(TSocket_IPC)
VRQ_IPC_PLAIN_CLASS(TIPC_ExecuteMethod)
VRQ_IPC_PLAIN_CLASS(TIPC_SendHistory)
VRQ_IPC_PLAIN_CLASS(TListViewPopulate_IPC)
VRQ_IPC_PLAIN_CLASS(TIPC_ButtonClick)
VRQ_IPC_PLAIN_CLASS(TIPC_ClearMemo)
VRQ_IPC_PLAIN_CLASS(TIPC_UlmexDebug)
VRQ_IPC_PLAIN_CLASS(TMemoUpdate_IPC)
VRQ_IPC_PLAIN_CLASS(TControlSync_ControlValue_IPC)
VRQ_IPC_PLAIN_CLASS(TControlSync_StringList)
VRQ_IPC_PLAIN_CLASS(TControlSync_StringListAdd)
VRQ_IPC_PLAIN_CLASS(TControlSync_StringListInsert)
VRQ_IPC_PLAIN_CLASS(TControlSync_StringListDelete)
VRQ_IPC_PLAIN_CLASS(TAutoLogonCheck_IPC)
VRQ_IPC_PLAIN_CLASS(TLogonCheck_IPC)
VRQ_IPC_PLAIN_CLASS(TLogOffAll_IPC)
VRQ_IPC_PLAIN_CLASS(TRefresh_ComputerInformation_IPC)
VRQ_IPC_PLAIN_CLASS(TDisconnectAll_IPC)
VRQ_IPC_PLAIN_CLASS(TDisconnectBuf_IPC)
VRQ_IPC_PLAIN_CLASS(TNewIPAddress_IPC)
#undef VRQ_IPC_PLAIN_CLASS

class TClientListBox_IPC : public TIPC_BaseMessage {
public:
    TClientListBox_IPC() : TIPC_BaseMessage(QStringLiteral("TClientListBox_IPC")) {}
    explicit TClientListBox_IPC(TBlank b)
        : TIPC_BaseMessage(QStringLiteral("TClientListBox_IPC"), b) {}
    // Appends one entry to strList, "*" before it unless it is the first.
    void Add(const QString& entry);
};

// Registry: a frame names its class, and only registered classes are readable.
using TIPCFactory = std::function<std::unique_ptr<TIPC_BaseMessage>()>;
void IPC_RegisterClass(const QString& className, TIPCFactory blankFactory);
void IPC_RegisterLinkClasses();
void IPC_RegisterControlSyncClasses();
void IPC_RegisterServerClasses();
// All three groups (idempotent).
void IPC_RegisterAllClasses();
bool IPC_ClassRegistered(const QString& className);
QStringList IPC_RegisteredClasses();

// The message text: "object <class>", one line per property, "end", every line ended by CR LF.
QByteArray IPC_MessageToText(const TIPC_BaseMessage& message);
// Reads a message text; null with the reason in error when it cannot be read.
std::unique_ptr<TIPC_BaseMessage> IPC_TextToMessage(const QByteArray& text,
                                                    QString* error = nullptr);
// STX, the text as two upper-case hex digits per byte, ETX.
QByteArray IPC_MessageToFrame(const TIPC_BaseMessage& message);
// Decodes hex pairs; false on an odd length or a pair that is no hex number.
bool IPC_HexToBytes(const QByteArray& hex, QByteArray* bytes);

// The process-wide message-number counter (0..65000, then 0 again).
int IPC_NextMessageNumber();
