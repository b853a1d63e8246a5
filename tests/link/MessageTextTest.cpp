// The wire text of every message class, byte for byte, and its reading back.
#include "unitIPCMessages.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One row per registered message class: fill sets only the class's own properties through the
// generic setters, and ownLines must also list the properties the fill leaves alone, written with
// their zero values (for example blnValue = False for TIPC_ACK, or Msg = 0 and wParam = 0 for
// TIPC_ThreadMessage).
struct TWireRow {
    const char* className;
    std::function<void(TIPC_BaseMessage&)> fill;
    const char* ownLines; // what the class adds after the base properties
};

// Base properties as every test message carries them.
QByteArray BaseLines(const char* className) {
    // The expected base block, in the order the writer emits it. blnRespondAfterProcess is listed
    // although SetBase never sets it, so the writer always emits it. The dtmMaxListTime text is
    // kDefaultMaxListTime (ten minutes as a fraction of a day, 10/1440) printed with 15
    // significant digits.
    return QByteArray("object ") + className +
           "\r\n"
           "  intMessageNo = 7\r\n"
           "  dblVersion = 1.1\r\n"
           "  intOwnerID = 100\r\n"
           "  intMessageID = 5\r\n"
           "  dtmCreated = 46000.5\r\n"
           "  intResponseWait = 0\r\n"
           "  CommType = ctNoResponse\r\n"
           "  dtmMaxListTime = 0.00694444444444444\r\n"
           "  blnRespondAfterProcess = False\r\n";
}

std::unique_ptr<TIPC_BaseMessage> Blank(const char* className) {
    const QByteArray text = QByteArray("object ") + className + "\r\nend\r\n";
    return IPC_TextToMessage(text);
}

// Sets each base field that BaseLines lists except blnRespondAfterProcess. This is needed because
// Blank leaves them empty, and the expected text fixes every value.
void SetBase(TIPC_BaseMessage& m) {
    m.intMessageNo = 7;
    m.dblVersion = 1.1;
    m.intOwnerID = 100;
    m.intMessageID = 5;
    m.dtmCreated = 46000.5;
    m.intResponseWait = 0;
    m.CommType = ctNoResponse;
    m.dtmMaxListTime = kDefaultMaxListTime;
}

// Builds a fill that sets one string property. The name is read as Latin-1 and the value as UTF-8;
// both pointers are captured by value and point at string literals that outlive the rows.
const auto S = [](const char* name, const char* value) {
    return
        [=](TIPC_BaseMessage& m) { m.SetStr(QString::fromLatin1(name), QString::fromUtf8(value)); };
};

