// The built plug-in, loaded once per test binary the way a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness/Harness.h"

inline harness::Plugin& plugin()
{
    static std::unique_ptr<harness::Plugin> p = [] {
        std::string error;
        auto loaded = harness::Plugin::load(harness::defaultPluginPath(), &error);
        if (!loaded)
            ADD_FAILURE() << "cannot load the plug-in: " << error;
        return loaded;
    }();
    if (!p)
        std::abort();
    return *p;
}

inline FFMixed u(uint32_t v)
{
    return ffUInt(v);
}

inline FFMixed ptr(const void* p)
{
    return ffPointer(p);
}
