/*
 * Hands each serial-number request from a caller thread to one worker thread, which is started on
 * first use and owns the connection and prepared update. Next publishes the database name under
 * m_mutex and waits on m_finished. run waits on m_wake, allocates with the mutex released, then
 * publishes the number or the exception. m_callers keeps a second caller out of the shared fields
 * until the first has its answer. The destructor sets m_stop and joins, and run frees the
 * statement and connection on the worker thread.
 */
#include "unitSerialNumbers.h"

#include "dmodSystem.h"
#include "unitTrace.h"

#include <pthread.h>

TSerialNumberService::TSerialNumberService() = default;

TSerialNumberService::~TSerialNumberService() {
    {
        const std::lock_guard lock(m_mutex);
        // m_stop is set under the lock so run's wait predicate cannot miss it between its check
        // and its sleep.
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

int64_t TSerialNumberService::Next(const QString& database) {
    const std::lock_guard turn(m_callers);
    std::unique_lock lock(m_mutex);
    // Started lazily under m_mutex, so only the first caller creates the thread.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_database = database;
    m_pending = true;
    // Cleared before waking so the wait below cannot return on the previous request's m_done.
    m_done = false;
    m_error = nullptr;
    m_wake.notify_one();
    // The allocation itself is bounded: lock conflicts by the transaction's lock time-out, a
    // database server by the client library's network time-outs.
    m_finished.wait(lock, [this] { return m_done; });
    if (m_error)
        std::rethrow_exception(m_error);
    return m_result;
}

void TSerialNumberService::run() {
    pthread_setname_np(pthread_self(), "vrq-serial");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_stop; });
        // A pending request is served before m_stop is honoured.
        if (!m_pending)
            break;
        m_pending = false;
        const QString database = m_database;
        // Released during the allocation so the destructor can still take m_mutex to set m_stop.
        lock.unlock();
        int64_t n = 0;
        std::exception_ptr error;
        try {
            n = allocate(database);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        m_result = n;
        m_error = error;
        m_done = true;
        m_finished.notify_one();
    }
    lock.unlock();
    // The statement before its connection, both on this thread.
    m_update.reset();
    m_connection.reset();
}

int64_t TSerialNumberService::allocate(const QString& database) {
    // The statement is dropped before a new connection replaces the one it was prepared on.
    if (!m_connection || m_connection->Database() != database) {
        m_update.reset();
        m_connection = std::make_unique<TFbConnection>();
        m_connection->SetDatabase(database);
        m_update = std::make_unique<TFbPreparedStatement>(*m_connection, kSerialNumberUpdate);
    }
    for (int attempt = 1;; ++attempt) {
        const bool reused = m_connection->Connected();
        try {
            m_connection->Open();
            return TdmSystem::NextSerialNumber(*m_connection, *m_update);
        } catch (const EFbError& e) {
            if (!e.IsConnectionLost())
                throw;
            m_connection->Abandon();
            // Only one retry, and only if the connection was already attached before this attempt;
            // a fresh attach that loses its connection fails at once.
            if (!reused || attempt > 1)
                throw;
            DebugLog(TLogPriority::Warning,
                     QStringLiteral("Serial number connection lost, attaching again: ") +
                         ExceptionText(e));
        }
    }
}