TEST(MessageText, EveryClass_WrittenByteForByteAndReadBack) {
    // Registration must come before Blank, since the reader refuses class names it does not know.
    IPC_RegisterAllClasses();
    const auto none = [](TIPC_BaseMessage&) {};
    const std::vector<TWireRow> rows{
        {"TIPC_BaseMessage", none, ""},
        {"TIPC_VersionTest", none, ""},
        {"TIPC_VersionInvalid",
         S("strErrorMsg", "Client/Server communication versions do not match."),
         "  strErrorMsg = 'Client/Server communication versions do not match.'\r\n"},
        {"TIPC_ACK",
         [](TIPC_BaseMessage& m) {
             // A quote inside a string closes the quoted run, is written as #39 and reopens it:
             // it's becomes 'it'#39's'.
             m.SetStr(QStringLiteral("strValue"), QStringLiteral("it's"));
             m.SetInt(QStringLiteral("intValue"), -2);
             m.SetInt(QStringLiteral("intFromMsgNo"), 65000);
         },
         "  strValue = 'it'#39's'\r\n  intValue = -2\r\n  blnValue = False\r\n"
         "  intFromMsgNo = 65000\r\n"},
        {"TIPC_ReadINI", S("strINIFile", "halvex.ini"), "  strINIFile = 'halvex.ini'\r\n"},
        {"TIPC_ConnectionMade", none, ""},
        {"TIPC_StopService",
         [](TIPC_BaseMessage& m) { m.SetBool(QStringLiteral("blnForceRestart"), true); },
         "  blnForceRestart = True\r\n"},
        {"TIPC_StopGUI", none, "  blnForceRestart = False\r\n"},
        {"TIPC_GUIRefresh", none, ""},
        {"TIPC_UlmexMsgBox",
         [](TIPC_BaseMessage& m) {
             m.SetStr(QStringLiteral("strTitle"), QStringLiteral("VRQ GUI"));
             // Control characters are written as character codes between quoted runs: a CR LF b
             // becomes 'a'#13#10'b'.
             m.SetStr(QStringLiteral("strCenteredText"), QStringLiteral("a\r\nb"));
             // Enumerated properties are set as integers but written, and read back, by their
             // names.
             m.SetInt(QStringLiteral("enumButtonsType"), UlmexMB_RetryCancel);
             m.SetInt(QStringLiteral("enumDefaultButtonType"), Ulmex_DefaultButton2);
             m.SetInt(QStringLiteral("enumIconType"), UlmexMB_ICONERROR);
             m.SetInt(QStringLiteral("intTimerInterval"), 20);
             m.SetBool(QStringLiteral("blnAutoSizeWidth"), true);
         },
         "  strTitle = 'VRQ GUI'\r\n  strCenteredText = 'a'#13#10'b'\r\n"
         "  enumButtonsType = UlmexMB_RetryCancel\r\n"
         "  enumDefaultButtonType = Ulmex_DefaultButton2\r\n"
         "  enumIconType = UlmexMB_ICONERROR\r\n  intTimerInterval = 20\r\n"
         "  blnAutoSizeWidth = True\r\n"},
        {"TIPC_NotifyEvent", S("strSourceName", "btnX"), "  strSourceName = 'btnX'\r\n"},
        {"TIPC_ThreadMessage",
         [](TIPC_BaseMessage& m) {
             // A value above the signed 32-bit range must be written unchanged as 4294967295.
             m.SetInt(QStringLiteral("idThread"), 4294967295LL);
             m.SetInt(QStringLiteral("lParam"), -1);
         },
         "  idThread = 4294967295\r\n  Msg = 0\r\n  wParam = 0\r\n  lParam = -1\r\n"},
        {"TSocket_IPC",
         [](TIPC_BaseMessage& m) {
             m.SetStr(QStringLiteral("strUniqueID"), QStringLiteral("0A1B2C3D"));
             m.SetInt(QStringLiteral("StatusType"), stCloseAll);
             m.SetInt(QStringLiteral("Socket_MessageType"), smtMsgrClient);
         },
         "  strUniqueID = '0A1B2C3D'\r\n  StatusType = stCloseAll\r\n"
         "  Socket_MessageType = smtMsgrClient\r\n"},
        {"TIPC_ExecuteMethod", S("strMethodName", "Refresh"), "  strMethodName = 'Refresh'\r\n"},
        {"TIPC_SendHistory", none, ""},
        {"TListViewPopulate_IPC",
         [](TIPC_BaseMessage& m) {
             m.SetStr(QStringLiteral("strListViewName"), QStringLiteral("fClientListBox"));
             m.SetStr(QStringLiteral("strListViewData"), QStringLiteral("a~b^c"));
         },
         "  strListViewName = 'fClientListBox'\r\n  strListViewData = 'a~b^c'\r\n"},
        {"TIPC_ButtonClick", none, ""},
        {"TIPC_ClearMemo", none, ""},
        {"TIPC_UlmexDebug", none, ""},
        {"TMemoUpdate_IPC",
         [](TIPC_BaseMessage& m) {
             m.SetInt(QStringLiteral("MemoUpdateType"), mutDelete);
             m.SetInt(QStringLiteral("intValue"), 3);
         },
         "  MemoUpdateType = mutDelete\r\n  intValue = 3\r\n"},
        {"TControlSync_ControlValue_IPC",
         [](TIPC_BaseMessage& m) {
             m.SetStr(QStringLiteral("strControlAndProperty"),
                      QStringLiteral("lblStarted.Caption"));
             // Seventy characters are too long for one line, so the value starts on its own line
             // after "strValue = ", indented four spaces, in pieces joined by " +". Here the
             // pieces are 64 and 6 characters.
             m.SetStr(QStringLiteral("strValue"), QString(70, u'x'));
         },
         "  strControlAndProperty = 'lblStarted.Caption'\r\n"
         "  strValue = \r\n"
         "    'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' +\r\n"
         "    'xxxxxx'\r\n"},
        {"TControlSync_StringList",
         [](TIPC_BaseMessage& m) {
             m.SetStr(QStringLiteral("strComponentName"), QStringLiteral("memo1"));
             // Control characters at the very end are written without a trailing empty quoted run:
             // 'one'#13#10.
             m.SetStr(QStringLiteral("slStrings"), QStringLiteral("one\r\n"));
             m.SetInt(QStringLiteral("LineCount"), 1);
         },
         "  strComponentName = 'memo1'\r\n  slStrings = 'one'#13#10\r\n  LineCount = 1\r\n"},
        {"TControlSync_StringListAdd", S("strValue", "v"), "  strValue = 'v'\r\n"},
        {"TControlSync_StringListInsert", S("strMemoFieldName", "m"),
         "  strMemoFieldName = 'm'\r\n  LineNbr = 0\r\n"},
        {"TControlSync_StringListDelete", none, "  LineNbr = 0\r\n"},
        {"TAutoLogonCheck_IPC",
         [](TIPC_BaseMessage& m) { m.SetBool(QStringLiteral("blnAutoLogonCheck"), true); },
         "  blnAutoLogonCheck = True\r\n"},
        {"TLogonCheck_IPC", none, ""},
        {"TLogOffAll_IPC", none, ""},
        {"TRefresh_ComputerInformation_IPC", none, ""},
        {"TDisconnectAll_IPC", none, ""},
        {"TDisconnectBuf_IPC", S("strBuf", "00AB12CD"), "  strBuf = '00AB12CD'\r\n"},
        {"TClientListBox_IPC", S("strList", "00AB12CDL*00AB12CE"),
         "  strList = '00AB12CDL*00AB12CE'\r\n"},
        {"TNewIPAddress_IPC", S("NewIPAddress", "127.0.0.1"), "  NewIPAddress = '127.0.0.1'\r\n"},
    };
    // A class that is registered but has no row makes the counts differ, so every new class needs
    // a row here.
    EXPECT_EQ(IPC_RegisteredClasses().size(), qsizetype(rows.size()));
    for (const TWireRow& row : rows) {
        SCOPED_TRACE(row.className);
        // The order matters: blank instance, then base fields, then class fields, because a fill
        // may override a base value.
        std::unique_ptr<TIPC_BaseMessage> m = Blank(row.className);
        ASSERT_TRUE(m) << "class not registered";
        SetBase(*m);
        row.fill(*m);
        const QByteArray text = IPC_MessageToText(*m);
        // Both sides are compared as std::string so that a failure prints the two texts in full.
        EXPECT_EQ(text.toStdString(),
                  (BaseLines(row.className) + row.ownLines + "end\r\n").toStdString());
        QString why;
        // why receives the reader's reason for refusing, which is printed if the assert fails.
        const std::unique_ptr<TIPC_BaseMessage> back = IPC_TextToMessage(text, &why);
        ASSERT_TRUE(back) << why.toStdString();
        EXPECT_EQ(back->ClassName(), QString::fromLatin1(row.className));
        // Writing the read-back message again must give identical bytes, so the reader restores
        // every field it was given, including escaped and split strings.
        EXPECT_EQ(IPC_MessageToText(*back), text);
        // The frame is the same text as upper-case hex between STX and ETX.
        const QByteArray frame = IPC_MessageToFrame(*m);
        // The first byte of the frame is STX (0x02) and the last is ETX (0x03).
        EXPECT_EQ(frame.front(), '\x02');
        EXPECT_EQ(frame.back(), '\x03');
        EXPECT_EQ(QByteArray::fromHex(frame.mid(1, frame.size() - 2)), text);
        // Upper-casing the hex leaves it unchanged only if the digits A to F are already upper
        // case.
        EXPECT_EQ(frame.mid(1, frame.size() - 2).toUpper(), frame.mid(1, frame.size() - 2));
    }
}

