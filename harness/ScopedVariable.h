// An environment variable set (or removed) for as long as the object lives,
// then put back as it was. Tests use it for the plug-in's FX_ switches that
// are read when an instance is made.
#pragma once

#include <cstdlib>
#include <string>

namespace harness {

class ScopedVariable {
public:
    // value null: the variable is removed.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            saved_ = old;
        }
        put(value);
    }
    ~ScopedVariable() { put(had_ ? saved_.c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void put(const char* value)
    {
#if defined(_WIN32)
        _putenv_s(name_.c_str(), value ? value : "");
#else
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
#endif
    }
    std::string name_;
    bool had_ = false;
    std::string saved_;
};

}  // namespace harness
