// Network encoder discovery and configuration against a fake encoder on 127.0.0.1: the query,
// the found rows, the configure message and its accept, reject or silence. Nothing leaves
// loopback: the "broadcast" address of these tests is 127.0.0.1.
#include "FakeIPEncoder.h"
#include "db/DbFixture.h"
#include "formClientStationEdit.h"
#include "unitClientStationEditor.h"
#include "unitIPEncoderExchange.h"

#include <QListWidget>

namespace {

// The exchange listens on a free UDP port and the fake answers to it. Queries go to the fake's
// port on loopback. LocalAddress reappears as the third field of every configure message.
class IPEncoderExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.BroadcastAddress = QHostAddress::LocalHost;
        settings.ListenPort = FreeUdpPort();
        // The fake needs ListenPort when it is built, and QueryPort needs the fake's bound port,
        // so these lines must stay in this order.
        fake = std::make_unique<FakeEncoder>(settings.ListenPort);
        settings.QueryPort = fake->Port();
        exchange = std::make_unique<TIPEncoderExchange>(settings);
        exchange->LocalAddress = QStringLiteral("192.0.2.10");
    }
    TIPEncoderSettings settings;
    std::unique_ptr<FakeEncoder> fake;
    std::unique_ptr<TIPEncoderExchange> exchange;
};

TEST_F(IPEncoderExchangeTest, FindAllListsEachEncoderOnce) {
    // Four datagrams: two IAM answers for the same MAC, one IAM with only a MAC, and one line that
    // is not an answer.
    fake->iam = {"IAM*00-11-22-33-44-55*10.0.0.9*10.0.0.5*8264*V1*x",
                 "IAM*00-11-22-33-44-55*10.0.0.10*10.0.0.5*8264*V2*x", "IAM*66-77-88-99-AA-BB",
                 "NOT AN ANSWER"};
    ASSERT_TRUE(exchange->FindAll(2)) << exchange->ErrorText().toStdString();
    // FindAll sends exactly one "whois".
    EXPECT_EQ(fake->received, QByteArrayList{"whois"});
    const QList<TIPEncoderRow>& rows = exchange->Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].strMACAddr, QStringLiteral("00-11-22-33-44-55"));
    // Rows are kept one per MAC. The second answer for 00-11-22-33-44-55 replaces the first's
    // columns, the MAC-only answer fills its columns with "Unknown", and the non-IAM line adds no
    // row: four datagrams, two rows.
    EXPECT_EQ(rows[0].columns.mid(0, 4), (QStringList{"10.0.0.10", "10.0.0.5", "8264", "V2"}))
        << "the second answer overwrites the first";
    EXPECT_EQ(rows[1].columns.mid(0, 4), (QStringList{"Unknown", "Unknown", "Unknown", "Unknown"}));
}

TEST_F(IPEncoderExchangeTest, ConfigureSendsTheMessageAndReadsTheAnswer) {
    struct Case {
        const char* what;
        QByteArray version, reply;
        QString message;
        TEncoderRowState state;
        QString reportedMAC;
    };
    const Case cases[] = {
        {"accepted in lower case",
         "V1",
         "ack*01-0a-22-33-44-55*10.0.0.9*",
         QStringLiteral("Encoder accepted command!"),
         TEncoderRowState::Accepted,
         {}},
        {"a Quil encoder reports its MAC", "QUILEN 2.1", "ACK*01-0A-22-33-44-55*10.0.0.9*",
         QStringLiteral("Quil Encoder accepted command!"), TEncoderRowState::Accepted,
         QStringLiteral("01-0A-22-33-44-55")},
        {"rejected",
         "V1",
         "NAK*01-0A-22-33-44-55*10.0.0.9*",
         QStringLiteral("Encoder rejected command!"),
         TEncoderRowState::Rejected,
         {}},
        {"an answer for another encoder is no answer",
         "V1",
         "ACK*01-0A-22-33-44-56*10.0.0.9*",
         QStringLiteral("Unknown if encoder received command!"),
         TEncoderRowState::NoAnswer,
         {}},
        {"silence",
         "V1",
         {},
         QStringLiteral("Unknown if encoder received command!"),
         TEncoderRowState::NoAnswer,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window each time: a reported MAC address stays for the window's lifetime.
        exchange = std::make_unique<TIPEncoderExchange>(settings);
        exchange->LocalAddress = QStringLiteral("192.0.2.10");
        fake->received.clear();
        // One IAM with zero addresses and the case's version string, so that FindAll leaves
        // exactly one row for the configure answer to update.
        fake->iam = {"IAM*01-0A-22-33-44-55*0.0.0.0*0.0.0.0*0*" + c.version};
        ASSERT_TRUE(exchange->FindAll(1));
        fake->configReply = c.reply;
        ASSERT_TRUE(exchange->Configure(QStringLiteral("1-a-22-33-44-55"),
                                        QStringLiteral("10.0.0.009"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("8264"), 1));
        // received[0] is FindAll's "whois" and received[1] the configure message. value(1) yields
        // an empty array if nothing was sent.
        EXPECT_EQ(fake->received.value(1),
                  QByteArray("01-0A-22-33-44-55*10.0.0.9*192.0.2.10*127.0.0.1*8264*"));
        // A reply is matched by its MAC regardless of case, so "ack" with "01-0a-…" is accepted. A
        // reply for …-56 counts as no answer. The "QUILEN" version changes the message and fills
        // ReportedMACAddress.
        EXPECT_EQ(exchange->ResultMessage(), c.message);
        EXPECT_EQ(exchange->ReportedMACAddress(), c.reportedMAC);
        ASSERT_EQ(exchange->Rows().size(), 1);
        EXPECT_EQ(exchange->Rows()[0].state, c.state);
        // Only an accepted row takes the configured device IP, host and port as its first three
        // columns.
        if (c.state == TEncoderRowState::Accepted) {
            EXPECT_EQ(exchange->Rows()[0].columns.mid(0, 3),
                      (QStringList{"10.0.0.9", "127.0.0.1", "8264"}));
        }
    }
}

// Each bad value is refused with its own text and one box, and no datagram is sent. The MAC cases
// are five groups and a non-hex "GG". The device address has an octet of 256 and the host address
// only three octets. The last case is port 0.
TEST_F(IPEncoderExchangeTest, ConfigureRefusesBadValuesWithoutSending) {
    TBoxRecorder boxes;
    struct Case {
        const char* mac;
        const char* encoder;
        const char* host;
        const char* port;
        QString text;
    };
    const Case cases[] = {
        {"00-11-22-33-44", "10.0.0.9", "10.0.0.5", "8264",
         QStringLiteral("Invalid format of MAC address!")},
        {"00-11-22-33-44-GG", "10.0.0.9", "10.0.0.5", "8264",
         QStringLiteral("Invalid format of MAC address!")},
        {"00-11-22-33-44-55", "10.0.0.256", "10.0.0.5", "8264",
         QStringLiteral("Invalid Format of Device IP Address!")},
        {"00-11-22-33-44-55", "10.0.0.9", "10.0.5", "8264",
         QStringLiteral("Invalid Format of Host IP Address!")},
        {"00-11-22-33-44-55", "10.0.0.9", "10.0.0.5", "0",
         QStringLiteral("Port must be greater than 0!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_FALSE(exchange->Configure(QLatin1String(c.mac), QLatin1String(c.encoder),
                                         QLatin1String(c.host), QLatin1String(c.port), 1));
        EXPECT_EQ(exchange->ErrorText(), c.text);
    }
    EXPECT_EQ(boxes.shown.size(), 5);
    EXPECT_TRUE(fake->received.isEmpty());
}

TEST_F(IPEncoderExchangeTest, ABusyListenPortIsNamedInsteadOfFindingNothing) {
    QUdpSocket holder;
    // Binding ListenPort on AnyIPv4 first makes the exchange's own bind fail. FindAll then reports
    // the "[IPEncoder] ListenPort" setting and sends no "whois".
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, settings.ListenPort));
    EXPECT_FALSE(exchange->FindAll(1));
    EXPECT_TRUE(exchange->ErrorText().contains(QStringLiteral("[IPEncoder] ListenPort")))
        << exchange->ErrorText().toStdString();
    EXPECT_TRUE(fake->received.isEmpty()) << "nothing is sent when no answer could be heard";
}

} // namespace

