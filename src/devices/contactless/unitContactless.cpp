/*
 * Carries out the contactless device commands for a connection: opening the reader, the status and
 * version answers, and card reads and writes. Every read or write runs under a process-wide lock
 * that serves threads first come, first served. ACR120Read and ACR120Write take the lock through a
 * scoped hold, wait for a card with WaitForCard, log in unless the card is an Ultralight, then
 * build the answer text and wrap it in STX and ETX. The lock keeps its state in one static record
 * shared by all threads: a worker with an event loop keeps pumping its messages while it waits,
 * and any other thread blocks on a condition variable. ContactlessTransaction dispatches by
 * command number and checks for key material before any card work.
 */
#include "unitContactless.h"

#include "Errors.h"
#include "unitPumpEvents.h"
#include "unitTrace.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;

// The contactless lock hands the reader to its waiters in the order they came, so a station
// that asks again and again cannot keep it from the others.
struct TLockState {
    // Guards every other field; only threads without an event dispatcher wait on the condition
    // variable, while the others poll.
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
    // Meaningful only while held, and lets Acquire refuse a second take by the same thread.
    std::thread::id owner;
    // Threads in arrival order; only the front may take the lock, and a thread that gives up
    // removes itself wherever it stands.
    std::deque<std::thread::id> waiting;
};
// A function-local static, so the state exists from its first use on any thread, whatever the
// order of static initialisation.
TLockState& lockState() {
    static TLockState s;
    return s;
}

// An empty answer stays empty, so a step that set no answer sends nothing rather than a bare STX
// ETX pair.
QByteArray framed(const QByteArray& answer) {
    return answer.isEmpty() ? answer : STX + answer + ETX;
}

// Holds the contactless lock for a scope; the driver's pause of 200 ms comes before release.
class TLockHold {
public:
    // Acquire may wait up to CONTACTLESS_LOCK_TIMEOUT_MS, so callers must check Held before
    // touching the reader.
    explicit TLockHold(TACR_PROX& prox) : m_prox(prox) {
        m_held = ContactlessLock().Acquire(CONTACTLESS_LOCK_TIMEOUT_MS);
    }
    ~TLockHold() {
        if (!m_held)
            return;
        // A throwing pause must not skip the release, or the lock would stay held and every other
        // station would wait out its timeout.
        try {
            m_prox.Pause(200);
        } catch (...) {
        }
        ContactlessLock().Release();
    }
    bool Held() const { return m_held; }
    TLockHold(const TLockHold&) = delete;
    TLockHold& operator=(const TLockHold&) = delete;

private:
    TACR_PROX& m_prox;
    bool m_held = false;
};

// QApplication::beep is queued to the thread of the application object rather than called on the
// worker; under an application that is not a QApplication the cast fails and nothing sounds.
void informationBeep() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMetaObject::invokeMethod(
            app, [] { QApplication::beep(); }, Qt::QueuedConnection);
}

// Records -99 with the caller's heading and the driver's key-problem text, and returns true so the
// caller stops before any reader work.
bool keysMissing(const TACR_PROX& prox, THalvexError& error, const QString& step) {
    if (prox.KeysAvailable_b())
        return false;
    error.Record(-99, {step, prox.KeysProblem_str()});
    return true;
}
} // namespace

