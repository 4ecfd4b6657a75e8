// Pure conversions behind the Windows clocks, compiled on every platform so
// the same arithmetic is tested everywhere.
#pragma once

#include <cstdint>

namespace platform {

// 100-nanosecond ticks between 1601-01-01 and 1970-01-01 (UTC).
constexpr uint64_t kFileTimeUnixEpochTicks = 116444736000000000ULL;

// A FILETIME (100-ns ticks since 1601-01-01 UTC) as nanoseconds since
// 1970-01-01 UTC, the epoch of the Linux real-time clock, so both platforms'
// wall clocks agree. Exact wherever the result fits in 64 bits (about the
// years 1678 to 2262); earlier times give INT64_MIN, later ones INT64_MAX.
int64_t fileTimeToUnixNanoseconds(uint64_t fileTimeTicks);

// A performance-counter reading as nanoseconds, for a frequency in counts per
// second (> 0): exact whole seconds plus the remainder, without the overflow
// of count * 1e9 and without the rounding of a double. Negative counts and
// results beyond 64 bits are clamped to [0, INT64_MAX]; a frequency <= 0 gives 0.
int64_t counterToNanoseconds(int64_t count, int64_t frequency);

}  // namespace platform
