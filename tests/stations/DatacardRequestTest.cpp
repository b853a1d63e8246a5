// A Datacard network encoder (interface type 4) gets the card of the key string: every
// TDeviceCom starts with the key string parser set.
#include "print/print_test_support.h"
#include "unitDeviceCom.h"
#include "unitPumpEvents.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

class DatacardDirectory : public IStationDirectory {
public:
    explicit DatacardDirectory(int port) : m_port(port) {}
    std::optional<TEncoderMapRow> EncoderMap(const QString& id) override {
        TEncoderMapRow r;
        r.strStationID = id;
        r.strName = QStringLiteral("DEV127001");
        r.strIPAddr = QStringLiteral("127.0.0.1");
        r.lngMachineType = 1;
        r.lngInterfaceType = 4;
        r.lngPort = m_port;
        return r;
    }
    int VRQPort() override { return 0; }
    QByteArray PrintLayoutText(int) override { return {}; }

private:
    int m_port;
};

TEST(DatacardRequestTest, TheKeyStringReachesTheEncoderAsItsCard) {
    // Port 0 lets the system pick a free loopback port; serverPort() then gives it to the
    // directory.
    QTcpServer encoder;
    ASSERT_TRUE(encoder.listen(QHostAddress::LocalHost, 0));
    QByteArray received;
    std::unique_ptr<QTcpSocket> peer;
    // Only the latest connection is kept. Its bytes are appended to received as they arrive.
    QObject::connect(&encoder, &QTcpServer::newConnection, &encoder, [&] {
        peer.reset(encoder.nextPendingConnection());
        QObject::connect(peer.get(), &QTcpSocket::readyRead, peer.get(),
                         [&] { received += peer->readAll(); });
    });
    DatacardDirectory directory(encoder.serverPort());
    TDeviceCom com(1, &directory, QStringLiteral("DC1"));
    ASSERT_TRUE(com.Link(true));
    const QByteArray key =
        print_test::Track1Record("B123") + print_test::Record('4', "ROOM 101\"SMITH");
    QByteArray e, t2, v, a, answer;
    EXPECT_TRUE(com.Transaction(36, key, e, t2, v, a, answer, 3));
    EXPECT_EQ(answer, QByteArray("\x02"
                                 "39001001000\x03"));
    // Waits up to 5 s for the CRLF that ends the card.
    PumpEventsUntil([&] { return received.endsWith("\r\n"); }, 5000);
    EXPECT_EQ(received, QByteArray("<ROOM 101\nSMITH\n\"%B123?>\r\n"));

    received.clear();
    // A key string whose record type is unknown ('9') makes Transaction return false. The 300 ms
    // pump gives any stray bytes time to arrive before checking that none did.
    EXPECT_FALSE(com.Transaction(36, "9xx01A", e, t2, v, a, answer, 3))
        << "a key string with an unknown record type sends nothing";
    PumpEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(received.isEmpty());
    com.Disconnect();
}

} // namespace