// General format with 15 significant digits, trailing zeros dropped, and an upper-case E exponent
// with no plus sign or padding. 0.0001 stays plain, 2/86400 switches to 2.31481481481481E-5, and
// values with more than 15 integer digits (1e20, 1.2e17) also switch.
TEST(MessageText, FloatText_FifteenDigitsGeneralFormat) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {20.0 / 86400.0, "0.000231481481481481"},
        {2.0 / 86400.0, "2.31481481481481E-5"},
        {1.1, "1.1"},
        {46000.5, "46000.5"},
        {46000.0, "46000"},
        {-0.25, "-0.25"},
        {0.0001, "0.0001"},
        {1e20, "1E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {999999999999999.0, "999999999999999"},
    };
    for (const auto& r : rows) {
        // On a failure the input value is printed beside the texts.
        EXPECT_EQ(IPC_FloatText(r.value).toStdString(), r.text) << r.value;
        // Reading the text back and writing it again gives the same text (keys rely on it).
        EXPECT_EQ(IPC_FloatText(QString::fromLatin1(r.text).toDouble()).toStdString(), r.text);
    }
}

TEST(MessageText, Reader_AcceptsSplitStringsAndRefusesUnknownNames) {
    IPC_RegisterAllClasses();
    // The pieces 'ab', #39'c'#13 and 'd' join into ab'c CR d. A piece may begin with a character
    // code, and continuation lines carry their own indent.
    const QByteArray split = "object TDisconnectBuf_IPC\r\n  intMessageNo = 1\r\n  strBuf = \r\n"
                             "    'ab' +\r\n    #39'c'#13 +\r\n    'd'\r\nend\r\n";
    const auto m = IPC_TextToMessage(split);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Str(QStringLiteral("strBuf")), QStringLiteral("ab'c\rd"));
    // Fields the text does not carry stay empty: no constructor defaults on a received message.
    EXPECT_EQ(m->dblVersion, 0.0);
    EXPECT_EQ(m->dtmMaxListTime, 0.0);
    // An absent CommType reads as ctAsync, not the ctNoResponse used in the written messages.
    EXPECT_EQ(m->CommType, ctAsync);

    // Each text breaks one rule: an unknown class, an unknown property, a string given for an
    // integer, an unknown enum name, an unterminated quote, a missing end line, and a missing
    // object keyword.
    const char* bad[] = {
        "object TNoSuchClass\r\nend\r\n",
        "object TIPC_ACK\r\n  strNoSuchProperty = 'x'\r\nend\r\n",
        "object TIPC_ACK\r\n  intValue = 'x'\r\nend\r\n",
        "object TIPC_ACK\r\n  CommType = ctSometimes\r\nend\r\n",
        "object TIPC_ACK\r\n  strValue = 'open\r\nend\r\n",
        "object TIPC_ACK\r\n  intValue = 1\r\n",
        "TIPC_ACK\r\nend\r\n",
    };
    for (const char* text : bad) {
        QString why;
        EXPECT_FALSE(IPC_TextToMessage(text, &why)) << text;
        // Every refusal must also give a reason, not only a null result.
        EXPECT_FALSE(why.isEmpty()) << text;
    }
}

