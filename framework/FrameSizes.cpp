#include "framework/FrameSizes.h"

#include <algorithm>
#include <cmath>

namespace fx {

int fieldHeight(uint32_t viewportWidth, uint32_t viewportHeight, int maxHeight)
{
    const double w = std::max<double>(viewportWidth, 1.0);
    const double h = std::max<double>(viewportHeight, 1.0);
    return std::min(std::max(16, maxHeight), std::max(16, roundHalfAway(h * 480.0 / w)));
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

int processingHeightUnclamped(int viewportHeight, float scale)
{
    return roundHalfAway(static_cast<float>(viewportHeight) * scale);
}

TileGrid tileGrid(Size field)
{
    TileGrid g;
    if (field.width <= 0 || field.height <= 0)
        return g;
    constexpr int kTexels = 4, kMaxRows = 512;
    const int rowsAtFour = (field.height + kTexels - 1) / kTexels;
    g.texels = kTexels * ((rowsAtFour + kMaxRows - 1) / kMaxRows);
    g.columns = (field.width + g.texels - 1) / g.texels;
    g.rows = (field.height + g.texels - 1) / g.texels;
    g.size[0] = static_cast<float>(g.texels) / static_cast<float>(field.width);
    g.size[1] = static_cast<float>(g.texels) / static_cast<float>(field.height);
    return g;
}

bool inertiaPreFilter(bool genericInertia, Size)
{
    return genericInertia;
}

float frameInterval(double now, double& last)
{
    float interval = 1.0f / 60.0f;
    if (!(last < 0.0 || last >= now))
        interval = static_cast<float>(std::clamp(now - last, 1.0 / 240.0, 1.0 / 15.0));
    last = now;
    return interval;
}

float smoothingRate(float edgeSmooth, float dt)
{
    return 1.0f - std::pow(0.9f * edgeSmooth, 60.0f * dt);
}

float decayOver(float decayPerSixtieth, float dt)
{
    return std::pow(std::clamp(decayPerSixtieth, 0.0f, 0.999f), 60.0f * dt);
}

Size limitPixels(Size size, double budget)
{
    const double ratio = static_cast<double>(size.width) * static_cast<double>(size.height) / budget;
    if (ratio > 1.0) {
        const double f = 1.0 / std::sqrt(ratio);
        size.width = std::max(8, static_cast<int>(size.width * f));
        size.height = std::max(8, static_cast<int>(size.height * f));
    }
    return size;
}

Size prePassSize(Size processing, int processingHeightUnclamped, float scale, double pixelBudget, Size fixed)
{
    if (fixed.width > 0)
        return fixed;
    const float ph = static_cast<float>(processing.height);
    const float rows = static_cast<float>(kPrePassRows);
    float e = scale;
    if (processingHeightUnclamped > kPrePassRows && ph * e < rows)
        e = rows / ph;
    if (processingHeightUnclamped <= kPrePassRows && e < 1.0f)
        e = 1.0f;
    const Size size{std::max(8, roundHalfAway(e * static_cast<float>(processing.width))),
                    std::max(8, roundHalfAway(ph * e))};
    return limitPixels(size, std::max(4096.0, pixelBudget));
}

Size scaledViewportSize(int viewportWidth, int viewportHeight, float scale)
{
    const Size size{std::max(8, roundHalfAway(static_cast<float>(viewportWidth) * scale)),
                    std::max(8, roundHalfAway(static_cast<float>(viewportHeight) * scale))};
    return limitPixels(size, 2073600.0);
}

float stateInterval(double now, double& last, bool justCreated, bool* reset)
{
    const double elapsed = now - last;
    const bool restart = justCreated || last < 0.0 || elapsed < 0.0 || elapsed > 1.0;
    if (reset)
        *reset = restart;
    last = now;
    if (restart)
        return 1.0f / 60.0f;
    return static_cast<float>(std::clamp(elapsed, 1.0 / 240.0, 1.0 / 15.0));
}

int echoSlot(int i, int writeIndex, int count)
{
    return ((writeIndex - 1 - std::min(i, count - 1)) % count + count) % count;
}

}  // namespace fx
