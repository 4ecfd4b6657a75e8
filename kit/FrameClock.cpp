#include "kit/FrameClock.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "platform/Platform.h"

FrameClock::FrameClock() : start_(platform::wallClockNanoseconds()) {}

bool FrameClock::setHostTime(double seconds)
{
    // A NaN or infinite host time would poison every timer that subtracts
    // host times; keep the last good one instead.
    if (!std::isfinite(seconds))
        return false;
    hostTime_ = seconds;
    return true;
}

bool FrameClock::setBeat(float bpm, float barPhase)
{
    if (!std::isfinite(bpm) || !std::isfinite(barPhase))
        return false;
    bpm_ = bpm;
    phase_ = barPhase;
    return true;
}

FrameClock::Source FrameClock::processSource()
{
    static std::once_flag once;
    static Source source = Source::Wall;
    std::call_once(once, [] {
        source = platform::hasEnvironmentVariable("FX_DEMO_CLOCK") ? Source::Demo : Source::Wall;
    });
    return source;
}

void FrameClock::advance()
{
    const Source source = processSource();
    advance(source, source == Source::Wall ? platform::wallClockNanoseconds() : 0);
}

void FrameClock::advance(Source source, int64_t nowNanoseconds)
{
    // Wraps like a host's 32-bit counter instead of overflowing.
    frame_ = static_cast<int32_t>(static_cast<uint32_t>(frame_) + 1u);
    if (source == Source::Wall) {
        const float elapsed = static_cast<float>(nowNanoseconds - start_);
        const float t = elapsed / 1000000.0f / 1000.0f;
        deltaTime_ = t - previous_;
        previous_ = t;
        time_ = t;
        return;
    }
    const float t = static_cast<float>(std::fmod(hostTime_, 4096.0));
    const float d = t - previous_;
    // A host time that stands still, runs backwards or wraps gives 0.
    deltaTime_ = d > 0.25f ? 0.25f : (d > 0.f ? d : 0.f);
    previous_ = t;
    time_ = t;
}

float FrameClock::advanceBarClock()
{
    if (lastPhase_ - 0.5f > phase_)
        bars_ += 1.0f;
    lastPhase_ = phase_;
    return bars_ + phase_;
}