// Numbers run from 0 to 65000, so one cycle is 65001 calls. The counter is shared across the
// process, so the test starts from whatever the first call returns rather than from zero.
TEST(MessageText, MessageNumbers_RunToThe65000AndStartAgainAtZero) {
    int previous = IPC_NextMessageNumber();
    int wraps = 0;
    int highest = previous;
    for (int i = 0; i < 70000; ++i) {
        const int n = IPC_NextMessageNumber();
        // The only step allowed to break the +1 sequence is the one from 65000 back to 0.
        if (n == 0) {
            EXPECT_EQ(previous, 65000);
            ++wraps;
        } else {
            EXPECT_EQ(n, previous + 1);
        }
        highest = std::max(highest, n);
        previous = n;
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_EQ(highest, 65000);
}

TEST(MessageText, AnswersKeepTheKeyOfTheMessageAnswered) {
    TIPC_VersionTest ok(10, ctSync);
    TIPC_VersionTest old(10, ctSync);
    // A different version turns the answer from a TIPC_ACK into a TIPC_VersionInvalid.
    old.dblVersion = 1.2;
    IPC_RegisterAllClasses();
    for (TIPC_VersionTest* t : {&ok, &old}) {
        const QByteArray frame = t->ResponseFrame();
        // The STX and ETX are stripped and the hex is decoded, the same unwrapping the first test
        // checks.
        const auto answer = IPC_TextToMessage(QByteArray::fromHex(frame.mid(1, frame.size() - 2)));
        ASSERT_TRUE(answer);
        // The answer carries the answered message's key, and the answer itself asks for no
        // response.
        EXPECT_EQ(answer->MessageKey(), t->MessageKey());
        EXPECT_EQ(answer->CommType, ctNoResponse);
        if (t == &ok) {
            EXPECT_EQ(answer->ClassName(), QStringLiteral("TIPC_ACK"));
            EXPECT_EQ(answer->Int(QStringLiteral("intFromMsgNo")), t->intMessageNo);
        } else {
            EXPECT_EQ(answer->ClassName(), QStringLiteral("TIPC_VersionInvalid"));
            EXPECT_EQ(answer->Str(QStringLiteral("strErrorMsg")),
                      QStringLiteral("Client/Server communication versions do not match."));
        }
    }
    // A synchronous message is listed twice its wait; others ten minutes.
    EXPECT_DOUBLE_EQ(ok.dtmMaxListTime, 20.0 / 86400.0);
    // A constructed message gets kDefaultMaxListTime, unlike one the reader builds, which keeps
    // zero.
    EXPECT_DOUBLE_EQ(TIPC_ConnectionMade().dtmMaxListTime, kDefaultMaxListTime);
}

} // namespace
