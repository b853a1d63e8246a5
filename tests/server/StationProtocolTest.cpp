/*
 * Tests the station protocol helpers that turn raw socket reads into messages and build the bytes
 * sent back. TBlockAssembler keeps state across Feed calls: it holds a partial STX frame until its
 * ETX arrives, and drops it once it grows past kMaxPending bytes or waits past kPendingMs. Blocks
 * it returns go to ExtractBody, whose result is read by both Classify and TStationMessage, so one
 * expected body checks the whole receive path. TakeGiveUp reports why the last frame was dropped,
 * and only once. TReply, FrameBare and Greeting build the outgoing bytes.
 */
#include "unitStationProtocol.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace StationProtocol;

namespace {

// One table row: a raw block as read, the body ExtractBody should leave, its kind, and the action
// TStationMessage reports (upper-cased, and empty when there is no strAction line).
struct BodyCase {
    const char* name;
    QByteArray block;
    QByteArray body;
    TMessageKind kind;
    QByteArray action;
};

TEST(StationProtocolTest, BlocksBecomeBodiesAndKinds) {
    // Literals are split after "\x02" and "\x03" because a hex escape takes every following hex
    // digit, so "\x02BEACON..." would read as one out-of-range escape "\x02BEAC". The NUL case
    // passes its length, 21, explicitly (STX 1 + 14 + NUL 1 + 4 + ETX 1) because a plain C string
    // would stop at the NUL.
    const BodyCase cases[] = {
        {"bytes around the frame",
         "ab\x02strAction=LINK\r\n\x03"
         "cd",
         "strAction=LINK\r\n", TMessageKind::Action, "LINK"},
        {"two frames, first wins", "\x02strAction=LINK\x03\x02strAction=DBFLAGSTATUS\x03",
         "strAction=LINK", TMessageKind::Action, "LINK"},
        {"lower-case action", "\x02strAction=datetimerequest\r\n\x03",
         "strAction=datetimerequest\r\n", TMessageKind::Action, "DATETIMEREQUEST"},
        {"unframed beacon answer", "BEACONREPLY", "BEACONREPLY", TMessageKind::BeaconReply, ""},
        {"framed beacon request",
         "\x02"
         "BEACONREQUEST\x03",
         "BEACONREQUEST", TMessageKind::BeaconRequest, ""},
        {"listen with more text", "\x02GOLISTENNOW\x03", "GOLISTENNOW", TMessageKind::GoListen, ""},
        {"listen in mixed case is an action", "\x02GoListen\x03", "GoListen", TMessageKind::Action,
         ""},
        {"partial deaf", "\x02GOPARTIALDEAF\x03", "GOPARTIALDEAF", TMessageKind::GoPartialDeaf, ""},
        {"NUL ends the body", QByteArray("\x02strAction=LINK\0junk\x03", 21), "strAction=LINK",
         TMessageKind::Action, "LINK"},
        {"beacon answer with a check byte",
         "\x02"
         "BEACONREPLY\x03\x7f",
         "BEACONREPLY", TMessageKind::BeaconReply, ""},
    };
    // The rows show that bytes outside the first STX..ETX pair are cut off and that the body also
    // ends at a NUL. Keywords are matched in upper case only and by prefix ("GOLISTENNOW" is
    // GoListen), while the action value is upper-cased whatever its case.
    for (const BodyCase& c : cases) {
        const QByteArray body = ExtractBody(c.block);
        EXPECT_EQ(body, c.body) << c.name;
        EXPECT_EQ(Classify(body), c.kind) << c.name;
        EXPECT_EQ(TStationMessage(body).Action(), c.action) << c.name;
    }
}

TEST(StationProtocolTest, FieldsAreCaseInsensitiveFirstWinsValueUnchanged) {
    // Lines are split at "\r\n", "\n" and a lone "\r", and the blank piece between the two "\n" is
    // not counted, which leaves the 7 lines checked below.
    const TStationMessage m("strAction=x\r\nSTRDATA=A=B\r\nstrData=second\n\nintDelay=abc\r"
                            "bytCommand=7\r\n strValue= padded \r\nintBaudRate=4294967297");
    // The name matches case-insensitively (STRDATA), the first matching line wins over "second",
    // and only the first '=' splits, so the value keeps "A=B".
    EXPECT_EQ(m.Field("strData"), QByteArray("A=B"));
    // IntField returns the given default for text that is not a number and for a missing field.
    EXPECT_EQ(m.IntField("intDelay", 2), 2);
    EXPECT_EQ(m.IntField("bytCommand", 0), 7);
    EXPECT_EQ(m.IntField("intComPort", 0), 0);
    EXPECT_EQ(m.Field("strTrack2"), QByteArray());
    // Neither the name nor the value is trimmed: the key must include its leading space, and the
    // value keeps both of its spaces.
    EXPECT_EQ(m.Field(" strValue"), QByteArray(" padded "));
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give 1; the default is expected
    // instead.
    EXPECT_EQ(m.IntField("intBaudRate", 9600), 9600) << "out of range, not wrapped to 1";
    EXPECT_EQ(m.Lines().size(), 7);
}

TEST(StationProtocolTest, RepliesEndEveryLineWithCrLfInsideTheFrame) {
    // Frame writes strAction=<name> as the first line and ends every line, the last one included,
    // with CRLF before the ETX. FrameBare adds no CRLF, and Greeting sends "CHN=" plus the name
    // with no frame.
    EXPECT_EQ(TReply("LINK").AddLine("strResult=Success").Frame(),
              QByteArray("\x02strAction=LINK\r\nstrResult=Success\r\n\x03"));
    EXPECT_EQ(FrameBare("BEACONREPLY"), QByteArray("\x02"
                                                   "BEACONREPLY\x03"));
    EXPECT_EQ(Greeting("HOST1"), QByteArray("CHN=HOST1"));
}

TEST(StationProtocolTest, AssemblerJoinsASplitFrameAndBoundsWhatItKeeps) {
    TBlockAssembler a;
    // A block with an STX and no ETX is held, and Feed returns nothing until a later block brings
    // the ETX. An unframed block is returned at once.
    EXPECT_TRUE(a.Feed("\x02strAction=LI", 0).isEmpty());
    EXPECT_EQ(a.Feed("NK\r\n\x03", 10), QByteArrayList{"\x02strAction=LINK\r\n\x03"});
    EXPECT_EQ(a.Feed("BEACONREPLY", 20), QByteArrayList{"BEACONREPLY"});

    // A partial frame older than the limit is dropped before the next block is looked at.
    EXPECT_TRUE(a.Feed("\x02strAction=LI", 100).isEmpty());
    // The held frame began at 100, so at 100 + kPendingMs + 1 it is too old and is dropped first;
    // the new block, complete in itself, then comes out alone.
    EXPECT_EQ(a.Feed("\x02strAction=LINK\x03", 100 + TBlockAssembler::kPendingMs + 1),
              QByteArrayList{"\x02strAction=LINK\x03"});

    // A partial frame that outgrows the limit is dropped.
    EXPECT_TRUE(a.Feed("\x02" + QByteArray(TBlockAssembler::kMaxPending, 'x'), 0).isEmpty());
    // STX plus kMaxPending bytes is one byte over the limit. After that, unframed bytes are
    // swallowed until an ETX, and the dropped state does not count as pending.
    EXPECT_TRUE(a.Feed("yy", 1).isEmpty());
    EXPECT_FALSE(a.HasPending());
}

TEST(StationProtocolTest, GivenUpFramesSayWhy) {
    TBlockAssembler a;
    a.Feed("\x02strAction=LINK\x03", 0);
    EXPECT_EQ(a.TakeGiveUp(), TGiveUp::None);
    a.Feed("\x02" + QByteArray(TBlockAssembler::kMaxPending, 'x'), 0);
    EXPECT_EQ(a.TakeGiveUp(), TGiveUp::Size);
    EXPECT_EQ(a.TakeGiveUp(), TGiveUp::None) << "said once";
    // This ETX ends the discard that began in the block before. The next frame then starts at 10
    // and is pushed past the size limit while it waits for its ETX.
    a.Feed("\x03", 1);
    a.Feed("\x02strData=a", 10);
    a.Feed(QByteArray(TBlockAssembler::kMaxPending, 'x'), 20);
    EXPECT_EQ(a.TakeGiveUp(), TGiveUp::Size) << "outgrown while pending";
    a.Feed("\x03", 21);
    a.Feed("\x02strData=a", 30);
    // The frame started at 30 and its ETX arrives at 31 + kPendingMs, one more than kPendingMs
    // later. Age is checked before the block is read, so the frame is given up even though the
    // block would have completed it.
    a.Feed("b\x03", 31 + TBlockAssembler::kPendingMs);
    EXPECT_EQ(a.TakeGiveUp(), TGiveUp::Age);
}

TEST(StationProtocolTest, CompleteMessagesAreCatalogueRequestsAndBareKeywords) {
    // A body is complete when its action is one the catalogue knows, whatever its case, or when it
    // is a bare keyword (GOLISTEN matching as a prefix). An unknown action, a body without one,
    // and plain text are not complete.
    const std::pair<QByteArray, bool> cases[] = {
        {"strAction=LINK", true}, {"strAction=nextserialnum", true}, {"BEACONREPLY", true},
        {"GOLISTEN now", true},   {"strAction=FOO", false},          {"strData=x", false},
        {"junk", false},
    };
    for (const auto& [body, complete] : cases)
        EXPECT_EQ(IsCompleteMessage(TStationMessage(body)), complete) << body.constData();
}

TEST(StationProtocolTest, AStationNamesItselfOnlyWithAStationIdentifier) {
    // The identifier is upper-cased and the first strStationID line wins. An empty value, spaces,
    // control bytes and non-ASCII UTF-8 bytes all give an empty result.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"strAction=LINK\r\nstrStationID=FD1", "FD1"},
        {"strAction=LINK\r\nSTRSTATIONID=fd1", "FD1"},
        {"strStationID=RF1\r\nstrStationID=XX", "RF1"},
        {"strAction=LINK", ""},
        {"strStationID=", ""},
        {"strStationID=FRONT", ""}, // longer than the encoder map key
        {"strStationID=F D", ""},
        {"strStationID=F\x01", ""},
        {"strStationID=F\xC3\xA9", ""},
    };
    for (const auto& [body, id] : cases)
        EXPECT_EQ(SaidStationID(TStationMessage(body)), id) << body.constData();
}

