// The parameter machinery: the list an instance publishes to the host, in
// creation order, with the values the host sets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

enum class ParamKind {
    Range,   // a float between min and max, reaching shaders unchanged
    Option,  // an entry index as a float (0, 1, 2, ...)
};

struct Param {
    std::string name;         // identity and GLSL uniform name
    std::string displayName;  // what the host shows
    ParamKind kind = ParamKind::Range;
    float defaultValue = 0.f;
    float minValue = 0.f;
    float maxValue = 1.f;
    std::vector<std::string> entries;  // option labels; entry i has value i
    float value = 0.f;

    uint32_t hostType() const;  // FFGL parameter type code
};

class ParameterList {
public:
    // Appends a parameter; returns its index.
    uint32_t addRange(const std::string& name, float defaultValue, float minValue, float maxValue);
    uint32_t addOption(const std::string& name, const std::vector<std::string>& entries, int defaultIndex);
    void setDisplayName(uint32_t index, const std::string& displayName);

    uint32_t size() const { return static_cast<uint32_t>(params_.size()); }
    const Param* at(uint32_t index) const { return index < params_.size() ? &params_[index] : nullptr; }
    const std::vector<Param>& all() const { return params_; }

    // Index of the parameter with exactly this name, or -1.
    int indexOf(std::string_view name) const;
    // Current value by name; false (and *value untouched) when absent.
    bool value(std::string_view name, float* value) const;
    // Current value by name, or the fallback when absent.
    float valueOr(std::string_view name, float fallback) const;

    // Stores a value. Refuses a bad index and non-finite values; finite values
    // are kept within the parameter's range (an option within its entries).
    bool set(uint32_t index, float value);

private:
    std::vector<Param> params_;
};

// The parameter name with every underscore replaced by a blank.
std::string displayNameFor(const std::string& name);

}  // namespace kit
