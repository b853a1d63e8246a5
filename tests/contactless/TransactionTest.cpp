// Interface type 3 commands, the card wait, the contactless lock and COMLINK.
#include "ContactlessFixture.h"
#include "fixtures/CaseName.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// No card is placed, so the card wait runs to the end. Each of the CARD_WAIT_ATTEMPTS attempts
// pauses once for CARD_WAIT_PAUSE_MS, and the lock must be free again afterwards.
TEST_F(ContactlessFixture, NoCardAnswersAfterFourteenWaits) {
    Make(LayoutSettings(1));
    EXPECT_FALSE(Transact(3));
    EXPECT_EQ(answer, Framed("3A00100100000036002"));
    EXPECT_EQ(pauses.count(CARD_WAIT_PAUSE_MS), CARD_WAIT_ATTEMPTS);
    EXPECT_FALSE(ContactlessLock().HeldByThisThread());
    // Each failed selection appended its heading and text, nothing in between, nothing cut.
    const QString selectFailure =
        QStringLiteral("Error Selecting\r\n( X ) No TAG Selected or in Reachable Range : -3000");
    // ErrorText keeps growing across transactions instead of being cleared. One transaction leaves
    // CARD_WAIT_ATTEMPTS copies, and after four more there are five times that many.
    EXPECT_EQ(prox->ErrorText(), selectFailure.repeated(CARD_WAIT_ATTEMPTS));
    for (int i = 0; i < 4; ++i)
        Transact(3);
    EXPECT_EQ(prox->ErrorText(), selectFailure.repeated(5 * CARD_WAIT_ATTEMPTS));
    // The failed selections did not block the next transaction.
    Place(Acr120::TAG_MIFARE_1K);
    EXPECT_FALSE(Transact(3));
    EXPECT_EQ(answer, Framed("3A00100100000036021")); // blank card
}

// escape is set before the transaction, yet the wait still makes every attempt. The 200 ms pause
// appears exactly once.
TEST_F(ContactlessFixture, EscapeDoesNotShortenTheCardWait) {
    Make(LayoutSettings(1));
    escape = true;
    EXPECT_FALSE(Transact(4, WriteData(TestKeyData())));
    EXPECT_EQ(answer, Framed("3A00100100000036002"));
    EXPECT_EQ(pauses.count(CARD_WAIT_PAUSE_MS), CARD_WAIT_ATTEMPTS);
    EXPECT_EQ(pauses.count(200), 1) << "the lock is kept 200 ms after the card wait";
}

// command and data go into Transact. result and answer are what it must return, and an empty
// answer means nothing was sent back.
struct TSimpleCommand {
    const char* name;
    int command;
    const char* data;
    bool result;
    const char* answer;
};
VRQ_PRINT_CASE_NAME(TSimpleCommand)

class ContactlessCommand : public ContactlessFixture,
                           public ::testing::WithParamInterface<TSimpleCommand> {};

// Card memory is compared byte for byte before and after. The empty pause list shows that neither
// the card wait nor the lock hold ran.
TEST_P(ContactlessCommand, AnswersWithoutTouchingTheCard) {
    const TSimpleCommand& c = GetParam();
    Make(LayoutSettings(1));
    Place(Acr120::TAG_MIFARE_1K);
    const QByteArray before = Card().memory;
    EXPECT_EQ(Transact(c.command, c.data), c.result);
    EXPECT_EQ(answer, QByteArray(c.answer));
    EXPECT_EQ(Card().memory, before);
    EXPECT_TRUE(pauses.isEmpty()) << "no card wait, no lock";
}