// Blocks fed one after another (each at its time) and the messages that come out, joined by "|".
struct TAssemblyCase {
    // Used as the test-name suffix, so it must stay a valid identifier.
    const char* name;
    std::vector<std::pair<QByteArray, int64_t>> blocks;
    QByteArray messages;
};

// gtest prints a parameter with this on failure, so the row's name is shown instead of kilobytes
// of raw bytes.
void PrintTo(const TAssemblyCase& c, std::ostream* os) {
    *os << c.name;
}

class AssemblerCases : public ::testing::TestWithParam<TAssemblyCase> {};

TEST_P(AssemblerCases, GiveUpsAndRestartsNeverLeakBytesAsMessages) {
    TBlockAssembler a;
    QByteArrayList all;
    // Every Feed's output is collected in order; joined by '|' below, so an empty string means
    // nothing came out.
    for (const auto& [block, at] : GetParam().blocks)
        all += a.Feed(block, at);
    EXPECT_EQ(all.join('|'), GetParam().messages);
}

// Exactly kMaxPending bytes, so an STX plus kBig is already one byte too many.
const QByteArray kBig(TBlockAssembler::kMaxPending, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblerCases,
    ::testing::Values(
        TAssemblyCase{"OversizedFrameDiscardedUpToItsEtx",
                      {{"\x02strPrintLayout=" + kBig, 0},
                       {kBig + "\r\nstrAction=NEXTSERIALNUM\x03", 1},
                       {"\x02strAction=LINK\x03", 2}},
                      "\x02strAction=LINK\x03"},
        TAssemblyCase{"OversizedFirstReadDiscardedToo",
                      {{"\x02strData=" + kBig + "y", 0},
                       {"GOPARTIALDEAF", 1},
                       {"more\x03", 2},
                       {"BEACONREPLY", 3}},
                      "BEACONREPLY"},
        TAssemblyCase{"StaleFrameDiscardedUpToItsEtx",
                      {{"\x02strData=abc", 0},
                       {"GOPARTIALDEAF\x03", TBlockAssembler::kPendingMs + 1},
                       {"\x02strAction=LINK\x03", TBlockAssembler::kPendingMs + 2}},
                      "\x02strAction=LINK\x03"},
        // What follows a given-up frame's ETX in the same read is ignored, as it is after any
        // frame's ETX ("TwoFramesInOneReadFirstWins").
        TAssemblyCase{"RestOfTheReadAfterADiscardedFramesEtxIsIgnored",
                      {{"\x02" + kBig.left(1000), 0}, {kBig + "\x03\x02strAction=LINK\x03", 1}},
                      ""},
        TAssemblyCase{"UnframedRequestAfterAnOversizedFrameInOneSendDoesNotRun",
                      {{"\x02strAction=LINK\r\nstrData=" + kBig.left(kBig.size() - 25), 0},
                       {QByteArray(4464, 'P') + "\x03strAction=NEXTSERIALNUM", 1}},
                      ""},
        TAssemblyCase{"TwoFramesInOneReadFirstWins",
                      {{"\x02strAction=LINK\x03strAction=NEXTSERIALNUM", 0}},
                      "\x02strAction=LINK\x03strAction=NEXTSERIALNUM"},
        TAssemblyCase{"NextReadAfterADiscardedFrameIsAMessageAgain",
                      {{"\x02" + kBig + "y", 0}, {"end\x03tail", 1}, {"\x02strAction=LINK\x03", 2}},
                      "\x02strAction=LINK\x03"},
        TAssemblyCase{"BareBeaconReplyWhileAFrameIsPending",
                      {{"\x02strData=ab", 0}, {"BEACONREPLY", 10}, {"c\x03", 20}},
                      "BEACONREPLY|\x02strData=abc\x03"},
        TAssemblyCase{"BareBeaconReplyWhileAFrameIsDiscarded",
                      {{"\x02" + kBig + "y", 0}, {"BEACONREPLY", 1}, {"z\x03", 2}},
                      "BEACONREPLY"},
        TAssemblyCase{"DiscardEndsAtANewStx",
                      {{"\x02" + kBig, 0}, {"tail\x02strAction=LINK\x03", 1}},
                      "\x02strAction=LINK\x03"},
        TAssemblyCase{"NewStxRestartsAPendingFrame",
                      {{"\x02", 0}, {"\x02strAction=LINK\x03", 200}},
                      "\x02strAction=LINK\x03"},
        TAssemblyCase{"NewStxRestartsAndWaitsForItsEtx",
                      {{"\x02strAct", 0}, {"ion=X\x02strAction=LI", 1}, {"NK\x03", 2}},
                      "\x02strAction=LINK\x03"},
        TAssemblyCase{"SplitFrameJoined",
                      {{"\x02strAction=LI", 0}, {"NK\r\n\x03", 10}, {"BEACONREPLY", 20}},
                      "\x02strAction=LINK\r\n\x03|BEACONREPLY"}),
    [](const ::testing::TestParamInfo<TAssemblyCase>& info) {
        // Row names are CamelCase with no spaces, so gtest accepts them as parameter names.
        return std::string(info.param.name);
    });

} // namespace
