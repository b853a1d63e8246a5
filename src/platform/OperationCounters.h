#pragma once
// What the server has done since it started, for `vrq_admin status` and the metrics endpoint:
// requests and failures by kind with their times, serial numbers issued, card operations by
// result code, database errors.
//
// Requests are counted on the request path of every station, so a record is a few relaxed
// atomic additions on a shard that the calling thread keeps for itself (threads take the shards
// in turn, so stations seldom share a cache line); a reader adds the shards up. The totals are
// exact once the recording threads have moved on; a read taken meanwhile may see a request in
// one counter and not yet in another.

#include <array>
#include <cstdint>
#include <vector>

namespace OpCounters {

// Request kinds are numbered by their recorder (the station protocol names them); this many fit.
inline constexpr int kRequestKinds = 24;
// Upper bounds of the request time buckets, in nanoseconds; one more bucket takes the rest.
inline constexpr std::array<int64_t, 16> kBucketBoundsNs = {
    500'000,       1'000'000,      2'500'000,      5'000'000,     10'000'000,    25'000'000,
    50'000'000,    100'000'000,    250'000'000,    500'000'000,   1'000'000'000, 2'500'000'000,
    5'000'000'000, 10'000'000'000, 30'000'000'000, 60'000'000'000};
inline constexpr int kBuckets = int(kBucketBoundsNs.size()) + 1;

enum class TCardKind { Read, Write, Print };
inline constexpr int kCardKinds = 3;
const char* CardKindName(TCardKind kind);
// Distinct result codes kept per kind; codes beyond them are counted together as "other".
inline constexpr int kCardCodes = 24;

struct TRequestCounts {
    uint64_t count = 0;
    uint64_t failures = 0;
    uint64_t sumNs = 0;
    std::array<uint64_t, kBuckets> buckets{}; // per bucket, not cumulative
};

struct TCardCount {
    TCardKind kind = TCardKind::Read;
    bool other = false; // the codes that found no place of their own
    int code = 0;
    uint64_t count = 0;
};

struct TSnapshot {
    std::array<TRequestCounts, kRequestKinds> requests{};
    uint64_t serialNumbers = 0;
    uint64_t databaseErrors = 0;
    std::vector<TCardCount> cards; // by kind, then in the order the codes first came
};

// kind outside 0..kRequestKinds-1 is not counted.
void CountRequest(int kind, bool failed, int64_t nanoseconds);
void CountSerialNumber();
void CountCardOperation(TCardKind kind, int resultCode);
void CountDatabaseError();
TSnapshot Snapshot();
// Tests start from zero.
void Reset();

} // namespace OpCounters