namespace {

// The arguments come in a fixed order and the database path is wrapped in quotes. Once strLangID
// is set, "/LANGID_ULMEX=" is inserted at index 2, between password and server. A missing program
// makes Launch return false with a box naming the path.
TEST(QuilConfiguratorTest, ArgumentsInOrderAndAMissingProgramIsSaid) {
    TConfiguratorLogon logon;
    logon.strUserID = QStringLiteral("ADMIN");
    logon.strPassword = QStringLiteral("SECRET");
    logon.strTimeAddress = QStringLiteral("10.0.0.5");
    logon.intServicePort = 3050;
    logon.strDatabasePath = QStringLiteral("/srv/halvex/halvexdatav2.GDB");
    EXPECT_EQ(QuilConfigurator_Arguments(logon, QStringLiteral("Q1")),
              (QStringList{
                  QStringLiteral("/USERID_ULMEX=ADMIN"), QStringLiteral("/PASSWORD_ULMEX=SECRET"),
                  QStringLiteral("/FirebirdServerName=10.0.0.5"),
                  QStringLiteral("/FirebirdRemoteServicePort=3050"),
                  QStringLiteral("/FirebirdDatabaseLinkPath=\"/srv/halvex/halvexdatav2.GDB\""),
                  QStringLiteral("/StationId=Q1")}));
    logon.strLangID = QStringLiteral("2");
    EXPECT_EQ(QuilConfigurator_Arguments(logon, QStringLiteral("Q1")).value(2),
              QStringLiteral("/LANGID_ULMEX=2"));
    TBoxRecorder boxes;
    EXPECT_FALSE(QuilConfigurator_Launch(QStringLiteral("/nonexistent/IpEncoderSettings.exe"), {}));
    EXPECT_TRUE(boxes.Contains(QStringLiteral("/nonexistent/IpEncoderSettings.exe")));
}

} // namespace

namespace {

// IPSelect_Result returns the clicked address trimmed, but only with OK pressed and only when it
// differs from the current address. Otherwise, and for an empty click, it returns an empty string.
TEST(IPSelectTest, OnlyAnotherClickedAddressWithOKIsReturned) {
    struct Case {
        const char* clicked;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {" 10.0.0.4 ", true, "10.0.0.4"},
        {"192.168.1.20", true, ""},
        {"10.0.0.4", false, ""},
        {"", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPSelect_Result(QStringLiteral("192.168.1.20"), QLatin1String(c.clicked), c.ok),
                  QLatin1String(c.expected))
            << c.clicked << ' ' << c.ok;
    TfrmIP_Select form(QStringLiteral("192.168.1.20"),
                       QStringLiteral("192.168.1.20, 10.0.0.4 ,172.16.0.9"));
    ASSERT_EQ(form.lstAddresses->count(), 2) << "the current address is not offered again";
    EXPECT_EQ(form.lstAddresses->item(0)->text(), QStringLiteral("10.0.0.4"));
}

} // namespace
