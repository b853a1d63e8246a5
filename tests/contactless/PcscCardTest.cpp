#include "fixtures/CaseName.h"
// The card cases of the simulated reader, again through pcscd, the virtual reader (vpcd) and the
// fake card program: slot 0 ("Virtual PCD 00 00") holds the card, slot 1 stays empty.
#include "ContactlessFixture.h"
#include "fixtures/FakeCard.h"
#include "unitAcr120Pcsc.h"

#include <PCSC/winscard.h>
#include <algorithm>
#include <thread>

using namespace MifareGeometry;

namespace {

const QByteArray UID = "04A1B2C3";
const QByteArray FIVE_RECORDS =
    "0A^112233445566^A1A2A3A4A5A6^000000000001^0F0E0D0C0B0A^777777777777";
const QByteArray ELEVATOR = "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20";
const QByteArray TRACK2 = "3B313233343536373D3939313F";

class PcscFixture : public ContactlessFixture {
protected:
    static constexpr int SLOT = 0;

    void SetUp() override {
        QString why;
        if (!TFakeCard::Available(&why)) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        card = std::make_unique<TFakeCard>(SLOT);
        ASSERT_TRUE(card->Started());
        ASSERT_TRUE(card->WaitForCard(false)) << "a card of an earlier test is still present";
    }

    // The reader port counts the virtual readers only, so port SLOT is the card's slot.
    void MakePcsc(const TContactlessSettings& s) {
        pcsc = std::make_shared<TPcscAcr120>(QStringLiteral("Virtual PCD"));
        prox = std::make_unique<TACR_PROX>(pcsc, s);
        prox->SetPause([this](int ms) { pauses << ms; });
        ASSERT_TRUE(prox->Open(SLOT)) << prox->ErrorText().toStdString();
    }
    void Insert(const QByteArray& kind, const QByteArray& uid = UID) {
        ASSERT_TRUE(card->Insert(kind, uid)) << "pcscd did not see the card";
    }
    QByteArray KeyA(int sector) { return card->Block(TrailerBlock(sector)).left(6); }

    std::shared_ptr<TPcscAcr120> pcsc;
    std::unique_ptr<TFakeCard> card;
};

struct TRoundTrip {
    const char* name;
    int layout;
    const char* kind;
    uint8_t type;
    bool enhanced;
    int pointer;
};
VRQ_PRINT_CASE_NAME(TRoundTrip)

class PcscCardRoundTrip : public PcscFixture, public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(PcscCardRoundTrip, WriteThenReadGivesEverythingBack) {
    const TRoundTrip& c = GetParam();
    const TContactlessSettings s = LayoutSettings(c.layout, true, true, c.enhanced);
    MakePcsc(s);
    Insert(c.kind);
    const QByteArray key = TestKeyData();
    variable = FIVE_RECORDS;
    track2 = TRACK2;
    elevator = ELEVATOR;
    ASSERT_TRUE(Transact(4, WriteData(key)))
        << answer.toStdString() << prox->ErrorText().toStdString();
    EXPECT_EQ(answer, Framed("39001001000"));
    EXPECT_EQ(addl, "04 A1 B2 C3^" + QByteArray::number(c.type));

    const QByteArray second = card->Block(FirstBlock(s.KeySector) + 2);
    EXPECT_EQ(card->Block(FirstBlock(s.KeySector) + 1), key.left(16));
    EXPECT_EQ(uint8_t(second[0]), uint8_t(key[16]));
    EXPECT_EQ(uint8_t(second[2]), c.type == Acr120::TAG_MIFARE_4K ? 6 : 4);
    EXPECT_EQ(int(uint8_t(second[4])) << 8 | uint8_t(second[5]), c.pointer);
    EXPECT_EQ(uint8_t(second[6]), 0x0A);

