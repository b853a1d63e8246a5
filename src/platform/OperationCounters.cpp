/*
 * Keeps the process-wide counters in one static object: request counters split over eight shards,
 * plus shared totals and per-kind tables of card result codes. Each thread writes its requests
 * only to the shard it was given on its first call. Recording uses relaxed atomic additions.
 * Snapshot adds the shards into a plain TSnapshot and lists the card codes that have a count, and
 * Reset zeroes every field one by one.
 */
#include "OperationCounters.h"

#include <atomic>
#include <climits>

namespace OpCounters {

namespace {

constexpr int kShards = 8;
constexpr std::memory_order relaxed = std::memory_order_relaxed;

// One kind's counters in one shard, on cache lines of their own.
struct alignas(64) TRequestSlot {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> sumNs{0};
    std::array<std::atomic<uint64_t>, kBuckets> buckets{};
};

struct TShard {
    std::array<TRequestSlot, kRequestKinds> requests;
};

// Result codes are int values widened to int64, so INT64_MIN can mark a free slot without clashing
// with any code.
constexpr int64_t kNoCode = INT64_MIN;

struct TCardSlot {
    std::atomic<int64_t> code{kNoCode};
    std::atomic<uint64_t> count{0};
};

struct TCardTable {
    std::array<TCardSlot, kCardCodes> slots;
    std::atomic<uint64_t> other{0};
};

struct TCounters {
    std::array<TShard, kShards> shards;
    std::atomic<int> nextShard{0};
    std::atomic<uint64_t> serialNumbers{0};
    std::atomic<uint64_t> databaseErrors{0};
    std::array<TCardTable, kCardKinds> cards;
};

TCounters& counters() {
    static TCounters c;
    return c;
}

TShard& ownShard() {
    thread_local TShard* const shard =
        &counters().shards[size_t(counters().nextShard.fetch_add(1, relaxed) % kShards)];
    return *shard;
}

int bucketOf(int64_t ns) {
    int i = 0;
    // Bucket i holds times above bound i-1 up to bound i. For example, 3,000,000 ns passes
    // 500,000, 1,000,000 and 2,500,000, stops at 5,000,000 and lands in bucket 3; anything over 60
    // s goes to bucket 16.
    while (i < int(kBucketBoundsNs.size()) && ns > kBucketBoundsNs[size_t(i)])
        ++i;
    return i;
}

} // namespace

const char* CardKindName(TCardKind kind) {
    switch (kind) {
    case TCardKind::Read:
        return "read";
    case TCardKind::Write:
        return "write";
    case TCardKind::Print:
        return "print";
    }
    return "other";
}

void CountRequest(int kind, bool failed, int64_t nanoseconds) {
    if (kind < 0 || kind >= kRequestKinds)
        return;
    // A negative time is counted as zero, which lands in the first bucket.
    if (nanoseconds < 0)
        nanoseconds = 0;
    TRequestSlot& s = ownShard().requests[size_t(kind)];
    s.count.fetch_add(1, relaxed);
    if (failed)
        s.failures.fetch_add(1, relaxed);
    s.sumNs.fetch_add(uint64_t(nanoseconds), relaxed);
    s.buckets[size_t(bucketOf(nanoseconds))].fetch_add(1, relaxed);
}

void CountSerialNumber() {
    counters().serialNumbers.fetch_add(1, relaxed);
}

void CountDatabaseError() {
    counters().databaseErrors.fetch_add(1, relaxed);
}

void CountCardOperation(TCardKind kind, int resultCode) {
    const int k = int(kind);
    if (k < 0 || k >= kCardKinds)
        return;
    TCardTable& table = counters().cards[size_t(k)];
    const int64_t code = resultCode;
    for (TCardSlot& slot : table.slots) {
        int64_t held = slot.code.load(std::memory_order_acquire);
        // A free slot is taken for the code; a thread that loses the race looks again.
        if (held == kNoCode && slot.code.compare_exchange_strong(held, code))
            held = code;
        if (held == code) {
            slot.count.fetch_add(1, relaxed);
            return;
        }
    }
    table.other.fetch_add(1, relaxed);
}

TSnapshot Snapshot() {
    TCounters& c = counters();
    TSnapshot out;
    for (const TShard& shard : c.shards) {
        for (int k = 0; k < kRequestKinds; ++k) {
            const TRequestSlot& s = shard.requests[size_t(k)];
            TRequestCounts& r = out.requests[size_t(k)];
            r.count += s.count.load(relaxed);
            r.failures += s.failures.load(relaxed);
            r.sumNs += s.sumNs.load(relaxed);
            for (int b = 0; b < kBuckets; ++b)
                r.buckets[size_t(b)] += s.buckets[size_t(b)].load(relaxed);
        }
    }
    out.serialNumbers = c.serialNumbers.load(relaxed);
    out.databaseErrors = c.databaseErrors.load(relaxed);
    for (int k = 0; k < kCardKinds; ++k) {
        const TCardTable& table = c.cards[size_t(k)];
        for (const TCardSlot& slot : table.slots) {
            const int64_t code = slot.code.load(std::memory_order_acquire);
            const uint64_t n = slot.count.load(relaxed);
            // Slots come out in the order their codes were claimed; a claimed slot whose count is
            // still zero is left out.
            if (code != kNoCode && n > 0)
                out.cards.push_back({TCardKind(k), false, int(code), n});
        }
        if (const uint64_t n = table.other.load(relaxed); n > 0)
            out.cards.push_back({TCardKind(k), true, 0, n});
    }
    return out;
}

void Reset() {
    TCounters& c = counters();
    for (TShard& shard : c.shards)
        for (TRequestSlot& s : shard.requests) {
            s.count = 0;
            s.failures = 0;
            s.sumNs = 0;
            for (auto& b : s.buckets)
                b = 0;
        }
    c.serialNumbers = 0;
    c.databaseErrors = 0;
    for (TCardTable& table : c.cards) {
        for (TCardSlot& slot : table.slots) {
            slot.count = 0;
            slot.code = kNoCode;
        }
        table.other = 0;
    }
}

} // namespace OpCounters
