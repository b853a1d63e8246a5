// Card write and read through commands 4, 3 and 33 on the simulated reader.
#include "ContactlessFixture.h"
#include "fixtures/CaseName.h"

using namespace MifareGeometry;

namespace {

// Items are joined by '^'. The first, 0A, ends up in byte 6 of the key sector's second block. The
// other five are 6-byte records given as 12 hex digits each.
const QByteArray FIVE_RECORDS =
    "0A^112233445566^A1A2A3A4A5A6^000000000001^0F0E0D0C0B0A^777777777777";
// 64 hex digits, 32 bytes of elevator data.
const QByteArray ELEVATOR = "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20";
const QByteArray TRACK2 = "3B313233343536373D3939313F";

// One round-trip case: layout and tag type for LayoutSettings and Place, the enhanced and track-2
// format settings, the end pointer expected on the card, and whether the key is of the second
// class.
struct TRoundTrip {
    const char* name;
    int layout;
    uint8_t type;
    bool enhanced;
    int track2Format;
    // 0x0120 is 288 and 0x0160 is 352; a second-class key stores 0.
    int pointer; // stored end pointer
    bool secondClass = false;
};
VRQ_PRINT_CASE_NAME(TRoundTrip)

class CardRoundTrip : public ContactlessFixture,
                      public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(CardRoundTrip, WriteThenReadGivesEverythingBack) {
    const TRoundTrip& c = GetParam();
    const TContactlessSettings s = LayoutSettings(c.layout, true, true, c.enhanced, c.track2Format);
    Make(s);
    Place(c.type);
    const QByteArray key = TestKeyData(false, c.secondClass);
    variable = FIVE_RECORDS;
    track2 = TRACK2;
    elevator = ELEVATOR;
    // Command 4 writes the key data together with the variable, track2 and elevator set just
    // above.
    ASSERT_TRUE(Transact(4, WriteData(key)))
        << answer.toStdString() << prox->ErrorText().toStdString();
    EXPECT_EQ(answer, Framed("39001001000"));
    // addl carries the card's UID bytes, space-separated, then the tag type after a caret.
    EXPECT_EQ(addl, "04 A1 B2 C3^" + QByteArray::number(c.type));

    const TSimCard card = Card();
    // The key data takes blocks 1 and 2 of the key sector: its first 16 bytes fill block 1, and
    // byte 16 opens block 2.
    const QByteArray second = card.Block(FirstBlock(s.KeySector) + 2);
    EXPECT_EQ(card.Block(FirstBlock(s.KeySector) + 1), key.left(16));
    EXPECT_EQ(uint8_t(second[0]), uint8_t(key[16]));
    // A key of the second class carries key byte 17 alone in its second block.
    EXPECT_EQ(uint8_t(second[2]), c.secondClass ? 0 : c.type == Acr120::TAG_MIFARE_4K ? 6 : 4);
    // Bytes 4 and 5 hold the end pointer high byte first, so 0x01 and 0x20 read as 0x0120.
    EXPECT_EQ(int(uint8_t(second[4])) << 8 | uint8_t(second[5]), c.pointer);
    EXPECT_EQ(uint8_t(second[6]), c.secondClass ? 0 : 0x0A);
    // Five records make 30 bytes, 32 with padding; the block after them is written all zero.
    const int records = FirstBlock(s.DataStartSector);
    // The first block holds records one and two and four bytes of record three. The next block
    // holds the last two bytes of record three, records four and five, and two zero padding bytes.
    EXPECT_EQ(card.Block(records).toHex().toUpper(), "112233445566A1A2A3A4A5A600000000");
    EXPECT_EQ(card.Block(records + 1).toHex().toUpper(), "00010F0E0D0C0B0A7777777777770000");
    EXPECT_EQ(card.Block(records + 2), QByteArray(16, '\0'));

    // Cleared so that the read must fill them again; Relink gives the read a fresh link.
    variable.clear(), track2.clear(), elevator.clear();
    Relink();
    ASSERT_TRUE(Transact(3)) << answer.toStdString() << prox->ErrorText().toStdString();
    // The read answer carries the key data as the write took it: reversed hex.
    EXPECT_EQ(answer, Framed("4300100100030517" + WriteData(key).mid(3)));
    // Without an end pointer the read finds no records.
    EXPECT_EQ(variable, c.secondClass ? QByteArray() : FIVE_RECORDS);
    EXPECT_EQ(track2, s.bRFID_Track2 ? TRACK2 : QByteArray());
    // The elevator comes back as the 64 digits written plus 20 '0' digits, 84 in all.
    EXPECT_EQ(elevator, s.bUseSector3 ? (ELEVATOR + QByteArray(20, '0')) : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardRoundTrip,
    ::testing::Values(TRoundTrip{"Layout1_1K", 1, 2, false, 1, 0x0120},
                      TRoundTrip{"Layout1_1K_Enhanced", 1, 2, true, 1, 0x0120},
                      TRoundTrip{"Layout1_1K_Track2Format2", 1, 2, false, 2, 0x0120},
                      TRoundTrip{"Layout1_4K", 1, 3, false, 1, 0x0120},
                      TRoundTrip{"Layout2_1K", 2, 2, true, 1, 0x0160},
                      TRoundTrip{"Layout3_1K", 3, 2, true, 1, 0x0120},
                      TRoundTrip{"Layout3_4K", 3, 3, true, 1, 0x0120},
                      TRoundTrip{"Layout4_4K", 4, 3, true, 1, 0x0120},
                      TRoundTrip{"Layout1_1K_SecondKeyClass", 1, 2, false, 1, 0, true},
                      TRoundTrip{"Layout3_4K_SecondKeyClass", 3, 3, true, 1, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactlessFixture, Track2Format2StopsAtFirstZeroByte) {
    Make(LayoutSettings(1, true, false, false, 2));
    TSimCard card = TSimCard::Blank(Acr120::TAG_MIFARE_1K, QByteArray::fromHex("04A1B2C3"));
    ASSERT_TRUE(sim->PlaceCard(0, card));
    ASSERT_TRUE(Transact(4, WriteData(TestKeyData())));
    card = Card();
    // Block 8 opens sector 2 of the 1K card. It gets 31 32 33, a zero byte, then 0x55 filler, so
    // the read has to stop at the zero rather than at trailing zeros.
    card.SetBlock(8, QByteArray::fromHex("31323300").leftJustified(16, '\x55'));
    ASSERT_TRUE(sim->PlaceCard(0, card));
    Relink();
    ASSERT_TRUE(Transact(3));
    EXPECT_EQ(track2, "313233");
}

TEST_F(ContactlessFixture, BlankCardReadsAsNotAHalvexKeyAndWriteRekeysEverySector) {
    const TContactlessSettings s = LayoutSettings(1, true, true, true);
    Make(s);
    Place(Acr120::TAG_MIFARE_1K);
    // The read of a blank card fails with a result code and the error text checked below.
    EXPECT_FALSE(Transact(3));
    EXPECT_EQ(answer, Framed("3A00100100000036021"));
    EXPECT_TRUE(
        prox->ErrorText().contains(QStringLiteral("( X ) Unable to Read - Not a Halvex Key : -1")));

    ASSERT_TRUE(Transact(4, WriteData(TestKeyData()))) << prox->ErrorText().toStdString();
    const TSimCard card = Card();
    const QByteArray cardKey = QByteArray::fromHex("2710ADBECF27");
    // All 16 sectors of a 1K card: sector 1 gets the site default key, sector 2 keeps its FF
    // bytes, and every other sector gets the card key.
    for (int sector = 0; sector <= 15; ++sector) {
        const QByteArray expected = sector == 1   ? KeyBytes(TestKeys().siteDefaultKey)
                                    : sector == 2 ? QByteArray(6, '\xFF') // track 2 keeps transport
                                                  : cardKey;
        EXPECT_EQ(card.KeyA(sector).toHex(), expected.toHex()) << "sector " << sector;
    }
    EXPECT_EQ(sim->UserPortWrites(0), (QVector<uint8_t>{0x44, 0x40})); // buzzer
    // The blank flag stays until the station's next COMLINK.
    EXPECT_FALSE(Transact(3));
    Relink();
    ASSERT_TRUE(Transact(3)) << prox->ErrorText().toStdString();
}

TEST_F(ContactlessFixture, MaintenanceSectorOfA1KCardGetsTheWorkingKey) {
    Make(LayoutSettings(2)); // data sectors end at 7, sector 15 is left to the maintenance key
    TSimCard card = TSimCard::Blank(Acr120::TAG_MIFARE_1K, QByteArray::fromHex("04A1B2C3"));
    card.SetKeyA(15, KeyBytes(TestKeys().maintenanceKey));
    ASSERT_TRUE(sim->PlaceCard(0, card));
    ASSERT_TRUE(Transact(4, WriteData(TestKeyData()))) << prox->ErrorText().toStdString();
    // The maintenance key is replaced by the same key the blank-card test expects in the re-keyed
    // sectors.
    EXPECT_EQ(Card().KeyA(15).toHex(), "2710adbecf27");
}

// What the write checks before it writes (the record count) and what it takes as it comes.
struct TWriteCheck {
    const char* name;
    uint8_t type;
    bool interrogation;
    // Zero items with no explicit variable leaves variable empty.
    int items; // variable items including the kind item
    // The framed answer expected; only "39001001000" means the card was written.
    const char* answer;
    bool sector3 = true;
    const char* variable = nullptr; // replaces the generated items
    QByteArray elevator = {};
    QByteArray track2 = {};
};
VRQ_PRINT_CASE_NAME(TWriteCheck)

class CardWriteChecks : public ContactlessFixture,
                        public ::testing::WithParamInterface<TWriteCheck> {};

TEST_P(CardWriteChecks, GivesResultCode) {
    const TWriteCheck& c = GetParam();
    Make(LayoutSettings(1, true, c.sector3));
    Place(c.type);
    const QByteArray before = Card().memory;
    QByteArrayList items{"01"};
    for (int i = 1; i < c.items; ++i)
        items << "0000000000" + QByteArray::number(i % 100).rightJustified(2, '0');
    // An explicit variable wins over the generated items.
    variable = c.variable ? QByteArray(c.variable) : c.items ? items.join('^') : QByteArray();
    elevator = c.elevator;
    track2 = c.track2;
    // Any answer other than this one must come with a failed transaction.
    const bool written = QByteArray(c.answer) == "39001001000";
    EXPECT_EQ(Transact(4, WriteData(TestKeyData(c.interrogation))), written)
        << prox->ErrorText().toStdString();
    EXPECT_EQ(answer, Framed(c.answer));
    // The Mini is re-keyed before the kind is checked.
    if (!written && c.type != Acr120::TAG_MIFARE_MINI) {
        EXPECT_EQ(Card().memory, before) << "nothing may be written";
    }
}

// An odd count of hex digits.
const QByteArray LONG_HEX = QByteArray(50, 'A') + QByteArray(51, '7'); // 101 digits

// Going by the names, the first four cases are refused with the codes shown, and the rest write
// despite odd, long or non-hex data.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardWriteChecks,
    ::testing::Values(TWriteCheck{"NotRekeyable253", 253, false, 0, "3A00100100000036021"},
                      TWriteCheck{"NotRekeyable246", 246, false, 0, "3A00100100000036021"},
                      TWriteCheck{"TooManyItems", 2, false, 95, "3A00100100000036019"},
                      TWriteCheck{"InterrogationOnMini", 9, true, 0, "3A00100100000036019"},
                      TWriteCheck{"OddElevatorWithoutThirdSector", 2, false, 0, "39001001000",
                                  false, nullptr, "ABC"},
                      TWriteCheck{"LongElevatorWithoutThirdSector", 2, false, 0, "39001001000",
                                  false, nullptr, LONG_HEX},
                      TWriteCheck{"LongOddElevatorAndTrack2", 2, false, 0, "39001001000", true,
                                  nullptr, LONG_HEX, LONG_HEX},
                      TWriteCheck{"RecordItemsLongOrNotHex", 2, false, 0, "39001001000", true,
                                  "1^11223344556677889900^XYZ^0102030405"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactlessFixture, Track2IgnoreLeavesTrack2SectorUntouched) {
    Make(LayoutSettings(1, true, true));
    Place(Acr120::TAG_MIFARE_1K);
    track2 = TRACK2;
    ASSERT_TRUE(Transact(4, WriteData(TestKeyData())));
    const TSimCard first = Card();
    track2 = "IGNORE";
    elevator = "AB";
    ASSERT_TRUE(Transact(4, WriteData(TestKeyData())));
    const TSimCard second = Card();
    // Blocks 8 to 11, sector 2 of the 1K card, stay as the first write left them when track2 is
    // IGNORE.
    for (int b = 8; b <= 11; ++b)
        EXPECT_EQ(second.Block(b), first.Block(b)) << "block " << b;
    // Block 12 opens sector 3 and takes the new elevator "AB".
    EXPECT_NE(second.Block(12), first.Block(12)); // the elevator did change
}

// An interrogation key written by a station, then filled by a lock.
class InterrogationKey : public ContactlessFixture {
protected:
    void SetUp() override {
        Make(LayoutSettings(1, true, true));
        Place(Acr120::TAG_MIFARE_1K);
        // An interrogation key marks byte 3 of block 2 with 'Z'; Relink then gives each test a
        // fresh link for its reads.
        ASSERT_TRUE(Transact(4, WriteData(TestKeyData(true)))) << prox->ErrorText().toStdString();
        EXPECT_EQ(uint8_t(Card().Block(2)[3]), 'Z');
        Relink();
    }
    void LockWrites(int lockNumber) {
        TSimCard card = Card();
        // lock, area 01, 02, 03, 08, 04, 05 counts
        const std::array<int, 8> v{lockNumber, 20, 16, 0, 0, 0, 8, 0};
        QByteArray header;
        for (int x : v)
            header += char(x >> 8), header += char(x);
        card.SetBlock(4, header);
        // Area 01's 20 bytes are the 16 in block 5 plus the first 4 of block 6. Area 02 is block
        // 16 and area 05 is the first 8 bytes of block 34. The filler after each count is not
        // read.
        card.SetBlock(5, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F"));
        card.SetBlock(6, QByteArray::fromHex("10111213").leftJustified(16, '\xEE'));
        card.SetBlock(16, QByteArray(16, '\x22'));
        card.SetBlock(34, QByteArray::fromHex("5555555555555555").leftJustified(16, '\x66'));
        ASSERT_TRUE(sim->PlaceCard(0, card));
    }
    // Read answers start with the key data as the write took it, as in the round trip.
    QByteArray ReadPrefix() const {
        return "4300100100030517" + WriteData(TestKeyData(true)).mid(3);
    }
};

TEST_F(InterrogationKey, LockNumberZeroReadsWithoutETexts) {
    ASSERT_TRUE(Transact(3)) << prox->ErrorText().toStdString();
    EXPECT_EQ(answer, Framed(ReadPrefix()));
}

TEST_F(InterrogationKey, HeaderCountsGiveAreasInOrder) {
    LockWrites(0x1234);
    const QByteArray area01 = "01000010000102030405060708090A0B0C0D0E0F^^010010041011121"
                              "3^^";
    const QByteArray area02 = "02000010" + QByteArray(32, '2') + "^^";
    ASSERT_TRUE(Transact(3)) << prox->ErrorText().toStdString();
    // Command 3 gives areas 01 and 02. Command 33 gives the same areas plus area 05, with R8 in
    // place of N8.
    EXPECT_EQ(answer, Framed(ReadPrefix() + "E00071234/N8" + "F0299" + area01 + area02));
    ASSERT_TRUE(Transact(33)) << prox->ErrorText().toStdString();
    EXPECT_EQ(answer, Framed(ReadPrefix() + "E00071234/R8" + "F0299" + area01 + area02 +
                             "050000085555555555555555^^"));
}

TEST_F(ContactlessFixture, AuditRingReadsNewestFirstAndWraps) {
    Make(LayoutSettings(1, true, true));
    Place(Acr120::TAG_MIFARE_1K);
    // 288 bytes divided by 8-byte records gives record 36, the first half of block 18.
    variable = FIVE_RECORDS; // end pointer 288: the ring starts at record 36 (block 18)
    ASSERT_TRUE(Transact(4, WriteData(TestKeyData())));
    TSimCard card = Card();
    QByteArray header(16, '\0');
    header[0] = 42; // next record (little-endian)
    header[2] = 5;  // record count
    uint8_t x = 0;
    for (int i = 0; i < 15; ++i)
        x ^= uint8_t(header[i]);
    // Byte 15 is 255 minus the XOR of bytes 0 to 14.
    header[15] = char(255 - x);
    card.SetBlock(5, header); // block 0 of the header sector is not valid, block 1 is
    // With two 8-byte records per block, next record 42 makes 41 (second half of block 20) the
    // newest, then 40. Records 38 and 39 would fall in block 19, the sector trailer, and are
    // absent from the answer. After 37 and 36 in block 18, the ring wraps to block 62, the last
    // data block before trailer 63.
    card.SetBlock(20, QByteArray::fromHex("4040404040404040"
                                          "4141414141414141"));
    card.SetBlock(18, QByteArray::fromHex("3636363636363636"
                                          "3737373737373737"));
    card.SetBlock(62, QByteArray::fromHex("7C7C7C7C7C7C7C7C"
                                          "7D7D7D7D7D7D7D7D"));
    ASSERT_TRUE(sim->PlaceCard(0, card));
    Relink();
    ASSERT_TRUE(Transact(33)) << prox->ErrorText().toStdString();
    EXPECT_TRUE(answer.endsWith("F0199"
                                "4141414141414141"
                                "4040404040404040"
                                "3737373737373737"
                                "3636363636363636"
                                "7D7D7D7D7D7D7D7D\x03"))
        << answer.toStdString();
    // The records are still read alongside the audit trail.
    EXPECT_EQ(variable, FIVE_RECORDS);
    // The normal read leaves the audit trail out.
    ASSERT_TRUE(Transact(3));
    EXPECT_FALSE(answer.contains("F0199"));
}

TEST_F(ContactlessFixture, UltralightKeyDataInPagesFourToEight) {
    Make(LayoutSettings(1, true, true));
    Place(Acr120::TAG_ULTRALIGHT, QByteArray::fromHex("04112233445566"));
    const QByteArray key = TestKeyData();
    ASSERT_TRUE(Transact(4, WriteData(key))) << prox->ErrorText().toStdString();
    // Ultralight pages are 4 bytes, so page 4 starts at byte 16, and the 17 key bytes end inside
    // page 8.
    EXPECT_EQ(Card().memory.mid(16, 17), key);
    ASSERT_TRUE(Transact(3));
    // The read answer has the same form as for a Mifare card.
    EXPECT_EQ(answer, Framed("4300100100030517" + WriteData(key).mid(3)));
}

} // namespace
