/*
 * Tests the parser of peer address lists and the helpers for single addresses, using tables.
 * TAddressList::Parse splits a comma-separated list, keeps the entries it can read, and hands back
 * the unreadable ones as text; Contains then decides whether a peer is admitted. Each TListCase
 * runs through one parameterized test. ParseAddress, IsIPAddress_b and ParseAddressAndPort are
 * checked row by row against the same rules.
 */
#include "AddressList.h"

#include "unitUtils.h"

#include <gtest/gtest.h>

namespace {

// A list as halvex.ini holds it, the entries that cannot be read, and peers it must admit or not.
struct TListCase {
    const char* name;
    const char* list;
    QStringList bad;
    QStringList admitted;
    QStringList refused;
};

// GoogleTest uses this overload when printing the parameter, so failures name the case instead of
// dumping the struct's bytes.
void PrintTo(const TListCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressListCases : public ::testing::TestWithParam<TListCase> {};

TEST_P(AddressListCases, AdmitsExactlyWhatInetPtonReads) {
    const TListCase& c = GetParam();
    QStringList bad;
    const TAddressList list = TAddressList::Parse(QString::fromLatin1(c.list), &bad);
    EXPECT_EQ(bad, c.bad);
    for (const QString& peer : c.admitted)
        EXPECT_TRUE(list.Contains(QHostAddress(peer))) << peer.toStdString();
    for (const QString& peer : c.refused)
        EXPECT_FALSE(list.Contains(QHostAddress(peer))) << peer.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressListCases,
    ::testing::Values(
        TListCase{"NetworksAndSingleAddresses",
                  "192.168.10.0/24, 10.1.2.3 ,2001:db8::/32",
                  {},
                  {"192.168.10.1", "192.168.10.255", "10.1.2.3", "2001:db8::5"},
                  {"192.168.11.1", "10.1.2.4", "2001:db9::1"}},
        TListCase{"OctalLookingIPv4IsABadEntryWithOrWithoutPrefix",
                  "127.0.0.010, 127.0.0.010/32, 127.1, 0x7f.0.0.1",
                  {"127.0.0.010", "127.0.0.010/32", "127.1", "0x7f.0.0.1"},
                  {},
                  {"127.0.0.8", "127.0.0.10", "127.0.0.1"}},
        TListCase{"IPv4MappedEntryMatchesItsIPv4Peer",
                  "::ffff:127.0.0.1",
                  {},
                  {"127.0.0.1", "::ffff:127.0.0.1"},
                  {"127.0.0.2", "::1"}},
        TListCase{"AllOfIPv6AdmitsIPv4PeersToo", "::/0", {}, {"127.0.0.1", "10.0.0.1", "::1"}, {}},
        TListCase{"IPv4MappedNetwork", "::ffff:10.0.0.0/104", {}, {"10.9.9.9"}, {"11.0.0.1"}},
        TListCase{"ZeroPrefixAdmitsEveryIPv4", "0.0.0.0/0", {}, {"1.2.3.4"}, {"::1"}},
        TListCase{
            "HostBitsOfTheEntryDoNotMatter", "127.0.0.5/30", {}, {"127.0.0.6"}, {"127.0.0.8"}},
        TListCase{"LoneCommaAdmitsNobody", ",", {"", ""}, {}, {"127.0.0.1", "::1"}},
        TListCase{"HostNamesPrefixesOutOfRangeAndJunk",
                  "localhost, 10.0.0.0/33, ::/129, 10.0.0.0/08, 10.0.0.0/, 10.0.0.0/+8, "
                  "fe80::1%eth0, 10.0.0.1 /32, 10.0.0.7",
                  {"localhost", "10.0.0.0/33", "::/129", "10.0.0.0/08", "10.0.0.0/", "10.0.0.0/+8",
                   "fe80::1%eth0", "10.0.0.1 /32"},
                  {"10.0.0.7"},
                  {"127.0.0.1", "10.0.0.1"}}));

TEST(AddressListTest, SingleAddressesFollowTheSameRules) {
    EXPECT_EQ(ParseAddress(QStringLiteral(" 192.0.2.7 ")),
              QHostAddress(QStringLiteral("192.0.2.7")));
    EXPECT_EQ(ParseAddress(QStringLiteral("2001:db8::1")),
              QHostAddress(QStringLiteral("2001:db8::1")));
    for (const char* bad : {"127.0.0.010", "127.1", "localhost", "", "10.0.0.1/8"}) {
        EXPECT_TRUE(ParseAddress(QString::fromLatin1(bad)).isNull()) << bad;
        EXPECT_FALSE(IsIPAddress_b(QString::fromLatin1(bad))) << bad;
    }
    EXPECT_TRUE(IsIPAddress_b(QStringLiteral("::ffff:10.0.0.1")));
    EXPECT_FALSE(IsIPAddress_b(QStringLiteral(" 10.0.0.1"))) << "a link message is taken as sent";
}

// A port must be plain decimal from 1 to 65535, with no sign and no leading zero. An IPv6 address
// needs brackets, because in "::1:9464" the last group and the port cannot be told apart. Blanks
// around the whole text are trimmed.
TEST(AddressListTest, AddressAndPort_ReadOnlyWhatTheRulesAllow) {
    const struct {
        const char* text;
        const char* address; // null: refused
        quint16 port;
    } rows[] = {
        {"127.0.0.1:9464", "127.0.0.1", 9464},
        {" 0.0.0.0:1 ", "0.0.0.0", 1},
        {"[::1]:65535", "::1", 65535},
        {"[2001:db8::7]:80", "2001:db8::7", 80},
        {"::1:9464", nullptr, 0}, // the last group or the port?
        {"9464", nullptr, 0},
        {":9464", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:09464", nullptr, 0},
        {"127.0.0.1:+94", nullptr, 0},
        {"127.0.0.1:94 64", nullptr, 0},
        {"localhost:9464", nullptr, 0},
        {"127.1:9464", nullptr, 0},
        {"[127.0.0.1:9464", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        QHostAddress address;
        quint16 port = 0;
        const bool read = ParseAddressAndPort(QString::fromLatin1(row.text), &address, &port);
        EXPECT_EQ(read, row.address != nullptr);
        // The address and port are compared only when a row expects a read and the parser managed
        // one.
        if (read && row.address) {
            EXPECT_EQ(address, QHostAddress(QString::fromLatin1(row.address)));
            EXPECT_EQ(port, row.port);
        }
    }
}

} // namespace