// Command 4 is rejected before the card is touched when its data does not start with 3 or is too
// short; both cases leave an empty answer. Command 5 is outside the known set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactlessCommand,
    ::testing::Values(TSimpleCommand{"Status", 1, "", true,
                                     "\x02"
                                     "320010010000000BBE00001127A11127A1\x03"},
                      TSimpleCommand{"WriteDataNotStartingWith3", 4,
                                     "2001122334455667788990011223344556677", false, ""},
                      TSimpleCommand{"WriteDataTooShort", 4, "3001122", false, ""},
                      TSimpleCommand{"UnknownCommand", 5, "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the status answer, the version answer is plain text without the \x02 and \x03 bytes
// around it.
TEST_F(ContactlessFixture, VersionCommandAnswersTheVersionText) {
    Make(LayoutSettings(1));
    EXPECT_TRUE(Transact(2));
    EXPECT_EQ(answer, "DLL Version : ACR120U sim 1.0\r\nFirmware Version: ACR120 SIM FW 1.00");
}

// The data starts with 3 and is long enough to pass the checks in the table above. The G
// characters are not hex, so the key data is refused. The expected text shows the detail message
// and the "Error Writing Key" heading run together with no separator.
TEST_F(ContactlessFixture, WriteWithBadKeyDataFails21) {
    Make(LayoutSettings(1));
    Place(Acr120::TAG_MIFARE_1K);
    EXPECT_FALSE(Transact(4, "3" + QByteArray(40, 'G')));
    EXPECT_EQ(answer, Framed("3A00100100000036021"));
    EXPECT_EQ(prox->ErrorText(), QStringLiteral("Invalid Key DataError Writing Key\r\n"
                                                "( X ) Unable to Write - Invalid Key Data : -2"));
}

// A card is placed so the failures come from the missing keys and not from the card wait. Reading
// (3 and 33), writing (4) and ComInit all stop with -99 or a text naming the missing key material.
TEST_F(ContactlessFixture, WithoutKeyMaterialEveryCardOperationFailsClearly) {
    TContactlessSettings s = LayoutSettings(1);
    s.keys = {};
    s.keysProblem = QStringLiteral("/site/RFIDKeys.INI: site key file not found");
    Make(s);
    Place(Acr120::TAG_MIFARE_1K);
    for (const int command : {3, 33, 4}) {
        EXPECT_FALSE(Transact(command, WriteData(TestKeyData()))) << command;
        EXPECT_EQ(error.Code(), -99);
        EXPECT_TRUE(error.Text().contains(QStringLiteral("No contactless site key material")))
            << error.Text().toStdString();
    }
    EXPECT_FALSE(ContactlessComInit(*prox, 1, error));
    EXPECT_TRUE(error.Text().startsWith(QStringLiteral("Error - Com Init->No contactless")));
}

// A sector key of 12 hex digits replaces the file's default key. The 4-digit value shows that any
// other length falls back to the file's key.
TEST_F(ContactlessFixture, ConfiguredSectorKeyReplacesTheFileKey) {
    TContactlessSettings s = LayoutSettings(1);
    s.STRRFIDSECTOR_KEYA = QStringLiteral("0A0B0C0D0E0F");
    Make(s);
    EXPECT_EQ(KeyBytes(prox->SiteDefaultKey()).toHex().toUpper(), "0A0B0C0D0E0F");
    s.STRRFIDSECTOR_KEYA = QStringLiteral("0A0B"); // not 12 digits: the file's key
    Make(s);
    EXPECT_EQ(KeyBytes(prox->SiteDefaultKey()), KeyBytes(TestKeys().siteDefaultKey));
}

struct TComInit {
    const char* name;
    int port;
    bool ok;
};
VRQ_PRINT_CASE_NAME(TComInit)

class ContactlessComInitPort : public ContactlessFixture,
                               public ::testing::WithParamInterface<TComInit> {};

// The card sits on reader 2. Ports 3 and -3 both reach it, so the reader index is the port's
// absolute value minus one. Port 0 is refused with ERR_PORT_INVALID.
TEST_P(ContactlessComInitPort, OpensReaderPortMinusOne) {
    Make(LayoutSettings(1));
    ASSERT_TRUE(sim->PlaceCard(2, TSimCard::Blank(2, QByteArray::fromHex("01020304"))));
    EXPECT_EQ(ContactlessComInit(*prox, GetParam().port, error), GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_EQ(error.Code(), Acr120::ERR_PORT_INVALID);
        return;
    }
    QString serial;
    int type = 0;
    EXPECT_TRUE(prox->Select(serial, type)); // reader 2 holds the card
    EXPECT_EQ(serial, QStringLiteral("01 02 03 04"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactlessComInitPort,
                         ::testing::Values(TComInit{"Port3", 3, true},
                                           TComInit{"NegativePort3", -3, true},
                                           TComInit{"Port0", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lock is process-wide and not re-entrant: a second Acquire on the holding thread returns
// false instead of succeeding. Another thread times out while it is held and succeeds once it is
// released. Every path releases what it got, so later tests start with a free lock.
TEST(ContactlessLockTest, SameThreadIsRefusedOtherThreadWaits) {
    ASSERT_TRUE(ContactlessLock().Acquire(1000));
    EXPECT_FALSE(ContactlessLock().Acquire(1000)); // re-entrant request on the same thread
    bool otherGot = true;
    std::thread other([&] { otherGot = ContactlessLock().Acquire(100); });
    other.join();
    EXPECT_FALSE(otherGot);
    ContactlessLock().Release();
    std::thread again([&] {
        otherGot = ContactlessLock().Acquire(1000);
        if (otherGot)
            ContactlessLock().Release();
    });
    again.join();
    EXPECT_TRUE(otherGot);
}

// A station waiting for the reader still answers its own messages (beacons, escape).
TEST(ContactlessLockTest, WaiterKeepsItsMessagesFlowing) {
    // A QCoreApplication is created only when none exists. The pointer stays null otherwise, so an
    // application owned elsewhere is never destroyed here.
    int argc = 1;
    char name[] = "contactless_tests";
    char* argv[] = {name, nullptr};
    const std::unique_ptr<QCoreApplication> app =
        QCoreApplication::instance() ? nullptr : std::make_unique<QCoreApplication>(argc, argv);
    ASSERT_TRUE(ContactlessLock().Acquire(1000));
    std::atomic<bool> got{false}, handled{false};
    std::atomic<QObject*> context{nullptr};
    // The QObject lives on the worker thread. The queued call posted to it can run only if Acquire
    // keeps processing that thread's events while it waits.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QObject here;
        context = &here;
        got = ContactlessLock().Acquire(10000);
        if (got)
            ContactlessLock().Release();
        context = nullptr;
    }));
    worker->start();
    // The worker is polled for up to about 5 s until the lock reports one waiter, so the message
    // is posted only while the worker is blocked in Acquire.
    for (int i = 0; i < 500 && ContactlessLock().Waiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ContactlessLock().Waiting(), 1);
    QMetaObject::invokeMethod(
        context.load(), [&] { handled = true; }, Qt::QueuedConnection);
    for (int i = 0; i < 300 && !handled; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(handled) << "the message waited for the lock";
    // The waiter count is still 1 after the call ran, so the message was handled during the wait
    // and not after the lock was granted.
    EXPECT_EQ(ContactlessLock().Waiting(), 1);
    ContactlessLock().Release();
    worker->wait(10000);
    EXPECT_TRUE(got);
}

// A holder that lets go and asks again at once queues behind the station already waiting.
TEST(ContactlessLockTest, WaitersAreServedInTheOrderTheyCame) {
    // The waiter holds the lock for 50 ms after getting it. Main's Release and immediate Acquire
    // can succeed only after the waiter has had its turn, so waiterGot is already true when
    // Acquire returns.
    ASSERT_TRUE(ContactlessLock().Acquire(1000));
    std::atomic<bool> waiterGot{false};
    std::thread waiter([&] {
        waiterGot = ContactlessLock().Acquire(5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waiterGot)
            ContactlessLock().Release();
    });
    for (int i = 0; i < 500 && ContactlessLock().Waiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ContactlessLock().Waiting(), 1);
    ContactlessLock().Release();
    EXPECT_TRUE(ContactlessLock().Acquire(5000));
    EXPECT_TRUE(waiterGot) << "the first holder took the reader again before the waiter";
    ContactlessLock().Release();
    waiter.join();
}

// Both drivers get a no-op pause, so card waits do not sleep. ComInit with port 5 opens reader 4,
// where the card is placed. The card is removed at the end because the shared simulator outlives
// the test.
TEST_F(ContactlessFixture, SharedReaderSeenByTwoDrivers) {
    // Two connections on the process-wide simulator: a card placed by one side is seen by the
    // other.
    const auto shared = SimAcr120();
    TACR_PROX writer(shared, LayoutSettings(1, true, true));
    TACR_PROX reader(shared, LayoutSettings(1, true, true));
    writer.SetPause([](int) {});
    reader.SetPause([](int) {});
    ASSERT_TRUE(ContactlessComInit(writer, 5, error));
    ASSERT_TRUE(ContactlessComInit(reader, 5, error));
    ASSERT_TRUE(shared->PlaceCard(4, TSimCard::Blank(3, QByteArray::fromHex("0A0B0C0D"))));
    variable = "01^0102030405AA";
    ASSERT_TRUE(ContactlessTransaction(writer, 4, WriteData(TestKeyData()), addl, variable, track2,
                                       elevator, answer, error, escape));
    variable.clear();
    ASSERT_TRUE(ContactlessTransaction(reader, 3, {}, addl, variable, track2, elevator, answer,
                                       error, escape));
    EXPECT_EQ(variable, "01^0102030405AA");
    shared->RemoveCard(4);
}

} // namespace
