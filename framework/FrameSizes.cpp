#include "framework/FrameSizes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fx {

int roundHalfAway(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);  // std::round rounds halves away from zero
    if (r >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

int fieldHeight(uint32_t viewportWidth, uint32_t viewportHeight)
{
    const double w = std::max<double>(viewportWidth, 1.0);
    const double h = std::max<double>(viewportHeight, 1.0);
    return std::max(16, roundHalfAway(h * 480.0 / w));
}

float autoRenderScale(int viewportWidth, int viewportHeight)
{
    const double area = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    if (area > 1.0) {
        const double r = std::sqrt(8294400.0 / area);
        if (r < 0.92)
            return static_cast<float>(r);
    }
    return 1.0f;
}

float renderScale(float optionValue, int viewportWidth, int viewportHeight)
{
    switch (roundHalfAway(optionValue)) {
    case kScaleFull:
        return 1.0f;
    case kScale75:
        return 0.75f;
    case kScale50:
        return 0.5f;
    default:
        return autoRenderScale(viewportWidth, viewportHeight);
    }
}

Size processingSize(int viewportWidth, int viewportHeight, float scale)
{
    const float w = static_cast<float>(viewportWidth) * scale;
    const float h = static_cast<float>(viewportHeight) * scale;
    return {std::max(16, roundHalfAway(w)), std::max(16, roundHalfAway(h))};
}

bool inertiaPreFilter(bool genericInertia, Size processing)
{
    return genericInertia && static_cast<double>(processing.width) * static_cast<double>(processing.height) > 4000000.0;
}

float frameInterval(double now, double& last)
{
    float interval = 1.0f / 60.0f;
    if (!(last < 0.0 || last >= now))
        interval = static_cast<float>(std::clamp(now - last, 1.0 / 240.0, 1.0 / 15.0));
    last = now;
    return interval;
}

}  // namespace fx