    variable.clear(), track2.clear(), elevator.clear();
    Relink(); // the card was blank: the driver remembers that until the next COMLINK
    ASSERT_TRUE(Transact(3)) << answer.toStdString() << prox->ErrorText().toStdString();
    EXPECT_EQ(answer, Framed("4300100100030517" + WriteData(key).mid(3)));
    EXPECT_EQ(variable, FIVE_RECORDS);
    EXPECT_EQ(track2, s.bRFID_Track2 ? TRACK2 : QByteArray());
    EXPECT_EQ(elevator, s.bUseSector3 ? (ELEVATOR + QByteArray(20, '0')) : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Cases, PcscCardRoundTrip,
                         ::testing::Values(TRoundTrip{"Layout1_1K", 1, "1k", 2, false, 0x0120},
                                           TRoundTrip{"Layout1_4K", 1, "4k", 3, false, 0x0120},
                                           TRoundTrip{"Layout3_1K_Enhanced", 3, "1k", 2, true,
                                                      0x0120},
                                           TRoundTrip{"Layout4_4K", 4, "4k", 3, true, 0x0120}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcscFixture, BlankCardReadsAsNotAHalvexKeyAndWriteRekeysEverySector) {
    MakePcsc(LayoutSettings(1, true, true, true));
    Insert("1k");
    EXPECT_FALSE(Transact(3));
    EXPECT_EQ(answer, Framed("3A00100100000036021"));
    EXPECT_TRUE(
        prox->ErrorText().contains(QStringLiteral("( X ) Unable to Read - Not a Halvex Key : -1")))
        << prox->ErrorText().toStdString();

    ASSERT_TRUE(Transact(4, WriteData(TestKeyData()))) << prox->ErrorText().toStdString();
    const QByteArray cardKey = QByteArray::fromHex("2710ADBECF27");
    for (int sector = 0; sector <= 15; ++sector) {
        const QByteArray expected = sector == 1   ? KeyBytes(TestKeys().siteDefaultKey)
                                    : sector == 2 ? QByteArray(6, '\xFF')
                                                  : cardKey;
        EXPECT_EQ(KeyA(sector).toHex(), expected.toHex()) << "sector " << sector;
    }
    // The buzzer: green LED with the buzzer, then without it.
    EXPECT_EQ(card->Command("leds"), "0E01 0E00");
    // The blank flag stays until the station's next COMLINK.
    EXPECT_FALSE(Transact(3));
    Relink();
    ASSERT_TRUE(Transact(3)) << prox->ErrorText().toStdString();
}

TEST_F(PcscFixture, FourKCardRekeysTheLargeSectors) {
    MakePcsc(LayoutSettings(1, true, true, true));
    Insert("4k");
    ASSERT_TRUE(Transact(4, WriteData(TestKeyData()))) << prox->ErrorText().toStdString();
    for (int sector = 32; sector <= 39; ++sector)
        EXPECT_NE(KeyA(sector).toHex(), "ffffffffffff") << "sector " << sector;
    Relink();
    ASSERT_TRUE(Transact(3)) << prox->ErrorText().toStdString();
}

TEST_F(PcscFixture, UltralightKeyDataInPagesFourToEight) {
    MakePcsc(LayoutSettings(1, true, true));
    Insert("ul", "04112233445566");
    const QByteArray key = TestKeyData();
    ASSERT_TRUE(Transact(4, WriteData(key))) << prox->ErrorText().toStdString();
    EXPECT_EQ(addl, "04 11 22 33 44 55 66^5");
    EXPECT_EQ(card->Memory().mid(16, 17), key);
    ASSERT_TRUE(Transact(3)) << prox->ErrorText().toStdString();
    EXPECT_EQ(answer, Framed("4300100100030517" + WriteData(key).mid(3)));
}

TEST_F(PcscFixture, NoCardAnswersAfterFourteenWaits) {
    MakePcsc(LayoutSettings(1));
    EXPECT_FALSE(Transact(3));
    EXPECT_EQ(answer, Framed("3A00100100000036002"));
    EXPECT_EQ(pauses.count(CARD_WAIT_PAUSE_MS), CARD_WAIT_ATTEMPTS);
    Insert("1k");
    EXPECT_FALSE(Transact(3));
    EXPECT_EQ(answer, Framed("3A00100100000036021")); // blank card
}

TEST_F(PcscFixture, CardRemovedDuringAWriteFailsWithItsTextAndTheReaderGoesOn) {
    MakePcsc(LayoutSettings(1, true, true));
    Insert("1k");
    ASSERT_TRUE(card->Ok("remove-at-write 3"));
    EXPECT_FALSE(Transact(4, WriteData(TestKeyData())));
    EXPECT_EQ(answer, Framed("3A00100100000036021"));
    EXPECT_TRUE(prox->ErrorText().contains(
        QStringLiteral("Error Writing Key\r\n( X ) No TAG Selected or in Reachable Range : -3000")))
        << prox->ErrorText().toStdString();

    // The same driver, no new COMLINK; a fresh card, since the pulled one is half re-keyed.
    ASSERT_TRUE(card->Insert("1k", "04D5E6F7"));
    variable = FIVE_RECORDS;
    ASSERT_TRUE(Transact(4, WriteData(TestKeyData()))) << prox->ErrorText().toStdString();
    variable.clear();
    Relink();
    ASSERT_TRUE(Transact(3)) << prox->ErrorText().toStdString();
    EXPECT_EQ(variable, FIVE_RECORDS);
}

TEST_F(PcscFixture, StatusAndVersionAnswers) {
    MakePcsc(LayoutSettings(1));
    ASSERT_TRUE(Transact(1));
    EXPECT_EQ(answer, Framed("320010010000000BBE00001127A11127A1"));
    // Without a card the virtual reader has no firmware command: its name stands in.
    ASSERT_TRUE(Transact(2));
    EXPECT_TRUE(answer.startsWith("DLL Version : PC/SC pcsc-lite ")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("\r\nFirmware Version: Virtual PCD 00 00")) << answer.toStdString();
    Insert("1k");
    QString serial;
    int type = 0;
    ASSERT_TRUE(prox->Select(serial, type));
    EXPECT_EQ(serial, QStringLiteral("04 A1 B2 C3"));
    ASSERT_TRUE(Transact(2));
    EXPECT_TRUE(answer.endsWith("\r\nFirmware Version: VRQ-FAKE-ACR 1.0")) << answer.toStdString();
}

struct TPort {
    const char* name;
    int port; // the station's port: reader port + 1
    bool ok;
};
VRQ_PRINT_CASE_NAME(TPort)

class PcscComInit : public PcscFixture, public ::testing::WithParamInterface<TPort> {};

TEST_P(PcscComInit, PicksTheReaderByPortAmongTheMatchingOnes) {
    MakePcsc(LayoutSettings(1));
    EXPECT_EQ(ContactlessComInit(*prox, GetParam().port, error), GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_EQ(error.Code(), Acr120::ERR_PORT_INVALID);
        EXPECT_TRUE(error.Text().contains(QStringLiteral("( X ) Invalid Port : -2000")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PcscComInit,
                         ::testing::Values(TPort{"FirstVirtualSlot", 1, true},
                                           TPort{"SecondVirtualSlot", 2, true},
                                           TPort{"NoThirdReader", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcscFixture, NoMatchingReaderIsAnInvalidPort) {
    TPcscAcr120 library(QStringLiteral("ACS ACR122U*"));
    EXPECT_EQ(library.ACR120_Open(0), Acr120::ERR_PORT_INVALID);
}

TEST_F(PcscFixture, ReaderListShowsTheCardTypeAndAutoKeepsTheSimulator) {
    Insert("4k");
    QVector<TPcscReaderInfo> readers;
    ASSERT_TRUE(PcscReaders(readers));
    const QString lines = PcscReaderLines(readers);
    EXPECT_TRUE(lines.contains(QStringLiteral("\tVirtual PCD 00 00\t4K\n"))) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("\tVirtual PCD 00 01\t\n"))) << lines.toStdString();
    const bool realReader = std::any_of(readers.begin(), readers.end(), [](const auto& r) {
        return !r.name.startsWith(QStringLiteral("Virtual PCD"));
    });
    QString why;
    EXPECT_EQ(PcscHasRealReader(&why), realReader) << "virtual readers never make auto pick PC/SC";
    if (!realReader) { // a test machine without a reader plugged in
        EXPECT_EQ(why, QStringLiteral("pcscd lists only virtual readers"));
    }
}

TEST_F(PcscFixture, ReaderHeldByAnotherProgramIsAnOccupiedPort) {
    MakePcsc(LayoutSettings(1));
    Insert("1k");
    // Another program holds the card exclusively, with a PC/SC context of its own.
    SCARDCONTEXT other = 0;
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &other), SCARD_S_SUCCESS);
    SCARDHANDLE held = 0;
    DWORD protocol = 0;
    const QByteArray name = card->ReaderName().toLocal8Bit();
    ASSERT_EQ(SCardConnect(other, name.constData(), SCARD_SHARE_EXCLUSIVE,
                           SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &held, &protocol),
              SCARD_S_SUCCESS);
    QString serial;
    int type = 0;
    EXPECT_FALSE(prox->Select(serial, type));
    EXPECT_EQ(prox->LastResult(), Acr120::ERR_PORT_OCCUPIED);
    EXPECT_TRUE(prox->ErrorText().contains(
        QStringLiteral("Error Selecting\r\n( X ) Port Occupied by Another Application : -2010")))
        << prox->ErrorText().toStdString();
    SCardDisconnect(held, SCARD_LEAVE_CARD);
    SCardReleaseContext(other);
    prox->ClearLastResult();
    EXPECT_TRUE(prox->Select(serial, type)) << "free again once the other program lets go";
}

TEST_F(PcscFixture, TwoConnectionsOnTheirOwnThreadsShareTheReader) {
    // Each connection opens the reader on its worker thread and so has its own PC/SC context;
    // the contactless lock keeps their card work apart.
    Insert("1k");
    const auto library = std::make_shared<TPcscAcr120>(QStringLiteral("Virtual PCD"));
    QByteArray readBack;
    bool wrote = false;
    bool readOk = false;
    std::thread writer([&] {
        TACR_PROX prox(library, LayoutSettings(1, true, true));
        prox.SetPause([](int) {});
        THalvexError e;
        QByteArray a, v = "01^0102030405AA", t, el, an;
        std::atomic<bool> esc{false};
        wrote = ContactlessComInit(prox, SLOT + 1, e) &&
                ContactlessTransaction(prox, 4, WriteData(TestKeyData()), a, v, t, el, an, e, esc);
    });
    writer.join();
    std::thread reader([&] {
        TACR_PROX prox(library, LayoutSettings(1, true, true));
        prox.SetPause([](int) {});
        THalvexError e;
        QByteArray a, t, el, an;
        std::atomic<bool> esc{false};
        readOk = ContactlessComInit(prox, SLOT + 1, e) &&
                 ContactlessTransaction(prox, 3, {}, a, readBack, t, el, an, e, esc);
    });
    reader.join();
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(readOk);
    EXPECT_EQ(readBack, "01^0102030405AA");
}

} // namespace
