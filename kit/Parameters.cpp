#include "kit/Parameters.h"

#include <algorithm>
#include <cmath>

#include "kit/FFGL.h"

namespace kit {

uint32_t Param::hostType() const
{
    return kind == ParamKind::Option ? FF_TYPE_OPTION : FF_TYPE_STANDARD;
}

uint32_t ParameterList::addRange(const std::string& name, float defaultValue, float minValue, float maxValue)
{
    Param p;
    p.name = name;
    p.displayName = name;
    p.kind = ParamKind::Range;
    p.defaultValue = defaultValue;
    p.minValue = minValue;
    p.maxValue = maxValue;
    p.value = defaultValue;
    params_.push_back(std::move(p));
    return size() - 1;
}

uint32_t ParameterList::addOption(const std::string& name, const std::vector<std::string>& entries, int defaultIndex)
{
    Param p;
    p.name = name;
    p.displayName = name;
    p.kind = ParamKind::Option;
    p.entries = entries;
    p.minValue = 0.f;
    p.maxValue = entries.empty() ? 0.f : static_cast<float>(entries.size() - 1);
    p.defaultValue = static_cast<float>(defaultIndex);
    p.value = p.defaultValue;
    params_.push_back(std::move(p));
    return size() - 1;
}

void ParameterList::setDisplayName(uint32_t index, const std::string& displayName)
{
    if (index < params_.size())
        params_[index].displayName = displayName;
}

int ParameterList::indexOf(std::string_view name) const
{
    for (size_t i = 0; i < params_.size(); ++i) {
        if (params_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

bool ParameterList::value(std::string_view name, float* value) const
{
    const int i = indexOf(name);
    if (i < 0)
        return false;
    *value = params_[static_cast<size_t>(i)].value;
    return true;
}

float ParameterList::valueOr(std::string_view name, float fallback) const
{
    float v = fallback;
    value(name, &v);
    return v;
}

bool ParameterList::set(uint32_t index, float value)
{
    if (index >= params_.size() || !std::isfinite(value))
        return false;
    Param& p = params_[index];
    p.value = std::clamp(value, std::min(p.minValue, p.maxValue), std::max(p.minValue, p.maxValue));
    return true;
}

std::string displayNameFor(const std::string& name)
{
    std::string s = name;
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace kit
