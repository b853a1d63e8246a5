// The encoder's wire format from bytes: frames, check bytes, command texts, answer rules and
// the collection rule of a serial read.
#include "unitEncoderFrame.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace EncoderFrame;

namespace {
// Turns a hex string into raw bytes, so each expected frame in the tables below can be written as
// its exact wire bytes.
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}
// Wraps text in STX and ETX without a check byte, which is the form that ResponseCode and
// AnswerAccepted read.
QByteArray stx(const QByteArray& text) {
    return STX + text + ETX;
}
} // namespace

TEST(EncoderFrame, BuildFrame_KnownAnswers) {
    // Each row pairs a text with its full frame: STX, the text, ETX, then one check byte. The last
    // row covers a check byte with the same value as STX.
    struct Row {
        const char* name;
        QByteArray text;
        QByteArray frame;
    } rows[] = {
        {"abc", "abc",
         hex("0261626303"
             "63")},
        {"empty text", "",
         hex("0203"
             "03")},
        {"status command", "01000000000",
         hex("023031303030303030303030"
             "03"
             "32")},
        {"check byte equal to STX", QByteArray(1, '\x01'),
         hex("0201"
             "03"
             "02")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(BuildFrame(r.text).toHex(' '), r.frame.toHex(' '));
        // chopped(1) drops the check byte, so FrameCheck must recompute it from STX through ETX
        // and match the frame's last byte.
        EXPECT_EQ(FrameCheck(r.frame.chopped(1)), uint8_t(r.frame.back()));
        // FrameText gets the text back from a frame without its check byte, including the empty
        // text.
        EXPECT_EQ(FrameText(r.frame.chopped(1)), r.text);
    }
}

// A command text is two upper-case hex digits for the command, nine '0' characters, then the data.
// Commands outside 0..255 give an empty text, and CommandNumber returns -1 when the first two
// characters are not hex.
TEST(EncoderFrame, CommandText_HexCommandNineZerosThenData) {
    EXPECT_EQ(CommandText(1, ""), QByteArray("01000000000"));
    EXPECT_EQ(CommandText(0x2A, "K;9"), QByteArray("2A000000000K;9"));
    EXPECT_EQ(CommandText(255, "x"), QByteArray("FF000000000x"));
    EXPECT_TRUE(CommandText(256, "x").isEmpty());
    EXPECT_TRUE(CommandText(-1, "x").isEmpty());
    EXPECT_EQ(CommandNumber("FF000000000x"), 255);
    EXPECT_EQ(CommandNumber("G1"), -1);
}

TEST(EncoderFrame, AnswerAccepted_ResponseCodeRules) {
    // The first two characters after STX, "32", are the response code 0x32.
    const QByteArray status = stx("320010010000000BFEA0001127A11127A1");
    struct Row {
        const char* name;
        QByteArray answer;
        int expected;
        int code;
        bool accepted;
    } rows[] = {
        {"status, expected 0x32", status, 0x32, 0x32, true},
        {"status, other code expected", status, 0x39, 0x32, false},
        {"any code accepted", stx("39001001000"), -1, 0x39, true},
        {"lower-case hex", stx("3a0"), 0x3A, 0x3A, true},
        {"not hex reads as 0", stx("ZZ1"), 0, 0, true},
        {"one character fails", QByteArray(1, STX), -1, 0, false},
        {"empty fails", QByteArray(), -1, 0, false},
        {"STX ETX is two characters", stx(""), 0, 0, true},
        {"0x41 short (16) fails", stx("41001001000000"), 0x41, 0x41, false},
        {"0x41 short fails with any code", stx("41001001000000"), -1, 0x41, false},
        {"0x41 at 17 passes", stx("410010010000000"), 0x41, 0x41, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The code is read from the two characters after STX, in either case. Non-hex characters
        // read as 0, and answers too short to hold a code read as 0.
        EXPECT_EQ(ResponseCode(r.answer), r.code);
        // An expected code of -1 accepts any code. A code of 0x41 also needs at least 17
        // characters counting STX and ETX, whatever is expected: 14 text characters plus 2 gives
        // 16, which fails, and 15 plus 2 passes.
        EXPECT_EQ(AnswerAccepted(r.answer, r.expected), r.accepted);
    }
}

// Feeds bytes to a read; the text it yields (empty when incomplete) and how many bytes it took.
struct ReadRow {
    const char* name;
    // A count above 0 collects that many raw bytes whatever their value; 0 collects from a start
    // byte to an end byte.
    int count;
    QByteArray start, end;
    QByteArray input;
    bool complete;
    QByteArray text;
    // Bytes consumed up to and including the one for which Feed returned true, or the whole input
    // when it never did.
    int taken;
};

TEST(EncoderFrame, ReadCollector_Table) {
    // hs holds ACK and NAK and serves as both the start set and the end set, so either byte alone
    // opens and closes a read.
    const QByteArray s(1, STX), e(1, ETX), hs = QByteArray(1, ACK) + NAK;
    const ReadRow rows[] = {
        {"frame", 0, s, e, stx("ab") + "C", true, stx("ab"), 4},
        {"noise before STX dropped", 0, s, e, "xy" + stx("ab"), true, stx("ab"), 6},
        {"ETX before STX ends with empty text", 0, s, e, "x" + e + stx("ab"), true, "", 2},
        {"no ETX yet", 0, s, e, s + "ab", false, s + "ab", 3},
        {"ACK", 0, hs, hs, "z" + QByteArray(1, ACK) + "q", true, QByteArray(1, ACK), 2},
        {"NAK", 0, hs, hs, QByteArray(1, NAK), true, QByteArray(1, NAK), 1},
        {"count one takes any byte", 1, {}, {}, e + "x", true, e, 1},
        {"count three", 3, {}, {}, "ab", false, "ab", 2},
    };
    for (const ReadRow& r : rows) {
        SCOPED_TRACE(r.name);
        TReadCollector c(r.count, r.start, r.end);
        int taken = 0;
        // Stops at the first byte that completes the read, so trailing bytes such as the "C" in
        // the first row stay unread: taken is 4, not 5.
        for (const char ch : r.input) {
            ++taken;
            if (c.Feed(ch))
                break;
        }
        EXPECT_EQ(c.Complete(), r.complete);
        EXPECT_EQ(c.Text().toHex(' '), r.text.toHex(' '));
        EXPECT_EQ(taken, r.taken);
    }
}

// An unterminated frame longer than kMaxFrameLength is cut off: Overflowed is set, the read never
// completes and the kept text stays within the bound.
TEST(EncoderFrame, ReadCollector_StopsAtTheBound) {
    TReadCollector c(0, QByteArray(1, STX), QByteArray(1, ETX));
    c.Feed(STX);
    for (int i = 0; i < kMaxFrameLength + 10; ++i)
        c.Feed('a');
    EXPECT_TRUE(c.Overflowed());
    EXPECT_FALSE(c.Complete());
    EXPECT_LE(c.Text().size(), kMaxFrameLength);
}

// Property: a stream of frames with noise between them splits back into the same frames, and
// each check byte is the XOR of its parts.
TEST(EncoderFrame, FrameReader_StreamOfFramesSplitsIntoTheParts) {
    // A fixed seed makes every round repeat identically, so a failing round number can be
    // replayed.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 50; ++round) {
        QList<QByteArray> texts;
        QByteArray stream;
        for (int n = 0; n < 5; ++n) {
            QByteArray text;
            const int len = int(rng.bounded(40));
            for (int i = 0; i < len; ++i) {
                // Text bytes take any value but STX and ETX, which become 'x'. Check bytes are not
                // filtered, so they may still hold any value.
                char c = char(rng.bounded(256));
                if (c == STX || c == ETX)
                    c = 'x';
                text.append(c);
            }
            texts.append(text);
            // Between 0 and 5 bytes of noise go before each frame, with STX replaced so noise
            // cannot open a frame.
            stream += QByteArray("noise").left(int(rng.bounded(6))).replace(char(STX), 'n');
            stream += BuildFrame(text);
        }
        TFrameReader reader;
        QList<QByteArray> got;
        for (const char c : stream)
            if (reader.Feed(c)) {
                EXPECT_TRUE(reader.CheckMatches());
                got.append(FrameText(reader.Frame()));
            }
        // ASSERT ends the test at the first round that splits wrongly and reports which round it
        // was.
        ASSERT_EQ(got, texts) << "round " << round;
        for (const QByteArray& t : texts) {
            const QByteArray a = t.left(t.size() / 2), b = t.mid(t.size() / 2);
            // The XOR covers the text bytes plus one ETX. Each half carries its own ETX, so XORing
            // in one more ETX cancels the extra copy.
            EXPECT_EQ(CheckByte(t), uint8_t(CheckByte(a) ^ CheckByte(b) ^ uint8_t(ETX)));
        }
    }
}

TEST(EncoderFrame, FrameReader_BadCheckByteIsReported) {
    QByteArray frame = BuildFrame("39001001000");
    // Flipping the lowest bit of the check byte leaves the frame's shape intact, so only the check
    // comparison can notice it.
    frame.back() = char(frame.back() ^ 1);
    TFrameReader reader;
    bool done = false;
    // done keeps the result of the last Feed, which is fed the check byte. The frame must end only
    // once that byte has been read.
    for (const char c : frame)
        done = reader.Feed(c);
    ASSERT_TRUE(done);
    EXPECT_FALSE(reader.CheckMatches());
}
