#include "platform/ClockArithmetic.h"

#include <limits>

namespace platform {

namespace {

constexpr int64_t kNanosecondsPerTick = 100;
constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

}  // namespace

int64_t fileTimeToUnixNanoseconds(uint64_t fileTimeTicks)
{
    // Subtract the epoch first, in unsigned arithmetic on the side where it
    // cannot wrap; only then scale, and only when the product fits.
    constexpr uint64_t kLimit = static_cast<uint64_t>(kMax / kNanosecondsPerTick);
    if (fileTimeTicks >= kFileTimeUnixEpochTicks) {
        const uint64_t since = fileTimeTicks - kFileTimeUnixEpochTicks;
        return since > kLimit ? kMax : static_cast<int64_t>(since) * kNanosecondsPerTick;
    }
    const uint64_t before = kFileTimeUnixEpochTicks - fileTimeTicks;
    return before > kLimit ? kMin : -static_cast<int64_t>(before) * kNanosecondsPerTick;
}

int64_t counterToNanoseconds(int64_t count, int64_t frequency)
{
    if (frequency <= 0 || count <= 0)
        return 0;
    const int64_t seconds = count / frequency;
    const int64_t remainder = count % frequency;
    if (seconds > kMax / kNanosecondsPerSecond)
        return kMax;
    const int64_t whole = seconds * kNanosecondsPerSecond;
    // remainder < frequency, so remainder * 1e9 fits in 64 bits for every
    // counter frequency up to ~9.2 GHz; beyond that the wider type takes it.
    int64_t fraction;
    if (remainder <= kMax / kNanosecondsPerSecond) {
        fraction = remainder * kNanosecondsPerSecond / frequency;
    } else {
        const long double exact = static_cast<long double>(remainder) * kNanosecondsPerSecond / frequency;
        fraction = static_cast<int64_t>(exact);
    }
    return whole > kMax - fraction ? kMax : whole + fraction;
}

}  // namespace platform
