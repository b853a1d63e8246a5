/*
 * Keeps a process-wide table of per-thread records keyed by thread id, each a TThreadGlobal held
 * by shared pointer. Register adds one and refuses a duplicate, and Find looks one up; both wait
 * at most a second for m_mutex and act as if nothing were found when the lock is not had. Find can
 * also show a box and throw when the record must exist.
 */
#include "unitThreadGlobal.h"

#include "DateTime.h"
#include "Errors.h"
#include "unitSharedSettings.h"
#include "unitUtils.h"

#include <chrono>

namespace {
constexpr auto kLockWait = std::chrono::milliseconds(1000);
}

// Thread id plus the time to the millisecond, so two lists made by one thread at different times
// get different names.
TThreadGlobalList::TThreadGlobalList()
    : m_mutexName(QStringLiteral("THREAD_LOCKLIST_MUTEX_NAME_") +
                  QString::number(Ulmex_GetCurrentThreadID()) + u'_' +
                  FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), TDateTime::Now())) {}

TThreadGlobalList::~TThreadGlobalList() {
    std::unique_lock lock(m_mutex, kLockWait);
    // Last to first, as they were added.
    while (!m_records.isEmpty())
        m_records.erase(std::prev(m_records.end()));
}

bool TThreadGlobalList::Register(int64_t threadID) {
    std::unique_lock lock(m_mutex, kLockWait);
    // A lock not had within the second is reported as a failed registration, the same as a
    // duplicate id.
    if (!lock.owns_lock() || m_records.contains(threadID))
        return false;
    m_records.insert(threadID, std::make_shared<TThreadGlobal>());
    return true;
}

TThreadGlobal* TThreadGlobalList::Find(int64_t threadID, bool mustExist) {
    // The pointer is copied out under the lock and returned after the lock is released.
    TThreadGlobal* found = nullptr;
    {
        std::unique_lock lock(m_mutex, kLockWait);
        if (lock.owns_lock()) {
            const auto it = m_records.constFind(threadID);
            if (it != m_records.constEnd())
                found = it->get();
        }
    }
    // A lookup that timed out counts as not found, so with mustExist it also ends in the box and
    // the exception.
    if (!found && mustExist) {
        PlatformMessageBox(QStringLiteral("Could not find ") + QString::number(threadID));
        throw EUlmex(QStringLiteral("TThreadGlobal object is not assigned!"));
    }
    return found;
}

TThreadGlobalList& ThreadGlobalList() {
    // A function-local static, built on first call; C++ makes that first construction thread-safe.
    static TThreadGlobalList list;
    return list;
}
