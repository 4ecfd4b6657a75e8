#include "kit/Size.h"

#include <cmath>
#include <limits>

namespace kit {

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

}  // namespace kit
