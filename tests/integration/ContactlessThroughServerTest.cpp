// A contactless-encoder station writes a key card on the simulated reader through a running
// Halvex_VRQ and reads it back; without a card the wait ends with the no-card answer. The same
// through pcscd, slot 1 of the virtual reader and the fake card.
#include "IniFile.h"
#include "ProgramFixture.h"
#include "fixtures/FakeCard.h"
#include "unitRFIDKeys.h"

#include <QFile>
#include <QTcpSocket>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

void writeCardFile(const QString& path, bool withCard) {
    QFile f(path);
    // An ASSERT in this void helper returns only from the helper, and the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One card on reader port 0, or an empty reader list for no card at all.
    f.write(withCard ? R"({"readers":[{"port":0,"card":{"type":2,"serial":"04A1B2C3"}}]})"
                     : R"({"readers":[]})");
}

constexpr char kComLink[] =
    "strAction=COMLINK\r\nintComPort=1\r\nintBaudRate=0\r\nbUSB=0\r\nintInterfaceType=3";
constexpr char kReadCard[] =
    "strAction=DEVICETRANSACTION\r\nintInterfaceType=3\r\nbytCommand=3\r\nintDelay=10";
const QByteArray kKeyData = QByteArray::fromHex("1102030405060708090A0B0C0D0E0F1011");

// Writes kKeyData, scrambled as a station sends it, and links again: the card was blank when
// written, and the driver remembers that until the next COMLINK, which a station's client sends
// before each of its requests.
void writeKeyCard(TLoopbackStation& st, const TRFIDKeyMaterial& keys) {
    // The hex text is reversed character by character, not byte by byte: bytes 0x12 0xAB give
    // "12AB" and then "BA21".
    QByteArray hex = RFIDScramble(kKeyData, keys).toHex().toUpper();
    std::reverse(hex.begin(), hex.end());
    const QByteArray written = st.Request(
        "strAction=DEVICETRANSACTION\r\nintInterfaceType=3\r\nbytCommand=4\r\nintDelay=10\r\n"
        "strVariableInfo=01^0102030405AA\r\nstrData=300" +
        hex);
    EXPECT_EQ(ReplyField(written, "strResult"), "Success") << written.constData();
    EXPECT_EQ(ReplyField(st.Request(kComLink), "strResult"), "Success");
}

// Reads the card back, then (after `removeCard`) finds none.
void readKeyCardThenNone(TLoopbackStation& st, const std::function<void()>& removeCard) {
    // The variable info given to the write must come back unchanged.
    const QByteArray read = st.Request(kReadCard);
    EXPECT_EQ(ReplyField(read, "strResult"), "Success") << read.constData();
    EXPECT_EQ(ReplyField(read, "strVariableInfo"), "01^0102030405AA");

    // Each test removes the card its own way: the simulator's file or the fake card in pcscd.
    removeCard();
    const QByteArray none = st.Request(kReadCard);
    // The exact no-card reply, framed by STX and ETX.
    EXPECT_EQ(ReplyField(none, "strRecv"), QByteArray("\x02"
                                                      "3A00100100000036002\x03"))
        << none.constData();
}

TEST(ContactlessThroughServerTest, WriteThenReadAKeyCardAndNoCard) {
    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    TRFIDKeyMaterial keys;
    QString error;
    // The site's own key material, so the data is scrambled the way the program expects.
    ASSERT_TRUE(RFIDKeys_Read_b(site.SitePath(), keys, &error)) << error.toStdString();
    const QString cards = site.WorkPath() + QStringLiteral("/cards.json");
    writeCardFile(cards, true);
    // The backend and card file go into halvex.ini before the program starts.
    TIniFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
    ini.WriteString(QStringLiteral("Contactless"), QStringLiteral("Backend"),
                    QStringLiteral("sim"));
    ini.WriteString(QStringLiteral("Contactless"), QStringLiteral("SimCardFile"), cards);
    site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));

    TLoopbackStation st(site.Port());
    const QByteArray link = st.Request(kComLink);
    ASSERT_EQ(ReplyField(link, "strResult"), "Success") << link.constData();
    writeKeyCard(st, keys);
    // Rewriting the file with no readers takes the card away.
    readKeyCardThenNone(st, [&] { writeCardFile(cards, false); });
}

TEST(ContactlessThroughServerTest, WriteThenReadThroughPcscOnTheVirtualReader) {
    QString why;
    // Outside CI a missing fake card only skips this test; with CI set it fails.
    if (!TFakeCard::Available(&why)) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            FAIL() << why.toStdString();
        GTEST_SKIP() << why.toStdString();
    }
    TFakeCard card(1);
    ASSERT_TRUE(card.Started());
    // Its serial matches the one the simulator's card file uses.
    ASSERT_TRUE(card.Insert("1k", "04A1B2C3")) << "pcscd did not see the card";

    TProgramFixture site;
    ASSERT_TRUE(site.Ok()) << site.Error().toStdString();
    TRFIDKeyMaterial keys;
    QString error;
    ASSERT_TRUE(RFIDKeys_Read_b(site.SitePath(), keys, &error)) << error.toStdString();
    TIniFile ini(site.WorkPath() + QStringLiteral("/halvex.ini"));
    ini.WriteString(QStringLiteral("Contactless"), QStringLiteral("Backend"),
                    QStringLiteral("pcsc"));
    ini.WriteString(QStringLiteral("Contactless"), QStringLiteral("Reader"), card.ReaderName());
    site.Start({QStringLiteral("/MAXIMIZE")});
    ASSERT_TRUE(site.WaitForDebugLine(QStringLiteral("After Listening")));

    TLoopbackStation st(site.Port());
    const QByteArray link = st.Request(kComLink);
    ASSERT_EQ(ReplyField(link, "strResult"), "Success") << link.constData();
    // The debug log shows that halvex.ini chose the pcsc backend.
    EXPECT_TRUE(site.WaitForDebugLine(
        QStringLiteral("Contactless: reader backend pcsc (set in halvex.ini)")));
    writeKeyCard(st, keys);
    // Checks the bytes stored on the card rather than the server's reply. Only the first 16 bytes
    // of the scrambled data are compared with block 1.
    EXPECT_EQ(card.Block(1), RFIDScramble(kKeyData, keys).left(16))
        << "key data on the card itself";
    // The ASSERT inside the lambda returns only from the lambda.
    readKeyCardThenNone(st, [&] { ASSERT_TRUE(card.Remove()); });
}

} // namespace
