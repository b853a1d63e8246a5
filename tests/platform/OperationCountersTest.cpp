// The counters behind `vrq_admin status` and the metrics: exact totals from many threads at
// once, the time buckets' edges, and the card codes' bounded table.
#include "OperationCounters.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

namespace {

using namespace OpCounters;

// The counters are process-wide. Resetting them before and after each test keeps every test's
// totals starting from zero and leaves nothing for the next one.
class OperationCountersTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
};

TEST_F(OperationCountersTest, ManyThreadsAtOnce_TotalsAreExact) {
    constexpr int kThreads = 12; // more than the shards: some share one
    constexpr int kEach = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                // Thread t counts as kind t % 3, so each of kinds 0..2 gets 4 threads × 20000 =
                // 80000 requests. Every fourth i fails, which gives 20000 failures per kind. The
                // durations cycle through 1000..1006 ns, all inside the 0.5 ms bucket.
                CountRequest(t % 3, i % 4 == 0, 1000 + i % 7);
                if (i % 10 == 0)
                    CountSerialNumber();
                if (i % 100 == 0) {
                    CountDatabaseError();
                    // i % 100 == 0 holds 200 times per thread. Of those, i % 300 == 0 picks 0,
                    // 300, …, 19800, which is 67 = kEach/300 + 1 times. So code 0 ends at 12 × 67
                    // = 804, and code 2 takes the rest of the 12 × 200.
                    CountCardOperation(TCardKind::Read, i % 300 == 0 ? 0 : 2);
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    const TSnapshot s = Snapshot();
    // perRoundNs is one thread's total time. Each kind's sumNs must be exactly four threads'
    // worth, so any addition lost between shards shows here.
    uint64_t perRoundNs = 0;
    for (int i = 0; i < kEach; ++i)
        perRoundNs += uint64_t(1000 + i % 7);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const TRequestCounts& r = s.requests[size_t(kind)];
        EXPECT_EQ(r.count, uint64_t(kThreads / 3 * kEach));
        EXPECT_EQ(r.failures, uint64_t(kThreads / 3 * kEach / 4));
        EXPECT_EQ(r.sumNs, uint64_t(kThreads / 3) * perRoundNs);
        EXPECT_EQ(r.buckets[0], r.count) << "every one took at most 0.5 ms";
    }
    // Kind 3 is never counted; its zero shows that no count leaked into a neighbouring kind.
    EXPECT_EQ(s.requests[3].count, 0u);
    EXPECT_EQ(s.serialNumbers, uint64_t(kThreads * kEach / 10));
    EXPECT_EQ(s.databaseErrors, uint64_t(kThreads * kEach / 100));
    std::map<int, uint64_t> cards;
    for (const TCardCount& c : s.cards) {
        EXPECT_EQ(c.kind, TCardKind::Read);
        EXPECT_FALSE(c.other);
        // Several threads may claim a slot for the same code at once. Each code must still appear
        // in one entry only.
        EXPECT_EQ(cards.count(c.code), 0u) << "one slot per code, whoever came first";
        cards[c.code] = c.count;
    }
    EXPECT_EQ(cards[0], uint64_t(kThreads * (kEach / 300 + 1)));
    EXPECT_EQ(cards[0] + cards[2], uint64_t(kThreads * kEach / 100));
}

TEST_F(OperationCountersTest, TimesFallIntoTheirBuckets_EdgesBelongBelow) {
    const struct {
        int64_t ns;
        int bucket;
    } rows[] = {
        {-5, 0}, // a clock step back counts as no time
        {0, 0},
        {500'000, 0}, // le="0.0005" holds 0.5 ms itself
        {500'001, 1},
        {1'000'000'000, 10}, // le="1"
        {59'999'999'999, 15},
        {60'000'000'000, 15},
        {60'000'000'001, 16}, // +Inf
        {INT64_MAX, 16},
    };
    // An edge belongs to the bucket below it: 500000 ns is bucket 0 and 500001 ns is bucket 1. 60
    // s is the last finite edge (bucket 15), and anything above it, up to INT64_MAX, goes to
    // bucket 16.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ns);
        // Resetting per row leaves exactly one count in kind 5, so any filled bucket belongs to
        // that row.
        Reset();
        CountRequest(5, false, row.ns);
        const TRequestCounts r = Snapshot().requests[5];
        for (int b = 0; b < kBuckets; ++b)
            EXPECT_EQ(r.buckets[size_t(b)], b == row.bucket ? 1u : 0u) << "bucket " << b;
    }
    // Kinds the table has no room for are left out, not written elsewhere.
    Reset();
    // -1 and kRequestKinds sit just outside both ends of the table. Neither may be counted or wrap
    // onto a valid kind.
    CountRequest(-1, true, 1);
    CountRequest(kRequestKinds, true, 1);
    for (const TRequestCounts& r : Snapshot().requests)
        EXPECT_EQ(r.count, 0u);
}

TEST_F(OperationCountersTest, CardCodesBeyondTheTable_CountAsOtherPerKind) {
    for (int code = 0; code < kCardCodes + 6; ++code)
        CountCardOperation(TCardKind::Write, -code);
    CountCardOperation(TCardKind::Write, 0);
    CountCardOperation(TCardKind::Print, 7);
    const TSnapshot s = Snapshot();
    int writes = 0;
    uint64_t other = 0;
    for (const TCardCount& c : s.cards) {
        if (c.kind == TCardKind::Print) {
            EXPECT_EQ(c.code, 7);
            EXPECT_EQ(c.count, 1u);
        } else if (c.other) {
            other = c.count;
        } else {
            ++writes;
            EXPECT_EQ(c.count, c.code == 0 ? 2u : 1u) << c.code;
        }
    }
    EXPECT_EQ(writes, kCardCodes);
    EXPECT_EQ(other, 6u);
    EXPECT_STREQ(CardKindName(TCardKind::Read), "read");
    EXPECT_STREQ(CardKindName(TCardKind::Write), "write");
    EXPECT_STREQ(CardKindName(TCardKind::Print), "print");
}

} // namespace
