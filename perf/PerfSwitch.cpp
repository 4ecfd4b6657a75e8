#include "perf/PerfSwitch.h"

#include "platform/Platform.h"
#include "platform/UserFolders.h"

namespace perf {

double monotonicSeconds()
{
    return static_cast<double>(platform::monotonicNanoseconds()) / 1e9;
}

void PerfSwitch::checkIfDue(double now)
{
    if (now < nextCheck_ && nextCheck_ <= now + 10.0)
        return;
    nextCheck_ = now + kCheckPeriod;
    enabled_ = platform::hasEnvironmentVariable("FX_PERF");
    folder_.clear();
    // A marker also chooses where the log goes, so the search runs even when
    // FX_PERF already switched measurement on.
    const std::vector<std::string>& candidates = folders_->candidates();
    for (const std::string& candidate : candidates) {
        markerPath_.assign(candidate).append("perf_on");
        if (platform::fileEntryPresent(markerPath_)) {
            enabled_ = true;
            folder_ = candidate;
            break;
        }
    }
    if (enabled_ && folder_.empty() && !candidates.empty())
        folder_ = candidates.front();
}

PerfSwitch& processPerfSwitch()
{
    static PerfSwitch perfSwitch(platform::processUserFolders());
    return perfSwitch;
}

}  // namespace perf
