// Test helper: THREADS threads, each with its own connection to DATABASE, draw COUNT serial
// numbers and print them one per line.  Usage: vrq_serial_worker DATABASE THREADS COUNT
#include "dmodSystem.h"

#include <QCoreApplication>
#include <QMutex>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: vrq_serial_worker DATABASE THREADS COUNT\n");
        return 2;
    }
    FirebirdEnvironment_Prepare(QCoreApplication::applicationDirPath());
    const QString name = QString::fromLocal8Bit(argv[1]);
    // A count that is not a number reads as 0 and is clamped to 1, so the tool always runs at
    // least one thread.
    const int threads = std::clamp(std::atoi(argv[2]), 1, 64);
    const int count = std::clamp(std::atoi(argv[3]), 1, 100000);
    QMutex outMutex;
    std::vector<int64_t> numbers;
    bool failed = false;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // Threads share numbers, failed and the mutex by reference; numbers and failed are only
        // changed under the mutex.
        pool.emplace_back([&] {
            std::vector<int64_t> mine;
            try {
                TFbConnection db;
                db.SetDatabase(name);
                db.Open();
                for (int i = 0; i < count; ++i)
                    mine.push_back(TdmSystem::NextSerialNumber(db));
            } catch (const std::exception& e) {
                const QMutexLocker lock(&outMutex);
                std::fprintf(stderr, "worker: %s\n", e.what());
                failed = true;
            }
            // Numbers drawn before a failure are still kept and printed.
            const QMutexLocker lock(&outMutex);
            numbers.insert(numbers.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : pool)
        t.join();
    // Printed after every thread has joined, grouped per thread in the order the threads finished,
    // not sorted.
    for (int64_t n : numbers)
        std::printf("%lld\n", static_cast<long long>(n));
    // Exits 1 if any thread failed, even if others drew all their numbers.
    return failed ? 1 : 0;
}