bool TContactlessLock::Acquire(int timeoutMs) {
    TLockState& s = lockState();
    const std::thread::id me = std::this_thread::get_id();
    {
        const std::lock_guard lock(s.mutex);
        // Re-entry from a request dispatched while this thread already holds the lock is refused
        // at once, without queueing, since waiting on itself would never end.
        if (s.held && s.owner == me)
            return false;
        s.waiting.push_back(me);
    }
    // Succeeds only when the lock is free and this thread heads the queue; PumpEventsUntil polls
    // it until it is true or the timeout passes.
    const auto take = [&] {
        const std::lock_guard lock(s.mutex);
        if (s.held || s.waiting.front() != me)
            return false;
        s.waiting.pop_front();
        s.held = true;
        s.owner = me;
        return true;
    };
    bool got = false;
    if (QCoreApplication::instance() &&
        QAbstractEventDispatcher::instance(QThread::currentThread())) {
        // The worker goes on answering its station (beacons, escape) while it waits.
        got = PumpEventsUntil(take, timeoutMs);
    } else {
        // A thread without an event loop wakes at least every 50 ms, even without a notify, to
        // check the deadline and any abort request.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock lock(s.mutex);
        while (!(got = !s.held && s.waiting.front() == me)) {
            if (ThreadAbortRequested() || std::chrono::steady_clock::now() >= deadline)
                break;
            s.cv.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (got) {
            s.waiting.pop_front();
            s.held = true;
            s.owner = me;
        }
    }
    // A waiter that timed out or was aborted leaves the queue, or the thread behind it could never
    // reach the front.
    if (!got) {
        {
            const std::lock_guard lock(s.mutex);
            const auto it = std::find(s.waiting.begin(), s.waiting.end(), me);
            if (it != s.waiting.end())
                s.waiting.erase(it);
        }
        s.cv.notify_all(); // the next in line may be free to go now
    }
    return got;
}

// The owner is not checked here; TLockHold calls this only after a successful Acquire.
void TContactlessLock::Release() {
    TLockState& s = lockState();
    {
        std::lock_guard lock(s.mutex);
        s.held = false;
        s.owner = {};
    }
    s.cv.notify_all();
}

int TContactlessLock::Waiting() const {
    TLockState& s = lockState();
    std::lock_guard lock(s.mutex);
    return int(s.waiting.size());
}

bool TContactlessLock::HeldByThisThread() const {
    TLockState& s = lockState();
    std::lock_guard lock(s.mutex);
    return s.held && s.owner == std::this_thread::get_id();
}

TContactlessLock& ContactlessLock() {
    static TContactlessLock lock;
    return lock;
}

// Reset reloads the settings and clears the sticky error before the key check, so a failure left
// by an earlier operation cannot block the open.
bool ContactlessComInit(TACR_PROX& prox, int port, THalvexError& error) {
    try {
        prox.Reset();
        if (keysMissing(prox, error, QStringLiteral("Error - Com Init")))
            return false;
        // In 64 bits: the lowest int has no positive counterpart.
        if (prox.Open(int(std::min<int64_t>(std::abs(int64_t(port)) - 1, INT_MAX))))
            return true;
        // Reached when Open fails. Port 1 gives reader port 0 and port -3 gives 2, while port 0
        // gives -1, which Open rejects as an invalid port; the driver's own result and text are
        // recorded.
        error.Record(prox.LastResult(), {QStringLiteral("Error - Com Init"), prox.ErrorText()});
        return false;
    } catch (const std::exception& e) {
        error.Record(-99, {QStringLiteral("Error - Com Init"), ExceptionText(e)});
        return false;
    }
}

// The callers shown pass an empty serial, so any card that selects with a serial counts. A failed
// select leaves s empty, equal to that serial, and the loop goes on for at most 14 tries 500 ms
// apart, about 7 s.
bool WaitForCard(TACR_PROX& prox, QByteArray& answer, QString& serial, int& cardType) {
    const QString previous = serial;
    for (int attempt = 1; attempt <= CARD_WAIT_ATTEMPTS; ++attempt) {
        QString s;
        int type = 0;
        if (prox.Select(s, type) && s != previous) {
            serial = s;
            cardType = type;
            return true;
        }
        // Select returns false while LastResult is negative, so the error is cleared to let the
        // next try reach the library.
        if (prox.LastResult() < 0)
            prox.ClearLastResult();
        prox.Pause(CARD_WAIT_PAUSE_MS);
    }
    answer = CONTACTLESS_NO_CARD_ANSWER;
    return false;
}

// mode is 1 for command 33 and 0 for command 3. The answer is the read prefix and the reversed key
// hex, then optional E and F parts: eText of 5 bytes adds "E0005" before it, and fKind 10 adds
// "F0A99" before fText.
bool ACR120Read(TACR_PROX& prox, int mode, QByteArray& answer, QByteArray& elevator,
                QByteArray& track2, QByteArray& variableInfo, THalvexError& error) {
    answer.clear();
    bool result = false;
    {
        // The driver's text keeps growing until the next COMLINK; the log gets this operation's.
        const qsizetype logged = prox.ErrorText().size();
        // Taken after the log length is noted; a busy reader means false with an empty, unframed
        // answer and no card work.
        TLockHold hold(prox);
        if (!hold.Held()) {
            error.Record(-99, {QStringLiteral("Error - TClientThread.ACR120Read"),
                               QStringLiteral("The contactless reader is busy")});
            return false;
        }
        try {
            QString serial;
            int cardType = 0;
            if (WaitForCard(prox, answer, serial, cardType)) {
                // Ultralight cards are read without a sector login.
                if (cardType != Acr120::TAG_ULTRALIGHT && !prox.Login()) {
                    answer = CONTACTLESS_FAILED_ANSWER;
                } else {
                    int fKind = 0;
                    QByteArray fText, eText, keyHex;
                    if (prox.Read(cardType, mode, fKind, elevator, track2, variableInfo, fText,
                                  eText, keyHex)) {
                        std::reverse(keyHex.begin(), keyHex.end());
                        answer = CONTACTLESS_READ_PREFIX + keyHex;
                        // Only the last two digits of the length are kept, so 123 bytes give "23".
                        if (!eText.isEmpty())
                            answer +=
                                "E00" +
                                QByteArray::number(eText.size()).rightJustified(2, '0').right(2) +
                                eText;
                        if (!fText.isEmpty())
                            answer +=
                                'F' +
                                QByteArray::number(fKind, 16).rightJustified(2, '0').toUpper() +
                                "99" + fText;
                        result = true;
                    } else {
                        answer = CONTACTLESS_FAILED_ANSWER;
                    }
                }
                // Only failures after a card was found are logged; the no-card case keeps its
                // answer and skips the log.
                if (!result)
                    DebugLog(QStringLiteral("ACR120Read: ") + prox.ErrorText().mid(logged));
            }
        } catch (const std::exception& e) {
            result = false;
            error.Record(prox.LastResult(),
                         {QStringLiteral("Error - TClientThread.ACR120Read"), ExceptionText(e)});
        }
    }
    answer = framed(answer);
    return result;
}

// data must be longer than 36 bytes and begin with '3'. Characters 3 to 36 are the key hex,
// reversed just as the read reverses it. If any of the 34 is not a hex digit, keyData stays empty
// and Write is still called with it.
bool ACR120Write(TACR_PROX& prox, const QByteArray& data, const QByteArray& variableInfo,
                 QByteArray& addlInfo, QByteArray& answer, const QByteArray& elevator,
                 const QByteArray& track2, THalvexError& error) {
    answer.clear();
    if (data.size() <= 36 || data[0] != '3')
        return false;
    QByteArray keyHex = data.mid(3, 34);
    std::reverse(keyHex.begin(), keyHex.end());
    QByteArray keyData;
    if (std::all_of(keyHex.begin(), keyHex.end(), [](char c) { return std::isxdigit(uint8_t(c)); }))
        keyData = QByteArray::fromHex(keyHex);

    bool result = false;
    int writeResult = 0;
    {
        // The driver's text keeps growing until the next COMLINK; the log gets this operation's.
        const qsizetype logged = prox.ErrorText().size();
        TLockHold hold(prox);
        if (!hold.Held()) {
            error.Record(-99, {QStringLiteral("Error - TClientThread.ACR120Write"),
                               QStringLiteral("The contactless reader is busy")});
            return false;
        }
        try {
            QString serial;
            int cardType = 0;
            if (WaitForCard(prox, answer, serial, cardType)) {
                // The serial as Select formats it, a caret, then the card type number.
                addlInfo = serial.toLatin1() + '^' + QByteArray::number(cardType);
                answer = CONTACTLESS_FAILED_ANSWER;
                if (cardType == Acr120::TAG_ULTRALIGHT || prox.Login()) {
                    prox.Pause(1000);
                    writeResult = prox.Write(cardType, keyData, prox.Settings().UseProxWriteBuzzer,
                                             false, elevator, track2, variableInfo);
                    if (writeResult == 0) {
                        answer = CONTACTLESS_WRITTEN_ANSWER;
                        result = true;
                        informationBeep();
                    } else {
                        // The last three characters of "000" plus the result: 7 gives "007" and
                        // -12 gives "-12".
                        answer = CONTACTLESS_WRITE_FAILED_PREFIX +
                                 ("000" + QByteArray::number(writeResult)).right(3);
                    }
                }
                if (!result)
                    DebugLog(QStringLiteral("ACR120Write: ") + prox.ErrorText().mid(logged));
            }
        } catch (const std::exception& e) {
            result = false;
            // A nonzero write result is recorded in place of the generic -99.
            error.Record(writeResult != 0 ? writeResult : -99,
                         {QStringLiteral("Error - TClientThread.ACR120Write"), ExceptionText(e)});
        }
    }
    answer = framed(answer);
    return result;
}

// The escape flag is not read, so the card wait always runs to its end. Command 1 gives the fixed
// status answer framed, command 2 gives the version text unframed, and any other number returns
// false with an empty answer.
bool ContactlessTransaction(TACR_PROX& prox, int command, const QByteArray& data,
                            QByteArray& addlInfo, QByteArray& variableInfo, QByteArray& track2,
                            QByteArray& elevator, QByteArray& answer, THalvexError& error,
                            const std::atomic<bool>& /*escape*/) {
    answer.clear();
    try {
        switch (command) {
        case 1:
            answer = framed(CONTACTLESS_STATUS_ANSWER);
            return true;
        case 2: {
            QString text;
            const bool ok = prox.Version(text);
            answer = text.toLatin1();
            return ok;
        }
        case 3:
        case 33:
            if (keysMissing(prox, error, QStringLiteral("Error - TClientThread.ACR120Read")))
                return false;
            return ACR120Read(prox, command == 33 ? 1 : 0, answer, elevator, track2, variableInfo,
                              error);
        case 4:
            if (keysMissing(prox, error, QStringLiteral("Error - TClientThread.ACR120Write")))
                return false;
            return ACR120Write(prox, data, variableInfo, addlInfo, answer, elevator, track2, error);
        default:
            return false;
        }
    } catch (const std::exception& e) {
        error.Record(-99, {QStringLiteral("Error - Device Transaction"), ExceptionText(e)});
        return false;
    }
}
