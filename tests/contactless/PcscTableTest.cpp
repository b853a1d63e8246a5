// The PC/SC backend's pure parts: outcome table, card type from the ATR, LED/buzzer command.
#include "fixtures/CaseName.h"
#include "unitAcr120Pcsc.h"

#include <PCSC/winscard.h>
#include <gtest/gtest.h>

namespace {

// Each row pairs a backend step, a PC/SC return value and a status word with the library code
// PcscOutcome must return for them. The name becomes the test suffix through the lambda at the end
// of the instantiation.
struct TOutcome {
    const char* name;
    TPcscStep step;
    long rv;
    uint16_t sw;
    int16_t code;
};
VRQ_PRINT_CASE_NAME(TOutcome)

class PcscOutcomeTable : public ::testing::TestWithParam<TOutcome> {};

TEST_P(PcscOutcomeTable, GivesTheLibraryCode) {
    const TOutcome& c = GetParam();
    EXPECT_EQ(PcscOutcome(c.step, c.rv, c.sw), c.code);
}

// Short alias so the rows with a successful transport differ only in their status word.
constexpr long OK = SCARD_S_SUCCESS;

// With a successful transport, 0x9000 gives 0. 0x6300 depends on the step: -3030 for Authenticate
// and Write, -3010 for Read, -3040 for LoadKey. SW2 0x03 passes only for UserPort. Card removal,
// no card and timeout give -3000 while selecting, and removal while writing does too, but a
// timeout while reading falls to -3040. Service and reader failures give -2000 only at Open; the
// same value later is -3040, and anything unlisted is -3040.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcscOutcomeTable,
    ::testing::Values(
        TOutcome{"Success", TPcscStep::Read, OK, 0x9000, 0},
        TOutcome{"WrongKeyLikeTheSimulator", TPcscStep::Authenticate, OK, 0x6300, -3030},
        TOutcome{"ReadRefused", TPcscStep::Read, OK, 0x6300, -3010},
        TOutcome{"UpdateRefused", TPcscStep::Write, OK, 0x6300, -3030},
        TOutcome{"LoadKeyRefused", TPcscStep::LoadKey, OK, 0x6300, -3040},
        TOutcome{"OtherStatusWord", TPcscStep::Read, OK, 0x6A81, -3040},
        TOutcome{"LedStateInSw2", TPcscStep::UserPort, OK, 0x9003, 0},
        TOutcome{"Sw2NotOkElsewhere", TPcscStep::Read, OK, 0x9003, -3040},
        TOutcome{"RemovedWhileSelecting", TPcscStep::Select, long(SCARD_W_REMOVED_CARD), 0, -3000},
        TOutcome{"NoCardWhileSelecting", TPcscStep::Select, long(SCARD_E_NO_SMARTCARD), 0, -3000},
        TOutcome{"TimeoutWhileSelecting", TPcscStep::Select, long(SCARD_E_TIMEOUT), 0, -3000},
        TOutcome{"RemovedWhileWriting", TPcscStep::Write, long(SCARD_W_REMOVED_CARD), 0, -3000},
        TOutcome{"TimeoutWhileReading", TPcscStep::Read, long(SCARD_E_TIMEOUT), 0, -3040},
        TOutcome{"NoPcscd", TPcscStep::Open, long(SCARD_E_NO_SERVICE), 0, -2000},
        TOutcome{"NoReaders", TPcscStep::Open, long(SCARD_E_NO_READERS_AVAILABLE), 0, -2000},
        TOutcome{"PortOutOfRange", TPcscStep::Open, long(SCARD_E_UNKNOWN_READER), 0, -2000},
        TOutcome{"NoPcscdLaterIsUnknown", TPcscStep::Select, long(SCARD_E_NO_SERVICE), 0, -3040},
        TOutcome{"HeldByAnotherProgram", TPcscStep::Select, long(SCARD_E_SHARING_VIOLATION), 0,
                 -2010},
        TOutcome{"AnythingElse", TPcscStep::Write, long(SCARD_E_NOT_TRANSACTED), 0, -3040}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row holds an ATR as hex text and the tag type PcscTagTypeFromAtr must return. 0xFF marks a
// storage card the table does not know; 0 covers short, cut-off and empty ATRs.
struct TAtr {
    const char* name;
    const char* hex;
    uint8_t type;
};
VRQ_PRINT_CASE_NAME(TAtr)

class PcscAtr : public ::testing::TestWithParam<TAtr> {};

TEST_P(PcscAtr, GivesTheTagType) {
    EXPECT_EQ(PcscTagTypeFromAtr(QByteArray::fromHex(GetParam().hex)), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PcscAtr,
    ::testing::Values(TAtr{"Classic1K", "3B8F8001804F0CA000000306030001000000006A", 2},
                      TAtr{"Classic4K", "3B8F8001804F0CA0000003060300020000000069", 3},
                      TAtr{"Ultralight", "3B8F8001804F0CA0000003060300030000000068", 5},
                      TAtr{"Mini", "3B8F8001804F0CA000000306030026000000004D", 9},
                      TAtr{"OtherStorageCard", "3B8F8001804F0CA0000003060300300000000058", 0xFF},
                      TAtr{"ProcessorCard", "3B8180018080", 0},
                      TAtr{"Truncated", "3B8F8001804F0CA0000003060300", 0}, TAtr{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Tracing the expected bytes: 0x44 and 0x40 both give P2 0x0E while 0x04 gives 0x0C, so bit 6 adds
// 0x02 to P2. The final byte is 01 only when bit 2 is set.
TEST(PcscUserPort, BuzzerAndLedBitsBecomeTheReaderCommand) {
    // FF 00 40 P2 04 T1 T2 RR LB: green from bit 6, buzzer during T1 from bit 2.
    EXPECT_EQ(PcscUserPortApdu(0x44).toHex(), "ff00400e0401010101");
    EXPECT_EQ(PcscUserPortApdu(0x40).toHex(), "ff00400e0401010100");
    EXPECT_EQ(PcscUserPortApdu(0x04).toHex(), "ff00400c0401010101");
}

// Each reader becomes index, name and third field joined by tabs, and every line ends in a
// newline, the last one included. An empty third field still leaves its tab, as in the second
// line.
TEST(PcscReaderList, OneTabSeparatedLinePerReader) {
    const QVector<TPcscReaderInfo> readers{{0, QStringLiteral("ACS ACR122U 00 00"), "1K"},
                                           {1, QStringLiteral("Virtual PCD 00 00"), ""}};
    EXPECT_EQ(PcscReaderLines(readers),
              QStringLiteral("0\tACS ACR122U 00 00\t1K\n1\tVirtual PCD 00 00\t\n"));
}

} // namespace
