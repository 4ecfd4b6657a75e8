// The built plug-in, loaded once per test binary the way a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "harness/Harness.h"

inline harness::Plugin& plugin()
{
    std::string error;
    harness::Plugin* p = harness::defaultPlugin(&error);
    if (!p) {
        ADD_FAILURE() << "cannot load the plug-in: " << error;
        std::abort();
    }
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
