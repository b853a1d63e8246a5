#pragma once
// Serial numbers for the stations (NEXTSERIALNUM), allocated on one long-lived thread with a
// connection of its own. The embedded engine keeps a little state for every thread that ever
// called it and never lets it go when the thread ends, so the station workers (a thread per
// connection) hand the allocation to this thread instead of calling the engine themselves.

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

class TFbConnection;
class TFbPreparedStatement;

class TSerialNumberService {
public:
    TSerialNumberService();
    // Closes the connection on the service's thread and ends it.
    ~TSerialNumberService();
    TSerialNumberService(const TSerialNumberService&) = delete;
    TSerialNumberService& operator=(const TSerialNumberService&) = delete;

    // The next serial number of the database (0 when SerialNum has no row), allocated on the
    // service's thread while the caller waits; throws what the allocation threw. Callers take
    // turns. An attachment lost while idle (database server restarted) gets one fresh
    // attachment before the request fails; the number comes from the row, so a retry never
    // repeats one.
    int64_t Next(const QString& database);

private:
    void run();
    int64_t allocate(const QString& database);

    std::mutex m_callers; // one request at a time
    std::mutex m_mutex;   // the fields below
    std::condition_variable m_wake, m_finished;
    bool m_pending = false, m_done = false, m_stop = false;
    QString m_database;
    int64_t m_result = 0;
    std::exception_ptr m_error;
    std::thread m_thread;
    // Used on the service's thread only.
    std::unique_ptr<TFbConnection> m_connection;
    std::unique_ptr<TFbPreparedStatement> m_update;
};
